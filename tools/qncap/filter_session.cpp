/*
 * Takes a filter command from its arguments to an open filter, and prints its failures.
 * ParseFilterOptions comes first, since Open needs the board it selects; after Open returns an
 * empty string, requests can go through the session until its destructor closes the filter and
 * shuts the machine down.
 */
#include "tools/qncap/filter_session.h"

#include <cstdio>

#include "tools/qncap/command_line.h"

namespace qncap {

// Options and plain words may be mixed in any order: the words are set aside in sequence, and only
// the options with their values reach CommandLine::Parse.
std::optional<FilterOptions> ParseFilterOptions(int argc, char** argv, std::string* error) {
    // Must name the same options as the valued list given to CommandLine::Parse below; the value
    // of an option left out here would land among the words.
    static constexpr std::string_view kValued[] = {"board", "channel", "source", "as"};
    FilterOptions options;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            options.words.emplace_back(arg);
            continue;
        }
        rest.push_back(argv[i]);
        for (std::string_view valued : kValued) {
            // The value is taken whatever it looks like, even with a leading "--". An option that
            // ends the line goes on alone, for the parser to judge.
            if (arg.substr(2) == valued && i + 1 < argc) {
                rest.push_back(argv[++i]);
                break;
            }
        }
    }
    auto line = CommandLine::Parse(static_cast<int>(rest.size()), rest.data(),
                                   {"board", "channel", "source", "as"}, {"json"}, error);
    if (!line)
        return std::nullopt;
    const std::string* board = line->Value("board");
    if (board == nullptr) {
        *error = "--board is required";
        return std::nullopt;
    }
    const auto boards = SelectBoards(board, error);
    if (boards.empty())
        return std::nullopt;
    options.board = boards[0];
    // Checked after the board is chosen, because which channels exist depends on it.
    if (const std::string* channel = line->Value("channel")) {
        unsigned long long value = 0;
        if (!ParseNumber(*channel, 0, 63, &value) ||
            !PlaceChannel(*options.board, unsigned(value))) {
            *error = "the board has no channel " + *channel;
            return std::nullopt;
        }
        options.channel = static_cast<unsigned>(value);
    }
    if (const std::string* source = line->Value("source")) {
        options.source = ParseSource(*source, error);
        if (!options.source)
            return std::nullopt;
    }
    // Without --as, the caller stays the ordinary user that FilterOptions starts with.
    if (const std::string* as = line->Value("as")) {
        if (*as == "admin" || *as == "administrator") {
            options.caller = plat::ks::client::Caller::Administrator;
        } else if (*as != "user") {
            *error = "--as takes user or admin";
            return std::nullopt;
        }
    }
    options.json = line->Has("json");
    return options;
}

// Also cleans up after an Open that stopped halfway, hence the tests. The filter is closed while
// the machine still runs.
FilterSession::~FilterSession() {
    if (client_ && filter_ != 0)
        client_->Close(filter_);
    if (machine_)
        machine_->Shutdown();
}

std::string FilterSession::Open(const FilterOptions& options, FilterKind kind) {
    // Dereferenced untested: the channel must be one that the board has. place.channel is the
    // number within the function, used for the source and the filter, while messages show the
    // number the user gave.
    const ChannelPlace place = *PlaceChannel(*options.board, options.channel);
    std::string error;
    machine_ = Machine::Start(*options.board, place.function, &error);
    if (!machine_)
        return error;
    if (options.source) {
        error = machine_->AttachSource(place.channel, *options.source);
        if (!error.empty())
            return error;
    }
    client_ = std::make_unique<plat::ks::client::Client>(options.caller);
    // Listed only once the machine has started, as it holds what is published at that moment. The
    // found entry points into this vector, which must therefore live until the filter is open.
    const std::vector<FilterEntry> filters = PublishedFilters();
    const FilterEntry* filter = FindFilter(filters, kind, place.channel);
    if (filter == nullptr) {
        return "channel " + std::to_string(options.channel) + " has no " + FilterKindName(kind) +
               " filter";
    }
    const NTSTATUS status = client_->OpenFilter(filter->entry.link, &filter_);
    if (!NT_SUCCESS(status))
        return std::string("cannot open the ") + FilterKindName(kind) +
               " filter: " + NtStatusName(status);
    return "";
}

// Written to stderr, so that messages stay out of what the command prints on standard output.
int FilterFailure(const std::string& message) {
    std::fprintf(stderr, "qncap: %s\n", message.c_str());
    return kFilterExitFailure;
}

int FilterRefused(const std::string& what, NTSTATUS status) {
    std::fprintf(stderr, "qncap: the device refused %s: %s\n", what.c_str(), NtStatusName(status));
    return kFilterExitRefused;
}

}  // namespace qncap
