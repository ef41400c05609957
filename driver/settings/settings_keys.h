// The registry keys of a channel's settings, as the device start opens them: the driver's service
// key, the model key below it (named after the model) and the channel key below that ("Board %d,
// Channel %d" on boards with an index switch, else "Bus %d, Device %d, Channel %d").
#pragma once

#include "driver/board/models/board_info.h"
#include "driver/settings/channel_settings.h"
#include "platform/kernel/types.h"

// Longest channel key name (the model key's own name is the model name).
inline constexpr ULONG kChannelKeyNameCharacters = 64;

// What the board model decides about the settings' defaults.
SettingsModel SettingsModelOf(const BoardInfo& board);

// The channel key's name for the board, e.g. "Board 2, Channel 0". STATUS_BUFFER_OVERFLOW when
// it does not fit in `characters`.
NTSTATUS ChannelKeyName(const BoardInfo& board, PWSTR name, SIZE_T characters);

// Opens the service key at `servicePath` and creates or opens the model and channel keys with
// full access. `channelKeyCreated` (optional) tells whether the channel key is new. On failure
// every key opened so far is closed and `keys` is all null.
NTSTATUS OpenSettingsKeys(PCWSTR servicePath, const BoardInfo& board, SettingsKeys* keys,
                          bool* channelKeyCreated = nullptr);
// Closes the keys that are open and clears them.
void CloseSettingsKeys(SettingsKeys* keys);

// The start's settings step: opens the keys, loads the settings with the model's defaults and,
// when the channel key is new, marks the settings dirty and writes them there at once. A failed
// write of the defaults does not fail the start (they stay marked for the next save).
NTSTATUS StartChannelSettings(PCWSTR servicePath, const BoardInfo& board, ChannelSettings* settings,
                              SettingsKeys* keys);
