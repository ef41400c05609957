// The video data ranges of a capture filter: one range per pixel format and frame size, built
// when the channel's factory is made, the first size rewritten to the input's picture when the
// input locks; and the format arithmetic that ranges, intersection and pins share.
#pragma once

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"
#include "platform/ks/media_video.h"

inline constexpr LONG kMinOutputSize = 64;
inline constexpr LONGLONG kMinFrameInterval = 40000;     // 100 ns units: 250 frames a second
inline constexpr LONGLONG kMaxFrameInterval = 10000000;  // one frame a second
inline constexpr LONGLONG kDefaultFrameInterval = 333333;
inline constexpr ULONG kBaseFormatCount = 13;

// What the ranges of one filter are built from.
struct VideoRangeParams {
    LONG maxOutputWidth = 0;
    LONG maxOutputHeight = 0;
    ULONG pixelAlignment = 1;
    ULONG firmwareVersion = 0;
    bool allSizes = false;  // every frame size that fits, not only the first
};

// The ranges of one filter, in pool memory: all formats of the first size first.
struct VideoRangeSet {
    KS_DATARANGE_VIDEO* ranges = nullptr;
    PKSDATARANGE* list = nullptr;
    ULONG formatCount = 0;
    ULONG rangeCount = 0;
};

NTSTATUS BuildVideoRanges(const VideoRangeParams& params, VideoRangeSet* set);
void FreeVideoRanges(VideoRangeSet* set);

// The input's picture as the ranges follow it (active size, aspect ratio, frame duration).
struct InputPicture {
    LONG width = 0;
    LONG height = 0;
    ULONG aspectX = 0;
    ULONG aspectY = 0;
    LONGLONG frameDuration = 0;
};
// Rewrites the input size of every range and the first-size ranges to the input's picture.
// The caller holds the device lock.
void FollowInputPicture(VideoRangeSet* set, LONG maxOutputWidth, LONG maxOutputHeight,
                        const InputPicture& input);

// Bytes of a picture: 4:2:0 planar codes take 12 bits a pixel, the others whole 32-bit aligned
// lines of `bitCount` bits a pixel. 0 when the size does not fit 32 bits or is negative.
ULONG VideoImageSize(ULONG compression, LONG width, LONG height, ULONG bitCount);
// Bits a second of pictures of `imageSize` bytes every `interval`; 0x7FFFFFFF when the interval
// is not positive or the rate does not fit 31 bits.
ULONG VideoBitRate(ULONG imageSize, LONGLONG interval);

// The filter's intersection of a caller's range with one of its own (both already matched on
// major format, subtype and specifier), with the kernel-streaming sizing protocol.
NTSTATUS IntersectVideoRange(const KSDATARANGE* callerRange, const KS_DATARANGE_VIDEO* own,
                             ULONG bufferSize, PVOID data, PULONG dataSize);

// What a validated format describes: the picture's size (the target rectangle's, or the whole
// bitmap's), the bitmap's size and the bytes of the bitmap.
struct ValidatedVideoFormat {
    LONG width = 0;
    LONG height = 0;
    LONG bitmapWidth = 0;
    LONG bitmapHeight = 0;  // absolute value of biHeight
    ULONG imageSize = 0;    // bytes the board writes for one frame
};
// Checks a connection format against the range it matched: shape, compression and bit count,
// bitmap size, target rectangle inside the bitmap, output size and granularity, image size and
// frame interval. Every accepted format is one the stream engine can serve.
NTSTATUS ValidateVideoFormat(const KSDATAFORMAT* format, const KS_DATARANGE_VIDEO* range,
                             ValidatedVideoFormat* result);
