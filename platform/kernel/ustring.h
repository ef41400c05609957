// UTF-16 strings on char16_t: counted strings, bounded formatting, search and placeholders.
#pragma once

#include <type_traits>

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

// ---- counted strings (UNICODE_STRING lengths are in bytes) ----

// Points the string at a NUL-terminated text (null gives an empty string). Texts longer than a
// counted string can hold are cut to 32766 characters.
void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
// Copies as much of the source as the destination's buffer holds, adding a terminator when there
// is room; a null source empties the destination.
void RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source);
// STATUS_BUFFER_TOO_SMALL (destination unchanged) when the result would not fit; a terminator is
// added when there is room for one. A malformed destination gives STATUS_INVALID_PARAMETER.
NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source);
NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source);
// Negative, zero or positive as s1 sorts before, with or after s2 (null compares as empty).
LONG RtlCompareUnicodeString(PCUNICODE_STRING s1, PCUNICODE_STRING s2, BOOLEAN caseInsensitive);
BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING s1, PCUNICODE_STRING s2, BOOLEAN caseInsensitive);
// Upper case of one UTF-16 unit: Basic Latin, Latin-1, Latin Extended-A, Greek, Cyrillic and the
// full-width Latin letters; every other unit is returned as it is.
WCHAR RtlUpcaseUnicodeChar(WCHAR c);

// ---- bounded formatting ----
//
// RtlStringCchPrintfW(buffer, characters, format, args...) formats into a buffer of `characters`
// UTF-16 units and always terminates it (when characters > 0). Conversions: %d %i (the
// argument's value), %u %x %X (the argument's bits at the width of its type, as an unsigned
// number: -1 of an int gives ffffffff), %s %ls %ws (char16_t string), %hs (narrow UTF-8 string),
// %%; flags '0' and '-', a width of up to 4 digits, and the length modifiers l and ll (which
// change nothing: the argument's own type decides). Results:
//   STATUS_SUCCESS; STATUS_BUFFER_OVERFLOW when the text was cut to fit (never inside a surrogate
//   pair); STATUS_INVALID_PARAMETER for a zero or oversized count, a null buffer or format, an
//   unsupported conversion, a conversion whose argument is of the wrong kind, a null string
//   argument, or too few or too many arguments (the buffer then holds an empty string).
// Arguments are integers (not bool or character types) and strings; anything else does not compile.

inline constexpr SIZE_T NTSTRSAFE_MAX_CCH = 2147483647;

namespace plat::detail {

// Integers that format as numbers: not bool, and not the character types.
template <typename T>
concept FormatInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
    !std::is_same_v<T, char32_t>;

struct FormatArg {
    enum class Kind : UCHAR { None, Signed, Unsigned, Wide, Narrow };

    constexpr FormatArg() : kind(Kind::None), bytes(0), u(0) {}
    template <FormatInteger T>
    constexpr FormatArg(T value)  // NOLINT(google-explicit-constructor)
        : kind(std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned),
          bytes(static_cast<UCHAR>(sizeof(T))),
          u(static_cast<ULONGLONG>(value)) {}
    constexpr FormatArg(PCWSTR text) : kind(Kind::Wide), bytes(0), wide(text) {}           // NOLINT
    constexpr FormatArg(const char* text) : kind(Kind::Narrow), bytes(0), narrow(text) {}  // NOLINT
    FormatArg(std::nullptr_t) = delete;

    Kind kind;
    UCHAR bytes;  // size of an integer argument's type
    union {
        ULONGLONG u;  // integers, sign-extended from their own type
        PCWSTR wide;
        const char* narrow;
    };
};

NTSTATUS FormatWide(PWSTR buffer, SIZE_T characters, PCWSTR format, const FormatArg* args,
                    SIZE_T count);

}  // namespace plat::detail

template <typename... Args>
NTSTATUS RtlStringCchPrintfW(PWSTR buffer, SIZE_T characters, PCWSTR format, const Args&... args) {
    const plat::detail::FormatArg list[sizeof...(Args) + 1] = {plat::detail::FormatArg(args)...,
                                                               plat::detail::FormatArg()};
    return plat::detail::FormatWide(buffer, characters, format, list, sizeof...(Args));
}

// ---- search and placeholders ----

// Position (in characters) of the first case-insensitive match of `pattern` in `text`, or -1.
// Both are counted; an empty pattern matches at 0.
LONG_PTR WideFindInsensitive(PCWSTR text, SIZE_T textCharacters, PCWSTR pattern,
                             SIZE_T patternCharacters);

// Replaces the first occurrence of `placeholder` in the NUL-terminated text held in `buffer`
// (`characters` units of room) by `replacement`, in place, when the result and its terminator
// fit. Neither text is interpreted: both are copied as they are.
//   STATUS_SUCCESS: replaced; STATUS_NOT_FOUND: no occurrence (text unchanged);
//   STATUS_BUFFER_OVERFLOW: the result would not fit (text unchanged);
//   STATUS_INVALID_PARAMETER: null arguments, an empty placeholder, or a buffer whose text is
//   not terminated within `characters`.
NTSTATUS WideReplaceFirst(PWSTR buffer, SIZE_T characters, PCWSTR placeholder, PCWSTR replacement);

// Formats the replacement (into 256 characters; the format comes from the caller, never from the
// text) and replaces the first occurrence of the placeholder with it as WideReplaceFirst does.
template <typename... Args>
NTSTATUS WideReplaceFirstFormatted(PWSTR buffer, SIZE_T characters, PCWSTR placeholder,
                                   PCWSTR format, const Args&... args) {
    WCHAR replacement[256];
    const NTSTATUS status = RtlStringCchPrintfW(replacement, 256, format, args...);
    if (!NT_SUCCESS(status))
        return status;  // includes a replacement cut to 256 characters
    return WideReplaceFirst(buffer, characters, placeholder, replacement);
}
