/*
 * Runs an HDMI receiver through three register blocks: PHY, control and receiver. Attach comes
 * first, then Start loads the packet filter and EDID and raises hot plug. BringUpLink waits for
 * the source's clock and loads PLL settings, ReadPackets drains the packet FIFO, and Measure turns
 * the timing registers and stored InfoFrames into status records. controlBits_ mirrors the control
 * lines, and linkUp_ tells Measure whether a lost clock calls for a PHY reset. Where a read of all
 * ones is tested for, it counts as no answer.
 */
#include "driver/input/hdmi/hdmi_receiver_board.h"

#include <cstring>

namespace {

namespace Phy {
// The ten PLL words fill offsets 4 to 40, directly below kLoad.
inline constexpr ULONG kReset = 0, kSettings = 4, kLoad = 44, kLocked = 48, kLowRate = 52;
}
namespace Control {
inline constexpr ULONG kLines = 0, kEvents = 4, kClock = 8, kFrequency = 20, kFilter = 24,
                       kEdidRam = 28, kEdidLength = 32;
inline constexpr ULONG kHotPlug = 1u << 0, kLoopThrough = 1u << 1, kHdcpOffered = 1u << 2;
inline constexpr ULONG kClockPresent = 1u << 2, kClockStable = 1u << 3;
inline constexpr ULONG kEventClock = 1u << 0, kEventClockLoss = 1u << 1;
}  // namespace Control
namespace Receiver {
inline constexpr ULONG kStatus = 4, kTiming = 8, kFifo = 28, kStreamSelect = 32,
                       kChannelStatus = 36, kChannelStatus4 = 40, kValid = 52, kAudio = 56, kN = 60;
}
namespace Status {
inline constexpr ULONG kTimingValid = 1u << 0, kInterlaced = 1u << 2, kFifoNotEmpty = 1u << 6,
                       kEncrypted = 1u << 7, kDvi = 1u << 16, kRatio40 = 1u << 17,
                       kScrambling = 1u << 18;
// Two bits; 3 is 4:2:0, for which Measure doubles the horizontal counts.
constexpr ULONG Encoding(ULONG s) {
    return s >> 20 & 3;
}
// An index into Measure's kDepths: 0 to 3 stand for 8, 10, 12 and 16 bits.
constexpr ULONG DepthCode(ULONG s) {
    return s >> 24 & 3;
}
// Counts the extra repeats: 0 means a pixel is sent once, 1 twice.
constexpr ULONG Repetition(ULONG s) {
    return s >> 28 & 0xF;
}
}  // namespace Status

// The packet types the filter passes, in slot order.
constexpr UCHAR kSlotTypes[kBoardHdmiPacketSlots] = {0x82, 0x84, 0x83, 0x85, 0x81, 0x04,
                                                     0x05, 0x06, 0x0A, 0x86, 0x87};
// A FIFO packet is 8 words, or 32 bytes.
constexpr ULONG kPacketWords = 8;
// With the wait below, BringUpLink spends about 2 ms at most on an unstable clock.
constexpr ULONG kStablePolls = 100;
constexpr ULONG kStablePollMicroseconds = 20;

ULONG Low(ULONG word) {
    return word & 0xFFFF;
}
ULONG High(ULONG word) {
    return word >> 16;
}

}  // namespace

void RegisterHdmiReceiver::Attach(RegisterAccess* registers, const Blocks& blocks,
                                  ULONG packetSlots) {
    phy_ = RegisterBlock(registers, blocks.phy);
    control_ = RegisterBlock(registers, blocks.control);
    receiver_ = RegisterBlock(registers, blocks.receiver);
    // Limited to the length of kSlotTypes and of the packet arrays, which are indexed by slot.
    packetSlots_ = packetSlots < kBoardHdmiPacketSlots ? packetSlots : kBoardHdmiPacketSlots;
}

void RegisterHdmiReceiver::Start(const UCHAR* edid, ULONG length, bool hdcpOffered) {
    // The slot number goes above the type byte: slot 1 with type 0x84 is written as 0x184.
    for (ULONG slot = 0; slot < packetSlots_; ++slot)
        control_.Write(Control::kFilter, slot << 8 | kSlotTypes[slot]);
    WriteEdid(edid, length, hdcpOffered);
    // Hot plug comes last, since a source may read the EDID as soon as it sees the line rise.
    RaiseHotPlug();
}

void RegisterHdmiReceiver::Stop() {
    DropHotPlug();
    EnableLoopThrough(false);
}

void RegisterHdmiReceiver::DropHotPlug() {
    // The lines share one register that is written whole, so changes go through controlBits_ to
    // keep the other lines as they are.
    controlBits_ &= ~Control::kHotPlug;
    control_.Write(Control::kLines, controlBits_);
}

void RegisterHdmiReceiver::RaiseHotPlug() {
    controlBits_ |= Control::kHotPlug;
    control_.Write(Control::kLines, controlBits_);
}

void RegisterHdmiReceiver::EnableLoopThrough(bool enable) {
    const ULONG next =
        enable ? controlBits_ | Control::kLoopThrough : controlBits_ & ~Control::kLoopThrough;
    // Repeated calls with the same setting cause no register write.
    if (next == controlBits_)
        return;
    controlBits_ = next;
    control_.Write(Control::kLines, controlBits_);
}

void RegisterHdmiReceiver::WriteEdid(const UCHAR* edid, ULONG length, bool hdcpOffered) {
    // A null EDID is handled as an empty one: the length stays 0 and no byte is written.
    if (edid == nullptr)
        length = 0;
    length = length < 256 ? length : 256;
    // The length is 0 while the bytes are replaced, so a half-written EDID is not announced with a
    // valid length.
    control_.Write(Control::kEdidLength, 0);
    for (ULONG i = 0; i < length; ++i)
        control_.Write(Control::kEdidRam, i << 8 | edid[i]);
    // Set only after the last byte is in. The hot-plug line is not pulsed here; a caller that
    // wants the source to read again must drop and raise it.
    control_.Write(Control::kEdidLength, length);
    controlBits_ =
        hdcpOffered ? controlBits_ | Control::kHdcpOffered : controlBits_ & ~Control::kHdcpOffered;
    control_.Write(Control::kLines, controlBits_);
}

// Both loss events clear the same bit, and an unknown event type writes nothing.
void RegisterHdmiReceiver::AcknowledgeEvent(ULONG eventType) {
    if (eventType == kBoardHdmiClockEvent)
        control_.Write(Control::kEvents, Control::kEventClock);
    else if (eventType == kBoardHdmiClockLoss || eventType == kBoardHdmiClockLossAlt)
        control_.Write(Control::kEvents, Control::kEventClockLoss);
}

RegisterHdmiReceiver::LinkResult RegisterHdmiReceiver::BringUpLink() {
    ULONG word = 0;
    for (ULONG i = 0; i < kStablePolls; ++i) {
        word = control_.Read(Control::kClock);
        // All ones would look like a stable clock, so it is excluded and polling goes on.
        if (word != 0xFFFFFFFFu && (word & Control::kClockStable) != 0)
            break;
        if (control_.Access() != nullptr)
            control_.Access()->WaitMicroseconds(kStablePollMicroseconds);
    }
    // Judged on the last word read. A clock that is present but did not become stable in time
    // still goes on to the PLL search.
    if (word == 0xFFFFFFFFu || (word & Control::kClockPresent) == 0) {
        linkUp_ = false;
        return LinkResult::kNoClock;
    }
    const ULONG status = receiver_.Read(Receiver::kStatus);
    const bool scrambled = status != 0xFFFFFFFFu && (status & Status::kRatio40) != 0;
    // The register counts in units of 100 Hz: 1485000 is 148.5 MHz.
    linkClockHz_ = ULONGLONG{control_.Read(Control::kFrequency)} * 100;
    PhyPllSettings pll{};
    // A failed search leaves the PHY registers as they were.
    if (!SearchPhyPll(linkClockHz_, scrambled, &pll)) {
        linkUp_ = false;
        return LinkResult::kNoPll;
    }
    // The order is that of the registers from kSettings on, so it must not change.
    const ULONG values[10] = {pll.u,           pll.v,          pll.ch,          pll.c,
                              pll.m,           pll.b,          pll.dividers[0], pll.dividers[1],
                              pll.dividers[2], pll.dividers[3]};
    for (ULONG i = 0; i < 10; ++i)
        phy_.Write(Phy::kSettings + 4 * i, values[i]);
    phy_.Write(Phy::kLowRate, pll.lowRate ? 1 : 0);
    // The load strobe follows the settings, so that the PHY takes a complete set.
    phy_.Write(Phy::kLoad, 1);
    // Says that settings were loaded, not that the PLL has locked; PllLocked tells that.
    linkUp_ = true;
    return LinkResult::kUp;
}

bool RegisterHdmiReceiver::PllLocked() const {
    const ULONG locked = phy_.Read(Phy::kLocked);
    // All ones has bit 0 set too and would otherwise pass as locked.
    return locked != 0xFFFFFFFFu && (locked & 1) != 0;
}

void RegisterHdmiReceiver::ResetPhy() {
    static constexpr ULONG kSequence[] = {0x40000000, 4096, 64, 16, 4, 1, 8, 2};
    ULONG bits = 0;
    // Bits are added one write at a time up to 0x4000105F, then cleared in the same order, so the
    // first clearing write is 0x105F and the last is 0.
    for (ULONG bit : kSequence) {
        bits |= bit;
        phy_.Write(Phy::kReset, bits);
    }
    for (ULONG bit : kSequence) {
        bits &= ~bit;
        phy_.Write(Phy::kReset, bits);
    }
    // Keeps Measure from resetting the PHY again on each poll without a clock.
    linkUp_ = false;
}

void RegisterHdmiReceiver::ReadPackets(const UCHAR (*stored)[kInfoFrameBytes], ULONG storedMask,
                                       PacketRead& out) {
    out = PacketRead{};
    // Starts from the stored packets, so that `out` holds the full set and new packets can be
    // compared with it. `stored` must have kBoardHdmiPacketSlots entries.
    for (ULONG slot = 0; slot < kBoardHdmiPacketSlots; ++slot)
        std::memcpy(out.packets[slot], stored[slot], kInfoFrameBytes);
    // Bounded: a FIFO that never empties (or a board that reads all ones) cannot hold us.
    for (ULONG n = 0; n < kBoardHdmiFifoPackets; ++n) {
        const ULONG status = receiver_.Read(Receiver::kStatus);
        if (status == 0xFFFFFFFFu || (status & Status::kFifoNotEmpty) == 0)
            break;
        UCHAR bytes[4 * kPacketWords];
        // The whole packet is read before its type is judged, as an unread rest would shift the
        // start of the next one. The lowest byte of a word comes first, so bytes[0] is the type.
        for (ULONG w = 0; w < kPacketWords; ++w) {
            const ULONG word = receiver_.Read(Receiver::kFifo);
            for (ULONG b = 0; b < 4; ++b)
                bytes[4 * w + b] = static_cast<UCHAR>(word >> (8 * b));
        }
        // The slot count stands for "no slot"; a packet of an unknown type is dropped.
        ULONG slot = kBoardHdmiPacketSlots;
        for (ULONG s = 0; s < packetSlots_; ++s) {
            if (kSlotTypes[s] == bytes[0])
                slot = s;
        }
        if (slot == kBoardHdmiPacketSlots)
            continue;
        // The payload length plus three header bytes and the checksum: an AVI InfoFrame of length
        // 13 gives 17 bytes.
        const ULONG length = (ULONG{bytes[2]} & 0x1F) + 4;
        const ULONG count = length < kInfoFrameBytes ? length : kInfoFrameBytes;
        // A packet for a slot not held before counts as changed even if its bytes equal the stale
        // ones there.
        const bool known = (storedMask & (1u << slot)) != 0 || (out.changed & (1u << slot)) != 0;
        if (known && std::memcmp(out.packets[slot], bytes, count) == 0)
            continue;
        // Clears the tail that a longer earlier packet would leave. If a slot comes twice with
        // different content, the later one stays.
        std::memset(out.packets[slot], 0, kInfoFrameBytes);
        std::memcpy(out.packets[slot], bytes, count);
        out.changed |= 1u << slot;
    }
    const ULONG valid = receiver_.Read(Receiver::kValid);
    // All ones would mark each slot valid, so it becomes 0. With 11 slots the mask is 0x7FF.
    out.valid = valid == 0xFFFFFFFFu ? 0 : valid & ((1u << packetSlots_) - 1);
}

void RegisterHdmiReceiver::Measure(InputStatusSet& records, const Limits& limits) {
    VideoSignalStatus& video = records.video;
    HdmiStatusPart& hdmi = records.specific.hdmi;
    const ULONG clockWord = control_.Read(Control::kClock);
    if (clockWord == 0xFFFFFFFFu || (clockWord & Control::kClockPresent) == 0) {
        // Reset once per lost link; ResetPhy clears linkUp_.
        if (linkUp_)
            ResetPhy();
        highRatio_ = scrambling_ = false;
        video.state = kSignalNone;
        return;
    }
    // The early returns below leave this state; only a signal that passes all the checks becomes
    // Locked.
    video.state = kSignalUnsupported;
    const ULONG status = receiver_.Read(Receiver::kStatus);
    if (status == 0xFFFFFFFFu)
        return;
    highRatio_ = (status & Status::kRatio40) != 0;
    scrambling_ = (status & Status::kScrambling) != 0;
    const bool dvi = (status & Status::kDvi) != 0;
    hdmi.hdmiMode = dvi ? 0 : 1;
    hdmi.hdcpEncrypted = limits.reportHdcp && (status & Status::kEncrypted) != 0 ? 1 : 0;
    // Mode and encryption are known before the timing is, so this part is valid even when the next
    // check returns.
    records.specific.valid = 1;
    if ((status & Status::kTimingValid) == 0)
        return;

    const ULONG encoding = Status::Encoding(status);
    const ULONG h = encoding == 3 ? 2 : 1;  // 4:2:0 counts half the pixels
    ULONG words[5];
    for (ULONG i = 0; i < 5; ++i)
        words[i] = receiver_.Read(Receiver::kTiming + 4 * i);
    const ULONG hFront = Low(words[0]) * h, hSync = High(words[0]) * h;
    const ULONG hBack = Low(words[1]) * h, hActive = High(words[1]) * h;
    const ULONG vFront = Low(words[2]), vSync = High(words[2]);
    const ULONG vBack = Low(words[3]), vActive = High(words[3]);
    const ULONG vFront1 = Low(words[4]);
    const bool interlaced = (status & Status::kInterlaced) != 0;
    const ULONG totalWidth = hActive + hFront + hSync + hBack;
    const ULONG field0 = vActive + vFront + vSync + vBack;
    const ULONG field1 = vActive + vFront1 + vSync + vBack;
    // The two fields may differ by a line: 1080i has 540 + 2 + 5 + 15 = 562 and 540 + 3 + 5 + 15 =
    // 563, together 1125.
    const ULONG frameTotal = interlaced ? field0 + field1 : field0;
    const ULONG frameHeight = interlaced ? 2 * vActive : vActive;

    video.activeWidth = static_cast<LONG>(hActive);
    video.activeHeight = static_cast<LONG>(frameHeight);
    video.totalWidth = static_cast<LONG>(totalWidth);
    video.totalHeight = static_cast<LONG>(frameTotal);
    video.xOffset = static_cast<LONG>(hSync + hBack);
    // Counted in frame lines: for 1080i (5 + 15) x 2 = 40.
    video.yOffset = static_cast<LONG>((vSync + vBack) * (interlaced ? 2 : 1));
    video.interlaced = interlaced ? 1 : 0;
    USHORT(&t)[15] = hdmi.timing.values;
    const ULONG values[15] = {hSync, hFront,  hBack, hActive, totalWidth,
                              vSync, vFront,  vBack, vActive, field0,
                              vSync, vFront1, vBack, vActive, interlaced ? field1 : 0};
    for (ULONG i = 0; i < 15; ++i)
        t[i] = static_cast<USHORT>(values[i]);
    hdmi.timing.interlaced = video.interlaced;

    // The clock line runs at a quarter of the link rate at the 1/40 ratio.
    const ULONGLONG clockHz =
        ULONGLONG{control_.Read(Control::kFrequency)} * 100 * (highRatio_ ? 4 : 1);
    static constexpr UCHAR kDepths[4] = {8, 10, 12, 16};
    const ULONG depth = kDepths[Status::DepthCode(status)];
    hdmi.colourDepth = static_cast<UCHAR>(depth);
    hdmi.pixelEncoding = static_cast<LONG>(encoding);
    // Keeps the division below from a zero clock and a zero duration from an empty raster.
    if (clockHz == 0 || totalWidth == 0 || frameTotal == 0)
        return;
    const ULONGLONG pixels = ULONGLONG{totalWidth} * frameTotal;
    // The duration is in units of 100 ns. For 1080p60, 2200 x 1125 pixels at 148.5 MHz and 8 bits
    // give 166666. The clock rises with depth over 8 and with repetition, so both scale the
    // numerator; 4:2:0 sends two pixels per clock, which doubles the denominator.
    const ULONGLONG numerator = pixels * 10000000ull * depth * (Status::Repetition(status) + 1);
    const ULONGLONG denominator = clockHz * 8 * (encoding == 3 ? 2 : 1);
    video.frameDuration = static_cast<ULONG>(numerator / denominator);
    hdmi.timing.frameDuration = video.frameDuration;
    if (video.frameDuration == 0)
        return;

    // Too large a raster keeps its measured sizes and duration in the record.
    if (hActive < 1 || frameHeight < 1 || hActive > ULONG(limits.maxWidth) ||
        frameHeight > ULONG(limits.maxHeight)) {
        return;  // stays Unsupported
    }

    // Colour: from the AVI InfoFrame in HDMI mode, else full-range RGB.
    AviColour colour{1, 1, 1};
    if (!dvi && limits.aviValid)
        colour = ColourFromAvi(limits.avi);
    video.colourFormat = colour.format;
    video.quantization = colour.quantization;
    video.saturation = colour.saturation;
    // Set after the duration was computed, which used the depth from the status word.
    if (encoding == 1)
        hdmi.colourDepth = 12;

    ReduceAspect(video);
    Report3d(hdmi, limits.vendor);
    if (limits.aviValid && !dvi) {
        ApplyAviAspectAnd3d(video, limits.avi, limits.vendor, {vSync, vFront, vBack, frameTotal});
        // The low 7 bits of payload byte 4 are the video code, and the top bit of byte 3 is the IT
        // content flag.
        hdmi.vic = InfoFramePayload(limits.avi, 4) & 0x7F;
        hdmi.itContent = (InfoFramePayload(limits.avi, 3) & 0x80) != 0 ? 1 : 0;
    } else {
        hdmi.vic = 0;
        hdmi.itContent = 1;
    }
    // Set before the audio is measured: a signal without usable audio is still Locked.
    video.state = kSignalLocked;
    MeasureAudio(records, limits, status, clockHz);
}

void RegisterHdmiReceiver::MeasureAudio(InputStatusSet& records, const Limits& limits, ULONG status,
                                        ULONGLONG tmdsHz) {
    if ((status & Status::kDvi) != 0)
        return;
    AudioSignalStatus& audio = records.audio;
    // Used when no stream is present: linear PCM, 16 bits, and a rate of 0, which leaves the rate
    // to the clock measurement.
    ChannelStatusAudio decoded{true, 16, 0};
    UCHAR cs[5] = {};
    bool channelStatus = false;
    for (ULONG stream = 0; stream < 4 && !channelStatus; ++stream) {
        // Bits 12 to 15 tell which of the four streams are present; the first one found is used.
        if ((status & (1u << (12 + stream))) == 0)
            continue;
        // Selects the stream whose channel status the next two reads return, so it must come
        // before them.
        receiver_.Write(Receiver::kStreamSelect, stream);
        const ULONG low = receiver_.Read(Receiver::kChannelStatus);
        const ULONG byte4 = receiver_.Read(Receiver::kChannelStatus4);
        for (ULONG i = 0; i < 4; ++i)
            cs[i] = static_cast<UCHAR>(low >> (8 * i));
        cs[4] = static_cast<UCHAR>(byte4);
        decoded = AudioFromChannelStatus(cs);
        channelStatus = true;
    }
    const ULONG word = receiver_.Read(Receiver::kAudio);
    ULONG rate = 0;
    // The top bit marks a measured value, and the low 20 bits are the CTS. By HDMI's clock
    // regeneration the rate is clock x N / (128 x CTS): 148.5 MHz with N 6144 and CTS 148500 is 48
    // kHz.
    if (word != 0xFFFFFFFFu && (word & 0x80000000u) != 0) {
        const ULONG n = receiver_.Read(Receiver::kN) & 0xFFFFF;
        rate = MatchAudioRate(AudioRateFromClock(tmdsHz, n, word & 0xFFFFF), true);
    }
    // The measured rate goes first; the one the source states in the channel status is the
    // fallback.
    if (rate == 0)
        rate = decoded.sampleRate;
    // Without a rate the audio record is left untouched, as nothing has been written to it yet.
    if (rate == 0)
        return;
    if (channelStatus) {
        audio.channelStatusPresent = 1;
        for (ULONG i = 0; i < 5; ++i)
            audio.channelStatus[i] = cs[i];
    }
    audio.linearPcm = decoded.linearPcm ? 1 : 0;
    audio.bitsPerSample = decoded.bitsPerSample;
    FinishHdmiAudio(audio, rate, limits.audioInfoValid, limits.audioInfo);
    const USHORT wordPairs = static_cast<USHORT>(word >> 20 & 0xF);
    // The hardware's channel-pair count replaces the one in the record only when there is no Audio
    // InfoFrame, so this must follow FinishHdmiAudio.
    if (!limits.audioInfoValid && word != 0xFFFFFFFFu && wordPairs != 0)
        audio.channelPairs = wordPairs;
    audio.localClock = 0;
    audio.sourceSelector = 0;
    audio.formatCode = 4;
    static constexpr UCHAR kPath[4] = {0x01, 0x00, 0x1F, 0x00};
    for (ULONG i = 0; i < 4; ++i)
        audio.parameters[i] = kPath[i];
    audio.trailer = 0;
}
