// The text forms of simulated sources: one source with its options, a timeline of them, and the
// help that lists them.
#include <charconv>
#include <cmath>
#include <numeric>

#include "tools/qncap/machine.h"

namespace qncap {
namespace {

using qn::sim::ColourFormat;
using qn::sim::HdmiLink;
using qn::sim::Layout3d;
using qn::sim::LinkKind;
using qn::sim::PixelEncoding;
using qn::sim::QuantRange;
using qn::sim::SignalTiming;

// "60", "59.94", "29.97", "23.976", "50", ... as a nominal whole rate and whether it is the
// 1000/1001 variant.
bool ParseRate(std::string_view text, unsigned* nominal, bool* drop) {
    struct Known {
        const char* text;
        unsigned nominal;
        bool drop;
    };
    // The text has to match an entry exactly, so "60.0" is refused. Both 23.976 and 23.98 mean
    // nominal 24 with the 1000/1001 factor.
    static constexpr Known kRates[] = {
        {"60", 60, false}, {"59.94", 60, true},  {"50", 50, false},
        {"30", 30, false}, {"29.97", 30, true},  {"25", 25, false},
        {"24", 24, false}, {"23.976", 24, true}, {"23.98", 24, true},
    };
    for (const Known& k : kRates) {
        if (text == k.text) {
            *nominal = k.nominal;
            *drop = k.drop;
            return true;
        }
    }
    return false;
}

// The whole text has to be digits: a sign, a space or anything left after the number makes it
// false, as does a value too large for unsigned. With "12x" the 12 is already stored when false is
// returned, so callers must not use the value then.
bool ParseUnsigned(std::string_view text, unsigned* value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// A reduced-blanking computer raster.
SignalTiming Reduced(uint32_t clock, uint16_t w, uint16_t h, uint16_t vFront, uint16_t vSync,
                     uint16_t vBack) {
    SignalTiming t;
    t.pixelClockHz = clock;
    t.hActive = w;
    // The horizontal blanking is fixed at 48 + 32 + 80 = 160 pixels. 1920x1200 thus has 2080 x
    // 1235 pixels in total, and 154 MHz over that is about 59.95 frames a second.
    t.hFrontPorch = 48;
    t.hSync = 32;
    t.hBackPorch = 80;
    t.vActive = h;
    t.vFrontPorch = vFront;
    t.vSync = vSync;
    t.vBackPorch = vBack;
    return t;
}

// CTA-861 rasters by active size, scan and nominal rate (fields for interlaced), and two
// computer rasters at 60 Hz.
std::optional<SignalTiming> Raster(unsigned w, unsigned h, bool interlaced, unsigned rate) {
    // For interlaced rasters the rate counts fields, so 60 here means 30 frames a second.
    if (w == 1920 && h == 1080 && interlaced && (rate == 60 || rate == 50))
        return SignalTiming::I1080(rate);
    if (interlaced)
        return std::nullopt;
    if (w == 1920 && h == 1080) {
        if (rate == 60 || rate == 50)
            return SignalTiming::P1080(rate);
        // The slower 1080p rates reuse the 60 Hz raster with another clock and a wider front
        // porch, so sync and back porch stay as they are. With 1125 lines, 2750 x 1125 x 24 gives
        // 74.25 MHz. A front porch of 0 marks a rate that has no raster.
        SignalTiming t = SignalTiming::P1080(60);
        t.pixelClockHz = 74250000;
        // Total width 2200 (30), 2640 (25), 2750 (24) at 74.25 MHz.
        t.hFrontPorch = rate == 30 ? 88 : rate == 25 ? 528 : rate == 24 ? 638 : 0;
        return t.hFrontPorch != 0 ? std::optional(t) : std::nullopt;
    }
    if (w == 1280 && h == 720 && (rate == 60 || rate == 50))
        return SignalTiming::P720(rate);
    if (w == 3840 && h == 2160 && (rate == 60 || rate == 30))
        return SignalTiming::P2160(rate);
    if (w == 720 && h == 480 && rate == 60) {
        SignalTiming t = SignalTiming::P480();  // 27 MHz: 59.94 frames a second
        // Raises the clock to an exact 60 frames: 858 x 525 x 60 = 27027000. ParseSource scales by
        // 1000/1001 for 59.94, which brings it back to 27000000.
        t.pixelClockHz = 27027000;
        return t;
    }
    if (w == 1920 && h == 1200 && rate == 60)
        return Reduced(154000000, 1920, 1200, 3, 6, 26);
    if (w == 2560 && h == 1440 && rate == 60)
        return Reduced(241500000, 2560, 1440, 3, 5, 33);
    return std::nullopt;
}

// The video code of a CTA-861 raster, 0 for the others.
uint8_t VideoCode(unsigned w, unsigned h, bool interlaced, unsigned rate) {
    struct Code {
        unsigned w, h;
        bool interlaced;
        unsigned rate;
        uint8_t vic;
    };
    static constexpr Code kCodes[] = {
        {720, 480, false, 60, 3},    {1280, 720, false, 60, 4},   {1920, 1080, true, 60, 5},
        {1920, 1080, false, 60, 16}, {1280, 720, false, 50, 19},  {1920, 1080, true, 50, 20},
        {1920, 1080, false, 50, 31}, {1920, 1080, false, 24, 32}, {1920, 1080, false, 25, 33},
        {1920, 1080, false, 30, 34}, {3840, 2160, false, 30, 95}, {3840, 2160, false, 60, 97},
    };
    // The rate is the nominal one, so 59.94 finds the same code as 60. The reduced-blanking
    // rasters have no entry and end at 0, which ParseSource also takes as a reason to leave the
    // picture aspect at 0.
    for (const Code& c : kCodes) {
        if (c.w == w && c.h == h && c.interlaced == interlaced && c.rate == rate)
            return c.vic;
    }
    return 0;
}

// One option after the raster; false when it is not one.
bool ApplyOption(std::string_view option, SourceDescription& d) {
    // Options change the description in the order they are written, so a later one overrides an
    // earlier one that touches the same field. On false the description may be partly changed;
    // ParseSource then drops it.
    HdmiLink& link = d.link;
    struct Encoding {
        const char* name;
        PixelEncoding encoding;
    };
    static constexpr Encoding kEncodings[] = {{"rgb", PixelEncoding::Rgb},
                                              {"ycbcr444", PixelEncoding::Ycbcr444},
                                              {"ycbcr422", PixelEncoding::Ycbcr422},
                                              {"ycbcr420", PixelEncoding::Ycbcr420}};
    // Encoding and colour format are kept in step. Choosing rgb makes the colour RGB; choosing a
    // YCbCr encoding replaces an RGB colour by BT.709 but leaves a format such as BT.2020 that was
    // set before.
    for (const Encoding& e : kEncodings) {
        if (option == e.name) {
            link.encoding = e.encoding;
            if (e.encoding == PixelEncoding::Rgb)
                d.colour.format = ColourFormat::Rgb;
            else if (d.colour.format == ColourFormat::Rgb)
                d.colour.format = ColourFormat::Bt709;
            return true;
        }
    }
    for (unsigned depth : {8u, 10u, 12u, 16u}) {
        if (option == std::to_string(depth) + "bit") {
            link.depth = depth;
            // The link carries the depth as named, while the colour description knows 8 or 10
            // bits: 12bit and 16bit both give 10 there.
            d.colour.bits = depth >= 10 ? 10 : 8;
            return true;
        }
    }
    if (option == "hdcp") {
        link.encrypted = true;
        return true;
    }
    if (option == "hdr") {
        link.hdr = true;
        // hdr also picks the colour format, so "hdr,bt709" keeps the HDR flag but ends with
        // BT.709, while "bt709,hdr" ends with BT.2020.
        d.colour.format = ColourFormat::Bt2020;
        return true;
    }
    if (option == "full" || option == "limited") {
        d.colour.range = option == "full" ? QuantRange::Full : QuantRange::Limited;
        return true;
    }
    if (option == "bt601" || option == "bt709" || option == "bt2020") {
        d.colour.format = option == "bt601"   ? ColourFormat::Bt601
                          : option == "bt709" ? ColourFormat::Bt709
                                              : ColourFormat::Bt2020;
        // These formats describe YCbCr, so an RGB link moves to 4:4:4. A link already at 4:2:2 or
        // 4:2:0 keeps its sampling.
        if (link.encoding == PixelEncoding::Rgb)
            link.encoding = PixelEncoding::Ycbcr444;
        return true;
    }
    if (option.substr(0, 3) == "3d=") {
        const std::string_view kind = option.substr(3);
        // None doubles as the mark of an unknown kind: "3d=xyz" ends there, returns false and is
        // reported as an unknown option.
        link.layout = kind == "fp"    ? Layout3d::FramePacking
                      : kind == "sbs" ? Layout3d::SideBySide
                      : kind == "tab" ? Layout3d::TopAndBottom
                                      : Layout3d::None;
        return link.layout != Layout3d::None;
    }
    if (option.substr(0, 6) == "audio=") {
        // audio=<rate>[x<channels>]
        std::string_view value = option.substr(6);
        // Two channels unless given. In "audio=48000x8" the x is at 5 of the value, so 8 is read
        // as the channels and 48000 as the rate; the link is written once both have passed their
        // ranges.
        unsigned channels = 2;
        if (const size_t x = value.find('x'); x != std::string_view::npos) {
            if (!ParseUnsigned(value.substr(x + 1), &channels) || channels < 2 || channels > 8)
                return false;
            value = value.substr(0, x);
        }
        unsigned rate = 0;
        if (!ParseUnsigned(value, &rate) || rate < 8000 || rate > 192000)
            return false;
        link.audio.sampleRate = rate;
        link.audio.channels = channels;
        return true;
    }
    return false;
}

// "2s", "1.5s", "500ms" in 100 ns units; -1 when not a time.
int64_t ParseTime(std::string_view text) {
    double scale = 0;
    // "ms" has to be tested before "s", since "500ms" ends in s too. The size tests ask for at
    // least one character before the unit. One millisecond is 1e4 units and one second 1e7, so
    // "500ms" gives 5000000 and "1.5s" gives 15000000.
    if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
        scale = 1e4;
        text.remove_suffix(2);
    } else if (text.size() > 1 && text.back() == 's') {
        scale = 1e7;
        text.remove_suffix(1);
    } else {
        return -1;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Written as !(value >= 0) so that NaN, which from_chars can read, is refused along with
    // negative numbers. The upper bound also refuses infinity and keeps the scaled result far
    // inside int64_t.
    if (ec != std::errc{} || end != text.data() + text.size() || !(value >= 0) || value > 86400)
        return -1;
    return std::llround(value * scale);
}

}  // namespace

// Takes the text after "sdi:" and the caller's fail, so that its errors quote the whole source
// text and not just this part.
template <class Fail>
std::optional<SourceDescription> ParseSdiSource(std::string_view mode, const Fail& fail) {
    std::string rest(mode);
    std::string captions;
    // The captions are cut off before the signal is parsed because their text may hold commas:
    // from "1920x1080p60,captions=A,B" the signal parser gets "1920x1080p60" and the captions are
    // "A,B". This is why captions= has to be the last option. The 10 is the length of
    // ",captions=".
    if (const size_t at = rest.find(",captions="); at != std::string::npos) {
        captions = rest.substr(at + 10);
        rest.erase(at);
        if (captions.empty())
            return fail("captions= needs a text");
    }
    qn::sim::SdiSignal signal;
    if (!qn::sim::SdiSignal::Parse(rest, &signal))
        return fail(
            "expected <width>x<height><p|i><rate>[,sd|hd|3g-a|3g-b|6g|12g][,dual|quad][,psf]"
            "[,rgb][,12bit][,audio=<rate>[x<4|8|12|16>]][,captions=TEXT]");
    SourceDescription described;
    described.timing = signal.timing;
    // RGB is described as full range; the others are limited range, BT.601 for the SD rate and
    // BT.709 above it. The description is 10 bits deep in each case.
    described.colour = qn::sim::SignalColour{
        signal.rgb444                         ? qn::sim::ColourFormat::Rgb
        : signal.rate == qn::sim::SdiRate::Sd ? qn::sim::ColourFormat::Bt601
                                              : qn::sim::ColourFormat::Bt709,
        signal.rgb444 ? qn::sim::QuantRange::Full : qn::sim::QuantRange::Limited, 10};
    // Tells the 1000/1001 rates from whole ones by their distance to the nearest whole number. A
    // period of 166833 units is 59.940 frames, 0.06 from 60, and becomes 60000/1001; 166667 units
    // is 59.99988, within the 0.001 allowed for rounding, and becomes 60/1.
    const double fps = 1e7 / signal.FramePeriodUnits();
    const long whole = std::lround(fps);
    described.frameRate = std::fabs(fps - whole) > 0.001
                              ? Rate{static_cast<uint32_t>(whole) * 1000, 1001}
                              : Rate{static_cast<uint32_t>(whole), 1};
    described.sdi = signal;
    described.captions = captions;
    return described;
}

std::optional<SourceDescription> ParseAnalog(std::string_view text, std::string* error) {
    qn::sim::AnalogSignal signal;
    // Gets the text with the input name still in front, unlike the SDI parser, and hands the error
    // pointer on.
    if (!qn::sim::ParseAnalogSource(std::string(text), &signal, error))
        return std::nullopt;
    SourceDescription described;
    described.timing = signal.timing;
    described.colour = signal.Colour();
    // Frames a second as the raster runs: the clock over the pixels of a frame.
    const uint64_t pixels = uint64_t{signal.timing.HTotal()} * signal.timing.VTotal() *
                            (signal.timing.interlaced ? 2 : 1);
    // Dividing by the common divisor keeps the rate an exact fraction in small terms. A 154 MHz
    // clock over 2080 x 1235 = 2568800 pixels has the divisor 800 and gives 192500/3211, about
    // 59.95 frames a second.
    const uint64_t divisor = std::gcd(uint64_t{signal.timing.pixelClockHz}, pixels);
    described.frameRate = Rate{static_cast<uint32_t>(signal.timing.pixelClockHz / divisor),
                               static_cast<uint32_t>(pixels / divisor)};
    described.analog = signal;
    return described;
}

std::optional<SourceDescription> ParseTv(std::string_view text, std::string* error) {
    std::string rest(text);
    std::string captions;
    // As with SDI, everything after ",captions=" is caption text, commas included, and is removed
    // before the standard is parsed.
    if (const size_t at = rest.find(",captions="); at != std::string::npos) {
        captions = rest.substr(at + 10);
        rest.erase(at);
        if (captions.empty()) {
            *error = "bad source '" + std::string(text) + "': captions= needs a text";
            return std::nullopt;
        }
    }
    qn::sim::TvSignal signal;
    if (!qn::sim::ParseTvSource(rest, &signal, error))
        return std::nullopt;
    // Can be tested only after the parse, since the standard decides the line count. Captions on a
    // 625-line signal are refused rather than dropped.
    if (!captions.empty() && signal.Lines625()) {
        *error =
            "bad source '" + std::string(text) + "': line-21 captions need a 525-line standard";
        return std::nullopt;
    }
    SourceDescription described;
    // Both decoders deliver the same raster; only where the picture sits in it differs.
    described.timing = qn::sim::TvRaster(signal.Lines625(), {138, 19});
    described.colour = qn::sim::SignalColour{ColourFormat::Bt601, QuantRange::Limited, 8};
    // Frames, not fields: 25 for the 625-line standards and 30000/1001, about 29.97, for the
    // 525-line ones.
    described.frameRate = signal.Lines625() ? Rate{25, 1} : Rate{30000, 1001};
    described.tv = signal;
    described.captions = captions;
    return described;
}

// Chooses the parser by the input name before the colon. SDI, analog and TV sources go to their
// own functions; the rest of this function handles hdmi, dvi and dp, which share the raster table.
// On failure the result is empty and the error is set; on success the error is left alone.
std::optional<SourceDescription> ParseSource(std::string_view text, std::string* error) {
    const auto fail = [&](const std::string& why) -> std::optional<SourceDescription> {
        *error = "bad source '" + std::string(text) + "': " + why;
        return std::nullopt;
    };
    // "none" has no colon, so it has to be recognized before the colon is required.
    if (text == "none") {
        SourceDescription nothing;
        nothing.present = false;
        return nothing;
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return fail("expected <input>:<width>x<height><p|i><rate>, e.g. hdmi:1920x1080p60");
    const std::string_view input = text.substr(0, colon);
    if (input == "sdi")
        return ParseSdiSource(text.substr(colon + 1), fail);
    if (input == "vga" || input == "component")
        return ParseAnalog(text, error);
    if (input == "cvbs" || input == "svideo")
        return ParseTv(text, error);
    SourceDescription described;
    if (input == "dvi")
        described.link.kind = LinkKind::Dvi;
    else if (input == "dp")
        described.link.kind = LinkKind::DisplayPort;
    else if (input != "hdmi")
        return fail(
            "the simulated inputs are 'hdmi', 'dvi', 'dp', 'sdi', 'vga', 'component', 'cvbs' and "
            "'svideo' (see 'qncap sources')");
    std::string_view rest = text.substr(colon + 1);
    const size_t comma = rest.find(',');
    const std::string_view mode = rest.substr(0, comma);
    const size_t x = mode.find('x');
    // The search for p or i starts at the x. In "1920x1080p60" the x is at 4 and the p at 9, which
    // leaves 1920, 1080 and 60 as the three parts.
    const size_t scan = mode.find_first_of("pi", x == std::string_view::npos ? 0 : x);
    unsigned w = 0, h = 0, nominal = 0;
    bool drop = false;
    // The two position tests come first, so the text is cut up only when both marks were found.
    if (x == std::string_view::npos || scan == std::string_view::npos ||
        !ParseUnsigned(mode.substr(0, x), &w) ||
        !ParseUnsigned(mode.substr(x + 1, scan - x - 1), &h) ||
        !ParseRate(mode.substr(scan + 1), &nominal, &drop)) {
        return fail("expected <width>x<height><p|i><rate> with a rate such as 60 or 59.94");
    }
    const bool interlaced = mode[scan] == 'i';
    std::optional<SignalTiming> timing = Raster(w, h, interlaced, nominal);
    if (!timing)
        return fail("no simulated raster of that size, scan and rate");
    // The 1000/1001 variants keep the raster and slow the clock: 74250000 Hz becomes 74175824 Hz.
    // The product is formed in 64 bits because it does not fit in 32.
    if (drop)
        timing->pixelClockHz = static_cast<uint32_t>(uint64_t{timing->pixelClockHz} * 1000 / 1001);
    described.timing = *timing;
    // True for DisplayPort as well as DVI: both get full-range RGB, no video code and no option
    // but hdcp.
    const bool dvi = described.link.kind != LinkKind::Hdmi;
    // Defaults that options may change later. HDMI starts as limited range, BT.709 from 720 lines
    // up and BT.601 below.
    described.colour = qn::sim::SignalColour{dvi        ? ColourFormat::Rgb
                                             : h >= 720 ? ColourFormat::Bt709
                                                        : ColourFormat::Bt601,
                                             dvi ? QuantRange::Full : QuantRange::Limited, 8};
    described.link.encoding = dvi ? PixelEncoding::Rgb : PixelEncoding::Ycbcr444;
    described.link.vic = dvi ? 0 : VideoCode(w, h, interlaced, nominal);
    // Compares the shape in pixels with 4:3. For 720x480 that is 2160 against 1920, so this raster
    // gets 2 as well. Without a video code the field stays 0.
    described.link.pictureAspect = described.link.vic != 0 && w * 3 != h * 4 ? 2 : 0;
    std::string_view options =
        comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    // Runs only when a comma followed the mode. A comma at the very end leaves an empty option,
    // which is refused like an unknown one.
    while (comma != std::string_view::npos) {
        const size_t next = options.find(',');
        const std::string_view option = options.substr(0, next);
        if (dvi && option != "hdcp")
            return fail("a " + std::string(input) + " source takes no option but 'hdcp'");
        if (!ApplyOption(option, described))
            return fail("unknown option '" + std::string(option) + "' (see 'qncap sources')");
        if (next == std::string_view::npos)
            break;
        options = options.substr(next + 1);
    }
    // The nominal rate of an interlaced raster counts fields, so 1080i59.94 has 60 / 2 = 30 and
    // becomes 30000/1001 frames a second.
    const unsigned frames = interlaced ? nominal / 2 : nominal;
    described.frameRate = drop ? Rate{frames * 1000, 1001} : Rate{frames, 1};
    return described;
}

// Turns the text into sources with start times, in rising order. A text without '@' is one source
// that starts at 0. The first bad entry ends the parse, with the error set and no partial timeline
// returned.
std::optional<std::vector<TimedSource>> ParseSourceTimeline(std::string_view text,
                                                            std::string* error) {
    std::vector<TimedSource> timeline;
    if (text.find('@') == std::string_view::npos) {
        std::optional<SourceDescription> one = ParseSource(text, error);
        if (!one)
            return std::nullopt;
        timeline.push_back({0, *one});
        return timeline;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        // Commas separate options as well as sources, so the '@' is looked for first and the next
        // comma after it ends the entry. In "none@2s,hdmi:1280x720p50,10bit@3s" the second entry
        // keeps its option because the comma before 10bit stands ahead of the '@'.
        const size_t at = rest.find('@');
        if (at == std::string_view::npos) {
            *error = "bad source timeline '" + std::string(text) + "': '" + std::string(rest) +
                     "' has no time (<source>@<time>)";
            return std::nullopt;
        }
        const size_t end = rest.find(',', at);
        const std::string_view time = rest.substr(
            at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
        const int64_t when = ParseTime(time);
        // Times have to rise strictly, so two sources at 2s are refused. The first may start later
        // than 0. ParseTime's -1 for an unreadable time ends here too.
        if (when < 0 || (!timeline.empty() && when <= timeline.back().at)) {
            *error = "bad source timeline '" + std::string(text) + "': '" + std::string(time) +
                     "' is not a later time such as 2s or 500ms";
            return std::nullopt;
        }
        // ParseSource fills the error itself, naming the one source and not the whole timeline.
        std::optional<SourceDescription> source = ParseSource(rest.substr(0, at), error);
        if (!source)
            return std::nullopt;
        timeline.push_back({when, *source});
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return timeline;
}

// Fixed text, not built from the tables above: a raster, rate or option added to Raster, ParseRate
// or ApplyOption needs its words here too, since the parse errors send the user to this list.
std::string SourcesHelp() {
    return "Simulated sources: <input>:<width>x<height><p|i><rate>[,option...]\n"
           "\n"
           "inputs   hdmi   HDMI (InfoFrames, audio, deep colour, 3D)\n"
           "         dvi    DVI-D (RGB, full range, no InfoFrames)\n"
           "         dp     DisplayPort\n"
           "rasters  1920x1080p 60 59.94 50 30 29.97 25 24 23.976, 1920x1080i 60 59.94 50,\n"
           "         1280x720p 60 59.94 50, 3840x2160p 60 30, 720x480p 60 59.94,\n"
           "         1920x1200p60 and 2560x1440p60 (reduced blanking)\n"
           "options  rgb ycbcr444 ycbcr422 ycbcr420    pixel encoding (hdmi; default 4:4:4)\n"
           "         8bit 10bit 12bit 16bit            deep colour (hdmi)\n"
           "         full limited                      quantization range\n"
           "         bt601 bt709 bt2020 hdr            colorimetry; hdr sends BT.2020 with\n"
           "                                           the dynamic range InfoFrame\n"
           "         hdcp                              encrypted content\n"
           "         audio=<rate>[x<channels>]         embedded audio, e.g. audio=48000x8\n"
           "         3d=fp 3d=sbs 3d=tab               3D frame packing, side by side, top\n"
           "                                           and bottom (hdmi)\n"
           "none     nothing plugged in\n"
           "\n"
           "SDI: sdi:<width>x<height><p|i><rate>[,sd|hd|3g-a|3g-b|6g|12g][,dual|quad][,psf]\n"
           "         [,rgb][,12bit][,audio=<rate>[x<channels>]][,captions=TEXT]   (the rate\n"
           "         class follows the size and rate unless named; audio= sends embedded audio\n"
           "         at 32000, 44100, 48000, 96000 or 192000 Hz in groups of four channels,\n"
           "         4 (one group) unless given; captions=TEXT, last, sends the text as CEA-608\n"
           "         captions)\n"
           "\n"
           "TV: cvbs:<standard>[,noburst][,captions=TEXT] or svideo:<standard>[,...], the\n"
           "         standards being ntsc ntsc-443 pal-m pal-60 secam-60 (525 lines) and pal\n"
           "         pal-n secam (625 lines); noburst sends no colour burst (the decoder shows\n"
           "         grey); captions=TEXT (last, 525 lines) sends line-21 captions\n"
           "\n"
           "A timeline plays sources one after another: each ends in @<time> (s or ms).\n"
           "\n"
           "examples\n"
           "  hdmi:1920x1080p60\n"
           "  hdmi:3840x2160p30,ycbcr420,10bit,hdcp,audio=48000\n"
           "  hdmi:1920x1080p24,3d=fp\n"
           "  dvi:1920x1200p60\n"
           "  dp:1920x1080p60\n"
           "  sdi:1920x1080p59.94,3g-a,audio=48000x8\n"
           "  sdi:720x486i59.94,captions=HELLO\n"
           "  vga:1280x1024p60\n"
           "  vga:1920x1080p60,cvt-rb\n"
           "  component:1920x1080i60\n"
           "  cvbs:pal\n"
           "  svideo:ntsc\n"
           "  hdmi:1920x1080p60@0s,none@2s,hdmi:1280x720p50,ycbcr422,10bit@3s\n";
}

}  // namespace qncap
