// Every single registry value of a channel's settings: its name, how it is stored and read, its
// default and the range it is limited to. The EDID and the two record lists are handled by
// ChannelSettings itself.
#pragma once

#include "driver/settings/settings_values.h"
#include "platform/kernel/types.h"

enum class SettingKind : UCHAR {
    Dword,           // 4-byte field, limited to low..high compared as unsigned numbers
    SignedDword,     // 4-byte field, limited to low..high compared as signed numbers
    OutputLimit,     // 4-byte signed field: negative means no limit, otherwise at least `low`
    DwordOrDefault,  // 4-byte field: above `high` the default applies
    Boolean,         // one-byte field (bool, or a record's flag byte): 0 off, anything else on
    Text,            // WCHAR[capacity], terminator included
    FilterName,      // WCHAR[kFilterNameCharacters]; absent or empty: the model's template
};

// Which default template a filter name takes.
enum class FilterKind : UCHAR { Video, Audio, XBar };

struct SettingDescriptor {
    PCWSTR name;
    SettingKind kind;
    bool readOnly;      // read at start, never written back
    ULONG offset;       // of the field in SettingsValues
    ULONG capacity;     // characters, for Text and FilterName
    FilterKind filter;  // for FilterName
    LONG64 defaultValue;
    LONG64 low;
    LONG64 high;
};

// The catalogue in reading order: general values, filter names, stream presets.
const SettingDescriptor* SettingsCatalogue(ULONG* count);

// What the board model decides about the defaults.
struct SettingsModel {
    bool severalFunctions = false;       // one board, several PCI functions
    bool channelsInOneFunction = false;  // several channels inside one PCI function
    LONG defaultEdidIndex = 0;           // 0..3
};

// The default name template of a filter for the model ("Video (%b %n)" and its relatives).
PCWSTR DefaultFilterNameTemplate(FilterKind filter, const SettingsModel& model);

// Puts the default of `setting` into `values`.
void ApplySettingDefault(const SettingDescriptor& setting, const SettingsModel& model,
                         SettingsValues* values);

// Decodes registry data of `type` and `length` into the field of `setting`, limited to its range.
// False, with `values` unchanged, when the data is not a valid value of the setting (wrong type
// or size, text without a terminator within the field, an empty filter name).
bool DecodeSetting(const SettingDescriptor& setting, ULONG type, const void* data, ULONG length,
                   SettingsValues* values);

// The registry form of the field of `setting`: the type and the bytes to write, terminator
// included for text. `buffer` must hold kSettingEncodeCapacity bytes.
inline constexpr ULONG kSettingEncodeCapacity = 2 * kOsdPathCharacters;
ULONG EncodeSetting(const SettingDescriptor& setting, const SettingsValues& values, void* buffer,
                    ULONG* type);
