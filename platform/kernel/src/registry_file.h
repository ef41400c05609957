// The registry's text file: a header line, one [\Registry\...] section per key with its values,
// and an end line. Values are written
//   "Name"=dword:0000002a            a REG_DWORD of exactly 4 bytes
//   "Name"="text"                    a terminated REG_SZ whose text reads back exactly
//   "Name"=hex:01,02                 REG_BINARY
//   "Name"=hex(7):41,00,00,00        every other type, and data the forms above cannot hold
// with @ for the default (empty) name, backslashes and quotes escaped, and long hex data
// continued on indented lines after a trailing backslash.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/src/registry_store.h"

namespace plat::detail::reg {

inline constexpr std::string_view kFileHeader = "QN Registry Store 1";
inline constexpr std::string_view kFileEnd = "; end of store";
inline constexpr size_t kMaxLineBytes = size_t(128) << 10;
inline constexpr size_t kMaxReportedProblems = 16;

struct ParseResult {
    size_t problemCount = 0;
    std::vector<std::string> problems;  // the first few, "line N: what"
    bool Clean() const { return problemCount == 0; }
};

// Loads what is valid of `text` into `store` (which holds only its fixed keys), with `now` as
// every key's last write time. Never fails: what is not valid is skipped and reported.
ParseResult ParseStoreText(std::string_view text, Store& store, int64_t now);

// The text of every non-volatile key and its values.
std::string FormatStoreText(const Store& store);

}  // namespace plat::detail::reg
