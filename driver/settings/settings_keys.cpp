/*
 * Turns a board's identity into three nested registry keys and runs the settings step of a device
 * start on them. StartChannelSettings has OpenSettingsKeys check the model name, format the
 * channel name and open the chain from the service key downwards, then loads the settings through
 * the open handles. After success the handles stay open in the caller's SettingsKeys until
 * CloseSettingsKeys is called.
 */
#include "driver/settings/settings_keys.h"

#include "driver/core/support/registry_access.h"
#include "driver/core/support/wide_text.h"
#include "platform/kernel/ustring.h"

SettingsModel SettingsModelOf(const BoardInfo& board) {
    SettingsModel model;
    model.severalFunctions = board.multiDeviceBoard;
    model.channelsInOneFunction = board.multiChannelDevice;
    model.defaultEdidIndex = board.defaultEdidSet;
    return model;
}

NTSTATUS ChannelKeyName(const BoardInfo& board, PWSTR name, SIZE_T characters) {
    // The switch form holds no bus position, so a board moved to another slot finds its settings
    // again; the other form ties them to the slot.
    if (board.hasBoardIndexSwitch) {
        return RtlStringCchPrintfW(name, characters, u"Board %d, Channel %d", int{board.boardIndex},
                                   int{board.channelIndex});
    }
    return RtlStringCchPrintfW(name, characters, u"Bus %d, Device %d, Channel %d",
                               int{board.pcieBus}, int{board.pcieDevice}, int{board.channelIndex});
}

NTSTATUS OpenSettingsKeys(PCWSTR servicePath, const BoardInfo& board, SettingsKeys* keys,
                          bool* channelKeyCreated) {
    if (keys == nullptr || servicePath == nullptr)
        return STATUS_INVALID_PARAMETER;
    *keys = SettingsKeys{};
    if (channelKeyCreated != nullptr)
        *channelKeyCreated = false;
    // The model name must be one key name: terminated, not empty, no path separator.
    const SIZE_T modelLength = WideLength(board.modelNameWide, kModelNameCapacity - 1);
    if (modelLength == 0 || modelLength >= kModelNameCapacity)
        return STATUS_OBJECT_NAME_INVALID;
    for (SIZE_T i = 0; i < modelLength; ++i) {
        if (board.modelNameWide[i] == u'\\')
            return STATUS_OBJECT_NAME_INVALID;
    }
    WCHAR channelName[kChannelKeyNameCharacters];
    NTSTATUS status = ChannelKeyName(board, channelName, kChannelKeyNameCharacters);
    if (!NT_SUCCESS(status))  // includes a name cut to fit
        return STATUS_OBJECT_NAME_INVALID;

    // The handles gather in a local set and reach the caller once all three are open, so a failure
    // halfway never shows a partly filled set. Each key is opened relative to the one above, hence
    // the status test before each step.
    SettingsKeys opened;
    status = RegistryOpenKey(&opened.service, servicePath, KEY_ALL_ACCESS);
    if (NT_SUCCESS(status))
        status =
            RegistryCreateKey(&opened.model, board.modelNameWide, KEY_ALL_ACCESS, opened.service);
    ULONG disposition = 0;
    if (NT_SUCCESS(status)) {
        status = RegistryCreateKey(&opened.channel, channelName, KEY_ALL_ACCESS, opened.model,
                                   &disposition);
    }
    if (!NT_SUCCESS(status)) {
        CloseSettingsKeys(&opened);
        return status;
    }
    *keys = opened;
    if (channelKeyCreated != nullptr)
        *channelKeyCreated = disposition == REG_CREATED_NEW_KEY;
    return STATUS_SUCCESS;
}

void CloseSettingsKeys(SettingsKeys* keys) {
    if (keys == nullptr)
        return;
    // Closes from the innermost key outwards, the reverse of the opening order.
    RegistryCloseKey(keys->channel);
    RegistryCloseKey(keys->model);
    RegistryCloseKey(keys->service);
    *keys = SettingsKeys{};
}

NTSTATUS StartChannelSettings(PCWSTR servicePath, const BoardInfo& board, ChannelSettings* settings,
                              SettingsKeys* keys) {
    // Only `settings` needs a check here: OpenSettingsKeys refuses a null `keys` before it is
    // dereferenced below.
    if (settings == nullptr)
        return STATUS_INVALID_PARAMETER;
    bool created = false;
    const NTSTATUS status = OpenSettingsKeys(servicePath, board, keys, &created);
    if (!NT_SUCCESS(status))
        return status;
    settings->Load(*keys, SettingsModelOf(board));
    if (created) {
        // Load clears the mark: set it again so that the save writes the defaults.
        settings->MarkDirty();
        settings->Save(keys->channel);
    }
    return STATUS_SUCCESS;
}
