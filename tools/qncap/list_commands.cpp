// `qncap list` and `qncap formats`: what a board's devices publish, as an application finds it
// through the client API: filters with their friendly names, pins, and the formats, sizes and
// frame rates the video pins offer. Read into a view first, then printed for a person or, with
// --json, as one JSON object (docs/qncap.md).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/kernel/host/clock.h"
#include "platform/ks/media_audio.h"
#include "platform/ks/media_video.h"
#include "tools/qncap/command_line.h"
#include "tools/qncap/commands.h"
#include "tools/qncap/crossbar_view.h"
#include "tools/qncap/device_view.h"
#include "tools/qncap/machine.h"
#include "tools/qncap/video_format.h"

namespace qncap {
namespace {

using plat::ks::client::Client;
using plat::ks::client::Handle;
using plat::ks::client::PinFactoryInfo;
using Json = nlohmann::ordered_json;

// The name of a video range's format: the one qncap knows, or its code.
std::string FormatName(const KS_DATARANGE_VIDEO& range) {
    // A subtype that FindVideoFormat knows decides the name. Ranges with unknown subtypes but
    // equal codes end up with the same name, so ReadRanges merges them into one FormatView.
    if (const VideoFormat* f = FindVideoFormat(range.DataRange.SubFormat))
        return f->name;
    const ULONG code = range.VideoInfoHeader.bmiHeader.biCompression;
    char text[8] = {};
    // The code is read lowest byte first: 0x32595559 becomes 'Y', 'U', 'Y', '2'. The remaining
    // bytes of text stay zero and end the string; a zero byte inside the code ends it earlier, so
    // a code of 0 gives an empty name.
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>(code >> (8 * i));
    return text;
}

// True when the bytes hold a whole KS_DATARANGE_VIDEO with the video-info specifier. ReadRanges
// relies on the length check here when it copies the full struct, so the two must use the same
// type.
bool IsVideoRange(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < sizeof(KS_DATARANGE_VIDEO))
        return false;
    // Copied out rather than cast, so that no struct is read through a pointer into a byte buffer.
    KSDATARANGE range;
    std::memcpy(&range, bytes.data(), sizeof range);
    return range.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO;
}

// Turns a frame interval in 100 ns units into frames a second: 333667 gives about 29.97. An
// interval of zero or less gives 0 instead of a division by zero or a negative rate.
double Fps(LONGLONG interval) {
    return interval > 0 ? 1e7 / static_cast<double>(interval) : 0.0;
}

// A width and height in pixels; FormatView also uses it for the horizontal and vertical step
// between sizes.
struct Size {
    long width = 0, height = 0;
};

// One format of a pin: its limits from the first range that offers it, and every size offered.
struct FormatView {
    std::string name;
    // Taken from the stream caps of the first matching range only; later ranges of the same format
    // add to sizes but do not widen these limits.
    Size min, max, step;
    double minFps = 0, maxFps = 0;
    double firstFps = 0;  // the rate of the first size offered
    std::vector<Size> sizes;
};

// The limits of one audio range, copied as the pin reports them. Unlike video formats, audio
// ranges are not merged.
struct AudioView {
    unsigned long maxChannels = 0, minBits = 0, maxBits = 0, minRate = 0, maxRate = 0;
};

struct PinView {
    ULONG id = 0;
    std::string role, flow, name;
    std::string medium;  // a medium of its own, as text; empty for the standard one
    // Counts every range the pin reports, including those that ReadRanges skips as neither video
    // nor audio, so it can exceed what formats and audio show.
    size_t ranges = 0;
    std::vector<FormatView> formats;
    std::vector<AudioView> audio;
};

struct FilterView {
    unsigned channel = 0;
    FilterKind kind = FilterKind::Video;
    std::string name;
    std::vector<PinView> pins;
    std::vector<CrossbarPin> crossbar;  // a crossbar's pins as its own property set gives them
};

// What one board yielded across the functions that were read. PrintText and ToJson dereference
// preset without a check, so it has to be set first. Each entry in errors also counts as a failure
// towards the exit status.
struct BoardView {
    const qn::sim::Preset* preset = nullptr;
    std::vector<FilterView> filters;
    std::vector<std::string> errors;
};

// What to list.
struct Listing {
    bool formats = false;             // the video pins' formats
    std::optional<unsigned> channel;  // board-wide channel, or every channel
    // Null stands for every format. It points at the entry that FindVideoFormat returned and is
    // compared by name.
    const VideoFormat* format = nullptr;
    std::string pin;  // "capture" or "preview", or every pin
    bool sizes = false;
    bool json = false;
};

// Sorts a pin's raw ranges into video formats and audio limits. Video ranges are grouped by format
// name in the order in which the names first appear, so three ranges of one format with different
// sizes give one FormatView with three sizes. The format filter applies to video only.
void ReadRanges(const std::vector<std::vector<uint8_t>>& ranges, const Listing& listing,
                PinView* pin) {
    for (const auto& bytes : ranges) {
        if (!IsVideoRange(bytes)) {
            // Too short for an audio range, so it is dropped before the copy below could read past
            // its end.
            if (bytes.size() < sizeof(KSDATARANGE_AUDIO))
                continue;
            KSDATARANGE_AUDIO a;
            std::memcpy(&a, bytes.data(), sizeof a);
            if (a.DataRange.MajorFormat != KSDATAFORMAT_TYPE_AUDIO)
                continue;
            pin->audio.push_back({a.MaximumChannels, a.MinimumBitsPerSample, a.MaximumBitsPerSample,
                                  a.MinimumSampleFrequency, a.MaximumSampleFrequency});
            continue;
        }
        KS_DATARANGE_VIDEO r;
        std::memcpy(&r, bytes.data(), sizeof r);
        const std::string name = FormatName(r);
        // Compared by name because FormatName has already reduced the range to one; a format known
        // only by its code goes by that code here.
        if (listing.format != nullptr && name != listing.format->name)
            continue;
        auto format = std::find_if(pin->formats.begin(), pin->formats.end(),
                                   [&](const FormatView& f) { return f.name == name; });
        const KS_BITMAPINFOHEADER& bmi = r.VideoInfoHeader.bmiHeader;
        if (format == pin->formats.end()) {
            const KS_VIDEO_STREAM_CONFIG_CAPS& caps = r.ConfigCaps;
            FormatView f;
            f.name = name;
            f.min = {caps.MinOutputSize.cx, caps.MinOutputSize.cy};
            f.max = {caps.MaxOutputSize.cx, caps.MaxOutputSize.cy};
            f.step = {caps.OutputGranularityX, caps.OutputGranularityY};
            // The limits swap over: the longest interval between frames is the lowest rate, the
            // shortest the highest.
            f.minFps = Fps(caps.MaxFrameInterval);
            f.maxFps = Fps(caps.MinFrameInterval);
            f.firstFps = Fps(r.VideoInfoHeader.AvgTimePerFrame);
            pin->formats.push_back(f);
            // Adding to the vector may move its elements, so the iterator is taken again before
            // the size is added through it.
            format = pin->formats.end() - 1;
        }
        // A negative height marks a top-down picture in a bitmap header, so only its magnitude is
        // kept: -1080 is listed as 1080. Sizes keep the order of the ranges, and equal ones are
        // not merged. As this runs right after a format is created, no FormatView has an empty
        // size list.
        format->sizes.push_back({bmi.biWidth, bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight});
    }
}

// The filters of one device (for `formats`, the video filters' pins with their formats).
void ReadDevice(Machine& machine, unsigned firstChannel, const Listing& listing, BoardView* board) {
    // The machine must stay up for the whole loop, since filters are opened, queried and closed
    // through its client. A filter that fails adds a line to the board's errors and the next one
    // is tried.
    Client& client = machine.client();
    for (const FilterEntry& filter : PublishedFilters()) {
        // Filters number their channels within one function, while the listing uses board-wide
        // numbers: with firstChannel 2, a filter on channel 1 is shown as channel 3.
        const unsigned channel = firstChannel + filter.channel;
        if (listing.channel && *listing.channel != channel)
            continue;
        if (listing.formats && filter.kind != FilterKind::Video)
            continue;
        FilterView view;
        view.channel = channel;
        view.kind = filter.kind;
        view.name = Narrow(filter.entry.friendlyName);
        Handle handle = 0;
        NTSTATUS status = client.OpenFilter(filter.entry.link, &handle);
        ULONG pins = 0;
        // The count is asked for only once the filter is open; status then holds the failure of
        // whichever step went wrong, and one message serves both.
        if (NT_SUCCESS(status))
            status = client.PinFactoryCount(handle, &pins);
        if (!NT_SUCCESS(status)) {
            char text[96];
            std::snprintf(text, sizeof text, "channel %u: cannot open the %s filter (0x%08X)",
                          channel, FilterKindName(filter.kind), static_cast<unsigned>(status));
            board->errors.push_back(text);
            // The filter may have opened and only the pin count failed, in which case the handle
            // still has to be closed.
            if (handle != 0)
                client.Close(handle);
            continue;
        }
        for (ULONG p = 0; p < pins; ++p) {
            PinFactoryInfo info;
            // One unreadable pin is reported and passed over; the other pins of the filter are
            // still listed.
            if (!NT_SUCCESS(client.PinFactory(handle, p, &info))) {
                board->errors.push_back("channel " + std::to_string(channel) + ": pin " +
                                        std::to_string(p) + " cannot be read");
                continue;
            }
            PinView pin;
            pin.id = p;
            pin.role = PinRole(info);
            pin.flow = info.dataFlow == KSPIN_DATAFLOW_OUT ? "output" : "input";
            // A pin without a name of its own reports its category.
            if (!info.name.empty() && info.name[0] != u'{')
                pin.name = Narrow(info.name);
            pin.ranges = info.dataRanges.size();
            // A pin with a medium of its own (the crossbar's, and the video filter's analog-video
            // input that the crossbar's output connects to) shows it.
            if (info.mediums.size() == 1 && info.mediums[0].Set != KSMEDIUMSETID_Standard)
                pin.medium = MediumText(info.mediums[0]);
            // Checked before the ranges are parsed, as a pin with another role would be thrown
            // away anyway.
            if (listing.formats && !listing.pin.empty() && pin.role != listing.pin)
                continue;
            ReadRanges(info.dataRanges, listing, &pin);
            // Leaves out pins that have no video range, or none in the requested format.
            if (listing.formats && pin.formats.empty())
                continue;
            view.pins.push_back(std::move(pin));
        }
        // Needs the filter handle, so it comes before the Close below. Pins already collected stay
        // in the view when this read fails, and the failure is added as an error with the part
        // that ReadCrossbar named in what.
        if (filter.kind == FilterKind::Crossbar && !listing.formats) {
            std::string what;
            view.crossbar = ReadCrossbar(client, handle, &status, &what);
            if (!NT_SUCCESS(status)) {
                char text[128];
                std::snprintf(text, sizeof text, "channel %u: crossbar %s cannot be read (0x%08X)",
                              channel, what.c_str(), static_cast<unsigned>(status));
                board->errors.push_back(text);
            }
        }
        client.Close(handle);
        // The formats listing drops a filter left without pins. RunListing depends on this: an
        // empty filter list is how it sees that nothing matched.
        if (!listing.formats || !view.pins.empty())
            board->filters.push_back(std::move(view));
    }
}

std::string SizeText(Size s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// Prints one board for a person. Errors come last and go to standard output with the rest, so they
// stay next to the board they belong to.
void PrintText(const BoardView& board, const Listing& listing) {
    const qn::sim::Preset& p = *board.preset;
    // A preset with 0 channels still counts as one channel per function, so 0 channels on 2
    // functions prints as 2. ToJson and RunListing count the same way, and PlaceChannel does too;
    // they have to agree.
    const unsigned perFunction = p.channels == 0 ? 1u : p.channels;
    std::printf("%s (board id 0x%03X): %u PCI function(s), %u channel(s)\n", p.name, p.boardId,
                p.functions, perFunction * p.functions);
    for (const FilterView& filter : board.filters) {
        std::printf("  channel %u: %s filter \"%s\"\n", filter.channel, FilterKindName(filter.kind),
                    filter.name.c_str());
        for (const PinView& pin : filter.pins) {
            if (!listing.formats) {
                std::printf("    pin %lu: %s, %s%s%s, %zu format range(s)%s%s\n",
                            static_cast<unsigned long>(pin.id), pin.role.c_str(), pin.flow.c_str(),
                            pin.name.empty() ? "" : ", named ", pin.name.c_str(), pin.ranges,
                            pin.medium.empty() ? "" : ", medium ", pin.medium.c_str());
                for (const AudioView& a : pin.audio)
                    std::printf("        audio  up to %lu channels, %lu-%lu bits, %lu-%lu Hz\n",
                                a.maxChannels, a.minBits, a.maxBits, a.minRate, a.maxRate);
                continue;
            }
            std::printf("    pin %lu: %s\n", static_cast<unsigned long>(pin.id), pin.role.c_str());
            for (const FormatView& f : pin.formats) {
                // Taking the first size without a check relies on ReadRanges adding one to each
                // format it creates.
                std::printf(
                    "      %-6s %s to %s, steps %s, %.2f to %.2f fps, %zu sizes (%s first)\n",
                    f.name.c_str(), SizeText(f.min).c_str(), SizeText(f.max).c_str(),
                    SizeText(f.step).c_str(), f.minFps, f.maxFps, f.sizes.size(),
                    SizeText(f.sizes.front()).c_str());
                if (!listing.sizes)
                    continue;
                // Eight sizes a line.
                for (size_t i = 0; i < f.sizes.size(); i += 8) {
                    std::string line;
                    // The bound stops the last line at the end of the list: 19 sizes print as
                    // lines of 8, 8 and 3.
                    for (size_t k = i; k < std::min(f.sizes.size(), i + 8); ++k)
                        line += (k == i ? "" : ", ") + SizeText(f.sizes[k]);
                    std::printf("             %s\n", line.c_str());
                }
            }
        }
        for (const CrossbarPin& pin : filter.crossbar)
            std::printf("    %s\n", CrossbarPinText(pin).c_str());
    }
    for (const std::string& error : board.errors)
        std::printf("  %s\n", error.c_str());
}

// Builds the JSON object for one board from the same view that PrintText uses. The ordered type
// keeps the keys in the order written here. It also carries the rate of the first size, which the
// text form leaves out.
Json ToJson(const BoardView& board, const Listing& listing) {
    const qn::sim::Preset& p = *board.preset;
    const unsigned perFunction = p.channels == 0 ? 1u : p.channels;
    Json filters = Json::array();
    for (const FilterView& filter : board.filters) {
        Json pins = Json::array();
        for (const PinView& pin : filter.pins) {
            // A pin with no name or medium of its own gets null rather than an empty string, so
            // the keys are present on every pin.
            Json j = {{"id", pin.id},
                      {"role", pin.role},
                      {"dataFlow", pin.flow},
                      {"name", pin.name.empty() ? Json(nullptr) : Json(pin.name)},
                      {"ranges", pin.ranges},
                      {"medium", pin.medium.empty() ? Json(nullptr) : Json(pin.medium)}};
            // A pin object has either "formats" or "audio", depending on the command, never both.
            if (listing.formats) {
                Json formats = Json::array();
                for (const FormatView& f : pin.formats) {
                    Json sizes = Json::array();
                    for (Size s : f.sizes)
                        sizes.push_back({{"width", s.width}, {"height", s.height}});
                    formats.push_back({{"format", f.name},
                                       {"minWidth", f.min.width},
                                       {"minHeight", f.min.height},
                                       {"maxWidth", f.max.width},
                                       {"maxHeight", f.max.height},
                                       {"stepX", f.step.width},
                                       {"stepY", f.step.height},
                                       {"minFps", f.minFps},
                                       {"maxFps", f.maxFps},
                                       {"firstFps", f.firstFps},
                                       {"sizes", sizes}});
                }
                j["formats"] = formats;
            } else {
                Json audio = Json::array();
                for (const AudioView& a : pin.audio)
                    audio.push_back({{"maxChannels", a.maxChannels},
                                     {"minBits", a.minBits},
                                     {"maxBits", a.maxBits},
                                     {"minRate", a.minRate},
                                     {"maxRate", a.maxRate}});
                j["audio"] = audio;
            }
            pins.push_back(j);
        }
        Json crossbar = Json::array();
        for (const CrossbarPin& pin : filter.crossbar) {
            Json j = {{"output", pin.output},
                      {"index", pin.index},
                      {"type", pin.type},
                      {"name", pin.name},
                      {"medium", MediumText(pin.medium)}};
            // Only an output pin is fed from another pin, so inputs go without this key.
            if (pin.output)
                j["routedFrom"] = pin.routedFrom;
            crossbar.push_back(j);
        }
        Json entry = {{"channel", filter.channel},
                      {"kind", FilterKindName(filter.kind)},
                      {"name", filter.name},
                      {"pins", pins}};
        // Present on crossbar filters only, where it may be an empty array, for instance when the
        // read yielded no pins.
        if (filter.kind == FilterKind::Crossbar)
            entry["crossbar"] = crossbar;
        filters.push_back(entry);
    }
    return {{"model", p.word},
            {"name", p.name},
            {"boardId", p.boardId},
            {"functions", p.functions},
            {"channels", perFunction * p.functions},
            {"filters", filters},
            {"errors", board.errors}};
}

// Prints the message to standard error and hands back the exit status, so that a caller can return
// the result directly.
int Usage(const std::string& message) {
    std::fprintf(stderr, "qncap: %s\n", message.c_str());
    return kUsageError;
}

// The common body of both commands. It checks all the arguments before any driver starts, then
// reads and prints each selected board. It returns the usage status for bad arguments, 1 when
// anything failed to read, start or shut down completely, 2 when a requested format or pin was not
// found, and 0 otherwise.
int RunListing(int argc, char** argv, bool formats) {
    std::string error;
    auto line = formats ? CommandLine::Parse(argc, argv, {"board", "channel", "format", "pin"},
                                             {"json", "sizes"}, &error)
                        : CommandLine::Parse(argc, argv, {"board", "channel"}, {"json"}, &error);
    if (!line)
        return Usage(error);
    Listing listing;
    listing.formats = formats;
    listing.json = line->Has("json");
    listing.sizes = line->Has("sizes");
    // Problems with values are collected rather than returned one at a time, so a wrong format and
    // a wrong pin are reported together, joined by "; ".
    std::vector<std::string> problems;
    const std::vector<const qn::sim::Preset*> boards = SelectBoards(line->Value("board"), &error);
    if (!error.empty())
        problems.push_back(error);
    if (const std::string* channel = line->Value("channel")) {
        unsigned long long value = 0;
        if (!ParseNumber(*channel, 0, 255, &value))
            problems.push_back("--channel takes a channel number");
        // Stored even when the number did not parse; the problem recorded above ends the command
        // before any device is started.
        listing.channel = static_cast<unsigned>(value);
    }
    if (const std::string* format = line->Value("format")) {
        listing.format = FindVideoFormat(*format);
        if (listing.format == nullptr)
            problems.push_back("unknown format '" + *format + "'");
    }
    if (const std::string* pin = line->Value("pin")) {
        listing.pin = *pin;
        if (*pin != "capture" && *pin != "preview")
            problems.push_back("--pin takes capture or preview");
    }
    for (const qn::sim::Preset* preset : boards) {
        const unsigned perFunction = preset->channels == 0 ? 1u : preset->channels;
        // The channel must exist on every selected board. With 2 channels on each of 2 functions,
        // 0 to 3 pass and 4 is refused.
        if (listing.channel && *listing.channel >= perFunction * preset->functions) {
            problems.push_back(std::string(preset->name) + " has no channel " +
                               std::to_string(*listing.channel) + " (it has " +
                               std::to_string(perFunction * preset->functions) + ")");
        }
    }
    if (!problems.empty()) {
        std::string all = problems[0];
        for (size_t i = 1; i < problems.size(); ++i)
            all += "; " + problems[i];
        return Usage(all);
    }
    plat::clock::RegisterThread("qncap");
    int failures = 0;
    bool anyFormat = false;
    Json json = Json::array();
    for (const qn::sim::Preset* preset : boards) {
        BoardView view;
        view.preset = preset;
        const unsigned perFunction = preset->channels == 0 ? 1u : preset->channels;
        // Each function gets its own machine, which is shut down before the next one starts.
        for (size_t f = 0; f < preset->functions; ++f) {
            const unsigned first = static_cast<unsigned>(f) * perFunction;
            // Skips a function that does not hold the wanted channel, which saves starting its
            // driver: at 2 channels per function, function 1 covers channels 2 and 3 only.
            if (listing.channel &&
                (*listing.channel < first || *listing.channel >= first + perFunction))
                continue;
            auto machine = Machine::Start(*preset, f, &error);
            if (!machine) {
                view.errors.push_back("function " + std::to_string(f) + ": " + error);
                continue;
            }
            ReadDevice(*machine, first, listing, &view);
            // Called here rather than left to the destructor, which would discard the text saying
            // what remained. ReadDevice has closed its handles by now, so they are not part of it.
            const std::string left = machine->Shutdown();
            if (!left.empty())
                view.errors.push_back("function " + std::to_string(f) + " left behind: " + left);
        }
        failures += static_cast<int>(view.errors.size());
        // Gathered over all boards: one board that offers the format is enough to avoid status 2.
        anyFormat = anyFormat || !view.filters.empty();
        if (listing.json)
            json.push_back(ToJson(view, listing));
        else
            PrintText(view, listing);
    }
    // JSON output waits until every board is read, because all of them go into one object on one
    // line. The replace handler puts a substitute character where a name is not valid UTF-8; the
    // default handler would throw.
    if (listing.json)
        std::printf(
            "%s\n",
            Json{{"boards", json}}.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    // Errors outrank an empty result, since a format may be missing only because a device could
    // not be read.
    if (failures != 0)
        return 1;
    // Asked for one format or pin that none of the boards offers.
    if (formats && !anyFormat && (listing.format != nullptr || !listing.pin.empty())) {
        std::fprintf(stderr, "qncap: no %s%s%s offered%s\n",
                     listing.format ? listing.format->name : "formats",
                     listing.pin.empty() ? "" : " on a ", listing.pin.c_str(),
                     listing.pin.empty() ? "" : " pin");
        return 2;
    }
    return 0;
}

}  // namespace

int RunList(int argc, char** argv) {
    return RunListing(argc, argv, false);
}

int RunFormats(int argc, char** argv) {
    return RunListing(argc, argv, true);
}

}  // namespace qncap
