// What a signal source puts on the wire: its raster timing and its colour form, and how a sample
// is kept in a frame store.
//
// Frame stores hold one 32-bit word a pixel with three 10-bit samples in the hardware's component
// order: (R, G, B) for RGB signals and (Cr, Y, Cb) for YCbCr signals, component 0 in bits 9..0,
// component 1 in bits 19..10, component 2 in bits 29..20; bits 31..30 are zero. An 8-bit signal
// is stored shifted left by two.
#pragma once

#include <cstdint>

namespace qn::sim {

enum class ColourFormat : uint8_t { Rgb = 1, Bt601 = 2, Bt709 = 3, Bt2020 = 4 };
enum class QuantRange : uint8_t { Full = 1, Limited = 2 };

struct SignalColour {
    ColourFormat format = ColourFormat::Bt709;
    QuantRange range = QuantRange::Limited;
    unsigned bits = 8;  // 8 or 10
};

// A raster as the receiver sees it. Vertical values are per field when interlaced; both fields
// have the same number of lines. The active picture of a line starts after sync and back porch,
// that of a field after its vertical sync and back porch.
struct SignalTiming {
    uint32_t pixelClockHz = 148500000;
    uint16_t hActive = 1920, hFrontPorch = 88, hSync = 44, hBackPorch = 148;
    uint16_t vActive = 1080, vFrontPorch = 4, vSync = 5, vBackPorch = 36;
    bool interlaced = false;
    bool topFieldFirst = true;  // which field the signal sends first

    uint32_t HTotal() const { return uint32_t{hActive} + hFrontPorch + hSync + hBackPorch; }
    uint32_t VTotal() const { return uint32_t{vActive} + vFrontPorch + vSync + vBackPorch; }
    uint32_t HStart() const { return uint32_t{hSync} + hBackPorch; }
    uint32_t VStart() const { return uint32_t{vSync} + vBackPorch; }
    uint32_t FrameHeight() const { return interlaced ? 2u * vActive : vActive; }
    // Frame (or field) period in 100 ns units, exact to the clock's hertz; 0 without a clock.
    double PeriodUnits() const;

    // The same raster at the 1000/1001 rate (59.94 Hz from 60, 29.97 from 30, ...): the pixel
    // clock divided by 1.001, kept to the nearest hertz.
    SignalTiming Fractional() const;

    // Common rasters (CTA-861 figures).
    static SignalTiming P1080(unsigned rate = 60);  // 1920x1080 progressive, 60 or 50 Hz
    static SignalTiming I1080(unsigned rate = 60);  // 1920x1080 interlaced, 60 or 50 fields
    static SignalTiming P720(unsigned rate = 60);   // 1280x720 progressive
    static SignalTiming P2160(unsigned rate = 30);  // 3840x2160 progressive, 30 or 60 Hz
    static SignalTiming P480();                     // 720x480 progressive
    // A small raster for tests: w x h active, 16 pixels and 8 lines of blanking, `hz` frames a
    // second (fields when interlaced).
    static SignalTiming Small(uint16_t w, uint16_t h, unsigned hz, bool interlaced = false);
};

inline constexpr uint32_t StoreWord(uint32_t c0, uint32_t c1, uint32_t c2) {
    return (c0 & 0x3FF) | (c1 & 0x3FF) << 10 | (c2 & 0x3FF) << 20;
}
inline constexpr uint32_t StoreComponent(uint32_t word, unsigned k) {
    return word >> (10 * k) & 0x3FF;
}

// A colour given in RGB (each 0..1) as the three 10-bit samples of a signal of the given colour
// form, in the hardware's order; exact to the signal's bit depth.
struct Samples {
    uint16_t c[3];
};
Samples SamplesOf(double r, double g, double b, const SignalColour& colour);

}  // namespace qn::sim
