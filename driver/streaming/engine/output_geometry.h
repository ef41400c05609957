// Where a processing output reads and writes for one frame of a stream: the target rectangle in
// the application's picture, the output colour, the source and destination rectangles after the
// stream's crop and aspect conversion, and the picture adjustments within the board's limits.
#pragma once

#include "driver/board/video/processing_output.h"
#include "platform/ks/media_video.h"

// The stream's video processing settings that the output uses (0 picks the default).
struct StreamProcessing {
    KS_RECT crop{};
    ULONG aspectX = 0;
    ULONG aspectY = 0;
    ULONG colourFormat = 0;
    ULONG quantizationRange = 0;
    ULONG saturationRange = 0;
    ULONG deinterlaceMode = 0;       // 0 as stored, 1 blend, 2 top field, 3 bottom field
    ULONG aspectConversionMode = 0;  // 0 stretch, 1 crop the source, 2 pad the output
};

struct PixelRect {
    ULONG left = 0;
    ULONG top = 0;
    ULONG right = 0;  // exclusive
    ULONG bottom = 0;
    ULONG Width() const { return right - left; }
    ULONG Height() const { return bottom - top; }
    bool operator==(const PixelRect&) const = default;
};

// Clamps `rect` to a width x height picture; an empty result means the whole picture.
PixelRect ClampToPicture(const KS_RECT& rect, ULONG width, ULONG height);

struct OutputColourChoice {
    ULONG format;
    ULONG range;
    ULONG saturation;
};
OutputColourChoice ChooseOutputColour(const StreamProcessing& settings, bool rgbCode,
                                      ULONG outputHeight);

struct OutputRectangles {
    PixelRect source;       // in the captured frame
    PixelRect destination;  // in the output
};
// Source and destination for a captured frame of frameWidth x frameHeight with input aspect
// ax:ay (0: square pixels) into an output of outputWidth x outputHeight.
OutputRectangles PlanRectangles(const StreamProcessing& settings, ULONG frameWidth,
                                ULONG frameHeight, ULONG ax, ULONG ay, ULONG outputWidth,
                                ULONG outputHeight);

PictureAdjustments LimitAdjustments(const PictureAdjustments& requested);
