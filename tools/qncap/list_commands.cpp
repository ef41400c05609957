// `qncap list` and `qncap formats`: what a board's devices publish, as an application finds it
// through the client API: filters with their friendly names, pins, and the formats, sizes and
// frame rates the video pins offer.
#include <algorithm>
#include <cstdio>
#include <cstring>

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

const char* DataFlowName(KSPIN_DATAFLOW flow) {
    return flow == KSPIN_DATAFLOW_OUT ? "output" : "input";
}

// The name of a video range's format: the one qncap knows, or its code.
std::string FormatName(const KS_DATARANGE_VIDEO& range) {
    if (const VideoFormat* f = FindVideoFormat(range.DataRange.SubFormat))
        return f->name;
    const ULONG code = range.VideoInfoHeader.bmiHeader.biCompression;
    char text[8] = {};
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>(code >> (8 * i));
    return text;
}

bool IsVideoRange(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < sizeof(KS_DATARANGE_VIDEO))
        return false;
    KSDATARANGE range;
    std::memcpy(&range, bytes.data(), sizeof range);
    return range.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO;
}

double Fps(LONGLONG interval) {
    return interval > 0 ? 1e7 / static_cast<double>(interval) : 0.0;
}

void PrintAudioRange(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < sizeof(KSDATARANGE_AUDIO)) {
        std::printf("        a range of %zu bytes\n", bytes.size());
        return;
    }
    KSDATARANGE_AUDIO a;
    std::memcpy(&a, bytes.data(), sizeof a);
    std::printf("        audio  up to %lu channels, %lu-%lu bits, %lu-%lu Hz\n",
                static_cast<unsigned long>(a.MaximumChannels),
                static_cast<unsigned long>(a.MinimumBitsPerSample),
                static_cast<unsigned long>(a.MaximumBitsPerSample),
                static_cast<unsigned long>(a.MinimumSampleFrequency),
                static_cast<unsigned long>(a.MaximumSampleFrequency));
}

// One line per format: its size and rate limits, then the sizes offered (the first with its
// default rate), in the pin's order.
void PrintRanges(const std::vector<std::vector<uint8_t>>& ranges) {
    std::vector<std::pair<std::string, std::string>> lines;  // format name, text
    for (const auto& bytes : ranges) {
        if (!IsVideoRange(bytes)) {
            PrintAudioRange(bytes);
            continue;
        }
        KS_DATARANGE_VIDEO r;
        std::memcpy(&r, bytes.data(), sizeof r);
        const std::string name = FormatName(r);
        auto line = std::find_if(lines.begin(), lines.end(),
                                 [&](const auto& l) { return l.first == name; });
        char text[200];
        const KS_BITMAPINFOHEADER& bmi = r.VideoInfoHeader.bmiHeader;
        if (line == lines.end()) {
            const KS_VIDEO_STREAM_CONFIG_CAPS& caps = r.ConfigCaps;
            std::snprintf(text, sizeof text,
                          "%-6s sizes %ldx%ld to %ldx%ld in steps of %ldx%ld, %.2f to %.2f fps; "
                          "offered: %ldx%ld at %.2f fps",
                          name.c_str(), static_cast<long>(caps.MinOutputSize.cx),
                          static_cast<long>(caps.MinOutputSize.cy),
                          static_cast<long>(caps.MaxOutputSize.cx),
                          static_cast<long>(caps.MaxOutputSize.cy),
                          static_cast<long>(caps.OutputGranularityX),
                          static_cast<long>(caps.OutputGranularityY), Fps(caps.MaxFrameInterval),
                          Fps(caps.MinFrameInterval), static_cast<long>(bmi.biWidth),
                          static_cast<long>(bmi.biHeight), Fps(r.VideoInfoHeader.AvgTimePerFrame));
            lines.emplace_back(name, text);
        } else {
            std::snprintf(text, sizeof text, ", %ldx%ld", static_cast<long>(bmi.biWidth),
                          static_cast<long>(bmi.biHeight));
            line->second += text;
        }
    }
    for (const auto& line : lines)
        std::printf("        %s\n", line.second.c_str());
}

struct Listing {
    bool formats = false;             // print the ranges of the video pins
    std::optional<unsigned> channel;  // board-wide channel, or every channel
};

// Prints the filters (and for `formats`, the video pins' ranges) of one device.
int PrintDevice(Machine& machine, unsigned firstChannel, const Listing& listing) {
    int failures = 0;
    Client& client = machine.client();
    for (const FilterEntry& filter : PublishedFilters()) {
        const unsigned channel = firstChannel + filter.channel;
        if (listing.channel && *listing.channel != channel)
            continue;
        if (listing.formats && filter.kind != FilterKind::Video)
            continue;
        std::printf("  channel %u: %s filter \"%s\"\n", channel, FilterKindName(filter.kind),
                    Narrow(filter.entry.friendlyName).c_str());
        Handle handle = 0;
        NTSTATUS status = client.OpenFilter(filter.entry.link, &handle);
        ULONG pins = 0;
        if (NT_SUCCESS(status))
            status = client.PinFactoryCount(handle, &pins);
        if (!NT_SUCCESS(status)) {
            std::printf("    cannot open it (0x%08X)\n", static_cast<unsigned>(status));
            ++failures;
            continue;
        }
        for (ULONG p = 0; p < pins; ++p) {
            PinFactoryInfo info;
            if (!NT_SUCCESS(client.PinFactory(handle, p, &info))) {
                std::printf("    pin %lu: cannot be read\n", static_cast<unsigned long>(p));
                ++failures;
                continue;
            }
            // A pin without a name of its own reports its category.
            const bool named = !info.name.empty() && info.name[0] != u'{';
            // A pin with a medium of its own (the crossbar's, and the video filter's analog-video
            // input that the crossbar's output connects to) shows it.
            const bool medium =
                info.mediums.size() == 1 && info.mediums[0].Set != KSMEDIUMSETID_Standard;
            std::printf(
                "    pin %lu: %s, %s%s%s, %zu format range(s)%s%s\n", static_cast<unsigned long>(p),
                PinRole(info).c_str(), DataFlowName(info.dataFlow), named ? ", named " : "",
                named ? Narrow(info.name).c_str() : "", info.dataRanges.size(),
                medium ? ", medium " : "", medium ? MediumText(info.mediums[0]).c_str() : "");
            if (listing.formats) {
                PrintRanges(info.dataRanges);
            }
        }
        if (filter.kind == FilterKind::Crossbar)
            failures += PrintCrossbarPins(client, handle);
        client.Close(handle);
    }
    return failures;
}

int RunListing(int argc, char** argv, bool formats) {
    std::string error;
    auto line = formats ? CommandLine::Parse(argc, argv, {"board", "channel"}, {}, &error)
                        : CommandLine::Parse(argc, argv, {"board"}, {}, &error);
    std::vector<const qn::sim::Preset*> boards;
    if (line)
        boards = SelectBoards(line->Value("board"), &error);
    Listing listing;
    listing.formats = formats;
    if (line && error.empty() && line->Has("channel")) {
        unsigned long long channel = 0;
        if (!ParseNumber(*line->Value("channel"), 0, 255, &channel))
            error = "--channel takes a channel number";
        listing.channel = static_cast<unsigned>(channel);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "qncap: %s\n", error.c_str());
        return 2;
    }
    plat::clock::RegisterThread("qncap");
    int failures = 0;
    for (const qn::sim::Preset* preset : boards) {
        const unsigned perFunction = preset->channels == 0 ? 1u : preset->channels;
        if (listing.channel && *listing.channel >= perFunction * preset->functions) {
            std::fprintf(stderr, "qncap: %s has no channel %u (it has %u)\n", preset->name,
                         *listing.channel, perFunction * preset->functions);
            return 2;
        }
        std::printf("%s (board id 0x%03X): %u PCI function(s), %u channel(s)\n", preset->name,
                    preset->boardId, preset->functions, perFunction * preset->functions);
        for (size_t f = 0; f < preset->functions; ++f) {
            const unsigned first = static_cast<unsigned>(f) * perFunction;
            if (listing.channel &&
                (*listing.channel < first || *listing.channel >= first + perFunction))
                continue;
            auto machine = Machine::Start(*preset, f, &error);
            if (!machine) {
                std::printf("  function %zu: %s\n", f, error.c_str());
                ++failures;
                continue;
            }
            failures += PrintDevice(*machine, first, listing);
            const std::string left = machine->Shutdown();
            if (!left.empty()) {
                std::printf("  function %zu left behind:\n%s", f, left.c_str());
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int RunList(int argc, char** argv) {
    return RunListing(argc, argv, false);
}

int RunFormats(int argc, char** argv) {
    return RunListing(argc, argv, true);
}

}  // namespace qncap
