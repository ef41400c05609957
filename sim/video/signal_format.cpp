/*
 * Converts RGB colours to the samples a signal of a given format, range and depth carries, and
 * builds raster timings. SamplesOf() does the colour arithmetic in floating point and rounds once,
 * in Quantise(). The raster builders start from the 1080-line, 60 Hz defaults of SignalTiming and
 * override what differs.
 */
#include "sim/video/signal_format.h"

#include <algorithm>
#include <cmath>

namespace qn::sim {

namespace {

// Luma weights of red and blue; green takes the remainder, 1 - kr - kb.
struct Weights {
    double kr, kb;
};

Weights WeightsOf(ColourFormat f) {
    switch (f) {
        case ColourFormat::Bt601:
            return {0.299, 0.114};
        case ColourFormat::Bt2020:
            return {0.2627, 0.0593};
        default:
            return {0.2126, 0.0722};
    }
}

// Rounds at the signal's own depth, then shifts to the 10-bit scale: limited-range 8-bit white is
// 16 + 219 = 235, stored as 940. The clamp matters for full-range chroma, where 128 + 0.5 x 255
// rounds to 256 and must become 255.
uint16_t Quantise(double v, double scale, double offset, unsigned bits) {
    const double top = (1 << bits) - 1;
    const double q = std::clamp(std::round(offset + v * scale), 0.0, top);
    return static_cast<uint16_t>(static_cast<unsigned>(q) << (10 - bits));
}

}  // namespace

Samples SamplesOf(double r, double g, double b, const SignalColour& colour) {
    const unsigned bits = colour.bits == 10 ? 10 : 8;
    const double unit = (1 << (bits - 8));  // one 8-bit code step at this depth
    const bool limited = colour.range == QuantRange::Limited;
    const double top = (1 << bits) - 1;
    if (colour.format == ColourFormat::Rgb) {
        const double s = limited ? 219 * unit : top, o = limited ? 16 * unit : 0;
        return {{Quantise(r, s, o, bits), Quantise(g, s, o, bits), Quantise(b, s, o, bits)}};
    }
    const Weights w = WeightsOf(colour.format);
    const double y = w.kr * r + (1 - w.kr - w.kb) * g + w.kb * b;
    // The divisors bring both colour differences to -0.5..0.5, so one chroma scale serves every
    // format.
    const double cb = (b - y) / (2 * (1 - w.kb));
    const double cr = (r - y) / (2 * (1 - w.kr));
    const double ys = limited ? 219 * unit : top, yo = limited ? 16 * unit : 0;
    const double cs = limited ? 224 * unit : top, co = 128 * unit;
    return {{Quantise(cr, cs, co, bits), Quantise(y, ys, yo, bits), Quantise(cb, cs, co, bits)}};
}

double SignalTiming::PeriodUnits() const {
    if (pixelClockHz == 0)
        return 0;
    return double(HTotal()) * VTotal() * 1e7 / pixelClockHz;
}

SignalTiming SignalTiming::Fractional() const {
    SignalTiming t = *this;
    // The product exceeds 32 bits, hence the wider type; adding 500 rounds to nearest. 148500000
    // becomes 148351648.
    t.pixelClockHz = static_cast<uint32_t>((uint64_t{pixelClockHz} * 1000 + 500) / 1001);
    return t;
}

SignalTiming SignalTiming::P1080(unsigned rate) {
    SignalTiming t;
    // The longer porch gives 2640 pixels a line, so 50 Hz keeps the same clock: 2640 x 1125 x 50 =
    // 148500000.
    t.hFrontPorch = rate == 50 ? 528 : 88;
    return t;
}

SignalTiming SignalTiming::I1080(unsigned rate) {
    SignalTiming t;
    t.pixelClockHz = 74250000;
    t.hFrontPorch = rate == 50 ? 528 : 88;
    // Vertical values are per field: 540 + 2 + 5 + 15 = 562 lines.
    t.vActive = 540;
    t.vFrontPorch = 2;
    t.vSync = 5;
    t.vBackPorch = 15;
    t.interlaced = true;
    return t;
}

SignalTiming SignalTiming::P720(unsigned rate) {
    SignalTiming t;
    t.pixelClockHz = 74250000;
    t.hActive = 1280;
    t.hFrontPorch = rate == 50 ? 440 : 110;
    t.hSync = 40;
    t.hBackPorch = 220;
    t.vActive = 720;
    t.vFrontPorch = 5;
    t.vSync = 5;
    t.vBackPorch = 20;
    return t;
}

SignalTiming SignalTiming::P2160(unsigned rate) {
    SignalTiming t;
    // Only the clock depends on the rate; anything but 60 gives 30 Hz.
    t.pixelClockHz = rate == 60 ? 594000000 : 297000000;
    t.hActive = 3840;
    t.hFrontPorch = 176;
    t.hSync = 88;
    t.hBackPorch = 296;
    t.vActive = 2160;
    t.vFrontPorch = 8;
    t.vSync = 10;
    t.vBackPorch = 72;
    return t;
}

SignalTiming SignalTiming::P480() {
    SignalTiming t;
    // 858 x 525 pixels at this clock is already about 59.94 Hz.
    t.pixelClockHz = 27000000;
    t.hActive = 720;
    t.hFrontPorch = 16;
    t.hSync = 62;
    t.hBackPorch = 60;
    t.vActive = 480;
    t.vFrontPorch = 9;
    t.vSync = 6;
    t.vBackPorch = 30;
    return t;
}

SignalTiming SignalTiming::Small(uint16_t w, uint16_t h, unsigned hz, bool interlaced) {
    SignalTiming t;
    t.hActive = w;
    t.hFrontPorch = 4;
    t.hSync = 4;
    t.hBackPorch = 8;
    t.vActive = interlaced ? static_cast<uint16_t>(h / 2) : h;
    t.vFrontPorch = 2;
    t.vSync = 2;
    t.vBackPorch = 4;
    t.interlaced = interlaced;
    // Computed last because the totals read the fields above. A progressive 64x32 raster at 60 Hz
    // gives 80 x 40 x 60 = 192000.
    t.pixelClockHz = t.HTotal() * t.VTotal() * (hz == 0 ? 60 : hz);
    return t;
}

}  // namespace qn::sim
