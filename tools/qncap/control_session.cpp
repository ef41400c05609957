/*
 * Turns a control command's arguments into checked options, opens the channel's video filter on a
 * device host or on a machine started in this process, and sends property requests to that filter.
 * ParseControl comes first, because Open relies on the board it selected, and Request needs the
 * filter handle that Open stores. Open reports a failure as a message and Request as a status;
 * Broken and Refused turn these into an error line and an exit status.
 */
#include "tools/qncap/control_session.h"

#include <algorithm>
#include <cstdio>

#include "platform/kernel/host/clock.h"
#include "platform/ks/media_video.h"
#include "shared/control/status_records.h"
#include "tools/qncap/device_view.h"

namespace qncap {

using plat::ks::client::Caller;
using plat::ks::client::Client;

// Splits the words from the options and checks both. Empty, with `error` set, on a mistake.
std::optional<ControlOptions> ParseControl(int argc, char** argv,
                                           std::initializer_list<std::string_view> valued,
                                           std::initializer_list<std::string_view> flags,
                                           std::string* error) {
    std::vector<std::string_view> allValued = {"board", "channel", "source", "as", "host"};
    allValued.insert(allValued.end(), valued.begin(), valued.end());
    std::vector<std::string_view> allFlags = {"json"};
    allFlags.insert(allFlags.end(), flags.begin(), flags.end());

    ControlOptions options;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Apart from -h, an argument with a single dash counts as a word, so "-5" ends up in
        // words.
        if (arg.rfind("--", 0) != 0 && arg != "-h") {
            options.words.emplace_back(arg);
            continue;
        }
        rest.push_back(argv[i]);
        // substr(2) is valid for -h as well: it is exactly two characters long and leaves an empty
        // name.
        const bool takesValue =
            std::find(allValued.begin(), allValued.end(), arg.substr(2)) != allValued.end();
        // The value travels with its option, or it would be taken for a word: "route --channel 2"
        // leaves just "route" in words. A valued option at the very end is passed on alone.
        if (takesValue && i + 1 < argc)
            rest.push_back(argv[++i]);
    }
    options.line = CommandLine::ParseLists(static_cast<int>(rest.size()), rest.data(), allValued,
                                           allFlags, error);
    if (!options.line)
        return std::nullopt;
    // Every mistake is collected, so that one run names them all.
    std::vector<std::string> problems;
    const std::string* board = options.line->Value("board");
    if (board == nullptr) {
        problems.push_back("--board is required");
    } else {
        const auto boards = SelectBoards(board, error);
        if (boards.empty())
            problems.push_back(*error);
        else
            options.board = boards[0];
    }
    if (const std::string* channel = options.line->Value("channel")) {
        unsigned long long value = 0;
        // The board is consulted only if one was selected, so a missing or unknown board does not
        // cause a second complaint about the channel.
        if (!ParseNumber(*channel, 0, 63, &value) ||
            (options.board != nullptr && !PlaceChannel(*options.board, unsigned(value))))
            problems.push_back("the board has no channel " + *channel);
        // After a failed check this value goes nowhere, since a non-empty problem list makes the
        // function return nothing.
        options.channel = static_cast<unsigned>(value);
    }
    if (const std::string* source = options.line->Value("source")) {
        options.sources = ParseSourceTimeline(*source, error);
        if (!options.sources)
            problems.push_back(*error);
    }
    if (const std::string* as = options.line->Value("as")) {
        if (*as == "admin" || *as == "administrator")
            options.caller = Caller::Administrator;
        else if (*as != "user")
            problems.push_back("--as takes user or admin");
    }
    // The helpers above write to *error as they go, so the final text is rebuilt from the list,
    // for example "--board is required; --as takes user or admin".
    if (!problems.empty()) {
        *error = problems[0];
        for (size_t i = 1; i < problems.size(); ++i)
            *error += "; " + problems[i];
        return std::nullopt;
    }
    options.json = options.line->Has("json");
    return options;
}

std::string ControlSession::Open(const ControlOptions& options) {
    // The board must be set and must have the channel, because the result is dereferenced at once.
    const ChannelPlace place = *PlaceChannel(*options.board, options.channel);
    std::string error;
    // There are three outcomes: an error text, a connected host, or a null host without an error,
    // which means running a machine here.
    auto host = ConnectHost(options.line->Value("host"), options.caller, &error);
    if (!error.empty())
        return error;
    if (host != nullptr && options.sources)
        return "the device host's sources are set on its own command line";
    if (host == nullptr) {
        machine_ = Machine::Start(*options.board, place.function, &error);
        if (!machine_)
            return error;
        if (options.sources) {
            const std::vector<TimedSource>& sources = *options.sources;
            // A single source at time 0 is simply attached. Several sources, or one that starts
            // later, are played as a timeline.
            error = sources.size() == 1 && sources[0].at == 0
                        ? machine_->AttachSource(place.channel, sources[0].source)
                        : machine_->PlaySources(place.channel, sources);
            if (!error.empty())
                return error;
        }
    }
    // The host is moved away here, so from now on the client is asked whether it is remote.
    client_ = std::make_unique<Client>(options.caller, std::move(host));
    std::vector<FilterEntry> filters = PublishedFilters(*client_);
    if (client_->IsRemote()) {
        // A device host may serve several boards: keep this model's filters, named
        // "Video (00-0 Lumenvector Kauri)".
        const std::u16string model =
            u" " +
            std::u16string(options.board->name,
                           options.board->name + std::strlen(options.board->name)) +
            u")";
        // Drops each filter whose friendly name does not end in the model text. The size test
        // comes first because the subtraction is unsigned and would wrap for a shorter name.
        std::erase_if(filters, [&](const FilterEntry& f) {
            const std::u16string& n = f.entry.friendlyName;
            return n.size() < model.size() ||
                   n.compare(n.size() - model.size(), model.size(), model) != 0;
        });
    }
    // A device host serves every function of its board; qncap starts only the one it needs.
    const FilterEntry* video = FindFilter(filters, FilterKind::Video, place.channel,
                                          client_->IsRemote() ? place.function : 0);
    if (video == nullptr)
        return "channel " + std::to_string(options.channel) + " has no video filter";
    const NTSTATUS status = client_->OpenFilter(video->entry.link, &filter_);
    if (!NT_SUCCESS(status))
        return std::string("cannot open the video filter: ") + NtStatusName(status);
    // Open succeeds whether or not the lock arrives in time.
    if (options.sources)
        WaitForLock();
    return "";
}

// The filter is closed before the machine shuts down. Each part is tested because Open may have
// returned early, leaving a null pointer or a zero handle.
ControlSession::~ControlSession() {
    if (client_ && filter_ != 0)
        client_->Close(filter_);
    if (machine_)
        machine_->Shutdown();
}

// Builds one buffer with the KSPROPERTY header followed directly by the parameters: 8 bytes of
// parameters after the 24-byte header give 32. The data buffer is passed separately, to be filled
// by a get or read by a set.
NTSTATUS ControlSession::Request(ULONG id, ULONG kind, const void* parameters,
                                 size_t parametersBytes, void* data, size_t dataBytes,
                                 ULONG* returned) const {
    std::vector<uint8_t> property(sizeof(KSPROPERTY) + parametersBytes);
    const KSPROPERTY header{PROPSETID_CAPTURE_DEVICE, id, kind};
    std::memcpy(property.data(), &header, sizeof header);
    // Get and Set pass a null pointer with size 0, which must not reach memcpy.
    if (parametersBytes != 0)
        std::memcpy(property.data() + sizeof header, parameters, parametersBytes);
    ULONG ignored = 0;
    return client_->Property(filter_, property.data(), property.size(), data, dataBytes,
                             returned != nullptr ? returned : &ignored);
}

// Up to 40 polls, each unsuccessful one followed by a 50 ms sleep, add up to the two seconds. A
// refused request counts as not ready yet and is tried again.
void ControlSession::WaitForLock() {
    for (int i = 0; i < 40; ++i) {
        control::VideoSignalStatus status{};
        if (NT_SUCCESS(Get(KSPROPERTY_CAPTURE_VIDEO_SIGNAL_STATUS, &status)) && status.state == 3)
            return;
        plat::clock::SleepFor(50 * plat::clock::kMillisecond);
    }
}

// Returns the exit status so that a command can report and leave in one return statement.
int Broken(const std::string& message) {
    std::fprintf(stderr, "qncap: %s\n", message.c_str());
    return kExitFailure;
}

int Refused(const std::string& what, NTSTATUS status) {
    std::fprintf(stderr, "qncap: the device refused %s: %s\n", what.c_str(), NtStatusName(status));
    return kExitRefused;
}

}  // namespace qncap
