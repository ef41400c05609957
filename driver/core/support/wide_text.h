// UTF-16 text helpers of the driver: counted strings from terminated texts, case-insensitive
// search and placeholder replacement.
#pragma once

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"
#include "platform/kernel/ustring.h"

// The longest text a counted string holds (its byte length is 16 bits).
inline constexpr SIZE_T kMaxCountedCharacters = 32766;

// The number of characters before the terminator, or `limit` + 1 when there is none within
// `limit` characters. Null counts as empty.
SIZE_T WideLength(PCWSTR text, SIZE_T limit);

// Points `string` at a terminated text. STATUS_INVALID_PARAMETER for a null text or string, and
// STATUS_OBJECT_NAME_INVALID for a text too long to count (instead of cutting it, which would
// name something else).
NTSTATUS InitCountedString(PUNICODE_STRING string, PCWSTR text);

// Position (in characters) of the first case-insensitive occurrence of `pattern` in `text`, both
// terminated; -1 when there is none or either is null.
LONG_PTR FindInsensitive(PCWSTR text, PCWSTR pattern);

// Formats the replacement with `format` (the caller's, never the text's) and replaces the first
// occurrence of `placeholder` in the terminated text in `buffer` (`characters` units of room)
// with it. True when replaced; false, with the text unchanged, when the placeholder is absent,
// the result and its terminator would not fit, or the replacement does not format into 256
// characters.
template <typename... Args>
bool ReplacePlaceholder(PWSTR buffer, SIZE_T characters, PCWSTR placeholder, PCWSTR format,
                        const Args&... args) {
    return WideReplaceFirstFormatted(buffer, characters, placeholder, format, args...) ==
           STATUS_SUCCESS;
}
