// Video receiver chips on the I2C bus: the HDMI receiver and the combined analog/HDMI front end.
// Both are one chip with several register maps. The IO map's address is set by the chip's pins;
// the other maps answer at addresses written into IO registers (0xF4 CEC, 0xF5 InfoFrame, 0xF8
// PLL or analog front end, 0xF9 repeater, 0xFA EDID RAM, 0xFB HDMI, 0xFD measurement), which
// read back the address in use (0: the map is off the bus).
//
// The chip's reset line is a control bit of the front-end control block: while it is low the
// chip answers nothing, and releasing it brings every register back to its reset value.
//
// Until a signal model drives them, the status registers report no signal.
#pragma once

#include <cstdint>

#include "sim/chips/register_map_device.h"

namespace qn::sim {

class ReceiverChip : public RegisterMapDevice {
  public:
    enum class Kind { HdmiReceiver, AnalogFrontEnd };

    // IO-map registers with a meaning the model fixes.
    static constexpr uint8_t kFamily = 0xEA, kVariant = 0xEB;
    static constexpr uint8_t kVariantA = 0xC1, kVariantB = 0xC4;
    static constexpr uint8_t kFamilyHdmiReceiver = 0x20, kFamilyFrontEnd = 0x21;

    // `placed`: the maps answer at their usual addresses from reset on; otherwise the driver
    // places them (the second chip of a pair on one segment starts that way).
    ReceiverChip(Kind kind, uint8_t ioAddress, bool placed = true, uint8_t variant = kVariantA);

    Kind kind() const { return kind_; }
    uint8_t IoAddress() const { return MapAddress(0); }
    // The chip's reset input (true: held in reset).
    void SetReset(bool held);
    bool InReset() const { return !Present(); }

  protected:
    bool OnWrite(int map, uint8_t reg, uint8_t value) override;

  private:
    void PlaceMaps();

    Kind kind_;
    // IO register that places each map, by map index (0: not movable).
    uint8_t placeRegister_[16] = {};
};

}  // namespace qn::sim
