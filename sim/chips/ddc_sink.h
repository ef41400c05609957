// The monitor on a loop-through HDMI output, seen from the board's I2C bus: its EDID memory at
// 0xA0 (read only; the offset byte is accepted, data bytes are refused) and its status and
// control data channel at 0xA8. An unplugged monitor answers nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/chips/register_map_device.h"

namespace qn::sim {

class DdcSink : public RegisterMapDevice {
  public:
    static constexpr uint8_t kEdidAddress = 0xA0, kScdcAddress = 0xA8;
    // Status and control data channel registers.
    static constexpr uint8_t kSinkVersion = 0x01, kSourceVersion = 0x02, kTmdsConfig = 0x20,
                             kScramblerStatus = 0x21;

    DdcSink();

    // Plugging or unplugging the monitor; `onHotPlug` (set by the board) follows it.
    void SetConnected(bool connected);
    bool Connected() const { return Present(); }
    void OnHotPlug(std::function<void(bool)> observer) { onHotPlug_ = std::move(observer); }

    // Replaces the EDID (at most 256 bytes; the rest reads 0xFF).
    void SetEdid(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Edid() const;
    uint8_t TmdsConfig() const { return Get(scdc_, kTmdsConfig); }

    // A monitor's 128-byte EDID (1920 x 1080 at 60 Hz preferred), with a valid checksum.
    static std::vector<uint8_t> DefaultEdid();

  protected:
    bool OnWrite(int map, uint8_t reg, uint8_t value) override;

  private:
    int edid_;
    int scdc_;
    std::function<void(bool)> onHotPlug_;
};

}  // namespace qn::sim
