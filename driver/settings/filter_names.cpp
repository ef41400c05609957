#include "driver/settings/filter_names.h"

#include <cstring>

#include "driver/core/support/wide_text.h"

NTSTATUS ExpandFilterName(PCWSTR nameTemplate, ULONG boardIndex, ULONG channelNumber,
                          PCWSTR modelName, PWSTR name, SIZE_T characters) {
    if (nameTemplate == nullptr || modelName == nullptr || name == nullptr || characters == 0)
        return STATUS_INVALID_PARAMETER;
    // A room of 64 units lets at most 63 be copied, so the terminator written below stays inside
    // the buffer.
    const SIZE_T room = characters < kFilterNameCharacters ? characters : kFilterNameCharacters;
    SIZE_T length = WideLength(nameTemplate, room - 1);
    if (length > room - 1)
        length = room - 1;
    std::memcpy(name, nameTemplate, length * sizeof(WCHAR));
    name[length] = 0;
    ReplacePlaceholder(name, room, u"%b", u"%02d", boardIndex);
    ReplacePlaceholder(name, room, u"%c", u"%d", channelNumber);
    ReplacePlaceholder(name, room, u"%n", u"%s", modelName);
    return STATUS_SUCCESS;
}
