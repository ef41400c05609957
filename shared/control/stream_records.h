// Payloads of the stream items: the stream's status, and its processing, OSD and overlay
// records (the first two shared with the settings). Byte-packed, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/stream_settings.h"

namespace control {

inline constexpr size_t kOverlayRectangles = 4;

#pragma pack(push, 1)

struct StreamStatus {
    uint8_t active;  // 1 while the pin has a negotiated format
    int32_t width;
    int32_t height;
    uint32_t frameDuration;  // 100 ns units
    uint32_t pixelFormat;    // FourCC
    int32_t aspectX;
    int32_t aspectY;
    int32_t colorFormat;
    int32_t quantizationRange;
    int32_t saturationRange;
};

struct Rectangle {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct OverlaySettings {
    uint64_t image;  // overlay image handle, 0 for none
    Rectangle rectangles[kOverlayRectangles];
    uint32_t rectangleCount;  // at most 4
};

#pragma pack(pop)

static_assert(sizeof(StreamStatus) == 37);
static_assert(offsetof(StreamStatus, width) == 1);
static_assert(offsetof(StreamStatus, height) == 5);
static_assert(offsetof(StreamStatus, frameDuration) == 9);
static_assert(offsetof(StreamStatus, pixelFormat) == 13);
static_assert(offsetof(StreamStatus, aspectX) == 17);
static_assert(offsetof(StreamStatus, aspectY) == 21);
static_assert(offsetof(StreamStatus, colorFormat) == 25);
static_assert(offsetof(StreamStatus, quantizationRange) == 29);
static_assert(offsetof(StreamStatus, saturationRange) == 33);

static_assert(sizeof(Rectangle) == 16);
static_assert(offsetof(Rectangle, top) == 4);
static_assert(offsetof(Rectangle, right) == 8);
static_assert(offsetof(Rectangle, bottom) == 12);

static_assert(sizeof(OverlaySettings) == 76);
static_assert(offsetof(OverlaySettings, rectangles) == 8);
static_assert(offsetof(OverlaySettings, rectangleCount) == 72);

static_assert(sizeof(VideoProcessingSettings) == 49);
static_assert(offsetof(VideoProcessingSettings, processSwitches) == 0);
static_assert(offsetof(VideoProcessingSettings, cropTop) == 8);
static_assert(offsetof(VideoProcessingSettings, cropRight) == 12);
static_assert(offsetof(VideoProcessingSettings, cropBottom) == 16);
static_assert(sizeof(OsdSettings) == 521);
static_assert(offsetof(OsdSettings, enabled) == 0);

}  // namespace control
