#include "tools/qncap/capture_request.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "tools/qncap/command_line.h"

namespace qncap {

std::optional<Rate> ParseFrameRate(std::string_view text) {
    unsigned long long num = 0, den = 1;
    const size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        if (!ParseNumber(text.substr(0, slash), 1, 1000000, &num) ||
            !ParseNumber(text.substr(slash + 1), 1, 1000000, &den)) {
            return std::nullopt;
        }
    } else {
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc{} || end != text.data() + text.size() || !(value > 0))
            return std::nullopt;
        // Rates such as 59.94 and 29.97 are the 1000/1001 variants of whole rates.
        const double nominal = std::round(value * 1001.0 / 1000.0);
        if (std::fabs(value - nominal * 1000.0 / 1001.0) < 0.006 &&
            std::fabs(value - std::round(value)) > 1e-9) {
            num = static_cast<unsigned long long>(nominal) * 1000;
            den = 1001;
        } else if (std::fabs(value - std::round(value)) < 1e-9) {
            num = static_cast<unsigned long long>(std::round(value));
        } else {
            num = static_cast<unsigned long long>(std::round(value * 1000));
            den = 1000;
        }
    }
    const double fps = static_cast<double>(num) / static_cast<double>(den);
    if (fps < 1.0 || fps > 250.0)
        return std::nullopt;
    return Rate{static_cast<uint32_t>(num), static_cast<uint32_t>(den)};
}

long long FrameInterval(Rate rate) {
    return std::llround(1e7 * rate.den / rate.num);
}

std::optional<CaptureRequest> ParseCaptureRequest(int argc, char** argv, std::string* error) {
    auto line = CommandLine::Parse(argc, argv,
                                   {"board", "source", "format", "size", "fps", "frames", "seconds",
                                    "out", "snapshot", "csv", "channel", "captions", "audio"},
                                   {"raw", "low-latency", "preview", "realtime"}, error);
    if (!line)
        return std::nullopt;
    const auto fail = [&](std::string why) -> std::optional<CaptureRequest> {
        *error = std::move(why);
        return std::nullopt;
    };
    for (const char* required : {"board", "source", "format", "size", "out"}) {
        if (!line->Has(required))
            return fail(std::string("capture needs --") + required);
    }
    CaptureRequest r;
    r.board = qn::sim::FindPreset(*line->Value("board"));
    if (r.board == nullptr)
        return fail("no board model '" + *line->Value("board") + "' (see 'qncap boards')");
    std::optional<std::vector<TimedSource>> timeline =
        ParseSourceTimeline(*line->Value("source"), error);
    if (!timeline)
        return std::nullopt;
    r.timeline = std::move(*timeline);
    const auto first = std::find_if(r.timeline.begin(), r.timeline.end(),
                                    [](const TimedSource& t) { return t.source.present; });
    if (first == r.timeline.end())
        return fail("the source timeline never plugs a source in");
    r.source = first->source;
    r.format = FindVideoFormat(*line->Value("format"));
    if (r.format == nullptr)
        return fail("unknown format '" + *line->Value("format") + "'");

    const std::string& size = *line->Value("size");
    const size_t x = size.find('x');
    unsigned long long w = 0, h = 0;
    if (x == std::string::npos || !ParseNumber(std::string_view(size).substr(0, x), 1, 65535, &w) ||
        !ParseNumber(std::string_view(size).substr(x + 1), 1, 65535, &h)) {
        return fail("--size takes <width>x<height>, e.g. 1920x1080");
    }
    r.width = static_cast<unsigned>(w);
    r.height = static_cast<unsigned>(h);

    r.rate = r.source.frameRate;
    if (const std::string* fps = line->Value("fps")) {
        const std::optional<Rate> rate = ParseFrameRate(*fps);
        if (!rate)
            return fail(
                "--fps takes a rate of 1 to 250 frames a second, e.g. 60, 59.94 or "
                "30000/1001");
        r.rate = *rate;
    }

    if (line->Has("frames") == line->Has("seconds"))
        return fail("give either --frames or --seconds");
    if (const std::string* frames = line->Value("frames")) {
        unsigned long long n = 0;
        if (!ParseNumber(*frames, 1, 100000000, &n))
            return fail("--frames takes a positive number of frames");
        r.frames = n;
    } else {
        const std::string& text = *line->Value("seconds");
        double seconds = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (ec != std::errc{} || end != text.data() + text.size() || !(seconds > 0) ||
            seconds > 86400) {
            return fail("--seconds takes a positive duration");
        }
        r.seconds = seconds;
    }

    r.out = *line->Value("out");
    r.raw = line->Has("raw");
    for (const std::string& s : line->Values("snapshot")) {
        const size_t colon = s.find(':');
        Snapshot snapshot;
        if (colon == std::string::npos || colon + 1 == s.size() ||
            !ParseNumber(std::string_view(s).substr(0, colon), 0, 100000000, &snapshot.frame)) {
            return fail("--snapshot takes <frame>:<file.png>");
        }
        snapshot.path = s.substr(colon + 1);
        r.snapshots.push_back(snapshot);
    }
    if (!r.snapshots.empty() && r.format->layout == Layout::Other)
        return fail(std::string("no snapshots of ") + r.format->name + " pictures");
    if (const std::string* csv = line->Value("csv"))
        r.csv = *csv;
    if (const std::string* captions = line->Value("captions"))
        r.captions = *captions;
    if (const std::string* audio = line->Value("audio"))
        r.audio = *audio;
    r.lowLatency = line->Has("low-latency");
    r.preview = line->Has("preview");
    r.realtime = line->Has("realtime");
    // "--channel 0,1,2,3" or the option repeated: each channel captured at once.
    for (const std::string& list : line->Values("channel")) {
        size_t at = 0;
        for (;;) {
            const size_t comma = std::min(list.find(',', at), list.size());
            unsigned long long c = 0;
            if (!ParseNumber(std::string_view(list).substr(at, comma - at), 0, 255, &c))
                return fail("--channel takes channel numbers, e.g. 0 or 0,1,2,3");
            if (std::find(r.channels.begin(), r.channels.end(), c) != r.channels.end())
                return fail("channel " + std::to_string(c) + " is asked for twice");
            r.channels.push_back(static_cast<unsigned>(c));
            if (comma == list.size())
                break;
            at = comma + 1;
        }
    }
    if (r.channels.empty())
        r.channels.push_back(0);
    for (unsigned c : r.channels) {
        if (!PlaceChannel(*r.board, c))
            return fail(std::string(r.board->name) + " has no channel " + std::to_string(c));
    }
    return r;
}

}  // namespace qncap
