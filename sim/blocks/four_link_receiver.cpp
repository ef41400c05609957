/*
 * Answers register reads from a stored description of the incoming SDI signal, working out each
 * word on demand instead of keeping register contents. Connect() sets or removes that description;
 * Read() builds the status, audio and sample-count words and hands the per-link area to
 * LinkWord(). The configuration word is the one value a write can change, and it is compared with
 * the links in use to give status bit 31. It is stored apart from the signal, so it survives a
 * change of source.
 */
#include "sim/blocks/four_link_receiver.h"

#include <cmath>

namespace qn::sim {

namespace {

uint32_t RateClass(SdiRate rate) {
    switch (rate) {
        case SdiRate::Sd:
            return 1;
        case SdiRate::Hd:
            return 2;
        case SdiRate::G3A:
        case SdiRate::G3B:
            return 3;
        case SdiRate::G6:
            return 4;
        case SdiRate::G12:
            return 5;
    }
    return 0;
}

uint32_t Pair(uint32_t low, uint32_t high) {
    return (low & 0xFFFF) | (high & 0xFFFF) << 16;
}

}  // namespace

// Keeps a copy, so later changes to the caller's object stay unseen until the next Connect();
// nullptr means no signal.
void FourLinkReceiverBlock::Connect(const SdiSignal* signal) {
    if (signal == nullptr)
        signal_.reset();
    else
        signal_ = *signal;
}

uint32_t FourLinkReceiverBlock::LinkMask() const {
    if (!signal_)
        return 0;
    // The enumerator's numeric value serves as the link count: 2 gives 0x3, 4 gives 0xF.
    return (1u << static_cast<unsigned>(signal_->links)) - 1;
}

bool FourLinkReceiverBlock::ConfiguredPictureLocked() const {
    if (!signal_)
        return false;
    // For a source on links 0 and 1, 0x33 matches: mask 3 in bits 7..4 and valid code 3 in bits
    // 1..0.
    const uint32_t configured = (configuration_ >> 4) & 0xF, used = LinkMask();
    if ((configuration_ & 3) != 3 || configured == 0)
        return false;
    // The receiver combines no 12G links: one of them on its own is the whole picture.
    if (signal_->rate == SdiRate::G12)
        return (configured & (configured - 1)) == 0 && (configured & used) == configured;
    return configured == used;
}

uint32_t FourLinkReceiverBlock::LinkWord(unsigned n, uint32_t offset) const {
    if (!signal_ || (LinkMask() & (1u << n)) == 0)
        return 0;
    const SdiSignal& s = *signal_;
    const SignalTiming& t = s.timing;
    // What one link carries of the picture: half the lines on a 12G link, which carries the
    // whole picture however many links the source uses, else half of each dimension over two
    // or four links (their payloads tell the driver to double both).
    uint32_t wDiv = 1, hDiv = 1;
    if (s.rate == SdiRate::G12)
        hDiv = 2;
    else if (s.links != SdiLinks::Single)
        wDiv = hDiv = 2;
    // SD counts every pixel twice; the 525-line raster has 244 and 243 active lines.
    const uint32_t wMul = s.rate == SdiRate::Sd ? 2 : 1;
    const bool sd525 = s.rate == SdiRate::Sd && t.FrameHeight() == 480;
    // Both are per-field counts; the second field is reported below as one total line longer.
    const uint32_t fieldActive = sd525 ? 244 : t.vActive / hDiv, fieldTotal = t.VTotal() / hDiv;
    switch (offset) {
        case 0: {
            uint32_t status = 1u | RateClass(s.rate) << 4 | 1u << 12;
            if (s.rate == SdiRate::G3B)
                status |= 1u << 1;
            if (t.interlaced)
                status |= 1u << 9;
            return status;
        }
        case 4: {
            const auto p = s.PayloadOf(n);
            return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                   uint32_t{p[3]} << 24;
        }
        case 12:
            return Pair(t.HTotal() * wMul / wDiv, t.hActive * wMul / wDiv);
        case 16:
            return Pair(fieldTotal, fieldActive);
        case 20:
            return t.interlaced ? Pair(fieldTotal + 1, sd525 ? 243 : fieldActive) : 0;
        case 24:
            // Scales by 125e6 / 1e7 = 12.5, so 400000 units become 5000000 ticks.
            return static_cast<uint32_t>(
                std::llround(s.FramePeriodUnits() * kReferenceClockHz / 1e7));
        default:
            return 0;
    }
}

uint32_t FourLinkReceiverBlock::Read(uint32_t offset) {
    // Offset 68 is link 1, word 4: (68 - 32) / 32 = 1, remainder 4. This range is handled before
    // the signal check because LinkWord() makes its own.
    if (offset >= kLinks && offset < kLinks + 4 * kStride)
        return LinkWord((offset - kLinks) / kStride, (offset - kLinks) % kStride);
    if (!signal_)
        return 0;
    const SdiSignal& s = *signal_;
    switch (offset) {
        case kStatus: {
            const uint32_t mask = LinkMask();
            uint32_t status = mask;
            if (mask == 0xF)
                status |= 1u << 4;
            // Also true for four links, so a quad source reads 0x3F in the low bits before bit 31
            // is added.
            if ((mask & 3) == 3)
                status |= 1u << 5;  // pair (0, 1)
            if (ConfiguredPictureLocked())
                status |= 1u << 31;
            return status;
        }
        case kAudio: {
            uint32_t presence = 0;
            for (unsigned g = 0; g < 4; ++g) {
                // Each group bit widens to four presence bits: groups 0x5 reads as 0x0F0F.
                if ((s.audio.groups & (1u << g)) != 0)
                    presence |= 0xFu << (4 * g);
            }
            return presence;
        }
        default:
            break;
    }
    if (offset >= kCounts && offset < kLinks) {
        const uint32_t count = s.SamplesPerFrame() & 0xFFFF;
        if (s.rate == SdiRate::Sd)
            return count;
        return count | count << 16;
    }
    return 0;
}

void FourLinkReceiverBlock::Write(uint32_t offset, uint32_t value) {
    if (offset == kStatus) {
        configuration_ = value;
        return;
    }
    wiring().Violation("write to a read-only four-link SDI receiver register", kBase + offset,
                       value);
}

}  // namespace qn::sim
