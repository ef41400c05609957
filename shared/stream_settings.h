// The per-stream processing and OSD records of the control protocol: one of each for the capture
// stream and one for the preview stream, both as the stored preset and as the live value.
// Byte-packed, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct VideoProcessingSettings {
    uint32_t processSwitches;  // kept and returned as given
    int32_t cropLeft;          // input crop rectangle in input pixels; empty: no cropping
    int32_t cropTop;
    int32_t cropRight;
    int32_t cropBottom;
    int32_t aspectX;  // output aspect ratio; 0:0 keeps the input's
    int32_t aspectY;
    uint8_t lowLatency;
    int32_t colorFormat;        // 0 automatic, 1 RGB, 2 BT.601, 3 BT.709, 4 BT.2020
    int32_t quantizationRange;  // 0 automatic, 1 full, 2 limited
    int32_t saturationRange;    // 0 automatic, 1 full, 2 limited, 3 extended gamut
    int32_t deinterlaceMode;    // 0 weave, 1 blend, 2 top field, 3 bottom field
    int32_t aspectConversion;   // 0 ignore, 1 crop, 2 pad
};

inline constexpr size_t kOsdPathCharacters = 260;

struct OsdSettings {
    uint8_t enabled;
    char16_t path[kOsdPathCharacters];  // PNG file, NUL-terminated
};
#pragma pack(pop)

static_assert(sizeof(VideoProcessingSettings) == 49);
static_assert(offsetof(VideoProcessingSettings, cropLeft) == 4);
static_assert(offsetof(VideoProcessingSettings, aspectX) == 20);
static_assert(offsetof(VideoProcessingSettings, aspectY) == 24);
static_assert(offsetof(VideoProcessingSettings, lowLatency) == 28);
static_assert(offsetof(VideoProcessingSettings, colorFormat) == 29);
static_assert(offsetof(VideoProcessingSettings, quantizationRange) == 33);
static_assert(offsetof(VideoProcessingSettings, saturationRange) == 37);
static_assert(offsetof(VideoProcessingSettings, deinterlaceMode) == 41);
static_assert(offsetof(VideoProcessingSettings, aspectConversion) == 45);
static_assert(sizeof(OsdSettings) == 521);
static_assert(offsetof(OsdSettings, path) == 1);
