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
    if (c.format == 0)
        c.format = rgbCode ? ColourFormat::kRgb
                           : (outputHeight >= 720 ? ColourFormat::kBt709 : ColourFormat::kBt601);
    const ULONG fallback =
        c.format == ColourFormat::kRgb ? QuantizationRange::kFull : QuantizationRange::kLimited;
    c.range = settings.quantizationRange != 0 ? settings.quantizationRange : fallback;
    c.saturation = settings.saturationRange != 0 ? settings.saturationRange : fallback;
    return c;
}

OutputRectangles PlanRectangles(const StreamProcessing& settings, ULONG frameWidth,
                                ULONG frameHeight, ULONG ax, ULONG ay, ULONG outputWidth,
                                ULONG outputHeight) {
    OutputRectangles r;
    r.source = ClampToPicture(settings.crop, frameWidth, frameHeight);
    r.destination = {0, 0, outputWidth, outputHeight};
    ULONG64 ox = settings.aspectX, oy = settings.aspectY;
    if (ox == 0 || oy == 0) {
        const ULONG64 g = Gcd(outputWidth, outputHeight);
        ox = g != 0 ? outputWidth / g : 0;
        oy = g != 0 ? outputHeight / g : 0;
    }
    if (ax == 0 || ay == 0)
        ax = ay = 1;
    // Products of four factors of up to 16 bits each: 64-bit.
    const ULONG64 w = frameWidth, h = frameHeight;
    const ULONG64 o = w * r.source.Height() * ay * ox;
    const ULONG64 q = h * r.source.Width() * ax * oy;
    if (o == q || o == 0 || q == 0)
        return r;
    if (settings.aspectConversionMode == 1) {
        PixelRect& s = r.source;
        if (o < q) {
            const ULONG width = static_cast<ULONG>(std::max<ULONG64>(o / (h * ax * oy), 1));
            s.left += (s.Width() - std::min(width, s.Width())) / 2;
            s.right = s.left + std::min(width, s.right - s.left);
        } else {
            const ULONG height = static_cast<ULONG>(std::max<ULONG64>(q / (w * ay * ox), 1));
            s.top += (s.Height() - std::min(height, s.Height())) / 2;
            s.bottom = s.top + std::min(height, s.bottom - s.top);
        }
    } else if (settings.aspectConversionMode == 2) {
        PixelRect& d = r.destination;
        if (o >= q) {
            const ULONG width = static_cast<ULONG>(std::max<ULONG64>(q * outputWidth / o, 1));
            d.left = (outputWidth - width) / 2;
            d.right = d.left + width;
        } else {
            const ULONG height = static_cast<ULONG>(std::max<ULONG64>(o * outputHeight / q, 1));
            d.top = (outputHeight - height) / 2;
            d.bottom = d.top + height;
        }
    }
    return r;
}

PictureAdjustments LimitAdjustments(const PictureAdjustments& requested) {
    PictureAdjustments a;
    a.contrast = std::clamp<LONG>(requested.contrast, 50, 200);
    a.saturation = (requested.saturation & 0x8000) ? 0 : std::min<LONG>(requested.saturation, 200);
    a.saturation = std::max<LONG>(a.saturation, 0);
    a.brightness = std::clamp<LONG>(requested.brightness, -100, 100);
    a.hue = std::clamp<LONG>(requested.hue, -90, 90);
    return a;
}
