// Video receiver chips on the I2C bus: the HDMI receiver and the combined analog/HDMI front end.
// Both are one chip with several register maps. The IO map's address is set by the chip's pins;
// the other maps answer at addresses written into IO registers (0xF4 CEC, 0xF5 InfoFrame, 0xF8
// PLL or analog front end, 0xF9 repeater, 0xFA EDID RAM, 0xFB HDMI, 0xFD measurement), which
// read back the address in use (0: the map is off the bus).
//
// The chip's reset line is a control bit of the front-end control block: while it is low the
// chip answers nothing, and releasing it brings every register back to its reset value.
//
// Both report the HDMI signal at their input (ConnectSignal, or ConnectSource for a whole
// source with its link) in their status registers; the front end's analog side reports nothing. A
// source drives the link only while the input's hot-plug line is high and the HDMI map's
// termination (0x83 bit 0 clear) is on; without a pixel clock there is no link either. Status
// registers, computed from the source on every read (what the bus writes into them is kept, but not
// read back):
//
//   IO 0x6A   bit 4 TMDS clock, bit 6 clock locked, bit 0 horizontal lock, bit 1 vertical lock
//             (all four together: the model locks at once)
//   IO 0x42   bit 2 video locked
//   front end: IO 0x6A bit 1 TMDS clock, bit 5 clock locked; IO 0x74 bit 0 horizontal lock,
//             bit 1 vertical lock (in place of the receiver's IO 0x6A bits)
//   IO 0x83, 0x84  changes since last cleared: bit 1 TMDS frequency, bit 0 video status;
//             writing IO 0x85 clears the bits written (0x84 reads the same latch)
//   HDMI 0x05 bit 7 HDMI mode (clear: DVI), bit 6 content encrypted
//   HDMI 0x07 bit 5 horizontal lock, bits 4..0 and 0x08: active width
//   HDMI 0x09 bits 4..0, 0x0A: field-0 active lines; 0x0B bits 4..0, 0x0C: field-1 active lines
//             (a progressive frame counts as both); 0x0B bit 5 interlaced, bits 7..6 colour
//             depth (00 8, 01 10, 10 12, 11 16 bits)
//   HDMI 0x1E bits 5..0, 0x1F: total width; 0x20/0x21 H front porch, 0x22/0x23 H sync,
//             0x24/0x25 H back porch (high byte first)
//   HDMI 0x26..0x35 vertical values in half lines, high byte first: field 0 / field 1 total
//             (0x26, 0x28), front porch (0x2A, 0x2C), sync (0x2E, 0x30), back porch (0x32, 0x34);
//             field 1 values are 0 for a progressive signal
//   HDMI 0x51, 0x52 TMDS clock: (0x51 << 1 | 0x52 >> 7) whole MHz, 0x52 bits 6..0 in 1/128 MHz
//             (rounded; whole MHz above 511 read as 511); the TMDS clock is the pixel clock times
//             bits / 8
//   HDMI 0x53 bits 3..0 colour space: 0 RGB limited, 1 RGB full, 2 BT.601 limited, 3 BT.709
//             limited, 6 BT.601 full, 7 BT.709 full; BT.2020 has no code of its own and reads as
//             extended-gamut BT.709: 5 (limited; full range reads as 7)
//   HDMI 0x04 bit 0 audio present (HDMI mode with audio); 0x36..0x3A channel-status bytes 0..4;
//             0x5B..0x5F audio clock regeneration: CTS in 0x5B, 0x5C, 0x5D bits 7..4, N in 0x5D
//             bits 3..0, 0x5E, 0x5F; IO 0x65 bit 7: channel status received; IO 0x7E bits 3 and
//             4: N or CTS changed (cleared by writing them to IO 0x80)
//   measurement 0xB8 bits 4..0, 0xB9: the field period in ticks of 28.636 MHz / 256, rounded
//             (at most 0x1FFF)
//
// InfoFrame packets the source sends (SetPacket), in slots 0 to 8 (AVI, Audio, SPD, MPEG source,
// vendor-specific, ACP, ISRC1, ISRC2, gamut metadata), are readable while the link is up:
//
//   InfoFrame map 0xE0 + 3 x slot: type, version, length; the body (checksum, then the payload)
//             from 0x00, 0x1C, 0x2A, 0x46, 0x54, 0x70, 0x8C, 0xA8, 0xC4 for slots 0 to 8
//   IO 0x60 (slots 0..7) and 0x65 bit 0 (slot 8): packet valid
//   IO 0x7A and 0x7F bit 0: packet arrived since cleared (cleared by writing 0x7B, 0x80 bit 0)
//   IO 0x61 and 0x66 bit 0: packet changed or went away (cleared by writing 0x62, 0x67 bit 0)
//
// On a rising edge of the hot-plug line the connected source reads the EDID RAM (while the
// repeater map's 0x74 bit 0 enables it) and sees HDCP offered unless HDMI 0x00 bit 7 is set.
//
// The chip's interrupt output is asserted while any change flag (IO 0x84) or packet flag (IO
// 0x7A, 0x7F, 0x61, 0x66) is set; the model ignores the chip's interrupt mask registers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/chips/register_map_device.h"
#include "sim/signal/hdmi_source.h"
#include "sim/video/signal_format.h"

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

    // The signal at the input: its raster and colour form, or nothing (`timing` null).
    void ConnectSignal(const SignalTiming* timing, const SignalColour* colour);
    // HDMI mode (false: DVI) and whether the content is encrypted.
    void SetLinkMode(bool hdmi, bool encrypted);
    // A whole source (null disconnects): its link mode, depth, audio and InfoFrames, with the
    // raster this chip sees (the source's, or half of it for a chip of a pair).
    void ConnectSource(std::shared_ptr<HdmiSource> source, const SignalTiming& raster);
    // The EDID a source reads now: the EDID RAM's blocks while enabled, else nothing.
    std::vector<uint8_t> PresentedEdid() const;
    // The input's hot-plug line, driven by the board's front-end control.
    void SetHotPlug(bool high);
    // Whether a source drives the link as the chip stands now.
    bool LinkUp() const;
    // The packet of `slot` (0 to 8): header (type, version, length), checksum, payload; empty
    // stops sending it. Bytes beyond the slot's room in the map are not kept.
    void SetPacket(unsigned slot, std::vector<uint8_t> packet);
    static constexpr unsigned kPacketSlots = 9;
    // Called with the interrupt output's level (true: asserted) whenever it changes.
    void OnInterrupt(std::function<void(bool)> observer) { interrupt_ = std::move(observer); }
    bool InterruptAsserted() const;

    // Map indexes by role.
    static constexpr int kIoMap = 0, kHdmiMap = 1, kRepeaterMap = 2, kEdidMap = 3,
                         kInfoFrameMap = 4, kMeasurementMap = 5;
    // The TMDS clock of a signal, in Hz.
    static uint64_t TmdsClockHz(const SignalTiming& timing, const SignalColour& colour);
    // The TMDS clock at the input now (0 without a signal).
    uint64_t InputTmdsHz() const;
    // The field period in measurement ticks (28.636 MHz / 256), rounded.
    static uint32_t FieldPeriodTicks(const SignalTiming& timing);

  protected:
    bool OnWrite(int map, uint8_t reg, uint8_t value) override;
    uint8_t OnRead(int map, uint8_t reg) override;

  private:
    void PlaceMaps();
    // The value of a status register, or -1 for a register the signal does not drive.
    int StatusRegister(int map, uint8_t reg) const;
    // Latches change flags after anything that can change the link.
    void Refresh();
    // HDMI 0x53 for the signal's colour form.
    int ColourSpaceCode() const;
    int PacketRegister(int map, uint8_t reg) const;
    // Audio registers (HDMI map and IO 0x65 bit 7, 0x7E), or -1.
    int AudioRegister(int map, uint8_t reg) const;
    // Packet bits (slot n: bit n) that read as valid now.
    uint32_t ValidPackets() const;

    Kind kind_;
    // IO register that places each map, by map index (0: not movable).
    uint8_t placeRegister_[16] = {};

    bool connected_ = false;
    SignalTiming timing_{};
    SignalColour colour_{};
    bool hdmiMode_ = true;
    bool encrypted_ = false;
    bool hotPlug_ = false;
    std::shared_ptr<HdmiSource> source_;
    uint8_t acrChanges_ = 0;
    uint8_t changes_ = 0;
    std::vector<uint8_t> packets_[kPacketSlots];
    uint32_t packetsNew_ = 0;
    uint32_t packetsChanged_ = 0;
    std::function<void(bool)> interrupt_;
    bool interruptLevel_ = false;
    // Tells the observer when the interrupt output changed.
    void UpdateInterrupt();
    // What the status registers last reported (for the change flags).
    bool lastUp_ = false;
    uint64_t lastTmds_ = 0;
};

}  // namespace qn::sim
