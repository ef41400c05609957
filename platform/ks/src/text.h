// UTF-16 text helpers of the runtime: GUID text and case-insensitive comparison.
#pragma once

#include <string>
#include <string_view>

#include "platform/ks/guid.h"

namespace plat::ks::rt {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::u16string GuidText(const GUID& guid);

// ASCII letters compare without regard to case; other characters exactly.
char16_t FoldCase(char16_t c);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);

std::u16string ToU16(std::string_view ascii);
std::string ToNarrow(std::u16string_view text);  // non-ASCII characters become '?'

}  // namespace plat::ks::rt
