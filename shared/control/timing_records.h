// Payloads of the analog timing items: a timing, a user's capture-window adjustment and a
// custom resolution. Byte-packed, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace control {

inline constexpr size_t kPreferredTimings = 8;

#pragma pack(push, 1)

struct TimingRecord {
    int32_t type;         // where the timing came from (legacy, DMT, CTA, GTF, CVT, ...)
    uint32_t pixelClock;  // Hz
    uint8_t interlaced;   // 1 when interlaced
    uint8_t syncTypes;    // accepted sync types: 1 separate, 2 composite, 4 embedded
    uint8_t hPolarity;    // 1 positive
    uint8_t vPolarity;
    uint16_t hActive;
    uint16_t hFrontPorch;
    uint16_t hSyncWidth;
    uint16_t hBackPorch;
    uint16_t vActive;  // vertical values per field when interlaced
    uint16_t vFrontPorch;
    uint16_t vSyncWidth;
    uint16_t vBackPorch;
};

// The first eight fields identify the input signal; the rest are the adjustment.
struct CustomTiming {
    uint8_t syncType;
    uint8_t hPolarity;
    uint8_t vPolarity;
    uint8_t interlaced;
    uint32_t frameDuration;  // 100 ns units
    uint16_t vSyncWidth;
    uint16_t totalLines;
    uint16_t aspectX;
    uint16_t aspectY;
    uint16_t xOffset;
    uint16_t yOffset;
    uint16_t width;
    uint16_t height;
    uint16_t totalWidth;
    uint8_t clampPosition;
};

struct CustomResolution {
    uint32_t width;
    uint32_t height;
};

#pragma pack(pop)

static_assert(sizeof(TimingRecord) == 28);
static_assert(offsetof(TimingRecord, pixelClock) == 4);
static_assert(offsetof(TimingRecord, interlaced) == 8);
static_assert(offsetof(TimingRecord, syncTypes) == 9);
static_assert(offsetof(TimingRecord, hPolarity) == 10);
static_assert(offsetof(TimingRecord, vPolarity) == 11);
static_assert(offsetof(TimingRecord, hActive) == 12);
static_assert(offsetof(TimingRecord, hFrontPorch) == 14);
static_assert(offsetof(TimingRecord, hSyncWidth) == 16);
static_assert(offsetof(TimingRecord, hBackPorch) == 18);
static_assert(offsetof(TimingRecord, vActive) == 20);
static_assert(offsetof(TimingRecord, vFrontPorch) == 22);
static_assert(offsetof(TimingRecord, vSyncWidth) == 24);
static_assert(offsetof(TimingRecord, vBackPorch) == 26);

static_assert(sizeof(CustomTiming) == 27);
static_assert(offsetof(CustomTiming, hPolarity) == 1);
static_assert(offsetof(CustomTiming, vPolarity) == 2);
static_assert(offsetof(CustomTiming, interlaced) == 3);
static_assert(offsetof(CustomTiming, frameDuration) == 4);
static_assert(offsetof(CustomTiming, vSyncWidth) == 8);
static_assert(offsetof(CustomTiming, totalLines) == 10);
static_assert(offsetof(CustomTiming, aspectX) == 12);
static_assert(offsetof(CustomTiming, aspectY) == 14);
static_assert(offsetof(CustomTiming, xOffset) == 16);
static_assert(offsetof(CustomTiming, yOffset) == 18);
static_assert(offsetof(CustomTiming, width) == 20);
static_assert(offsetof(CustomTiming, height) == 22);
static_assert(offsetof(CustomTiming, totalWidth) == 24);
static_assert(offsetof(CustomTiming, clampPosition) == 26);

static_assert(sizeof(CustomResolution) == 8);
static_assert(offsetof(CustomResolution, height) == 4);

}  // namespace control
