/*
 * Splits a command's arguments with CLI11 into a flat list of names and values, which Has, Value
 * and Values then search. The caller says which names take a value and which are flags; the help
 * table only supplies wording. SetCommandName has to run before Parse for the help to show the
 * command's own name and summary. SelectBoards and ParseNumber turn option texts into boards and
 * checked numbers.
 */
#include "tools/qncap/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace qncap {
namespace {

std::string& CommandName() {
    static std::string name = "qncap";
    return name;
}
std::string& CommandSummary() {
    static std::string summary;
    return summary;
}

// What the help says of the options several commands share; a command's own options without an
// entry here are listed by name.
struct OptionHelp {
    const char* name;
    const char* placeholder;
    const char* text;
};
// An entry here does not make a command accept the option; only the lists given to Parse do that.
// Flags have an empty placeholder.
constexpr OptionHelp kOptionHelp[] = {
    {"board", "B", "board model word or board id (see 'qncap boards')"},
    {"channel", "N", "board-wide channel number"},
    {"source", "SOURCE", "simulated source at the input (see 'qncap sources')"},
    {"as", "user|admin", "whose request it is"},
    {"json", "", "print one JSON object (see docs/qncap.md)"},
    {"format", "F", "pixel format, e.g. YUY2, NV12, P010, RGB32 (see 'qncap formats')"},
    {"size", "WxH", "picture size, e.g. 1920x1080"},
    {"fps", "RATE", "frame rate asked of the pin: 60, 59.94 or 30000/1001"},
    {"frames", "N", "capture N frames"},
    {"seconds", "T", "capture T seconds"},
    {"out", "FILE", "video file: .y4m for Y4M, anything else raw frames; - for standard output"},
    {"raw", "", "write raw frames even where Y4M could carry them"},
    {"snapshot", "N:FILE.png", "write frame N (from 0) as a PNG picture; may repeat"},
    {"csv", "FILE", "a row per buffer: numbers, times, latency, losses"},
    {"captions", "FILE.scc", "the caption pin's captions as a Scenarist SCC file"},
    {"low-latency", "", "deliver in stripes as the lines arrive"},
    {"preview", "", "capture from the preview pin"},
    {"realtime", "", "run on the real clock instead of the simulated one"},
    {"pin", "capture|preview", "only this pin's formats"},
    {"sizes", "", "list every size offered"},
    {"watch", "", "print the status again on every change"},
    {"updates", "N", "with --watch: stop after N changes"},
    {"stream", "capture|preview", "which stream's record"},
    {"overlay", "FILE.png", "a client overlay (PNG with alpha) for the length of the capture"},
    {"rect", "X,Y,W,H", "with --overlay: a rectangle it shows through; up to 4"},
    {"preset", "", "the preset record instead of the current one"},
};

// Returns null for a name without an entry, and the callers then show an empty text and, for an
// option with a value, "VALUE".
const OptionHelp* HelpOf(std::string_view name) {
    for (const OptionHelp& h : kOptionHelp) {
        if (name == h.name)
            return &h;
    }
    return nullptr;
}

}  // namespace

void SetCommandName(std::string_view name, std::string_view summary) {
    CommandName() = "qncap " + std::string(name);
    CommandSummary() = summary;
}

std::optional<CommandLine> CommandLine::Parse(int argc, char** argv,
                                              std::initializer_list<std::string_view> valued,
                                              std::initializer_list<std::string_view> flags,
                                              std::string* error) {
    return ParseLists(argc, argv, std::vector<std::string_view>(valued),
                      std::vector<std::string_view>(flags), error);
}

// Registers each name with CLI11, parses, words the leftovers as mistakes and copies the results
// into the line. When help is asked for it does not return, because the process ends.
std::optional<CommandLine> CommandLine::ParseLists(int argc, char** argv,
                                                   const std::vector<std::string_view>& valued,
                                                   const std::vector<std::string_view>& flags,
                                                   std::string* error) {
    CLI::App app(CommandSummary(), CommandName());
    // Arguments that match nothing are left in remaining(), so the loop below can name them all in
    // one message.
    app.allow_extras();
    app.set_help_flag("-h,--help", "print this help and exit");
    // CLI11 keeps references to these elements until parsing is done, so both vectors get their
    // full size now and must not grow later.
    std::vector<std::vector<std::string>> values(valued.size());
    std::vector<int> counts(flags.size(), 0);
    // A name given twice (a command repeating a shared option) is one option.
    auto seen = [&](std::string_view name, size_t before, bool inFlags) {
        // Looks only at entries before this one, so the first mention wins. A flag is also skipped
        // if its name appears anywhere among the valued options. CLI11 throws when a name is added
        // twice, and that would happen outside the try block.
        const auto& list = inFlags ? flags : valued;
        return std::find(list.begin(), list.begin() + static_cast<long>(before), name) !=
                   list.begin() + static_cast<long>(before) ||
               (inFlags && std::find(valued.begin(), valued.end(), name) != valued.end());
    };
    for (size_t i = 0; i < valued.size(); ++i) {
        if (seen(valued[i], i, false))
            continue;
        const OptionHelp* help = HelpOf(valued[i]);
        // Each occurrence takes exactly one value and repeats are all kept, so two --rect options
        // give two entries. Without the limit of one, an option bound to a vector could swallow
        // the words after it.
        app.add_option("--" + std::string(valued[i]), values[i], help ? help->text : "")
            ->type_size(1)
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->type_name(help ? help->placeholder : "VALUE");
    }
    for (size_t i = 0; i < flags.size(); ++i) {
        if (seen(flags[i], i, true))
            continue;
        const OptionHelp* help = HelpOf(flags[i]);
        app.add_flag("--" + std::string(flags[i]), counts[i], help ? help->text : "");
    }
    // CLI11 takes the program's name first.
    std::vector<const char*> args = {CommandName().c_str()};
    // The arguments must start at the command's first option, since the program name has just been
    // put in front of them.
    args.insert(args.end(), argv, argv + argc);
    try {
        app.parse(static_cast<int>(args.size()), args.data());
    } catch (const CLI::CallForHelp&) {
        // The help exception derives from ParseError, so its handler has to stand first, or asking
        // for help would be reported as an error.
        std::fputs(app.help().c_str(), stdout);
        std::fflush(stdout);
        std::exit(0);
    } catch (const CLI::ParseError& e) {
        *error = e.what();
        return std::nullopt;
    }
    std::string mistakes;
    for (const std::string& extra : app.remaining()) {
        // A lone "-" counts as a stray word, not as an option. For options the text from "=" on is
        // dropped, so "--bogus=3" is reported as "--bogus".
        const bool option = extra.size() > 1 && extra[0] == '-';
        const std::string name = extra.substr(0, extra.find('='));
        mistakes += (mistakes.empty() ? "" : "; ") +
                    (option ? "unknown option " + name : "unexpected '" + extra + "'");
    }
    if (!mistakes.empty()) {
        *error = mistakes;
        return std::nullopt;
    }
    CommandLine line;
    // Entries follow the order of the declared names, and the values of one name keep their order
    // from the command line. The slot of a skipped duplicate is empty and adds nothing.
    for (size_t i = 0; i < valued.size(); ++i) {
        for (std::string& v : values[i])
            line.options_.emplace_back(valued[i], std::move(v));
    }
    for (size_t i = 0; i < flags.size(); ++i) {
        // A flag given several times still makes one entry, with an empty text as its value.
        if (counts[i] > 0)
            line.options_.emplace_back(flags[i], "");
    }
    return line;
}
bool CommandLine::Has(std::string_view name) const {
    // Works for flags too, because Value returns a pointer to their empty text and null only when
    // the name is absent.
    return Value(name) != nullptr;
}

// Searches from the back, so the last mention wins: "--fps 60 --fps 50" gives 50. The pointer
// leads into this object and is good only as long as the object lives.
const std::string* CommandLine::Value(std::string_view name) const {
    for (auto it = options_.rbegin(); it != options_.rend(); ++it) {
        if (it->first == name)
            return &it->second;
    }
    return nullptr;
}

// Returns copies of every value in the order given, or an empty list when the option is absent.
std::vector<std::string> CommandLine::Values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [n, v] : options_) {
        if (n == name)
            values.push_back(v);
    }
    return values;
}

// No name selects every board. An unknown name gives an empty list and sets the error, which is
// otherwise left alone.
std::vector<const qn::sim::Preset*> SelectBoards(const std::string* name, std::string* error) {
    std::vector<const qn::sim::Preset*> boards;
    if (name == nullptr) {
        for (const qn::sim::Preset& p : qn::sim::AllPresets())
            boards.push_back(&p);
        return boards;
    }
    const qn::sim::Preset* preset = qn::sim::FindPreset(*name);
    if (preset == nullptr)
        *error = "no board model '" + *name + "' (see 'qncap boards')";
    else
        boards.push_back(preset);
    return boards;
}

// Accepts only plain decimal digits from start to end, so "12x", "+5", " 5" and an empty text all
// fail, as does a number too big for the type. Both bounds are inclusive, and on failure the
// caller's value stays as it was.
bool ParseNumber(std::string_view text, unsigned long long low, unsigned long long high,
                 unsigned long long* value) {
    unsigned long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || v < low ||
        v > high) {
        return false;
    }
    *value = v;
    return true;
}

}  // namespace qncap
