// The options of a qncap command: "--name value" pairs and "--flag" switches, checked against
// what the command accepts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/presets/presets.h"

namespace qncap {

class CommandLine {
  public:
    // Fails (empty, `error` set) on an option the command does not know, a value missing, or a
    // stray word.
    static std::optional<CommandLine> Parse(int argc, char** argv,
                                            std::initializer_list<std::string_view> valued,
                                            std::initializer_list<std::string_view> flags,
                                            std::string* error);

    // The same with lists made at run time.
    static std::optional<CommandLine> ParseLists(int argc, char** argv,
                                                 const std::vector<std::string_view>& valued,
                                                 const std::vector<std::string_view>& flags,
                                                 std::string* error);
    bool Has(std::string_view name) const;
    // The last value given, or null.
    const std::string* Value(std::string_view name) const;
    std::vector<std::string> Values(std::string_view name) const;

  private:
    std::vector<std::pair<std::string, std::string>> options_;
};

// The boards an option names: the one given (model word or board id), or every model when the
// option is absent. Empty, with `error` set, when the name is unknown.
std::vector<const qn::sim::Preset*> SelectBoards(const std::string* name, std::string* error);

// A whole number within [low, high]; false when the text is anything else.
bool ParseNumber(std::string_view text, unsigned long long low, unsigned long long high,
                 unsigned long long* value);

}  // namespace qncap
