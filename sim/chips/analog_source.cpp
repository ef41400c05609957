/*
 * Turns a source description such as "vga:1920x1200p60,cvt-rb" into an AnalogSignal and draws that
 * signal as the converters would sample it. ParseAnalogSource looks the raster up in kKnown and
 * then applies the options to a copy of its timing. SampledSource renders the native line through
 * its pattern and resamples it to the H total the driver programmed, read through a shared atomic.
 * SampledLeft and SampledRight predict where the picture lands in such a line, so their scaling
 * and tri-level shift must stay in step with DrawLine.
 */
#include "sim/chips/analog_source.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace qn::sim {

namespace {

// Arguments are positional: clock, then active, front porch, sync and back porch, first horizontal
// and then vertical. Interlaced rasters give the vertical figures per field, as in 540 + 2 + 5 +
// 15 = 562 whole lines.
SignalTiming Make(uint32_t clock, uint16_t ha, uint16_t hf, uint16_t hs, uint16_t hb, uint16_t va,
                  uint16_t vf, uint16_t vs, uint16_t vb, bool interlaced = false) {
    SignalTiming t;
    t.pixelClockHz = clock;
    t.hActive = ha;
    t.hFrontPorch = hf;
    t.hSync = hs;
    t.hBackPorch = hb;
    t.vActive = va;
    t.vFrontPorch = vf;
    t.vSync = vs;
    t.vBackPorch = vb;
    t.interlaced = interlaced;
    return t;
}

// The fields before timing, taken together, are the lookup key and must stay unique across the
// table. Here h is the height of the whole frame, so a 1080-line interlaced entry has a vActive of
// 540.
struct Known {
    uint16_t w, h;
    bool interlaced;
    unsigned rate;  // fields a second when interlaced
    bool reducedBlanking;
    SignalTiming timing;
    bool hPositive, vPositive;
};

// DMT, CVT reduced-blanking and CTA-861 figures of the rasters the sources know.
const Known kKnown[] = {
    {640, 480, false, 60, false, Make(25175000, 640, 16, 96, 48, 480, 10, 2, 33), false, false},
    {800, 600, false, 60, false, Make(40000000, 800, 40, 128, 88, 600, 1, 4, 23), true, true},
    {1024, 768, false, 60, false, Make(65000000, 1024, 24, 136, 160, 768, 3, 6, 29), false, false},
    {1280, 1024, false, 60, false, Make(108000000, 1280, 48, 112, 248, 1024, 1, 3, 38), true, true},
    {1600, 1200, false, 60, false, Make(162000000, 1600, 64, 192, 304, 1200, 1, 3, 46), true, true},
    {1920, 1200, false, 60, false, Make(193250000, 1920, 136, 200, 336, 1200, 3, 6, 36), false,
     true},
    {1920, 1200, false, 60, true, Make(154000000, 1920, 48, 32, 80, 1200, 3, 6, 26), true, false},
    {1920, 1080, false, 60, true, Make(138500000, 1920, 48, 32, 80, 1080, 3, 5, 23), true, false},
    {1920, 1080, false, 60, false, Make(148500000, 1920, 88, 44, 148, 1080, 4, 5, 36), true, true},
    {1280, 720, false, 60, false, Make(74250000, 1280, 110, 40, 220, 720, 5, 5, 20), true, true},
    {1920, 1080, true, 60, false, Make(74250000, 1920, 88, 44, 148, 540, 2, 5, 15, true), true,
     true},
    {1920, 1080, true, 50, false, Make(74250000, 1920, 528, 44, 148, 540, 2, 5, 15, true), true,
     true},
    {720, 480, true, 60, false, Make(13500000, 720, 19, 62, 57, 240, 4, 3, 15, true), false, false},
    {720, 576, true, 50, false, Make(13500000, 720, 12, 63, 69, 288, 2, 3, 19, true), false, false},
    {720, 480, false, 60, false, Make(27000000, 720, 16, 62, 60, 480, 9, 6, 30), false, false},
};

// The whole text must be digits that fit an unsigned: "60x", "-5" and an empty string all fail.
// After trailing characters *value may already have been overwritten, so use it only on success.
bool ParseNumber(std::string_view text, unsigned* value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

}  // namespace

SignalColour AnalogSignal::Colour() const {
    if (connector == AnalogConnector::Vga)
        return SignalColour{ColourFormat::Rgb, QuantRange::Full, 8};
    // The threshold puts a 750-line frame on the Bt709 side, and 525- and 625-line frames on the
    // Bt601 side.
    return SignalColour{LinesPerFrame() > 749 ? ColourFormat::Bt709 : ColourFormat::Bt601,
                        QuantRange::Full, 8};
}

// Scales the first active pixel to a line of hTotal samples, rounding to nearest; 0 means the
// native length. A start of 216 in a 1056-pixel line sampled with 1000 gives 204.5, so 205.
uint32_t AnalogSignal::SampledLeft(uint32_t hTotal) const {
    const uint32_t total = timing.HTotal();
    const uint32_t n = hTotal == 0 ? total : hTotal;
    // DrawLine moves a tri-level picture right by the sync width, so the edge moves by the same
    // amount.
    const uint32_t tri = sync == AnalogSync::TriLevel ? timing.hSync : 0;
    return static_cast<uint32_t>((uint64_t{timing.HStart() + tri} * n + total / 2) / total);
}

// Scales the exclusive end and then steps back one, so the result is the last picture column
// itself. With an end of 1016, a total of 1056 and 1000 samples, the end rounds to 962 and the
// result is 961.
uint32_t AnalogSignal::SampledRight(uint32_t hTotal) const {
    const uint32_t total = timing.HTotal();
    const uint32_t n = hTotal == 0 ? total : hTotal;
    const uint32_t tri = sync == AnalogSync::TriLevel ? timing.hSync : 0;
    const uint64_t end = timing.HStart() + tri + timing.hActive;
    return static_cast<uint32_t>((end * n + total / 2) / total) - 1;
}

// On success only *signal is written, on failure only *error, so a rejected description leaves the
// caller's signal as it was.
bool ParseAnalogSource(const std::string& text, AnalogSignal* signal, std::string* error) {
    const auto fail = [&](const std::string& why) {
        *error = "bad source '" + text + "': " + why;
        return false;
    };
    std::string_view rest = text;
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return fail("expected vga:<w>x<h><p|i><rate> or component:<w>x<h><p|i><rate>");
    AnalogSignal s;
    const std::string_view kind = rest.substr(0, colon);
    if (kind == "vga")
        s.connector = AnalogConnector::Vga;
    else if (kind == "component")
        s.connector = AnalogConnector::Component;
    else
        return fail("the analog inputs are 'vga' and 'component'");
    rest = rest.substr(colon + 1);
    const size_t comma = rest.find(',');
    const std::string_view mode = rest.substr(0, comma);
    std::string_view options = comma == std::string_view::npos ? "" : rest.substr(comma + 1);

    const size_t x = mode.find('x');
    const size_t scan = mode.find_first_of("pi", x == std::string_view::npos ? 0 : x);
    unsigned w = 0, h = 0;
    if (x == std::string_view::npos || scan == std::string_view::npos ||
        !ParseNumber(mode.substr(0, x), &w) || !ParseNumber(mode.substr(x + 1, scan - x - 1), &h))
        return fail("expected <width>x<height><p|i><rate>");
    const std::string_view rateText = mode.substr(scan + 1);
    // The fractional rates are looked up under their nominal rate; the clock is slowed once the
    // raster is found.
    const bool drop = rateText == "59.94" || rateText == "29.97";
    unsigned rate = 0;
    if (drop)
        rate = rateText == "59.94" ? 60 : 30;
    else if (!ParseNumber(rateText, &rate))
        return fail("expected a rate such as 60 or 59.94");
    const bool interlaced = mode[scan] == 'i';

    bool reduced = false;
    int shift = 0;
    // Left empty unless an option sets them, so that the raster's own polarities and the
    // connector's usual sync can fill in later.
    std::optional<bool> hPositive, vPositive;
    std::optional<AnalogSync> sync;
    // Options apply from left to right and a later one overrides an earlier one. A trailing comma
    // is accepted, but an empty option between two commas is reported as unknown.
    while (!options.empty()) {
        const size_t next = options.find(',');
        const std::string_view option = options.substr(0, next);
        options = next == std::string_view::npos ? "" : options.substr(next + 1);
        unsigned value = 0;
        if (option == "cvt-rb") {
            reduced = true;
        } else if (option == "composite") {
            sync = AnalogSync::Composite;
        } else if (option == "sog") {
            sync = AnalogSync::OnGreen;
        } else if (option == "trilevel") {
            sync = AnalogSync::TriLevel;
        } else if (option == "hpos" || option == "hneg") {
            hPositive = option == "hpos";
        } else if (option == "vpos" || option == "vneg") {
            vPositive = option == "vpos";
        } else if (option.rfind("hshift=", 0) == 0) {
            const std::string_view number = option.substr(7);
            // ParseNumber refuses signs, so the minus is taken off first and put back after the
            // range check.
            const bool negative = !number.empty() && number[0] == '-';
            if (!ParseNumber(negative ? number.substr(1) : number, &value) || value > 200)
                return fail("hshift takes -200 to 200");
            shift = negative ? -static_cast<int>(value) : static_cast<int>(value);
        } else if (option.rfind("phase=", 0) == 0) {
            if (!ParseNumber(option.substr(6), &value) || value > 63)
                return fail("phase takes 0 to 63");
            s.bestPhase = value;
        } else {
            return fail("unknown option '" + std::string(option) + "'");
        }
    }
    const Known* known = nullptr;
    for (const Known& k : kKnown) {
        if (k.w == w && k.h == h && k.interlaced == interlaced && k.rate == rate &&
            k.reducedBlanking == reduced)
            known = &k;
    }
    if (known == nullptr)
        return fail("no simulated analog raster of that size, scan, rate and blanking");
    s.timing = known->timing;
    // Only the clock changes, not the pixel counts: 148500000 becomes 148351648. The product needs
    // 64 bits.
    if (drop)
        s.timing.pixelClockHz =
            static_cast<uint32_t>(uint64_t{s.timing.pixelClockHz} * 1000 / 1001);
    // The picture later (or earlier) in the line, the line as long as before.
    if (shift > 0 && shift >= s.timing.hFrontPorch)
        return fail("hshift leaves no front porch");
    // Equality is refused too, so at least one pixel of porch remains: with a back porch of 88,
    // -87 is the furthest shift.
    if (shift < 0 && -shift >= s.timing.hBackPorch)
        return fail("hshift leaves no back porch");
    // What one porch gains the other loses, keeping the H total: a shift of 10 turns porches of 88
    // and 40 into 98 and 30.
    s.timing.hBackPorch = static_cast<uint16_t>(s.timing.hBackPorch + shift);
    s.timing.hFrontPorch = static_cast<uint16_t>(s.timing.hFrontPorch - shift);
    s.hPositive = hPositive.value_or(known->hPositive);
    s.vPositive = vPositive.value_or(known->vPositive);
    // Component carries sync on Y: tri-level for the high-definition rasters.
    s.sync = sync.value_or(s.connector == AnalogConnector::Vga ? AnalogSync::Separate
                           : h >= 720                          ? AnalogSync::TriLevel
                                                               : AnalogSync::OnGreen);
    *signal = s;
    return true;
}

// The signal is copied but hTotal is kept as a pointer, so the atomic must outlive this object;
// null means native sampling. line_ holds one native line as scratch space for DrawLine.
SampledSource::SampledSource(const AnalogSignal& signal, const std::atomic<uint32_t>* hTotal)
    : SignalSource(signal.timing, signal.Colour()),
      signal_(signal),
      pattern_(signal.timing, signal.Colour()),
      hTotal_(hTotal),
      line_(signal.timing.HTotal()) {
    pattern_.SetCaption(signal.caption);
}

// column and count are in sampled pixels. The H total is loaded once per call, so a reprogrammed
// value applies from the next call. Calls on one object must not overlap, because they share
// line_.
void SampledSource::DrawLine(const FieldStamp& stamp, uint32_t line, uint32_t column,
                             uint32_t count, uint32_t* out) {
    const uint32_t total = signal_.timing.HTotal();
    const uint32_t programmed = hTotal_ != nullptr ? hTotal_->load() : 0;
    const uint32_t n = programmed == 0 ? total : programmed;
    const uint32_t tri = signal_.sync == AnalogSync::TriLevel ? signal_.timing.hSync : 0;
    // The pattern can draw straight into out only if no resampling is needed and the shifted span
    // lies wholly inside the native line.
    if (n == total && column >= tri && uint64_t{column - tri} + count <= total) {
        pattern_.DrawLine(stamp, line, column - tri, count, out);
    } else {
        // Each sampled pixel shows the source pixel under it.
        pattern_.DrawLine(stamp, line, 0, total, line_.data());
        const uint32_t black = line_[0];
        for (uint32_t i = 0; i < count; ++i) {
            // Rounded to the nearest source pixel: with 1056 native pixels and 1000 samples,
            // column 500 shows pixel 528. The 64-bit product avoids overflow.
            const uint64_t at = (uint64_t{column + i} * total + n / 2) / n;
            // at >= tri must be tested first, since the unsigned subtraction would wrap. Positions
            // without a source pixel, such as the first tri ones, take the line's first pixel.
            out[i] = at >= tri && at - tri < total ? line_[at - tri] : black;
        }
    }
    // The converters deliver components 0 and 2 (R and B, or Cr and Cb) at half amplitude above
    // an offset: half of full scale for RGB, a quarter for the colour differences.
    const uint32_t offset = signal_.connector == AnalogConnector::Vga ? 1024 : 512;
    // Works in place on the result of either branch and leaves component 1 as it is. With an
    // offset of 1024, 0 becomes 512 and 1023 stays 1023; with 512, 0 becomes 256 and 512 stays
    // 512.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t w = out[i];
        out[i] = StoreWord((StoreComponent(w, 0) + offset) / 2, StoreComponent(w, 1),
                           (StoreComponent(w, 2) + offset) / 2);
    }
}

}  // namespace qn::sim
