/*
 * Works out the geometry, colour and picture adjustments for one output frame. PlanRectangles
 * clamps the crop to the captured frame, compares the aspect of what is left with the output's,
 * and then shrinks either the source or the destination, depending on the conversion mode.
 * ChooseOutputColour and LimitAdjustments are independent of it and of each other. The functions
 * keep no state.
 */
#include "driver/streaming/engine/output_geometry.h"

#include <algorithm>

namespace {

ULONG64 Gcd(ULONG64 a, ULONG64 b) {
    while (b != 0) {
        const ULONG64 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace

PixelRect ClampToPicture(const KS_RECT& rect, ULONG width, ULONG height) {
    // Signed 64-bit values hold both the signed rectangle and the unsigned picture size, so a
    // negative edge compares correctly. In a picture 1920 wide, a rectangle from 1900 to 2000
    // becomes 1900 to 1920.
    const LONGLONG left = std::max<LONGLONG>(rect.left, 0);
    const LONGLONG top = std::max<LONGLONG>(rect.top, 0);
    const LONGLONG right = std::min<LONGLONG>(rect.right, width);
    const LONGLONG bottom = std::min<LONGLONG>(rect.bottom, height);
    if (left >= right || top >= bottom)
        return {0, 0, width, height};
    return {static_cast<ULONG>(left), static_cast<ULONG>(top), static_cast<ULONG>(right),
            static_cast<ULONG>(bottom)};
}

OutputColourChoice ChooseOutputColour(const StreamProcessing& settings, bool rgbCode,
                                      ULONG outputHeight) {
    OutputColourChoice c;
    c.format = settings.colourFormat;
    // The range and saturation defaults below depend on the format, so it must be settled first.
    // Without an explicit choice, a YUV output of 720 lines or more gets BT.709 and a smaller one
    // BT.601.
    if (c.format == 0)
        c.format = rgbCode ? ColourFormat::kRgb
                           : (outputHeight >= 720 ? ColourFormat::kBt709 : ColourFormat::kBt601);
    const ULONG fallback =
        c.format == ColourFormat::kRgb ? QuantizationRange::kFull : QuantizationRange::kLimited;
    c.range = settings.quantizationRange != 0 ? settings.quantizationRange : fallback;
    c.saturation = settings.saturationRange != 0 ? settings.saturationRange : fallback;
    return c;
}

namespace {

// Reduces a ratio; false when it stays beyond 16 bits (or has a zero term).
bool ReduceRatio(ULONG64* x, ULONG64* y) {
    if (*x == 0 || *y == 0)
        return false;
    const ULONG64 g = Gcd(*x, *y);
    *x /= g;
    *y /= g;
    // Reducing first lets common sizes pass: 1920 x 1080 becomes 16:9.
    return *x <= 0xFFFF && *y <= 0xFFFF;
}

// part x scale / whole for part <= whole, without overflowing 64 bits.
ULONG ScaleBy(ULONG64 part, ULONG64 whole, ULONG scale) {
    const ULONG64 g = Gcd(part, whole);
    part /= g;
    whole /= g;
    // Halving both terms nearly keeps their ratio while making the product fit. Since part stays
    // at or below whole, the result never exceeds `scale`: 3 of 4 at scale 1920 gives 1440.
    while (scale != 0 && part > ~ULONG64{0} / scale) {
        part >>= 1;
        whole >>= 1;
    }
    return whole == 0 ? scale : static_cast<ULONG>(part * scale / whole);
}

}  // namespace

OutputRectangles PlanRectangles(const StreamProcessing& settings, ULONG frameWidth,
                                ULONG frameHeight, ULONG ax, ULONG ay, ULONG outputWidth,
                                ULONG outputHeight) {
    OutputRectangles r;
    r.source = ClampToPicture(settings.crop, frameWidth, frameHeight);
    r.destination = {0, 0, outputWidth, outputHeight};
    ULONG64 ox = settings.aspectX, oy = settings.aspectY;
    if (ox == 0 || oy == 0) {
        ox = outputWidth;
        oy = outputHeight;
    }
    // A frame without an aspect ratio has square pixels: its display aspect is its size.
    ULONG64 fx = ax, fy = ay;
    if (fx == 0 || fy == 0) {
        fx = frameWidth;
        fy = frameHeight;
    }
    // Every factor below fits 16 bits, so each product of four fits 64 bits.
    if (!ReduceRatio(&ox, &oy) || !ReduceRatio(&fx, &fy) || frameWidth > 0xFFFF ||
        frameHeight > 0xFFFF)
        return r;
    const ULONG64 w = frameWidth, h = frameHeight;
    // o / q is the output's aspect divided by the display aspect of the cropped source, written as
    // products to avoid fractions. A full 1920 x 1080 frame at 16:9 into 640 x 480 gives 3/4, so
    // the output is the narrower one.
    const ULONG64 o = w * r.source.Height() * fy * ox;
    const ULONG64 q = h * r.source.Width() * fx * oy;
    // With equal aspects nothing needs converting, and a zero product gives no usable ratio. Both
    // keep the plain stretch, as does any mode other than 1 or 2.
    if (o == q || o == 0 || q == 0)
        return r;
    if (settings.aspectConversionMode == 1) {
        // Crop the source to the output's aspect, keeping its centre.
        PixelRect& s = r.source;
        if (o < q) {
            // In the 3/4 example the width becomes 1440, from 240 to 1680. The minimum of 1 keeps
            // an extreme ratio from emptying the rectangle, and an odd remainder leaves its extra
            // pixel on the right.
            const ULONG width = std::max<ULONG>(ScaleBy(o, q, s.Width()), 1);
            s.left += (s.Width() - width) / 2;
            s.right = s.left + width;
        } else {
            const ULONG height = std::max<ULONG>(ScaleBy(q, o, s.Height()), 1);
            s.top += (s.Height() - height) / 2;
            s.bottom = s.top + height;
        }
    } else if (settings.aspectConversionMode == 2) {
        // Pad the output: the picture keeps its aspect, centred, with the fill colour around it.
        PixelRect& d = r.destination;
        if (o >= q) {
            const ULONG width = std::max<ULONG>(ScaleBy(q, o, outputWidth), 1);
            d.left = (outputWidth - width) / 2;
            d.right = d.left + width;
        } else {
            // In the same 3/4 example the picture becomes 360 lines high, from 60 to 420 in the
            // 480-line output.
            const ULONG height = std::max<ULONG>(ScaleBy(o, q, outputHeight), 1);
            d.top = (outputHeight - height) / 2;
            d.bottom = d.top + height;
        }
    }
    return r;
}

PictureAdjustments LimitAdjustments(const PictureAdjustments& requested) {
    PictureAdjustments a;
    a.contrast = std::clamp<LONG>(requested.contrast, 50, 200);
    // A value with bit 15 set, such as a negative 16-bit number, becomes 0. Without this test
    // 0xFFF6 would be capped to 200, full saturation instead of none. The next step catches
    // negative values whose bit 15 is clear.
    a.saturation = (requested.saturation & 0x8000) ? 0 : std::min<LONG>(requested.saturation, 200);
    a.saturation = std::max<LONG>(a.saturation, 0);
    a.brightness = std::clamp<LONG>(requested.brightness, -100, 100);
    a.hue = std::clamp<LONG>(requested.hue, -90, 90);
    return a;
}
