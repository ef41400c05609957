// UTF-8 <-> UTF-16 conversions for tools, tests and the platform's own files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat::unicode {

// Lenient: ill-formed input (bad UTF-8 bytes, unpaired surrogates) becomes U+FFFD.
std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

// Strict: nothing when the input is not well-formed (overlong forms, encoded surrogates, values
// above U+10FFFF, truncated sequences, unpaired surrogates).
std::optional<std::u16string> ToUtf16Strict(std::string_view utf8);
std::optional<std::string> ToUtf8Strict(std::u16string_view utf16);

// True when every surrogate in the text is part of a pair.
bool IsWellFormed(std::u16string_view utf16);

}  // namespace plat::unicode
