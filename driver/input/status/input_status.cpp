/*
 * Builds fixed audio records, derives capture formats from status records, and decides whether a
 * fresh record differs enough from the stored one to matter. Video data passes first through
 * ApplyInputOverrides, which fills the effective fields, and then through DeriveVideoInputFormat,
 * which reads them. The status comparisons skip fields that mean nothing in the current state and
 * allow frame durations a tolerance. The functions work on the caller's records alone and keep no
 * state, so locking is left to the caller.
 */
#include "driver/input/status/input_status.h"

#include <cstring>

namespace {

// Subtracts the smaller from the larger because ULONG would wrap below zero. The limit is
// inclusive: 166667 and 166833 are 166 apart, so they match at tolerance 166 and differ at 165.
bool WithinTolerance(ULONG a, ULONG b, ULONG tolerance) {
    return (a > b ? a - b : b - a) <= tolerance;
}

bool HdmiPartDiffers(const HdmiStatusPart& a, const HdmiStatusPart& b, ULONG tolerance) {
    if (a.hdmiMode != b.hdmiMode || a.hdcpEncrypted != b.hdcpEncrypted ||
        a.colourDepth != b.colourDepth || a.pixelEncoding != b.pixelEncoding || a.vic != b.vic ||
        a.itContent != b.itContent || a.has3d != b.has3d)
        return true;
    // has3d is already equal on both sides here, so testing one record is enough; without 3D the
    // structure bytes are ignored.
    if (a.has3d) {
        if (a.structure3d != b.structure3d)
            return true;
        if (a.structure3d == 8 && a.extension3d != b.extension3d)
            return true;
    }
    if (a.timing.interlaced != b.timing.interlaced)
        return true;
    // Five horizontal values and five of field 0 make 10; those of field 1 count only for
    // interlaced timing.
    const size_t compared = a.timing.interlaced ? 15 : 10;
    for (size_t i = 0; i < compared; ++i) {
        if (a.timing.values[i] != b.timing.values[i])
            return true;
    }
    return !WithinTolerance(a.timing.frameDuration, b.timing.frameDuration, tolerance);
}

bool AnalogPartDiffers(const AnalogStatusPart& a, const AnalogStatusPart& b, ULONG tolerance) {
    if (a.triLevel != b.triLevel || a.hSyncTerm != b.hSyncTerm)
        return true;
    // Entered when either side has a sync type, so a sync that appears or vanishes fails the first
    // test inside. With 0 on both sides the measured fields are skipped; the applied timing below
    // follows the same pattern.
    if (a.syncType != 0 || b.syncType != 0) {
        if (a.syncType != b.syncType || a.interlaced != b.interlaced)
            return true;
        if (a.syncType == kSyncSeparate &&
            (a.hPolarity != b.hPolarity || a.vPolarity != b.vPolarity))
            return true;
        if (a.vSyncWidth != b.vSyncWidth || a.totalLines != b.totalLines ||
            !WithinTolerance(a.frameDuration, b.frameDuration, tolerance))
            return true;
    }
    const TimingRecord& ta = a.applied;
    const TimingRecord& tb = b.applied;
    if (ta.type != 0 || tb.type != 0) {
        if (ta.type != tb.type || ta.pixelClock != tb.pixelClock ||
            ta.interlaced != tb.interlaced || ta.syncTypes != tb.syncTypes)
            return true;
        if (ta.syncTypes == 1 && (ta.hPolarity != tb.hPolarity || ta.vPolarity != tb.vPolarity))
            return true;
        // Compares 16 bytes from hActive on in one go, which relies on the eight 16-bit values
        // there staying adjacent in TimingRecord.
        if (std::memcmp(&ta.hActive, &tb.hActive, 8 * sizeof(USHORT)) != 0)
            return true;
    }
    // The geometry of the applied timing and the alignment word: the eight 16-bit values that
    // follow the timing record.
    return std::memcmp(a.geometry, b.geometry, 8 * sizeof(USHORT)) != 0;
}

bool SdiPartDiffers(const SdiStatusPart& a, const SdiStatusPart& b) {
    if (a.sdiType != b.sdiType || a.scanning != b.scanning || a.bitDepth != b.bitDepth ||
        a.sampling != b.sampling || a.payloadPresent != b.payloadPresent)
        return true;
    // Payload bytes count only when present; the flags are equal by now, so one side is tested.
    return a.payloadPresent && std::memcmp(a.payload, b.payload, sizeof(a.payload)) != 0;
}

}  // namespace

// Value-initialisation leaves channelStatusPresent at zero, so AudioSignalStatusDiffers ignores
// the channel status bytes between two such records.
AudioSignalStatus FixedAudioStatus(const FixedAudio& fixed) {
    AudioSignalStatus audio{};
    audio.channelPairs = fixed.channelPairs;
    audio.linearPcm = 1;
    audio.bitsPerSample = fixed.bitsPerSample;
    audio.sampleRate = 48000;
    audio.localClock = fixed.localClock;
    audio.sourceSelector = fixed.sourceSelector;
    audio.formatCode = fixed.formatCode;
    for (size_t i = 0; i < sizeof(audio.parameters); ++i)
        audio.parameters[i] = fixed.parameters[i];
    audio.trailer = fixed.trailer;
    return audio;
}

// The values are positional and must follow the member order of FixedAudio. channelPairs 0 is what
// marks the absence of audio; the record still states 24 bits at 48000 Hz.
AudioSignalStatus NoAudioStatus() {
    return FixedAudioStatus({0, 24, 1, 0, 0, {0x01, 0x01, 0x1F, 0x00}, 0});
}

// channelPairs 1 sets bit 0, meaning channels 1 and 2; unlike the idle record, the clock is not
// local.
AudioSignalStatus LineInputAudioStatus() {
    return FixedAudioStatus({1, 24, 0, 2, 0, {0x01, 0x01, 0x17, 0x01}, 0});
}

void ApplyInputOverrides(VideoSignalStatus& video, const InputOverrides& overrides) {
    // Fields of the packed record are read into values: they may be unaligned.
    const LONG aspectX = video.aspectX;
    const LONG aspectY = video.aspectY;
    const LONG colourFormat = video.colourFormat;
    const LONG quantization = video.quantization;
    // An aspect override needs both parts: 4 and 3 replace a detected 16:9, while 4 and 0 leave
    // 16:9 in place, so the two sources are never mixed.
    const bool aspect = overrides.aspectX >= 1 && overrides.aspectY >= 1;
    video.effectiveAspectX = aspect ? overrides.aspectX : aspectX;
    video.effectiveAspectY = aspect ? overrides.aspectY : aspectY;
    video.effectiveColourFormat =
        overrides.colourFormat != 0 ? overrides.colourFormat : colourFormat;
    video.effectiveQuantization =
        overrides.quantization != 0 ? overrides.quantization : quantization;
}

// Needs the effective fields filled beforehand. Totals and frame duration are not carried over, so
// a change in those alone leaves the format equal.
VideoInputFormat DeriveVideoInputFormat(const VideoSignalStatus& video) {
    VideoInputFormat format{};
    format.valid = video.state > kSignalUnsupported ? 1 : 0;
    format.inputMode = video.inputMode;
    format.xOffset = video.xOffset;
    format.yOffset = video.yOffset;
    format.activeWidth = video.activeWidth;
    format.activeHeight = video.activeHeight;
    format.aspectX = video.effectiveAspectX;
    format.aspectY = video.effectiveAspectY;
    format.interlaced = video.interlaced;
    format.segmented = video.segmented;
    format.packingLinesPresent = video.packingLinesPresent;
    format.packingLines = static_cast<LONG>(video.packingLines);
    format.packingSplitPresent = video.packingSplitPresent;
    format.packingSplit = video.packingSplit;
    format.colourFormat = video.effectiveColourFormat;
    format.quantization = video.effectiveQuantization;
    format.conversion1 = video.conversion1;
    format.conversion2 = video.conversion2;
    return format;
}

// Takes the first three of the four parameter bytes and leaves out sample size and channel status,
// so changes there alter the status record but not the format.
AudioInputFormat DeriveAudioInputFormat(const AudioSignalStatus& audio) {
    AudioInputFormat format{};
    format.localClock = audio.localClock;
    format.sourceSelector = audio.sourceSelector;
    format.formatCode = audio.formatCode;
    format.parameters[0] = audio.parameters[0];
    format.parameters[1] = audio.parameters[1];
    format.parameters[2] = audio.parameters[2];
    format.channelPairs = audio.channelPairs;
    format.sampleRate = audio.sampleRate;
    return format;
}

// Two invalid records count as equal even if their input types differ. For valid ones the types
// must match before the switch, because inputType tells which union member both records hold.
bool InputSpecificStatusDiffers(const InputSpecificStatus& stored, const InputSpecificStatus& next,
                                ULONG tolerance) {
    if (stored.valid != next.valid)
        return true;
    if (!stored.valid)
        return false;
    if (stored.inputType != next.inputType)
        return true;
    switch (stored.inputType) {
        case kInputTypeHdmi:
            return HdmiPartDiffers(stored.hdmi, next.hdmi, tolerance);
        case kInputTypeVga:
        case kInputTypeComponent:
            return AnalogPartDiffers(stored.analog, next.analog, tolerance);
        case kInputTypeSdi:
            return SdiPartDiffers(stored.sdi, next.sdi);
        case kInputTypeCvbs:
        case kInputTypeSvideo:
            return stored.tv.standard != next.tv.standard ||
                   stored.tv.fieldRate50 != next.tv.fieldRate50;
        default:
            return false;
    }
}

// At no signal or unsupported only the state is compared, so changed overrides do not count as a
// difference until the state rises above that.
bool VideoSignalStatusDiffers(const VideoSignalStatus& stored, const VideoSignalStatus& next,
                              ULONG tolerance) {
    if (stored.state != next.state)
        return true;
    if (stored.state <= kSignalUnsupported)
        return false;
    // Offsets 4 to 79 apart from the frame duration (29 to 32).
    const auto* a = reinterpret_cast<const UCHAR*>(&stored);
    const auto* b = reinterpret_cast<const UCHAR*>(&next);
    const size_t durationAt = offsetof(VideoSignalStatus, frameDuration);
    const size_t durationEnd = durationAt + sizeof(ULONG);
    const size_t end = offsetof(VideoSignalStatus, packingLinesPresent);
    // The spans cover offsets 4 to 28 and 33 to 79. The second includes the effective fields, so a
    // changed override counts as a difference even when the detected signal is the same.
    if (std::memcmp(a + 4, b + 4, durationAt - 4) != 0 ||
        std::memcmp(a + durationEnd, b + durationEnd, end - durationEnd) != 0)
        return true;
    if (stored.packingLinesPresent != next.packingLinesPresent ||
        stored.packingSplitPresent != next.packingSplitPresent)
        return true;
    if (stored.packingLinesPresent && stored.packingLines != next.packingLines)
        return true;
    if (stored.packingSplitPresent && stored.packingSplit != next.packingSplit)
        return true;
    return !WithinTolerance(stored.frameDuration, next.frameDuration, tolerance);
}

// The trailer and the reserved byte are not compared, so a change in them alone goes unreported.
bool AudioSignalStatusDiffers(const AudioSignalStatus& stored, const AudioSignalStatus& next) {
    if (stored.channelPairs != next.channelPairs || stored.linearPcm != next.linearPcm ||
        stored.sampleRate != next.sampleRate || stored.bitsPerSample != next.bitsPerSample ||
        stored.channelStatusPresent != next.channelStatusPresent ||
        stored.localClock != next.localClock || stored.sourceSelector != next.sourceSelector ||
        stored.formatCode != next.formatCode ||
        std::memcmp(stored.parameters, next.parameters, sizeof(stored.parameters)) != 0)
        return true;
    return stored.channelStatusPresent &&
           std::memcmp(stored.channelStatus, next.channelStatus, sizeof(stored.channelStatus)) != 0;
}

// Compared field by field because the struct is not packed: its padding, such as the two bytes
// after inputMode, has no dependable content for memcmp.
bool VideoInputFormatDiffers(const VideoInputFormat& a, const VideoInputFormat& b) {
    if (a.valid != b.valid || a.inputMode != b.inputMode || a.xOffset != b.xOffset ||
        a.yOffset != b.yOffset || a.activeWidth != b.activeWidth ||
        a.activeHeight != b.activeHeight || a.aspectX != b.aspectX || a.aspectY != b.aspectY ||
        a.interlaced != b.interlaced || a.segmented != b.segmented ||
        a.packingLinesPresent != b.packingLinesPresent ||
        a.packingSplitPresent != b.packingSplitPresent || a.colourFormat != b.colourFormat ||
        a.quantization != b.quantization || a.conversion1 != b.conversion1 ||
        a.conversion2 != b.conversion2)
        return true;
    if (a.packingLinesPresent && a.packingLines != b.packingLines)
        return true;
    return a.packingSplitPresent && a.packingSplit != b.packingSplit;
}

// This struct has padding too, so memcmp is limited to the parameter bytes.
bool AudioInputFormatDiffers(const AudioInputFormat& a, const AudioInputFormat& b) {
    return a.localClock != b.localClock || a.sourceSelector != b.sourceSelector ||
           a.formatCode != b.formatCode ||
           std::memcmp(a.parameters, b.parameters, sizeof(a.parameters)) != 0 ||
           a.channelPairs != b.channelPairs || a.sampleRate != b.sampleRate;
}
