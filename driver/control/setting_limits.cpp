#include "driver/control/setting_limits.h"

#include <cstring>

#include "driver/core/support/pool_tags.h"
#include "driver/settings/settings_catalogue.h"
#include "platform/kernel/pool.h"

namespace {

ULONG FieldBytes(const SettingDescriptor& setting) {
    switch (setting.kind) {
        case SettingKind::Boolean:
            return 1;
        case SettingKind::Text:
            return setting.capacity * sizeof(WCHAR);
        case SettingKind::FilterName:
            return kFilterNameCharacters * sizeof(WCHAR);
        default:
            return 4;
    }
}

}  // namespace

bool SettingsKeepLimits(const SettingsValues& candidate, ULONG offset, ULONG length) {
    ULONG count = 0;
    const SettingDescriptor* catalogue = SettingsCatalogue(&count);
    SettingsValues* decoded = new (NonPagedPoolNx, kDriverPoolTag) SettingsValues{};
    if (decoded == nullptr)
        return false;
    UCHAR encoded[kSettingEncodeCapacity];
    bool kept = true;
    for (ULONG i = 0; i < count && kept; ++i) {
        const SettingDescriptor& setting = catalogue[i];
        if (setting.readOnly || setting.offset < offset || setting.offset >= offset + length)
            continue;
        ULONG type = 0;
        const ULONG bytes = EncodeSetting(setting, candidate, encoded, &type);
        // Decoding applies the registry's limits; a value they would change is refused.
        *decoded = candidate;
        const auto* field = reinterpret_cast<const UCHAR*>(&candidate) + setting.offset;
        kept = DecodeSetting(setting, type, encoded, bytes, decoded) &&
               std::memcmp(reinterpret_cast<const UCHAR*>(decoded) + setting.offset, field,
                           FieldBytes(setting)) == 0;
    }
    PoolDelete(decoded, kDriverPoolTag);
    return kept;
}
