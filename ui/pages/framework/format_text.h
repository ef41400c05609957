// printf-style formatting of a page's value texts with typed arguments. The format comes from the
// module's string table or from the page's own code, never from the driver: texts the driver
// returns are passed as %s arguments. A conversion whose argument is missing or of the wrong
// kind, or an unknown conversion, is an error and gives an empty result.
//
// Conversions: %d %u %x %X %c %s and %%, with an optional '-' or '0' flag and a width.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ui {

// At most this many characters, terminator included, as the pages' value buffers hold.
inline constexpr size_t kFormattedCharacters = 256;

struct FormatArg {
    enum class Kind { kInteger, kCharacter, kText };
    Kind kind;
    int64_t integer = 0;
    char16_t character = 0;
    std::u16string_view text;

    template <std::integral T>
    requires(!std::same_as<T, char16_t> && !std::same_as<T, bool>) FormatArg(T value)
        : kind(Kind::kInteger), integer(static_cast<int64_t>(value)) {}
    FormatArg(char16_t value) : kind(Kind::kCharacter), character(value) {}
    FormatArg(std::u16string_view value) : kind(Kind::kText), text(value) {}
    FormatArg(const std::u16string& value) : kind(Kind::kText), text(value) {}
    FormatArg(const char16_t* value) : kind(Kind::kText), text(value) {}
};

std::u16string FormatTextList(std::u16string_view format, std::initializer_list<FormatArg> args);

// Arguments by value, so that fields of byte-packed records can be passed.
template <typename... Args>
std::u16string FormatText(std::u16string_view format, Args... args) {
    return FormatTextList(format, {FormatArg(args)...});
}

// Narrow text as the driver returns it: up to the first zero byte, at most `capacity` bytes,
// each byte taken as its Latin-1 character.
std::u16string FromNarrow(const char* text, size_t capacity);

// The conversions of a format, in order ("d", "02X", ...), for checking that two tables agree.
std::u16string ConversionsOf(std::u16string_view format);

}  // namespace ui
