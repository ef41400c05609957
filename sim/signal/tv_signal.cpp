/*
 * Turns a source description into a TV signal, models the time a decoder needs to lock to it, and
 * draws the decoder's picture. ParseTvSource fills a TvSignal; TvInput keeps a copy of one beside
 * the time from which it counts as locked. TvPictureSource gets its timing from TvRaster by way of
 * the signal's line count, lets the test pattern draw a line and then removes the colour if there
 * is no burst. The parser and TvStandardName share one table, so a printed standard can be parsed
 * again.
 */
#include "sim/signal/tv_signal.h"

#include <string_view>

#include "sim/core/timeline.h"

namespace qn::sim {

namespace {

struct Named {
    const char* name;
    TvStandard standard;
};
// Names are compared whole, so "pal" does not catch "pal-m" and the order is free. The error
// message in ParseTvSource spells the names out again and has to follow a change here.
constexpr Named kStandards[] = {
    {"ntsc", TvStandard::NtscM},   {"ntsc-443", TvStandard::Ntsc443}, {"pal-m", TvStandard::PalM},
    {"pal-60", TvStandard::Pal60}, {"pal-n", TvStandard::PalN},       {"pal", TvStandard::PalBghid},
    {"secam", TvStandard::Secam},  {"secam-60", TvStandard::Secam60},
};

constexpr SignalColour kTvColour{ColourFormat::Bt601, QuantRange::Limited, 8};
// Neutral colour difference (128 at 8 bits) in a frame-store sample.
constexpr uint32_t kNeutralChroma = 128u << 2;

}  // namespace

bool TvSignal::Lines625() const {
    return standard == TvStandard::PalBghid || standard == TvStandard::PalN ||
           standard == TvStandard::Secam;
}

void TvInput::Connect(const TvSignal* signal) {
    signal_.reset();
    if (signal != nullptr)
        signal_ = *signal;
    Relock();
}

void TvInput::Relock() {
    // A second call before the lock moves the deadline: with calls at 0 and 500000, the lock comes
    // at 1300000.
    lockAt_ = Timeline::Now() + kTvLockDelay;
}

bool TvInput::Locked() const {
    return signal_.has_value() && Timeline::Now() >= lockAt_;
}

const char* TvStandardName(TvStandard standard) {
    for (const Named& n : kStandards) {
        if (n.standard == standard)
            return n.name;
    }
    return "?";
}

bool ParseTvSource(const std::string& text, TvSignal* signal, std::string* error) {
    const auto fail = [&](const std::string& why) {
        *error = "bad source '" + text + "': " + why;
        return false;
    };
    std::string_view rest = text;
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return fail("expected cvbs:<standard> or svideo:<standard>");
    // Filled locally and copied out at the end, so a failed parse leaves the caller's signal as it
    // was.
    TvSignal s;
    const std::string_view kind = rest.substr(0, colon);
    if (kind == "cvbs")
        s.connector = TvConnector::Composite;
    else if (kind == "svideo")
        s.connector = TvConnector::SVideo;
    else
        return fail("the TV inputs are 'cvbs' and 'svideo'");
    rest = rest.substr(colon + 1);
    const size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    bool known = false;
    for (const Named& n : kStandards) {
        if (name == n.name) {
            s.standard = n.standard;
            known = true;
        }
    }
    if (!known)
        return fail("the standards are ntsc, ntsc-443, pal-m, pal-60, pal-n, pal, secam, secam-60");
    // Without a comma, comma + 1 would wrap to 0 and the standard would be read again as an
    // option.
    std::string_view options = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
    while (!options.empty()) {
        const size_t next = options.find(',');
        const std::string_view option = options.substr(0, next);
        options = next == std::string_view::npos ? "" : options.substr(next + 1);
        if (option == "noburst")
            s.colourBurst = false;
        else
            return fail("unknown option '" + std::string(option) + "'");
    }
    *signal = s;
    return true;
}

// With hStart 122 and fieldStart 19 in 525 lines: sync 64, back porch 58, front porch 16, and
// vertically 3, 16 and 3. hStart may be at most 138 (144 for 625 lines) and fieldStart at most 22
// (24), or the front porches wrap in 16 bits.
SignalTiming TvRaster(bool lines625, const TvPicturePlace& place) {
    SignalTiming t;
    const uint16_t hTotal = lines625 ? 864 : 858;
    const uint16_t fieldLines = lines625 ? 312 : 262;
    t.hActive = 720;
    // The line starts with sync; what of the start is not sync is back porch.
    t.hSync = place.hStart < 64 ? place.hStart / 2 : 64;
    t.hBackPorch = static_cast<uint16_t>(place.hStart - t.hSync);
    t.hFrontPorch = static_cast<uint16_t>(hTotal - 720 - place.hStart);
    t.vActive = lines625 ? 288 : 240;
    t.vSync = place.fieldStart < 3 ? place.fieldStart : 3;
    t.vBackPorch = static_cast<uint16_t>(place.fieldStart - t.vSync);
    t.vFrontPorch = static_cast<uint16_t>(fieldLines - t.vActive - place.fieldStart);
    t.interlaced = true;
    // 50 fields a second exactly, or 60000 / 1001.
    const uint64_t perField = uint64_t{hTotal} * fieldLines;
    // Whole lines per field put the clock just below 13.5 MHz: 864 * 312 * 50 = 13478400, and 858
    // * 262 * 60000 / 1001 rounds to 13474286.
    t.pixelClockHz = lines625 ? static_cast<uint32_t>(perField * 50)
                              : static_cast<uint32_t>((perField * 60000 + 500) / 1001);
    return t;
}

// The base and the pattern get the same raster, so line and column numbers mean the same to both.
TvPictureSource::TvPictureSource(const TvSignal& signal, const TvPicturePlace& place)
    : SignalSource(TvRaster(signal.Lines625(), place), kTvColour),
      signal_(signal),
      pattern_(TvRaster(signal.Lines625(), place), kTvColour) {}

void TvPictureSource::DrawLine(const FieldStamp& stamp, uint32_t line, uint32_t column,
                               uint32_t count, uint32_t* out) {
    pattern_.DrawLine(stamp, line, column, count, out);
    if (signal_.colourBurst)
        return;
    // The colour killer: Cr and Cb (components 0 and 2) neutral.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = StoreWord(kNeutralChroma, StoreComponent(out[i], 1), kNeutralChroma);
}

}  // namespace qn::sim
