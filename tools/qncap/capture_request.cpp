/*
 * Turns the capture command's options into a CaptureRequest whose parts agree with each other.
 * CommandLine splits the arguments, then ParseCaptureRequest converts each option and notes every
 * problem instead of stopping at the first. The order of the blocks matters: the source supplies
 * the default rate, the format must be known before the output kind is chosen, and channels are
 * checked once the board and all lists have been read. A request is returned only when no problem
 * was noted.
 */
#include "tools/qncap/capture_request.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "tools/qncap/command_line.h"

namespace qncap {
namespace {

// Only text is lowered, so end has to be given in lower case: "A.Y4M" matches ".y4m", but nothing
// would match ".Y4M".
bool EndsWithNoCase(const std::string& text, std::string_view end) {
    if (text.size() < end.size())
        return false;
    for (size_t i = 0; i < end.size(); ++i) {
        // The cast matters because tolower is undefined for negative values, which a plain char
        // can hold for bytes outside ASCII.
        if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i])
            return false;
    }
    return true;
}

}  // namespace

// A fraction is kept exactly as typed and not reduced. A decimal is turned into a fraction in one
// of three ways: over 1001, over 1 or over 1000.
std::optional<Rate> ParseFrameRate(std::string_view text) {
    unsigned long long num = 0, den = 1;
    const size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        // The lower bound of 1 on both parts also rules out a division by zero further down.
        if (!ParseNumber(text.substr(0, slash), 1, 1000000, &num) ||
            !ParseNumber(text.substr(slash + 1), 1, 1000000, &den)) {
            return std::nullopt;
        }
    } else {
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text has to be a number, and the negated comparison turns away NaN along with
        // zero and negatives.
        if (ec != std::errc{} || end != text.data() + text.size() || !(value > 0))
            return std::nullopt;
        // Rates such as 59.94 and 29.97 are the 1000/1001 variants of whole rates.
        const double nominal = std::round(value * 1001.0 / 1000.0);
        // For 59.94 the nominal rate is 60, and 60000/1001 is 59.94006, well inside the tolerance,
        // so the result is 60000/1001. The second test protects low whole rates: 5 lies only
        // 0.004995 from 5000/1001 and would otherwise be taken for it.
        if (std::fabs(value - nominal * 1000.0 / 1001.0) < 0.006 &&
            std::fabs(value - std::round(value)) > 1e-9) {
            num = static_cast<unsigned long long>(nominal) * 1000;
            den = 1001;
        } else if (std::fabs(value - std::round(value)) < 1e-9) {
            num = static_cast<unsigned long long>(std::round(value));
        } else {
            // Other rates keep three decimals: 12.5 becomes 12500/1000.
            num = static_cast<unsigned long long>(std::round(value * 1000));
            den = 1000;
        }
    }
    const double fps = static_cast<double>(num) / static_cast<double>(den);
    // Parts that are valid alone can still give a rate out of range, such as 1/2. A tiny decimal
    // whose numerator came out as 0 is refused here too, so no parsed rate makes FrameInterval
    // divide by zero.
    if (fps < 1.0 || fps > 250.0)
        return std::nullopt;
    return Rate{static_cast<uint32_t>(num), static_cast<uint32_t>(den)};
}

long long FrameInterval(Rate rate) {
    // Starting from the floating-point 1e7 keeps the product out of 32-bit arithmetic. For
    // 60000/1001 the result is 166833. The numerator must not be zero.
    return std::llround(1e7 * rate.den / rate.num);
}

std::optional<OutputKind> ChooseOutput(const std::string& path, const VideoFormat& format, bool raw,
                                       std::string* error) {
    // A path that is just ".y4m" does not count as a Y4M name, so the messages below have a stem
    // left when they swap the ending, as in clip.y4m to clip.raw.
    const bool y4mName = path.size() > 4 && EndsWithNoCase(path, ".y4m");
    const bool carried = !Y4mChromaTag(format).empty();
    if (y4mName && raw) {
        *error = "--raw writes raw frames: name the output other than .y4m, e.g. --out " +
                 path.substr(0, path.size() - 4) + ".raw";
        return std::nullopt;
    }
    if (y4mName && !carried) {
        std::string carriers;
        // The list of alternatives is built from the same tag test that refused this format, so it
        // names exactly the known formats that would pass.
        for (const VideoFormat& f : KnownVideoFormats()) {
            if (!Y4mChromaTag(f).empty())
                carriers += (carriers.empty() ? "" : ", ") + std::string(f.name);
        }
        *error = std::string("Y4M cannot carry ") + format.name + ": write raw frames (--out " +
                 path.substr(0, path.size() - 4) + ".raw) or capture one of " + carriers +
                 " into .y4m";
        return std::nullopt;
    }
    // Standard output carries Y4M where it can, so that a reader learns size and rate.
    if (path == "-")
        return carried && !raw ? OutputKind::Y4m : OutputKind::Raw;
    return y4mName ? OutputKind::Y4m : OutputKind::Raw;
}

// Options that are absent leave the defaults of CaptureRequest in place. Errors from splitting the
// command line return at once, as there is nothing to check yet; all later ones are joined into
// one message.
std::optional<CaptureRequest> ParseCaptureRequest(int argc, char** argv, std::string* error) {
    auto line =
        CommandLine::Parse(argc, argv,
                           {"board", "source", "format", "size", "fps", "frames", "seconds", "out",
                            "snapshot", "csv", "channel", "captions", "audio", "overlay", "rect"},
                           {"raw", "low-latency", "preview", "realtime"}, error);
    if (!line)
        return std::nullopt;
    // Every mistake is collected, so that one run names them all.
    std::vector<std::string> problems;
    // Noting a problem does not leave the function, so the code after each call must cope with
    // values that stayed null, zero or empty.
    const auto fail = [&](std::string why) { problems.push_back(std::move(why)); };
    std::string missing;
    for (const char* required : {"board", "source", "format", "size", "out"}) {
        if (!line->Has(required))
            missing += (missing.empty() ? "--" : ", --") + std::string(required);
    }
    if (!missing.empty())
        fail("capture needs " + missing);
    CaptureRequest r;
    if (const std::string* board = line->Value("board")) {
        r.board = qn::sim::FindPreset(*board);
        if (r.board == nullptr)
            fail("no board model '" + *board + "' (see 'qncap boards')");
    }
    // "--source" once for every channel, or once per channel in the order of "--channel".
    for (const std::string& text : line->Values("source")) {
        std::string why;
        std::optional<std::vector<TimedSource>> timeline = ParseSourceTimeline(text, &why);
        if (!timeline)
            fail(why);
        else
            r.channelTimelines.push_back(std::move(*timeline));
    }
    // The first timeline becomes the common one. A single timeline is then dropped from the
    // per-channel list, because an empty list is what tells that all channels share it.
    if (!r.channelTimelines.empty()) {
        r.timeline = r.channelTimelines.front();
        if (r.channelTimelines.size() == 1)
            r.channelTimelines.clear();
        // A timeline may open with nothing plugged in, so the first entry with a source present is
        // the one that describes the signal.
        const auto first = std::find_if(r.timeline.begin(), r.timeline.end(),
                                        [](const TimedSource& t) { return t.source.present; });
        if (first == r.timeline.end())
            fail("the source timeline never plugs a source in");
        else
            r.source = first->source;
    }
    if (const std::string* format = line->Value("format")) {
        r.format = FindVideoFormat(*format);
        if (r.format == nullptr)
            fail("unknown format '" + *format + "'");
    }

    if (const std::string* size = line->Value("size")) {
        const size_t x = size->find('x');
        unsigned long long w = 0, h = 0;
        if (x == std::string::npos ||
            !ParseNumber(std::string_view(*size).substr(0, x), 1, 65535, &w) ||
            !ParseNumber(std::string_view(*size).substr(x + 1), 1, 65535, &h)) {
            fail("--size takes <width>x<height>, e.g. 1920x1080");
        }
        r.width = static_cast<unsigned>(w);
        r.height = static_cast<unsigned>(h);
    }

    // Without --fps the pin is asked for the source's own rate, so this has to follow the timeline
    // block.
    r.rate = r.source.frameRate;
    if (const std::string* fps = line->Value("fps")) {
        const std::optional<Rate> rate = ParseFrameRate(*fps);
        if (!rate)
            fail("--fps takes a rate of 1 to 250 frames a second, e.g. 60, 59.94 or 30000/1001");
        else
            r.rate = *rate;
    }

    // The two are equal when both are given and when neither is, and both cases are mistakes.
    if (line->Has("frames") == line->Has("seconds"))
        fail("give either --frames or --seconds");
    if (const std::string* frames = line->Value("frames")) {
        unsigned long long n = 0;
        if (!ParseNumber(*frames, 1, 100000000, &n))
            fail("--frames takes a positive number of frames");
        r.frames = n;
    }
    if (const std::string* text = line->Value("seconds")) {
        double seconds = 0;
        const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), seconds);
        // Accepts anything above zero up to 86400 seconds, which is one day; NaN fails the negated
        // comparison.
        if (ec != std::errc{} || end != text->data() + text->size() || !(seconds > 0) ||
            seconds > 86400) {
            fail("--seconds takes a positive duration");
        }
        r.seconds = seconds;
    }

    r.raw = line->Has("raw");
    if (const std::string* out = line->Value("out")) {
        r.out = *out;
        std::string why;
        // The kind depends on the format. An unknown or absent one has already been noted, so
        // nothing more is said about it here.
        if (r.format != nullptr) {
            const std::optional<OutputKind> kind = ChooseOutput(r.out, *r.format, r.raw, &why);
            if (kind)
                r.outputKind = *kind;
            else
                fail(why);
        }
    }
    for (const std::string& s : line->Values("snapshot")) {
        // Only the first colon separates, so the path may hold others: "0:C:\a.png" is frame 0 and
        // path "C:\a.png".
        const size_t colon = s.find(':');
        Snapshot snapshot;
        if (colon == std::string::npos || colon + 1 == s.size() ||
            !ParseNumber(std::string_view(s).substr(0, colon), 0, 100000000, &snapshot.frame)) {
            fail("--snapshot takes <frame>:<file.png>");
            continue;
        }
        snapshot.path = s.substr(colon + 1);
        r.snapshots.push_back(snapshot);
    }
    if (!r.snapshots.empty() && r.format != nullptr && r.format->layout == Layout::Other)
        fail(std::string("no snapshots of ") + r.format->name + " pictures");
    if (const std::string* csv = line->Value("csv"))
        r.csv = *csv;
    if (const std::string* captions = line->Value("captions"))
        r.captions = *captions;
    // Standard output carries the pictures alone.
    for (const std::string* other : {&r.csv, &r.captions}) {
        if (*other == "-")
            fail("only --out writes to standard output");
    }
    for (const Snapshot& s : r.snapshots) {
        if (s.path == "-")
            fail("only --out writes to standard output");
    }
    if (const std::string* audio = line->Value("audio"))
        r.audio = *audio;
    if (const std::string* overlay = line->Value("overlay"))
        r.overlay = *overlay;
    for (const std::string& text : line->Values("rect")) {
        unsigned long long v[4] = {};
        size_t at = 0;
        bool ok = true;
        for (int k = 0; k < 4 && ok; ++k) {
            // The fourth number runs to the end of the text, so a fifth value ends up inside it
            // and ParseNumber refuses it. Positions may be 0, but width and height start at 1.
            const size_t comma = k < 3 ? text.find(',', at) : text.size();
            ok = comma != std::string::npos &&
                 ParseNumber(std::string_view(text).substr(at, comma - at), k < 2 ? 0 : 1, 65535,
                             &v[k]);
            at = comma + 1;
        }
        if (!ok)
            fail("--rect takes X,Y,WIDTH,HEIGHT, e.g. 16,16,320,180");
        else
            r.overlayRects.push_back(
                {unsigned(v[0]), unsigned(v[1]), unsigned(v[2]), unsigned(v[3])});
    }
    // CaptureOverlay::Place copies every rectangle into a record without counting them again, so
    // this limit has to hold here.
    if (r.overlayRects.size() > 4)
        fail("an overlay shows through at most 4 rectangles");
    if (!r.overlayRects.empty() && r.overlay.empty())
        fail("--rect places an --overlay");
    r.lowLatency = line->Has("low-latency");
    r.preview = line->Has("preview");
    r.realtime = line->Has("realtime");
    // "--channel 0,1,2,3" or the option repeated: each channel captured at once.
    for (const std::string& list : line->Values("channel")) {
        size_t at = 0;
        for (;;) {
            // The last piece has no comma, so npos is clipped to the end of the list, which also
            // ends the loop. A trailing comma as in "0," leaves an empty piece, and that is
            // refused.
            const size_t comma = std::min(list.find(',', at), list.size());
            unsigned long long c = 0;
            if (!ParseNumber(std::string_view(list).substr(at, comma - at), 0, 255, &c)) {
                fail("--channel takes channel numbers, e.g. 0 or 0,1,2,3");
                break;
            }
            if (std::find(r.channels.begin(), r.channels.end(), c) != r.channels.end())
                fail("channel " + std::to_string(c) + " is asked for twice");
            else
                r.channels.push_back(static_cast<unsigned>(c));
            if (comma == list.size())
                break;
            at = comma + 1;
        }
    }
    // Done before the checks below, so that channel 0 is tested against the board like one that
    // was asked for.
    if (r.channels.empty())
        r.channels.push_back(0);
    for (unsigned c : r.channels) {
        if (r.board != nullptr && !PlaceChannel(*r.board, c))
            fail(std::string(r.board->name) + " has no channel " + std::to_string(c));
    }
    if (r.out == "-" && r.channels.size() > 1)
        fail("several channels cannot share standard output");
    // Compares the counts only after all channel lists are read. Two sources with the default
    // single channel are refused, while one source fits any number of channels.
    if (!r.channelTimelines.empty() && r.channelTimelines.size() != r.channels.size())
        fail("give --source once, or once for each channel of --channel");
    if (!problems.empty()) {
        *error = problems[0];
        for (size_t i = 1; i < problems.size(); ++i)
            *error += "; " + problems[i];
        return std::nullopt;
    }
    return r;
}

}  // namespace qncap
