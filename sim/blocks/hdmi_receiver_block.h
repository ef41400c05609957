// The HDMI receiver built into the board's logic, with its PHY: three register blocks (PHY
// control, receiver control, receiver) at 0x840 / 0x8C0 / 0xC00, or at 0x1040 / 0x1080 / 0x10C0
// for the compact instance of the two-channel board.
//
// PHY control:
//   +0  reset bits (0x40000000, 4096, 64, 16, 4, 1, 8, 2): setting 0x40000000 drops the PLL lock
//   +4 .. +40 PLL settings: u, v, ch, c, m, B and the dividers D0..D3
//   +44 write 1: load the settings; +48 bit 0 PLL locked; +52 bit 0 low-rate mode
//   The PLL locks when the settings produce the clock at the input: reference (10 x f, or 50 x f
//   in low-rate mode) x u / 2 within 1.6..3.3 GHz, w = that / (v x ch), w / c within 60..300 MHz,
//   e x m / B within 800..1600 MHz, and the dividers give (within 1 kHz) that output, e, f / 4
//   and f / 2, where e is the TMDS clock line's frequency rounded to 1 kHz and f = 4e when
//   scrambled.
// Receiver control:
//   +0  bit 0 the input's hot-plug line, bit 1 loop-through output enabled, bit 2 HDCP offered
//   +4  events (write the bits back to clear): bit 0 clock appeared or changed its frequency
//       (interrupt source 15), bit 1 clock lost (source 16)
//   +8  bit 2 a TMDS clock is present, bit 3 its measurement is stable
//   +20 the TMDS clock line's frequency / 100 Hz (a quarter of the character rate at 1/40)
//   +24 write (slot << 8 | type): the packet type the FIFO keeps for InfoFrame slot `slot`
//   +28 write (address << 8 | byte): the EDID RAM the source reads; read: the EDID length set
//   +32 the EDID length in bytes (128 or 256; 0 presents none)
// Receiver:
//   +4  status (bits 17 and 18 as soon as a clock is present, the rest once the PLL is
//       locked): bit 0 timing valid, bit 2 interlaced, bit 6 packet FIFO not empty, bit 7
//       encrypted, bits 12..15 channel status present per audio stream, bit 16 DVI, bit 17
//       TMDS bit-clock ratio 1/40, bit 18 scrambling, bits 21..20 pixel encoding, bits 25..24
//       deep colour (0 8, 1 10, 2 12, 3 16 bits), bits 31..28 pixel repetition
//   +8  H front porch | H sync << 16;  +12 H back porch | H active << 16 (halved for 4:2:0)
//   +16 field-0 V front porch | V sync << 16;  +20 V back porch | V active << 16 (per field)
//   +24 field-1 V front porch
//   +28 packet FIFO: each read takes the next word (little endian) of the oldest packet, eight
//       words a packet (31 bytes: header, checksum, payload, zero-padded); 0 when empty
//   +32 write: audio stream (0..3) whose channel status +36 (bytes 0..3) and +40 (byte 4) show
//   +52 slots holding a packet now; +56 audio: bits 19..0 CTS, bits 23..20 channel pairs, bit 31
//       clock regeneration valid; +60 bits 19..0 N
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "sim/core/register_block.h"
#include "sim/signal/hdmi_source.h"

namespace qn::sim {

class BoardHdmiReceiver {
  public:
    struct Bases {
        uint32_t phy, control, receiver;
        uint32_t phySize, controlSize, receiverSize;
    };
    static constexpr Bases kMain = {0x840, 0x8C0, 0xC00, 0x80, 0x340, 0x400};
    static constexpr Bases kCompact = {0x1040, 0x1080, 0x10C0, 0x40, 0x40, 0x40};
    static constexpr unsigned kClockEventSource = 15, kClockLossSource = 16;
    static constexpr unsigned kPacketWords = 8;

    explicit BoardHdmiReceiver(const Wiring& wiring);

    // The three register blocks (owned by the caller once taken).
    std::unique_ptr<RegisterBlock> TakePhyBlock(uint32_t size);
    std::unique_ptr<RegisterBlock> TakeControlBlock(uint32_t size);
    std::unique_ptr<RegisterBlock> TakeReceiverBlock(uint32_t size);

    void ConnectSource(std::shared_ptr<HdmiSource> source);
    HdmiSource* Source() const { return source_.get(); }
    bool HotPlugHigh() const { return (control_ & 1) != 0; }
    bool LoopThroughEnabled() const { return (control_ & 2) != 0; }
    bool PllLocked() const { return pllLocked_; }
    bool LinkUp() const;
    std::vector<uint8_t> PresentedEdid() const;
    // Packet types programmed per slot (0: none).
    uint8_t FilterType(unsigned slot) const { return slot < 11 ? filter_[slot] : 0; }

  private:
    class Part;
    enum class Role { Phy, Control, Receiver };
    uint32_t Read(Role role, uint32_t offset);
    void Write(Role role, uint32_t offset, uint32_t value);

    uint64_t TmdsHz() const;
    bool Scrambled() const;
    void CheckPll();
    // Follows the link after anything that can change it: events and packets.
    void Refresh();
    void QueuePackets();
    uint32_t Status() const;
    uint32_t Timing(uint32_t offset) const;

    Wiring wiring_;
    std::shared_ptr<HdmiSource> source_;
    uint32_t control_ = 0;
    uint32_t events_ = 0;
    uint32_t phyReset_ = 0;
    uint32_t pll_[10] = {};
    bool lowRate_ = false;
    bool pllLocked_ = false;
    uint8_t filter_[11] = {};
    uint8_t edid_[256] = {};
    uint32_t edidLength_ = 0;
    unsigned csStream_ = 0;
    std::deque<uint32_t> fifo_;
    bool clockPresent_ = false;
    uint64_t lastTmds_ = 0;
    bool lastUp_ = false;
};

}  // namespace qn::sim
