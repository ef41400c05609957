// Test names of the analog cases: the board and the source, as identifiers.
#pragma once

#include <cctype>
#include <string>

namespace qn::test {

// For a parameter with `board` and `source` texts.
inline constexpr auto BoardAndSourceName = [](const auto& info) {
    std::string name = std::string(info.param.board) + "_" + info.param.source;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
};

}  // namespace qn::test
