// The records every input object keeps about the signal at its selected input, the input source
// codes and the notification bits raised when the records change. The three status records are
// byte-packed: their leading bytes are copied verbatim into property payloads.
#pragma once

#include <cstddef>

#include "driver/input/timing/timing_record.h"
#include "platform/kernel/types.h"

// (input type << 8) | index. A code below 256 or above 8447 means no input.
using InputSourceCode = ULONG;

enum InputType : LONG {
    kInputTypeNone = 0,
    kInputTypeHdmi = 1,  // HDMI or DVI-D
    kInputTypeVga = 2,
    kInputTypeSdi = 4,
    kInputTypeComponent = 8,
    kInputTypeCvbs = 16,
    kInputTypeSvideo = 32,
};

// Audio channels an input carries at most, each with a volume and a mute of its own.
inline constexpr ULONG kAudioVolumeChannels = 8;

// Video sources, index 0.
inline constexpr InputSourceCode kVideoHdmi = 0x100;
inline constexpr InputSourceCode kVideoVga = 0x200;
inline constexpr InputSourceCode kVideoSdi = 0x400;
inline constexpr InputSourceCode kVideoComponent = 0x800;
inline constexpr InputSourceCode kVideoCvbs = 0x1000;
inline constexpr InputSourceCode kVideoSvideo = 0x2000;
// Audio sources, index 0.
inline constexpr InputSourceCode kAudioHdmi = 0x100;
inline constexpr InputSourceCode kAudioSdi = 0x200;
inline constexpr InputSourceCode kAudioLine = 0x400;

constexpr LONG InputTypeOf(InputSourceCode code) {
    return code < 256 || code > 8447 ? kInputTypeNone : static_cast<LONG>(code >> 8);
}
constexpr bool IsAnalogSampledType(LONG type) {
    return type == kInputTypeVga || type == kInputTypeComponent;
}

enum SignalState : LONG {
    kSignalNone = 0,
    kSignalUnsupported = 1,
    kSignalLocking = 2,
    kSignalLocked = 3,
};

// Bits an input object raises on its channel's notifier.
namespace StatusNotify {
inline constexpr ULONG64 kScanStarted = 0x1;
inline constexpr ULONG64 kScanStopped = 0x2;
inline constexpr ULONG64 kVideoInputChanged = 0x4;
inline constexpr ULONG64 kAudioInputChanged = 0x8;
inline constexpr ULONG64 kInputSpecificStatus = 0x10;
inline constexpr ULONG64 kVideoSignalStatus = 0x20;
inline constexpr ULONG64 kAudioSignalStatus = 0x40;
inline constexpr ULONG64 kSamplingPhase = 0x4000;
inline constexpr ULONG64 kLoopThroughHotPlug = 0x8000;
inline constexpr ULONG64 kLoopThroughEdid = 0x10000;
inline constexpr ULONG64 kCaptions = 0x10000000;
inline constexpr ULONG64 kAudioInputFormat = 0x40000000;
inline constexpr ULONG64 kVideoInputFormat = 0x80000000;
inline constexpr ULONG kInfoFrameSlots = 11;
constexpr ULONG64 InfoFrame(ULONG slot) {
    return 0x100000000ull << slot;
}
inline constexpr ULONG64 kAllInfoFrames = 0x7FFull << 32;
}  // namespace StatusNotify

#pragma pack(push, 1)

// A frame's timing as the HDMI receivers measure it.
struct HdmiTiming {
    UCHAR interlaced;
    ULONG frameDuration;  // 100 ns units, a whole frame
    // H sync, front porch, back porch, active, total; then field 0 and field 1 V sync, front
    // porch, back porch, active, total.
    USHORT values[15];
};
static_assert(sizeof(HdmiTiming) == 35);

inline constexpr size_t kInputSpecificPartBytes = 59;

struct HdmiStatusPart {
    UCHAR hdmiMode;  // 1 HDMI, 0 DVI
    UCHAR hdcpEncrypted;
    UCHAR colourDepth;
    LONG pixelEncoding;
    UCHAR vic;
    UCHAR itContent;
    UCHAR has3d;
    UCHAR structure3d;
    UCHAR extension3d;
    HdmiTiming timing;
    UCHAR unused[12];
};

struct SdiStatusPart {
    LONG sdiType;
    LONG scanning;
    LONG bitDepth;
    LONG sampling;
    UCHAR payloadPresent;
    UCHAR payload[4];
    UCHAR unused[38];
};

struct AnalogStatusPart {
    UCHAR syncType;  // kSync* of the measurement, 0 when none
    UCHAR hPolarity;
    UCHAR vPolarity;
    UCHAR interlaced;
    ULONG frameDuration;
    USHORT vSyncWidth;
    USHORT totalLines;
    UCHAR triLevel;
    TimingRecord applied;  // all zero when none matched
    USHORT geometry[7];    // aspect X, aspect Y, X offset, Y offset, width, height, total width
    UCHAR hAlignment;
    UCHAR reserved;
    USHORT hSyncTerm;
};

struct TvStatusPart {
    LONG standard;
    UCHAR fieldRate50;
    UCHAR unused[54];
};

struct InputSpecificStatus {
    UCHAR valid;
    LONG inputType;
    union {
        UCHAR raw[kInputSpecificPartBytes];
        HdmiStatusPart hdmi;
        SdiStatusPart sdi;
        AnalogStatusPart analog;
        TvStatusPart tv;
    };
};
static_assert(sizeof(HdmiStatusPart) == kInputSpecificPartBytes);
static_assert(sizeof(SdiStatusPart) == kInputSpecificPartBytes);
static_assert(sizeof(AnalogStatusPart) == kInputSpecificPartBytes);
static_assert(sizeof(TvStatusPart) == kInputSpecificPartBytes);
static_assert(sizeof(InputSpecificStatus) == 64);
static_assert(offsetof(InputSpecificStatus, hdmi.timing) == 17);
static_assert(offsetof(InputSpecificStatus, sdi.payloadPresent) == 21);
static_assert(offsetof(InputSpecificStatus, analog.triLevel) == 17);
static_assert(offsetof(InputSpecificStatus, analog.applied) == 18);
static_assert(offsetof(InputSpecificStatus, analog.geometry) == 46);
static_assert(offsetof(InputSpecificStatus, analog.hAlignment) == 60);
static_assert(offsetof(InputSpecificStatus, analog.hSyncTerm) == 62);

struct VideoSignalStatus {
    LONG state;  // SignalState
    LONG xOffset;
    LONG yOffset;
    LONG activeWidth;
    LONG activeHeight;
    LONG totalWidth;
    LONG totalHeight;
    UCHAR interlaced;
    ULONG frameDuration;
    LONG aspectX;
    LONG aspectY;
    UCHAR segmented;
    LONG frameLayout3d;
    LONG colourFormat;
    LONG quantization;
    LONG saturation;
    UCHAR inputMode;
    UCHAR zero;
    USHORT conversion1;
    USHORT conversion2;
    LONG effectiveAspectX;
    LONG effectiveAspectY;
    LONG effectiveColourFormat;
    LONG effectiveQuantization;
    UCHAR packingLinesPresent;
    UCHAR reserved1[3];
    ULONG packingLines;
    UCHAR packingSplitPresent;
    UCHAR reserved2[3];
    LONG packingSplit;
};
static_assert(sizeof(VideoSignalStatus) == 96);
static_assert(offsetof(VideoSignalStatus, interlaced) == 28);
static_assert(offsetof(VideoSignalStatus, frameDuration) == 29);
static_assert(offsetof(VideoSignalStatus, segmented) == 41);
static_assert(offsetof(VideoSignalStatus, saturation) == 54);
static_assert(offsetof(VideoSignalStatus, inputMode) == 58);
static_assert(offsetof(VideoSignalStatus, conversion2) == 62);
static_assert(offsetof(VideoSignalStatus, effectiveQuantization) == 76);
static_assert(offsetof(VideoSignalStatus, packingLines) == 84);
static_assert(offsetof(VideoSignalStatus, packingSplit) == 92);

struct AudioSignalStatus {
    USHORT channelPairs;  // bit n: channels 2n+1 and 2n+2; 0 means no audio
    UCHAR linearPcm;
    UCHAR bitsPerSample;
    ULONG sampleRate;
    UCHAR channelStatusPresent;
    UCHAR channelStatus[24];
    UCHAR localClock;  // the board makes the audio clock itself
    UCHAR sourceSelector;
    UCHAR reserved;
    LONG formatCode;
    UCHAR parameters[4];
    ULONG trailer;
};
static_assert(sizeof(AudioSignalStatus) == 48);
static_assert(offsetof(AudioSignalStatus, localClock) == 33);
static_assert(offsetof(AudioSignalStatus, formatCode) == 36);
static_assert(offsetof(AudioSignalStatus, parameters) == 40);

#pragma pack(pop)

// How the capture path is configured; derived from VideoSignalStatus.
struct VideoInputFormat {
    UCHAR valid;  // Locking or Locked
    UCHAR inputMode;
    LONG xOffset;
    LONG yOffset;
    LONG activeWidth;
    LONG activeHeight;
    LONG aspectX;
    LONG aspectY;
    UCHAR interlaced;
    UCHAR segmented;
    UCHAR packingLinesPresent;
    LONG packingLines;
    UCHAR packingSplitPresent;
    LONG packingSplit;
    LONG colourFormat;
    LONG quantization;
    USHORT conversion1;
    USHORT conversion2;
};
static_assert(sizeof(VideoInputFormat) == 56);
static_assert(offsetof(VideoInputFormat, packingLines) == 32);
static_assert(offsetof(VideoInputFormat, packingSplit) == 40);
static_assert(offsetof(VideoInputFormat, conversion2) == 54);

// How the audio capture block is configured; derived from AudioSignalStatus.
struct AudioInputFormat {
    UCHAR localClock;
    UCHAR sourceSelector;
    LONG formatCode;
    UCHAR parameters[3];
    USHORT channelPairs;
    ULONG sampleRate;
};
static_assert(sizeof(AudioInputFormat) == 20);
static_assert(offsetof(AudioInputFormat, channelPairs) == 12);
static_assert(offsetof(AudioInputFormat, sampleRate) == 16);

// The user's overrides of what the receiver detected; zero fields leave the detected value.
struct InputOverrides {
    LONG aspectX;
    LONG aspectY;
    LONG colourFormat;
    LONG quantization;
};

// The records of one input as a poll builds them.
struct InputStatusSet {
    InputSpecificStatus specific;
    VideoSignalStatus video;
    AudioSignalStatus audio;
};

// An audio record of 48000 Hz linear PCM without channel status, with these fields.
struct FixedAudio {
    USHORT channelPairs;
    UCHAR bitsPerSample;
    UCHAR localClock;
    UCHAR sourceSelector;
    LONG formatCode;
    UCHAR parameters[4];
    ULONG trailer;
};
AudioSignalStatus FixedAudioStatus(const FixedAudio& fixed);
// The audio record of an input with nothing present (also where every poll starts).
AudioSignalStatus NoAudioStatus();
// The fixed record of a board's line input.
AudioSignalStatus LineInputAudioStatus();

// Fills the effective fields of `video` from its detected ones and the overrides.
void ApplyInputOverrides(VideoSignalStatus& video, const InputOverrides& overrides);
VideoInputFormat DeriveVideoInputFormat(const VideoSignalStatus& video);
AudioInputFormat DeriveAudioInputFormat(const AudioSignalStatus& audio);

// Whether `next` differs from `stored`; frame durations may differ by `tolerance` (100 ns units).
bool InputSpecificStatusDiffers(const InputSpecificStatus& stored, const InputSpecificStatus& next,
                                ULONG tolerance);
bool VideoSignalStatusDiffers(const VideoSignalStatus& stored, const VideoSignalStatus& next,
                              ULONG tolerance);
bool AudioSignalStatusDiffers(const AudioSignalStatus& stored, const AudioSignalStatus& next);
bool VideoInputFormatDiffers(const VideoInputFormat& stored, const VideoInputFormat& next);
bool AudioInputFormatDiffers(const AudioInputFormat& stored, const AudioInputFormat& next);
