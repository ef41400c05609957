/*
 * Measures terminated texts within a bound, so that a text that is too long is turned down rather
 * than cut.
 */
#include "driver/core/support/wide_text.h"

SIZE_T WideLength(PCWSTR text, SIZE_T limit) {
    if (text == nullptr)
        return 0;
    SIZE_T length = 0;
    // The character at `limit` is read too: with a limit of 3, "abc" gives 3 and "abcd" gives 4.
    while (length <= limit && text[length] != u'\0')
        ++length;
    return length;
}

NTSTATUS InitCountedString(PUNICODE_STRING string, PCWSTR text) {
    if (string == nullptr || text == nullptr)
        return STATUS_INVALID_PARAMETER;
    const SIZE_T length = WideLength(text, kMaxCountedCharacters);
    if (length > kMaxCountedCharacters)
        return STATUS_OBJECT_NAME_INVALID;
    string->Buffer = const_cast<PWSTR>(text);
    string->Length = static_cast<USHORT>(length * sizeof(WCHAR));
    // The longest text takes 32766 x 2 = 65532 bytes, or 65534 with its terminator, which still
    // fits 16 bits.
    string->MaximumLength = static_cast<USHORT>(string->Length + sizeof(WCHAR));
    return STATUS_SUCCESS;
}

LONG_PTR FindInsensitive(PCWSTR text, PCWSTR pattern) {
    if (text == nullptr || pattern == nullptr)
        return -1;
    const SIZE_T textLength = WideLength(text, NTSTRSAFE_MAX_CCH);
    const SIZE_T patternLength = WideLength(pattern, NTSTRSAFE_MAX_CCH);
    if (textLength > NTSTRSAFE_MAX_CCH || patternLength > NTSTRSAFE_MAX_CCH)
        return -1;
    return WideFindInsensitive(text, textLength, pattern, patternLength);
}
