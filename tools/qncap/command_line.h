// The options of a qncap command: "--name value" (or "--name=value") pairs and "--flag"
// switches, checked against what the command accepts. Parsed with CLI11: every command answers
// -h and --help with its options (printed to standard output, exit status 0), and every unknown
// option or stray word is reported at once.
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
    // stray word; several mistakes are reported together, separated by "; ". With -h or --help
    // prints the command's help and ends the program with status 0.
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

// The command being run and its summary, for the help of its options (main() sets them).
void SetCommandName(std::string_view name, std::string_view summary);

// Exit status of a command line qncap cannot use.
inline constexpr int kUsageError = 2;

// The boards an option names: the one given (model word or board id), or every model when the
// option is absent. Empty, with `error` set, when the name is unknown.
std::vector<const qn::sim::Preset*> SelectBoards(const std::string* name, std::string* error);

// A whole number within [low, high]; false when the text is anything else.
bool ParseNumber(std::string_view text, unsigned long long low, unsigned long long high,
                 unsigned long long* value);

}  // namespace qncap
