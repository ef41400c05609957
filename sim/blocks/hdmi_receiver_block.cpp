/*
 * Models an HDMI input as one shared state seen through three register blocks, whose accesses all
 * arrive in Read() and Write() tagged with a role. The clock counts as present while a source is
 * connected and hot-plug is high; CheckPll() then decides from the programmed settings whether the
 * PHY locks, and both together make the link up. Refresh() compares the present clock and link
 * with the last ones seen, latches events, drives the two interrupt sources and fills or empties
 * the packet FIFO. It relies on an up-to-date lock flag, so CheckPll() has to run before it.
 */
#include "sim/blocks/hdmi_receiver_block.h"

#include <cmath>
#include <cstdlib>

namespace qn::sim {

// A thin view that adds its role to each access and holds no register state. It keeps a reference
// to the receiver, which must therefore outlive the blocks handed out and stay at the same
// address.
class BoardHdmiReceiver::Part : public RegisterBlock {
  public:
    Part(BoardHdmiReceiver& owner, Role role, const char* name, uint32_t size)
        : RegisterBlock(name, size, owner.wiring_), owner_(owner), role_(role) {}
    uint32_t Read(uint32_t offset) override { return owner_.Read(role_, offset); }
    void Write(uint32_t offset, uint32_t value) override { owner_.Write(role_, offset, value); }

  private:
    BoardHdmiReceiver& owner_;
    Role role_;
};

BoardHdmiReceiver::BoardHdmiReceiver(const Wiring& wiring) : wiring_(wiring) {}

std::unique_ptr<RegisterBlock> BoardHdmiReceiver::TakePhyBlock(uint32_t size) {
    return std::make_unique<Part>(*this, Role::Phy, "HDMI PHY control", size);
}
std::unique_ptr<RegisterBlock> BoardHdmiReceiver::TakeControlBlock(uint32_t size) {
    return std::make_unique<Part>(*this, Role::Control, "HDMI receiver control", size);
}
std::unique_ptr<RegisterBlock> BoardHdmiReceiver::TakeReceiverBlock(uint32_t size) {
    return std::make_unique<Part>(*this, Role::Receiver, "HDMI receiver", size);
}

void BoardHdmiReceiver::ConnectSource(std::shared_ptr<HdmiSource> source) {
    const bool hotPlug = HotPlugHigh();
    // The old source sees hot-plug fall with an empty EDID before the new one is told the current
    // line state, so the two are never both presented with a high line.
    if (source_ != nullptr)
        source_->OnHotPlug(false, {}, false);
    source_ = std::move(source);
    if (source_ != nullptr)
        source_->OnHotPlug(hotPlug, PresentedEdid(), (control_ & 4) != 0);
    fifo_.clear();
    lastUp_ = false;  // a new source's packets arrive even when the link stays up
    // The lock depends on the source's clock, so it is judged again before Refresh() looks at the
    // link. A new source with the same clock frequency as the old one raises no clock event, as
    // lastTmds_ is kept.
    CheckPll();
    Refresh();
}

// Zero stands for no clock. A low hot-plug line gives zero too, so dropping it takes the link down
// even with a source connected.
uint64_t BoardHdmiReceiver::TmdsHz() const {
    return source_ != nullptr && HotPlugHigh() ? source_->TmdsHz() : 0;
}

bool BoardHdmiReceiver::Scrambled() const {
    return TmdsHz() > kScramblingAboveHz;
}

bool BoardHdmiReceiver::LinkUp() const {
    return TmdsHz() != 0 && pllLocked_;
}

std::vector<uint8_t> BoardHdmiReceiver::PresentedEdid() const {
    return std::vector<uint8_t>(edid_, edid_ + edidLength_);
}

// Recomputes the lock from scratch: the flag is cleared first, so each early return leaves the PLL
// unlocked. Example for 148.5 MHz unscrambled, normal rate: u = 4 gives a VCO of 2.97 GHz; v = 2,
// ch = 1, c = 10 give w / c = 148.5 MHz; m = 8, B = 1 give an output of 1188 MHz. The dividers 1,
// 8, 32 and 16 then yield 1188, 148.5, 37.125 and 74.25 MHz, which are the four targets.
void BoardHdmiReceiver::CheckPll() {
    const uint64_t tmds = TmdsHz();
    pllLocked_ = false;
    if (tmds == 0 || (phyReset_ & 0x40000000) != 0)
        return;
    // Within 1 kHz, as the driver's search allows.
    const auto near = [](double a, double b) { return std::fabs(a - b) <= 1000.0; };
    // The clock line runs at a quarter of the character rate when scrambled.
    const double e = std::round(double(Scrambled() ? tmds / 4 : tmds) / 1000.0) * 1000.0;
    const double f = Scrambled() ? 4 * e : e;
    const double u = pll_[0], v = pll_[1], ch = pll_[2], c = pll_[3], m = pll_[4], b = pll_[5];
    // v, ch, c and b are divisors below, so unprogrammed settings have to be turned away here.
    if (u == 0 || v == 0 || ch == 0 || c == 0 || m == 0 || b == 0)
        return;
    const double reference = lowRate_ ? f * 50 : f * 10;
    const double vco = reference * u / 2;
    const double w = vco / (v * ch);
    const double out = e * m / b;
    if (vco < 1.6e9 || vco > 3.3e9 || w / c < 60e6 || w / c > 300e6 || out < 800e6 || out >= 1600e6)
        return;
    const double targets[4] = {out, e, f / 4, f / 2};
    for (unsigned i = 0; i < 4; ++i) {
        if (pll_[6 + i] == 0 || !near(out / pll_[6 + i], targets[i]))
            return;
    }
    pllLocked_ = true;
}

void BoardHdmiReceiver::Refresh() {
    const uint64_t tmds = TmdsHz();
    const bool clock = tmds != 0;
    // A clock that appears or changes its frequency is a clock event; one that goes, a loss.
    if (clock != clockPresent_ || (clock && tmds != lastTmds_))
        events_ |= clock ? 1u : 2u;
    clockPresent_ = clock;
    lastTmds_ = tmds;
    const bool up = LinkUp();
    // Packets are queued once, when the link comes up. A filter programmed while it is already up
    // therefore adds nothing to the FIFO until the link drops and returns.
    if (up && !lastUp_)
        QueuePackets();
    if (!up)
        fifo_.clear();
    lastUp_ = up;
    // The levels follow the latched bits, so the Refresh() that ends the acknowledging write also
    // lowers the interrupt sources.
    wiring_.Signal(kClockEventSource, (events_ & 1) != 0);
    wiring_.Signal(kClockLossSource, (events_ & 2) != 0);
}

void BoardHdmiReceiver::QueuePackets() {
    if (source_ == nullptr)
        return;
    for (unsigned slot = 0; slot < HdmiSource::kSlots; ++slot) {
        const std::vector<uint8_t> p = source_->InfoFrame(slot);
        if (p.empty())
            continue;
        bool wanted = false;
        // Type 0 marks an unused filter entry. A match in any entry is enough here, whereas
        // receiver +52 wants the type in the slot's own entry.
        for (uint8_t type : filter_)
            wanted = wanted || (type != 0 && type == p[0]);
        if (!wanted)
            continue;
        uint8_t bytes[4 * kPacketWords] = {};
        // Stops at 31 bytes, so the top byte of the eighth word stays zero. Bytes 0x82, 0x02,
        // 0x0D, 0x10 become the word 0x100D0282.
        for (size_t i = 0; i < p.size() && i < 31; ++i)
            bytes[i] = p[i];
        for (unsigned w = 0; w < kPacketWords; ++w) {
            fifo_.push_back(uint32_t{bytes[4 * w]} | uint32_t{bytes[4 * w + 1]} << 8 |
                            uint32_t{bytes[4 * w + 2]} << 16 | uint32_t{bytes[4 * w + 3]} << 24);
        }
    }
}

uint32_t BoardHdmiReceiver::Status() const {
    // The bit-clock ratio and scrambling are known from the source's configuration before the
    // PHY locks; the rest only once it has.
    if (TmdsHz() == 0)
        return 0;
    if (!LinkUp())
        return Scrambled() ? 3u << 17 : 0;
    // LinkUp() implies a nonzero clock and so a source, which makes the dereference valid;
    // Timing() and the receiver reads depend on the same rule.
    const HdmiLink& link = source_->Link();
    const SignalTiming& t = source_->Raster();
    uint32_t s = 1;
    if (t.interlaced)
        s |= 1u << 2;
    if (!fifo_.empty())
        s |= 1u << 6;
    if (link.encrypted)
        s |= 1u << 7;
    if (source_->SendsAudio() && link.audio.channelStatus)
        s |= 1u << 12;
    if (!link.Hdmi())
        s |= 1u << 16;
    if (Scrambled())
        s |= 3u << 17;
    s |= (static_cast<uint32_t>(link.encoding) & 3) << 20;
    // 4:2:2 reports depth code 0 whatever the link's depth; 12 bits in another encoding reports 2.
    const unsigned depth = link.encoding == PixelEncoding::Ycbcr422 ? 8 : link.depth;
    s |= uint32_t{depth >= 16 ? 3u : depth >= 12 ? 2u : depth >= 10 ? 1u : 0u} << 24;
    return s;
}

uint32_t BoardHdmiReceiver::Timing(uint32_t offset) const {
    if (!LinkUp())
        return 0;
    const SignalTiming& t = source_->Raster();
    // In 4:2:0 the horizontal counts are halved, so 3840 active pixels read as 1920; vertical
    // counts are unchanged.
    const uint32_t h = source_->Link().encoding == PixelEncoding::Ycbcr420 ? 2 : 1;
    const auto pair = [](uint32_t low, uint32_t high) { return (low & 0xFFFF) | high << 16; };
    switch (offset) {
        case 8:
            return pair(t.hFrontPorch / h, t.hSync / h);
        case 12:
            return pair(t.hBackPorch / h, t.hActive / h);
        case 16:
            return pair(t.vFrontPorch, t.vSync);
        case 20:
            return pair(t.vBackPorch, t.vActive);
        case 24:
            return t.interlaced ? t.vFrontPorch : 0;
        default:
            return 0;
    }
}

uint32_t BoardHdmiReceiver::Read(Role role, uint32_t offset) {
    switch (role) {
        case Role::Phy:
            if (offset == 0)
                return phyReset_;
            // Offsets 4..40 map to entries 0..9; the dividers start at entry 6, offset 28.
            if (offset >= 4 && offset <= 40)
                return pll_[(offset - 4) / 4];
            if (offset == 48)
                return pllLocked_ ? 1 : 0;
            if (offset == 52)
                return lowRate_ ? 1 : 0;
            return 0;
        case Role::Control: {
            const uint64_t tmds = TmdsHz();
            switch (offset) {
                case 0:
                    return control_;
                case 4:
                    return events_;
                case 8:
                    return tmds != 0 ? 0x0C : 0;
                case 20:
                    // A scrambled 594 MHz source reads 1485000: a quarter is 148.5 MHz, in units
                    // of 100 Hz.
                    return static_cast<uint32_t>((Scrambled() ? tmds / 4 : tmds) / 100);
                case 28:
                case 32:
                    return edidLength_;
                default:
                    return 0;
            }
        }
        case Role::Receiver:
            break;
    }
    switch (offset) {
        case 4:
            return Status();
        case 8:
        case 12:
        case 16:
        case 20:
        case 24:
            return Timing(offset);
        case 28: {
            if (fifo_.empty())
                return 0;
            // Reading consumes the word, so a second read of this offset returns the next one.
            const uint32_t word = fifo_.front();
            fifo_.pop_front();
            return word;
        }
        case 36:
        case 40: {
            // Channel status is held for stream 0; selecting another stream reads as zero.
            if (!LinkUp() || csStream_ != 0 || !source_->SendsAudio() ||
                !source_->Link().audio.channelStatus)
                return 0;
            const std::vector<uint8_t> cs = ChannelStatusBytes(source_->Link().audio);
            if (offset == 40)
                return cs[4];
            return uint32_t{cs[0]} | uint32_t{cs[1]} << 8 | uint32_t{cs[2]} << 16 |
                   uint32_t{cs[3]} << 24;
        }
        case 52: {
            if (!LinkUp())
                return 0;
            uint32_t valid = 0;
            for (unsigned slot = 0; slot < 11; ++slot) {
                const std::vector<uint8_t> p = source_->InfoFrame(slot);
                if (filter_[slot] != 0 && !p.empty() && p[0] == filter_[slot])
                    valid |= 1u << slot;
            }
            return valid;
        }
        case 56: {
            if (!LinkUp() || !source_->SendsAudio())
                return 0;
            const AcrValues acr = source_->Acr();
            // Rounds up to whole pairs and sets one bit per pair: 6 channels give 3 pairs and 0x7
            // in bits 23..20.
            const unsigned pairs = (source_->Link().audio.channels + 1) / 2;
            return (acr.cts & 0xFFFFF) | ((1u << pairs) - 1) << 20 | 1u << 31;
        }
        case 60:
            return LinkUp() && source_->SendsAudio() ? source_->Acr().n & 0xFFFFF : 0;
        default:
            return 0;
    }
}

void BoardHdmiReceiver::Write(Role role, uint32_t offset, uint32_t value) {
    switch (role) {
        case Role::Phy:
            if (offset == 0)
                phyReset_ = value;
            else if (offset >= 4 && offset <= 40)
                pll_[(offset - 4) / 4] = value;
            else if (offset == 52)
                lowRate_ = (value & 1) != 0;
            // Settings and the low-rate flag are merely stored when written; the lock changes once
            // +44 loads them or +0 is written.
            if (offset == 0 || offset == 44)
                CheckPll();
            break;
        case Role::Control:
            if (offset == 0) {
                // Both edges are taken from the old control_ and must be worked out before it is
                // overwritten. The source is told on an edge only, so the EDID bytes, their length
                // and bit 2 should be in place by the time hot-plug rises.
                const bool rising = (value & 1) != 0 && !HotPlugHigh();
                const bool falling = (value & 1) == 0 && HotPlugHigh();
                control_ = value;
                if (source_ != nullptr && (rising || falling))
                    source_->OnHotPlug(rising, PresentedEdid(), (control_ & 4) != 0);
                CheckPll();
            } else if (offset == 4) {
                events_ &= ~value;
            } else if (offset == 24) {
                // 0x0182 puts type 0x82 in slot 1; slots above 10 are ignored.
                const unsigned slot = value >> 8 & 0xFF;
                if (slot < 11)
                    filter_[slot] = static_cast<uint8_t>(value);
            } else if (offset == 28) {
                edid_[value >> 8 & 0xFF] = static_cast<uint8_t>(value);
            } else if (offset == 32) {
                // The clamp keeps PresentedEdid() from copying past the end of the 256-byte RAM.
                edidLength_ = value <= 256 ? value : 256;
            }
            break;
        case Role::Receiver:
            if (offset == 32)
                csStream_ = value & 3;
            break;
    }
    Refresh();
}

}  // namespace qn::sim
