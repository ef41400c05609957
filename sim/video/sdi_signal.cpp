/*
 * Turns a text such as "1920x1080p59.94" into an SDI signal and works out what its fields imply on
 * the wire. Parse picks a rate class, applies the options and has Raster lay out the timing. The
 * pixel clock set there then fixes the frame period, from which the picture-rate code, the
 * payload's second byte and the audio samples per frame follow. The queries store nothing, so they
 * follow later changes to the fields.
 */
#include "sim/video/sdi_signal.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

namespace qn::sim {

namespace {

// Frame periods in 100 ns units, indexed by picture-rate code: entry 10 is 59.94 Hz, entry 11 is
// 60 Hz. Codes 0 and 1 have no rate.
constexpr uint32_t kRatePeriods[16] = {0,      0,      417083, 416667, 208542, 400000,
                                       333667, 333333, 208333, 200000, 166833, 166667,
                                       104167, 100000, 83417,  83333};

// The rate is rounded first, so 23.98 and 24 share a line length and differ only in pixel clock.
// Widths above 2048 are looked up at half size and doubled: 3840 at 60 gives 2 x 2200 = 4400.
uint32_t LineTotal(uint16_t w, double fps) {
    const long whole = std::lround(fps);
    const uint16_t base = w > 2048 ? static_cast<uint16_t>(w / 2) : w;
    uint32_t total;
    if (base == 1920 || base == 2048)
        total = whole % 25 == 0 ? 2640 : whole == 24 || whole == 48 ? 2750 : 2200;
    else if (base == 1280)
        total = whole % 25 == 0 ? 1980 : whole == 24 ? 4125 : 1650;
    else if (base == 720)
        total = 858;
    else
        total = base + base / 8;
    if (base == 2048)
        total += 128;
    return w > 2048 ? 2 * total : total;
}

uint32_t FrameLineTotal(uint16_t h) {
    switch (h) {
        case 1080:
            return 1125;
        case 720:
            return 750;
        case 480:
        case 486:
        case 487:
            return 525;
        case 576:
            return 625;
        case 2160:
            return 2250;
        default:
            return h + 45u;
    }
}

bool ParseWhole(std::string_view text, unsigned* value) {
    // Parsing stops at the first character that is no digit, so the test of `end` is what rejects
    // "48000k". `*value` may have been written even then.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// "<rate>[x<channels>]": the rate of every group and as many groups as the channels fill.
bool ParseAudioOption(std::string_view value, SdiAudio* audio) {
    unsigned channels = 4;
    if (const size_t x = value.find('x'); x != std::string_view::npos) {
        if (!ParseWhole(value.substr(x + 1), &channels) || channels == 0 || channels > 16 ||
            channels % 4 != 0)
            return false;
        value = value.substr(0, x);
    }
    unsigned rate = 0;
    if (!ParseWhole(value, &rate))
        return false;
    if (rate != 32000 && rate != 44100 && rate != 48000 && rate != 96000 && rate != 192000)
        return false;
    audio->sampleRate = rate;
    // One bit a group from group 0 up: 8 channels give (1 << 2) - 1 = 3, 16 give 15.
    audio->groups = static_cast<uint8_t>((1u << (channels / 4)) - 1);
    return true;
}

}  // namespace

SignalTiming SdiSignal::Raster(uint16_t w, uint16_t h, double fps, bool interlaced) {
    SignalTiming t;
    const bool sd525 = h == 480 || h == 486 || h == 487;
    const uint16_t picture = sd525 ? 480 : h;
    // LineTotal knows 720 only as the 525-line raster's 858; 6 more make the 864 of the 625-line
    // one.
    const uint32_t hTotal = LineTotal(w, fps) + (w == 720 && h == 576 ? 6 : 0);
    const uint32_t vTotal = FrameLineTotal(h) / (interlaced ? 2 : 1);
    t.hActive = w;
    t.hSync = t.hBackPorch = 0;
    t.hFrontPorch = static_cast<uint16_t>(hTotal - w);
    t.interlaced = interlaced;
    t.vActive = static_cast<uint16_t>(interlaced ? picture / 2 : picture);
    t.vSync = 0;
    // The 525-line picture starts on the third of each field's 243 or 244 active lines.
    t.vBackPorch = sd525 ? 2 : 0;
    t.vFrontPorch = static_cast<uint16_t>(vTotal - t.vActive - t.vBackPorch);
    const long whole = std::lround(fps);
    // A rate more than 0.001 off a whole number is taken as 1000/1001 of the nearest whole one.
    const bool fractional = std::fabs(fps - whole) > 0.001;
    // An interlaced rate counts fields.
    const uint64_t perSecond = uint64_t{hTotal} * vTotal * whole;
    // The clock is built from the totals above, so the period holds even where halving an odd line
    // count dropped a half line: 1080i60 gets 2200 x 562 x 60 = 74184000 Hz. The 500 rounds to the
    // nearest hertz, so 148500000 becomes 148351648.
    t.pixelClockHz =
        static_cast<uint32_t>(fractional ? (perSecond * 1000 + 500) / 1001 : perSecond);
    return t;
}

double SdiSignal::FramePeriodUnits() const {
    return timing.PeriodUnits() * (timing.interlaced ? 2 : 1);
}

uint8_t SdiSignal::PictureRateCode() const {
    const double period = FramePeriodUnits();
    for (uint8_t c = 2; c < 16; ++c) {
        // The tolerance is 0.05%, about half the gap between a whole rate and its 1000/1001
        // neighbour. For 1080i59.94 the doubled field period, about 333667, matches code 6.
        if (std::fabs(period - kRatePeriods[c]) <= kRatePeriods[c] / 2000.0)
            return c;
    }
    return 0;
}

uint32_t SdiSignal::SamplesPerFrame() const {
    // A rounded average: 48000 Hz at 29.97 frames a second is 1601.6, so 1602.
    return static_cast<uint32_t>(std::lround(audio.sampleRate * FramePeriodUnits() / 1e7));
}

std::array<uint8_t, 24> SdiSignal::ChannelStatusBytes() const {
    std::array<uint8_t, 24> cs{};
    cs[0] = 0x01;  // professional
    // Rates up to 48 kHz are coded in byte 0; the two higher ones use byte 4 and leave those bits
    // of byte 0 clear.
    switch (audio.sampleRate) {
        case 48000:
            cs[0] |= 0x80;
            break;
        case 44100:
            cs[0] |= 0x40;
            break;
        case 32000:
            cs[0] |= 0xC0;
            break;
        case 96000:
            cs[4] = 2 << 3;
            break;
        case 192000:
            cs[4] = 3 << 3;
            break;
        default:
            break;
    }
    cs[2] = 11 << 2;  // 24-bit words
    return cs;
}

std::optional<AudioSignal> SdiSignal::HeardAudio() const {
    // Groups are counted, not located: 0b1010 is two groups and gives 8 channels.
    const unsigned present = std::popcount(static_cast<unsigned>(audio.groups & 0xF));
    if (present == 0 || audio.sampleRate == 0)
        return std::nullopt;
    return AudioSignal{audio.sampleRate, present >= 2 ? 8u : 4u, 24, audio.content};
}

std::array<uint8_t, 4> SdiSignal::PayloadOf(unsigned link) const {
    // A given payload is returned unchanged for every link, without the link number added below.
    if (payload)
        return *payload;
    const bool progressive = !timing.interlaced;
    uint8_t b1 = 0x85;
    switch (rate) {
        case SdiRate::Sd:
            b1 = 0x81;
            break;
        case SdiRate::Hd:
            b1 = links == SdiLinks::Dual ? 0x87 : timing.hActive == 1280 ? 0x84 : 0x85;
            break;
        case SdiRate::G3A:
            b1 = links == SdiLinks::Quad ? 0x97 : links == SdiLinks::Dual ? 0x94 : 0x89;
            break;
        case SdiRate::G3B:
            b1 = links == SdiLinks::Quad ? 0x98 : links == SdiLinks::Dual ? 0x96 : 0x8A;
            break;
        case SdiRate::G6:
            b1 = links == SdiLinks::Dual ? 0xC2 : 0xC0;
            break;
        case SdiRate::G12:
            b1 = 0xCE;
            break;
    }
    // A segmented picture keeps the 0x40 of a progressive one but loses the 0x80.
    const uint8_t b2 = static_cast<uint8_t>((progressive && !psf ? 0x80 : 0) |
                                            (progressive ? 0x40 : 0) | PictureRateCode());
    const bool wide = !aspect43;
    const bool ultra = rate == SdiRate::G6 || rate == SdiRate::G12;
    uint8_t b3 = static_cast<uint8_t>((wide ? 0x80 : 0) | (rgb444 ? 2 : 0));
    // The payloads whose aspect is in bit 5 (elsewhere bits 5 and 4 name the colorimetry).
    const bool aspectBit5 = b1 == 0x85 || b1 == 0x87 || b1 == 0x96 || b1 == 0x98;
    if (!ultra && wide && aspectBit5)
        b3 |= 0x20;
    uint8_t b4 = deep ? 2 : 1;
    // The links of a quad-link picture carry identical payloads; a dual link numbers its links.
    if (links == SdiLinks::Dual)
        b4 |= static_cast<uint8_t>(link << 6);
    // 1920x1080p59.94 on a single 3g-a link gives 0x89, 0xCA (0xC0 with rate code 10), 0x80, 0x01;
    // link 1 of a dual one gives 0x94, 0xCA, 0x80, 0x41.
    return {b1, b2, b3, b4};
}

bool SdiSignal::Parse(const std::string& text, SdiSignal* signal) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    if (parts.empty())
        return false;
    unsigned w = 0, h = 0;
    char scan = 0;
    double fps = 0;
    int used = 0;
    // sscanf does not count %n in its result, so `used` is what rejects text after the rate. The
    // size limits keep the uint16_t casts below lossless.
    if (std::sscanf(parts[0].c_str(), "%ux%u%c%lf%n", &w, &h, &scan, &fps, &used) != 4 ||
        used != static_cast<int>(parts[0].size()) || (scan != 'p' && scan != 'i') || w == 0 ||
        h == 0 || w > 8192 || h > 4320 || fps < 1 || fps > 240)
        return false;
    SdiSignal s;
    const bool interlaced = scan == 'i';
    // Only a default: a rate option below replaces it, and the last of several wins.
    s.rate = h <= 576                               ? SdiRate::Sd
             : h <= 1080 && !interlaced && fps > 30 ? SdiRate::G3A
                                                    : SdiRate::Hd;
    if (h > 1080)
        s.rate = fps > 30 ? SdiRate::G12 : SdiRate::G6;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p == "sd")
            s.rate = SdiRate::Sd;
        else if (p == "hd")
            s.rate = SdiRate::Hd;
        else if (p == "3g-a" || p == "3g")
            s.rate = SdiRate::G3A;
        else if (p == "3g-b")
            s.rate = SdiRate::G3B;
        else if (p == "6g")
            s.rate = SdiRate::G6;
        else if (p == "12g")
            s.rate = SdiRate::G12;
        else if (p == "dual")
            s.links = SdiLinks::Dual;
        else if (p == "quad")
            s.links = SdiLinks::Quad;
        else if (p == "psf")
            s.psf = true;
        else if (p == "rgb")
            s.rgb444 = true;
        else if (p == "12bit")
            s.deep = true;
        else if (p.rfind("audio=", 0) == 0) {
            if (!ParseAudioOption(p.substr(6), &s.audio))
                return false;
        } else if (p.rfind("captions=", 0) == 0)
            continue;  // the caller sends the captions
        else
            return false;
    }
    s.timing = Raster(static_cast<uint16_t>(w), static_cast<uint16_t>(h), fps, interlaced);
    // Set after the options, which may have changed the rate class.
    s.aspect43 = s.rate == SdiRate::Sd;
    // Needs the finished timing. A rate without a code, such as p72, fails here and leaves
    // `*signal` as it was.
    if (s.PictureRateCode() == 0)
        return false;
    *signal = s;
    return true;
}

}  // namespace qn::sim
