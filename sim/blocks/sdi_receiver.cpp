/*
 * Answers the driver's register reads from one stored SDI signal: Connect copies the signal in or
 * clears it, and Read works out each word from that copy at the moment of the access. Beyond the
 * signal it keeps the two words the driver writes and a changed flag, which Connect sets and a
 * write to the audio word clears. Link mode feeds into the audio sample count, so it has to be
 * programmed before that word is read.
 */
#include "sim/blocks/sdi_receiver.h"

namespace qn::sim {

namespace {

uint32_t StandardCode(const SdiSignal& s) {
    const uint32_t w = s.timing.hActive;
    const uint32_t h = s.timing.FrameHeight();
    // At G6 the sizes below are compared at twice their HD dimensions: 3840 x 2160 gives 0 and
    // 4096 x 2160 gives 2. The two SD sizes are tested without the scale.
    const uint32_t scale = s.rate == SdiRate::G6 ? 2 : 1;
    if (w == 720 && h == 480)
        return 8;
    if (w == 720 && h == 576)
        return 9;
    if (w == 1280 * scale && h == 720 * scale)
        return 1;
    if (w == 2048 * scale && h == 1080 * scale)
        return 2;
    if (w == 1920 * scale && h == 1080 * scale)
        return 0;
    return 4;  // a standard the block does not know
}

uint32_t Pack(uint32_t f1, uint32_t f2) {
    return (f1 & 0xFFFF) | (f2 & 0xFFFF) << 16;
}

}  // namespace

uint32_t SdiReceiverBlock::StatusOf(const SdiSignal& s) {
    // A progressive 1280 x 720 signal at rate Hd, with no payload and no 4:4:4, ends up as 0x11311
    // plus the picture-rate code from bit 20 up.
    uint32_t status = kCarrier | kLocked | (s.sendsPayload ? kPayloadPresent : 0);
    switch (s.rate) {
        case SdiRate::Sd:
            status |= kSd;
            break;
        case SdiRate::Hd:
            status |= kHd;
            break;
        case SdiRate::G3B:
            status |= kLevelB;
            break;
        case SdiRate::G6:
        case SdiRate::G12:
            status |= k6g;
            break;
        default:
            break;
    }
    if (s.rgb444)
        status |= kHalfWidth;
    if (!s.timing.interlaced && !s.psf)
        status |= kProgressive;
    return status | StandardCode(s) << 16 | uint32_t{s.PictureRateCode()} << 20;
}

void SdiReceiverBlock::Connect(const SdiSignal* signal) {
    if (signal == nullptr)
        signal_.reset();
    else
        signal_ = *signal;
    channelStatusChanged_ = signal != nullptr;
}

uint32_t SdiReceiverBlock::Read(uint32_t offset) {
    if (offset == kLinkMode)
        return linkMode_;
    if (offset == kAudioSelect)
        return select_;
    // The two words the driver writes are answered above, so they read back even with no signal;
    // everything below needs one.
    if (!signal_)
        return 0;
    const SdiSignal& s = *signal_;
    const SignalTiming& t = s.timing;
    const uint32_t divide = s.rate == SdiRate::G6 ? 2 : 1;
    const uint32_t fields = t.interlaced ? 2 : 1;
    const bool sd525 = t.hActive == 720 && t.FrameHeight() == 480;
    // Bit 2 means a payload here but level B in StatusOf, so the two status words cannot be
    // decoded alike.
    if (statusOnly_ && offset == kStatus)
        return kCarrier | (s.sendsPayload ? kNewPayload : 0);
    if (statusOnly_ && offset < kPayload)
        return 0;
    switch (offset) {
        case kStatus:
            return StatusOf(s);
        case kActiveWidth:
            return t.hActive * (s.rgb444 ? 2 : 1) / divide;
        case kActiveLines:
            if (sd525)
                return Pack(244, 243);
            // vActive counts one field when interlaced: 540 gives 0x021C021C. A progressive 1080
            // gives 0x00000438, with field 2 left at 0.
            return Pack(t.vActive / divide, fields == 2 ? t.vActive / divide : 0);
        case kTotalWidth:
            return t.HTotal() * (s.rgb444 ? 2 : 1) / divide;
        case kTotalLines:
            // The second field takes the odd line of an interlaced frame: a VTotal of 562 gives
            // 562 and 563, together 1125.
            return Pack(t.VTotal() / divide, fields == 2 ? t.VTotal() / divide + 1 : 0);
        case kPayload: {
            if (!s.sendsPayload)
                return 0;
            const auto p = s.PayloadOf(0);
            return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                   uint32_t{p[3]} << 24;
        }
        case kAudio: {
            if (s.audio.groups == 0)
                return 0;
            uint32_t word = s.audio.groups & 0xF;
            if (s.audio.channelStatus)
                word |= 1u << 4;
            if (channelStatusChanged_)
                word |= 1u << 5;
            uint32_t samples = s.SamplesPerFrame();
            // Level B 4:2:2 at 10 bits carries two streams: the count covers both.
            if (linkMode_ == 6)
                samples *= 2;
            return word | (samples & 0xFFFFF) << 12;
        }
        default:
            if (offset >= kChannelStatus && offset < kChannelStatus + 24 && s.audio.groups != 0 &&
                s.audio.channelStatus) {
                const auto cs = s.ChannelStatusBytes();
                // i + 3 stays within the 24 bytes for word-aligned offsets: the last one, 56,
                // takes bytes 20 to 23.
                const uint32_t i = offset - kChannelStatus;
                return uint32_t{cs[i]} | uint32_t{cs[i + 1]} << 8 | uint32_t{cs[i + 2]} << 16 |
                       uint32_t{cs[i + 3]} << 24;
            }
            return 0;
    }
}

void SdiReceiverBlock::Write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kLinkMode:
            linkMode_ = value;
            return;
        case kAudioSelect:
            select_ = value;
            return;
        case kAudio:
            if ((value & (1u << 5)) != 0)
                channelStatusChanged_ = false;
            return;
        default:
            wiring().Violation("write to a read-only SDI receiver register", kBase + offset, value);
            return;
    }
}

}  // namespace qn::sim
