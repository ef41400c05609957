// Payloads of the three status items: the leading bytes of the input's status records (61 of
// the input-specific record, 58 of the video signal record, 33 of the audio signal record).
// Byte-packed, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/control/timing_records.h"

namespace control {

inline constexpr size_t kStatusPartBytes = 56;

#pragma pack(push, 1)

struct HdmiTiming {
    uint8_t interlaced;
    uint32_t frameDuration;  // 100 ns units, a whole frame
    // H sync, front porch, back porch, active, total; then field 0 and field 1 V sync, front
    // porch, back porch, active, total.
    uint16_t values[15];
};

struct HdmiStatusPart {
    uint8_t hdmiMode;  // 1 HDMI, 0 DVI
    uint8_t hdcpEncrypted;
    uint8_t colourDepth;
    int32_t pixelEncoding;
    uint8_t vic;
    uint8_t itContent;
    uint8_t has3d;
    uint8_t structure3d;
    uint8_t extension3d;
    HdmiTiming timing;
    uint8_t unused[9];
};

struct SdiStatusPart {
    int32_t sdiType;
    int32_t scanning;
    int32_t bitDepth;
    int32_t sampling;
    uint8_t payloadPresent;
    uint8_t payload[4];
    uint8_t unused[35];
};

struct AnalogStatusPart {
    uint8_t syncType;
    uint8_t hPolarity;
    uint8_t vPolarity;
    uint8_t interlaced;
    uint32_t frameDuration;
    uint16_t vSyncWidth;
    uint16_t totalLines;
    uint8_t triLevel;
    TimingRecord applied;  // all zero when none matched
    uint16_t aspectX;
    uint16_t aspectY;
    uint16_t xOffset;
    uint16_t yOffset;
    uint16_t width;
    uint16_t height;
    uint16_t totalWidth;
    uint8_t hAlignment;
};

struct TvStatusPart {
    int32_t standard;
    uint8_t fieldRate50;
    uint8_t unused[51];
};

struct InputSpecificStatus {
    uint8_t valid;
    int32_t inputType;
    union {
        uint8_t raw[kStatusPartBytes];
        HdmiStatusPart hdmi;
        SdiStatusPart sdi;
        AnalogStatusPart analog;
        TvStatusPart tv;
    };
};

struct VideoSignalStatus {
    int32_t state;  // 0 none, 1 unsupported, 2 locking, 3 locked
    int32_t xOffset;
    int32_t yOffset;
    int32_t activeWidth;
    int32_t activeHeight;
    int32_t totalWidth;
    int32_t totalHeight;
    uint8_t interlaced;
    uint32_t frameDuration;
    int32_t aspectX;
    int32_t aspectY;
    uint8_t segmented;
    int32_t frameLayout3d;
    int32_t colourFormat;
    int32_t quantization;
    int32_t saturation;
};

struct AudioSignalStatus {
    uint16_t channelPairs;  // bit n: channels 2n+1 and 2n+2; 0 means no audio
    uint8_t linearPcm;
    uint8_t bitsPerSample;
    uint32_t sampleRate;
    uint8_t channelStatusPresent;
    uint8_t channelStatus[24];
};

#pragma pack(pop)

static_assert(sizeof(HdmiTiming) == 35);
static_assert(offsetof(HdmiTiming, frameDuration) == 1);
static_assert(offsetof(HdmiTiming, values) == 5);
static_assert(sizeof(HdmiStatusPart) == kStatusPartBytes);
static_assert(sizeof(SdiStatusPart) == kStatusPartBytes);
static_assert(sizeof(AnalogStatusPart) == kStatusPartBytes);
static_assert(sizeof(TvStatusPart) == kStatusPartBytes);

static_assert(sizeof(InputSpecificStatus) == 61);
static_assert(offsetof(InputSpecificStatus, inputType) == 1);
static_assert(offsetof(InputSpecificStatus, raw) == 5);
static_assert(offsetof(InputSpecificStatus, hdmi.hdcpEncrypted) == 6);
static_assert(offsetof(InputSpecificStatus, hdmi.colourDepth) == 7);
static_assert(offsetof(InputSpecificStatus, hdmi.pixelEncoding) == 8);
static_assert(offsetof(InputSpecificStatus, hdmi.vic) == 12);
static_assert(offsetof(InputSpecificStatus, hdmi.itContent) == 13);
static_assert(offsetof(InputSpecificStatus, hdmi.has3d) == 14);
static_assert(offsetof(InputSpecificStatus, hdmi.structure3d) == 15);
static_assert(offsetof(InputSpecificStatus, hdmi.extension3d) == 16);
static_assert(offsetof(InputSpecificStatus, hdmi.timing) == 17);
static_assert(offsetof(InputSpecificStatus, sdi.scanning) == 9);
static_assert(offsetof(InputSpecificStatus, sdi.bitDepth) == 13);
static_assert(offsetof(InputSpecificStatus, sdi.sampling) == 17);
static_assert(offsetof(InputSpecificStatus, sdi.payloadPresent) == 21);
static_assert(offsetof(InputSpecificStatus, sdi.payload) == 22);
static_assert(offsetof(InputSpecificStatus, analog.hPolarity) == 6);
static_assert(offsetof(InputSpecificStatus, analog.vPolarity) == 7);
static_assert(offsetof(InputSpecificStatus, analog.interlaced) == 8);
static_assert(offsetof(InputSpecificStatus, analog.frameDuration) == 9);
static_assert(offsetof(InputSpecificStatus, analog.vSyncWidth) == 13);
static_assert(offsetof(InputSpecificStatus, analog.totalLines) == 15);
static_assert(offsetof(InputSpecificStatus, analog.triLevel) == 17);
static_assert(offsetof(InputSpecificStatus, analog.applied) == 18);
static_assert(offsetof(InputSpecificStatus, analog.aspectX) == 46);
static_assert(offsetof(InputSpecificStatus, analog.aspectY) == 48);
static_assert(offsetof(InputSpecificStatus, analog.xOffset) == 50);
static_assert(offsetof(InputSpecificStatus, analog.yOffset) == 52);
static_assert(offsetof(InputSpecificStatus, analog.width) == 54);
static_assert(offsetof(InputSpecificStatus, analog.height) == 56);
static_assert(offsetof(InputSpecificStatus, analog.totalWidth) == 58);
static_assert(offsetof(InputSpecificStatus, analog.hAlignment) == 60);
static_assert(offsetof(InputSpecificStatus, tv.fieldRate50) == 9);

static_assert(sizeof(VideoSignalStatus) == 58);
static_assert(offsetof(VideoSignalStatus, xOffset) == 4);
static_assert(offsetof(VideoSignalStatus, yOffset) == 8);
static_assert(offsetof(VideoSignalStatus, activeWidth) == 12);
static_assert(offsetof(VideoSignalStatus, activeHeight) == 16);
static_assert(offsetof(VideoSignalStatus, totalWidth) == 20);
static_assert(offsetof(VideoSignalStatus, totalHeight) == 24);
static_assert(offsetof(VideoSignalStatus, interlaced) == 28);
static_assert(offsetof(VideoSignalStatus, frameDuration) == 29);
static_assert(offsetof(VideoSignalStatus, aspectX) == 33);
static_assert(offsetof(VideoSignalStatus, aspectY) == 37);
static_assert(offsetof(VideoSignalStatus, segmented) == 41);
static_assert(offsetof(VideoSignalStatus, frameLayout3d) == 42);
static_assert(offsetof(VideoSignalStatus, colourFormat) == 46);
static_assert(offsetof(VideoSignalStatus, quantization) == 50);
static_assert(offsetof(VideoSignalStatus, saturation) == 54);

static_assert(sizeof(AudioSignalStatus) == 33);
static_assert(offsetof(AudioSignalStatus, linearPcm) == 2);
static_assert(offsetof(AudioSignalStatus, bitsPerSample) == 3);
static_assert(offsetof(AudioSignalStatus, sampleRate) == 4);
static_assert(offsetof(AudioSignalStatus, channelStatusPresent) == 8);
static_assert(offsetof(AudioSignalStatus, channelStatus) == 9);

}  // namespace control
