// Payloads of the items a client opens sessions with: direct video capture requests and their
// results, direct audio frames, overlay uploads and pinned buffers. Byte-packed, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/control/stream_records.h"

namespace control {

// Frame selectors below 0: the newest slots of the frame ring status, or wait for them to change.
inline constexpr int8_t kSelectNewestAt6 = -1;
inline constexpr int8_t kSelectNewestAt4 = -2;
inline constexpr int8_t kWaitNewestAt6 = -3;
inline constexpr int8_t kWaitNewestAt4 = -4;
inline constexpr int32_t kNoFrameSlot = -100;

inline constexpr size_t kCaptureParameters32 = 5;
inline constexpr size_t kCaptureParameters16 = 4;

#pragma pack(push, 1)

// How the driver reads the processing parameters: parameters32 are the output colour format,
// quantization range, saturation range, deinterlace mode and aspect-ratio conversion (values of
// VideoProcessingSettings, 0 automatic); parameters16 are brightness and hue (signed) with
// contrast and saturation between them (0 means neutral, 100); parameter68 and parameter72 the
// output aspect X and Y (0 and 0: from the picture); the source rectangle crops the captured
// frame and the destination rectangle is the area of the picture written (empty: all of it);
// processingFlag lets a status picture stand in for a frame without signal; lastParameter, when
// non-zero, writes the picture bottom-up.
struct CaptureRequest {
    uint32_t pixelFormat;  // FourCC
    uint16_t width;
    uint16_t height;
    uint32_t parameters32[kCaptureParameters32];
    uint16_t parameters16[kCaptureParameters16];
    Rectangle source;
    Rectangle destination;
    uint32_t parameter68;
    uint32_t parameter72;
    int8_t frameSelector;
    uint64_t overlayImage;
    Rectangle overlayRectangles[kOverlayRectangles];
    uint32_t overlayRectangleCount;
    uint8_t physicalList;  // the buffer address names a physical-page list
    uint64_t bufferAddress;
    uint32_t bufferBytes;
    uint32_t stride;
    uint8_t processingFlag;
    uint16_t lastParameter;
    uint8_t reserved[4];
    uint64_t context;  // returned in CaptureResult
};

struct CaptureResult {
    uint64_t context;
    uint8_t physicalList;
    uint64_t bufferAddress;
    int32_t frameSlot;
    uint8_t finished;
    uint16_t lines;
    uint16_t linesAtPreviousRead;
};

inline constexpr uint32_t kAudioRingFrames = 32;
inline constexpr size_t kAudioFrameSamples = 1536;

struct AudioFrame {
    uint32_t frames;  // always kAudioRingFrames
    uint32_t index;
    uint32_t firstWord;
    uint32_t compositeLayout;  // 1 on the six-channel composite board
    uint64_t timestamp;
    uint32_t samples[kAudioFrameSamples];
};

inline constexpr uint32_t kUploadSourceRgba = 1;

struct OverlayUpload {
    uint64_t image;
    uint32_t sourceFormat;  // 1 RGBA, otherwise AYUV
    uint16_t destinationX;
    uint16_t destinationY;
    uint16_t width;
    uint16_t height;
    uint32_t colorFormat;        // 0: RGB for RGBA sources, BT.601 otherwise
    uint32_t quantizationRange;  // 0: full for RGBA sources, limited otherwise
    uint8_t physicalList;
    uint64_t bufferAddress;
    uint32_t bufferBytes;
    int32_t stride;
    uint16_t sourceX;
    uint16_t sourceY;
    uint8_t uploadFlag49;  // goes to the transfer program
    uint8_t uploadFlag50;
    uint8_t uploadFlag51;
};

struct UserBufferPin {
    uint64_t address;
    uint32_t bytes;
};

struct TimerSchedule {
    uint64_t timer;
    uint64_t dueClock;
};

#pragma pack(pop)

static_assert(sizeof(CaptureRequest) == 185);
static_assert(offsetof(CaptureRequest, width) == 4);
static_assert(offsetof(CaptureRequest, height) == 6);
static_assert(offsetof(CaptureRequest, parameters32) == 8);
static_assert(offsetof(CaptureRequest, parameters16) == 28);
static_assert(offsetof(CaptureRequest, source) == 36);
static_assert(offsetof(CaptureRequest, destination) == 52);
static_assert(offsetof(CaptureRequest, parameter68) == 68);
static_assert(offsetof(CaptureRequest, parameter72) == 72);
static_assert(offsetof(CaptureRequest, frameSelector) == 76);
static_assert(offsetof(CaptureRequest, overlayImage) == 77);
static_assert(offsetof(CaptureRequest, overlayRectangles) == 85);
static_assert(offsetof(CaptureRequest, overlayRectangleCount) == 149);
static_assert(offsetof(CaptureRequest, physicalList) == 153);
static_assert(offsetof(CaptureRequest, bufferAddress) == 154);
static_assert(offsetof(CaptureRequest, bufferBytes) == 162);
static_assert(offsetof(CaptureRequest, stride) == 166);
static_assert(offsetof(CaptureRequest, processingFlag) == 170);
static_assert(offsetof(CaptureRequest, lastParameter) == 171);
static_assert(offsetof(CaptureRequest, reserved) == 173);
static_assert(offsetof(CaptureRequest, context) == 177);

static_assert(sizeof(CaptureResult) == 26);
static_assert(offsetof(CaptureResult, physicalList) == 8);
static_assert(offsetof(CaptureResult, bufferAddress) == 9);
static_assert(offsetof(CaptureResult, frameSlot) == 17);
static_assert(offsetof(CaptureResult, finished) == 21);
static_assert(offsetof(CaptureResult, lines) == 22);
static_assert(offsetof(CaptureResult, linesAtPreviousRead) == 24);

static_assert(sizeof(AudioFrame) == 6168);
static_assert(offsetof(AudioFrame, index) == 4);
static_assert(offsetof(AudioFrame, firstWord) == 8);
static_assert(offsetof(AudioFrame, compositeLayout) == 12);
static_assert(offsetof(AudioFrame, timestamp) == 16);
static_assert(offsetof(AudioFrame, samples) == 24);

static_assert(sizeof(OverlayUpload) == 52);
static_assert(offsetof(OverlayUpload, sourceFormat) == 8);
static_assert(offsetof(OverlayUpload, destinationX) == 12);
static_assert(offsetof(OverlayUpload, destinationY) == 14);
static_assert(offsetof(OverlayUpload, width) == 16);
static_assert(offsetof(OverlayUpload, height) == 18);
static_assert(offsetof(OverlayUpload, colorFormat) == 20);
static_assert(offsetof(OverlayUpload, quantizationRange) == 24);
static_assert(offsetof(OverlayUpload, physicalList) == 28);
static_assert(offsetof(OverlayUpload, bufferAddress) == 29);
static_assert(offsetof(OverlayUpload, bufferBytes) == 37);
static_assert(offsetof(OverlayUpload, stride) == 41);
static_assert(offsetof(OverlayUpload, sourceX) == 45);
static_assert(offsetof(OverlayUpload, sourceY) == 47);
static_assert(offsetof(OverlayUpload, uploadFlag49) == 49);
static_assert(offsetof(OverlayUpload, uploadFlag50) == 50);
static_assert(offsetof(OverlayUpload, uploadFlag51) == 51);

static_assert(sizeof(UserBufferPin) == 12);
static_assert(offsetof(UserBufferPin, bytes) == 8);
static_assert(sizeof(TimerSchedule) == 16);
static_assert(offsetof(TimerSchedule, dueClock) == 8);

}  // namespace control
