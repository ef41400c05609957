// Start step: the registry keys of the device. The driver's service key, the model key below it,
// the channel key below that, and the device's hardware key, from whose name the device instance
// path is taken.
#include "driver/core/device/capture_device.h"
#include "driver/core/support/pool_tags.h"
#include "driver/core/support/registry_access.h"
#include "driver/settings/settings_keys.h"
#include "platform/kernel/pool.h"

namespace {
constexpr ACCESS_MASK kHardwareKeyAccess = 0x2001F;
}

// The device's hardware key and the instance path taken from its name come first; then the
// settings' keys, from which the channel's settings are loaded (a new channel key gets the
// defaults written at once).
NTSTATUS CaptureDevice::OpenRegistryKeys() {
    NTSTATUS status = IoOpenDeviceRegistryKey(ks_->PhysicalDeviceObject, PLUGPLAY_REGKEY_DEVICE,
                                              kHardwareKeyAccess, &hardwareKey_);
    if (!NT_SUCCESS(status))
        hardwareKey_ = nullptr;
    if (NT_SUCCESS(status))
        status = ReadDeviceInstancePath();
    if (NT_SUCCESS(status))
        status = StartChannelSettings(DriverRegistryPath, board_, &settings_, &settingsKeys_);
    if (!NT_SUCCESS(status)) {
        CloseRegistryKeys();
        return status;
    }
    settings_.Inspect([this](const SettingsValues& values) {
        safeMode_ = values.safeMode;
        initSwitchEeprom_ = values.initSwitchEeprom;
        return 0;
    });
    return STATUS_SUCCESS;
}

// The hardware key is ...\Enum\<enumerator>\<hardware id>\<instance>\Device Parameters: drop the
// last component and keep the three before it.
NTSTATUS CaptureDevice::ReadDeviceInstancePath() {
    ULONG size = sizeof(KEY_NAME_INFORMATION) + 512 * sizeof(WCHAR);
    PKEY_NAME_INFORMATION info = nullptr;
    NTSTATUS status = STATUS_BUFFER_OVERFLOW;
    // A name longer than the first guess is asked for again at its full size.
    for (int attempt = 0; attempt < 2 && status == STATUS_BUFFER_OVERFLOW; ++attempt) {
        if (info != nullptr)
            ExFreePoolWithTag(info, kDriverPoolTag);
        info = static_cast<PKEY_NAME_INFORMATION>(
            ExAllocatePoolWithTag(NonPagedPoolNx, size, kDriverPoolTag));
        if (info == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        ULONG needed = 0;
        status = ZwQueryKey(hardwareKey_, KeyNameInformation, info, size, &needed);
        size = needed;
    }
    if (NT_SUCCESS(status)) {
        ULONG end = info->NameLength / sizeof(WCHAR);
        ULONG separators = 0;
        ULONG start = end;
        // Walk back over the last component and three more separators.
        for (ULONG i = end; i > 0; --i) {
            if (info->Name[i - 1] != u'\\')
                continue;
            ++separators;
            if (separators == 1)
                end = i - 1;
            if (separators == 4) {
                start = i;
                break;
            }
        }
        if (separators < 4 || end <= start || end - start >= kRegistryPathCharacters) {
            status = STATUS_OBJECT_NAME_INVALID;
        } else {
            for (ULONG i = start; i < end; ++i)
                instancePath_[i - start] = info->Name[i];
            instancePath_[end - start] = u'\0';
        }
    }
    ExFreePoolWithTag(info, kDriverPoolTag);
    return status;
}

void CaptureDevice::CloseRegistryKeys() {
    RegistryCloseKey(hardwareKey_);
    hardwareKey_ = nullptr;
    CloseSettingsKeys(&settingsKeys_);
}
