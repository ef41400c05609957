#include "tools/qncap/command_line.h"

#include <algorithm>
#include <charconv>

namespace qncap {

std::optional<CommandLine> CommandLine::Parse(int argc, char** argv,
                                              std::initializer_list<std::string_view> valued,
                                              std::initializer_list<std::string_view> flags,
                                              std::string* error) {
    return ParseLists(argc, argv, std::vector<std::string_view>(valued),
                      std::vector<std::string_view>(flags), error);
}

std::optional<CommandLine> CommandLine::ParseLists(int argc, char** argv,
                                                   const std::vector<std::string_view>& valued,
                                                   const std::vector<std::string_view>& flags,
                                                   std::string* error) {
    CommandLine line;
    for (int i = 0; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word.size() < 3 || word.substr(0, 2) != "--") {
            *error = "unexpected '" + std::string(word) + "'";
            return std::nullopt;
        }
        const std::string_view name = word.substr(2);
        if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
            line.options_.emplace_back(name, "");
        } else if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
            if (i + 1 >= argc) {
                *error = "option --" + std::string(name) + " needs a value";
                return std::nullopt;
            }
            line.options_.emplace_back(name, argv[++i]);
        } else {
            *error = "unknown option --" + std::string(name);
            return std::nullopt;
        }
    }
    return line;
}

bool CommandLine::Has(std::string_view name) const {
    return Value(name) != nullptr;
}

const std::string* CommandLine::Value(std::string_view name) const {
    for (auto it = options_.rbegin(); it != options_.rend(); ++it) {
        if (it->first == name)
            return &it->second;
    }
    return nullptr;
}

std::vector<std::string> CommandLine::Values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [n, v] : options_) {
        if (n == name)
            values.push_back(v);
    }
    return values;
}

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
