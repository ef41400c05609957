// One channel's settings: loaded from the registry at device start, changed by property handlers
// and the service thread, written back by the service thread when marked dirty.
//
// Every change goes through the record's lock and marks it dirty, then signals
// SettingsChangedEvent; Save takes a snapshot under the same lock and writes the snapshot, so a
// save never sees half a change. The custom timing and resolution lists are immutable once made:
// a change replaces the whole list, and a reader keeps the list it took for as long as it likes.
// All calls need PASSIVE_LEVEL.
#pragma once

#include "driver/input/analog/custom_timing.h"
#include "driver/input/timing/custom_resolution.h"
#include "driver/settings/record_list.h"
#include "driver/settings/settings_catalogue.h"
#include "driver/settings/settings_values.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/types.h"

// The keys the settings are read from, in lookup order; any of them may be null. Writing goes to
// the channel key only.
struct SettingsKeys {
    HANDLE service = nullptr;
    HANDLE model = nullptr;
    HANDLE channel = nullptr;
};

class ChannelSettings {
  public:
    ChannelSettings();
    ~ChannelSettings();
    ChannelSettings(const ChannelSettings&) = delete;
    ChannelSettings& operator=(const ChannelSettings&) = delete;

    // Clears the dirty mark and reads every value from the keys, each from the first key that
    // holds valid data for it; what no key holds takes its default. Never fails: data of the
    // wrong type or size, or text without its terminator, counts as absent; numbers are limited
    // to their range; the lists keep whole records only, and records that could not be used
    // (a custom timing of zero frame duration or zero size, a resolution not above 0x0) are
    // dropped. Without memory for a list the list is empty.
    void Load(const SettingsKeys& keys, const SettingsModel& model);

    // When dirty: clears the mark and writes a snapshot of every value except the read-only
    // ones to `channelKey` (an empty EDID or list deletes its value), all as one change of the
    // key: the registry holds either the values before or all of the new ones. A failure writes
    // nothing and leaves the record marked so that the next save tries again; success when
    // nothing was to be done or everything was written.
    NTSTATUS Save(HANDLE channelKey);

    // Releases the lists (device stop); the values stay.
    void Free();

    bool SettingsDirty() const;
    // Signalled (auto-reset) by every change; the service thread waits on it and saves.
    PKEVENT SettingsChangedEvent() { return &changed_; }
    // Marks the record dirty without changing a value (a channel key that is new gets the
    // defaults written this way).
    void MarkDirty();

    // Runs `change(SettingsValues&)` under the lock, then marks the record dirty.
    template <typename Change>
    void Update(Change&& change) {
        {
            KMutexGuard guard(lock_);
            change(values_);
            dirty_ = true;
        }
        KeSetEvent(&changed_, 0, FALSE);
    }
    // Runs `read(const SettingsValues&)` under the lock and returns what it returns.
    template <typename Read>
    auto Inspect(Read&& read) const {
        KMutexGuard guard(lock_);
        return read(static_cast<const SettingsValues&>(values_));
    }
    // A copy of the values.
    SettingsValues Values() const;

    // Stores the user's EDID (at most 256 bytes are kept); a length of 0 restores the model's
    // default EDID. Marks the record.
    // STATUS_INVALID_PARAMETER, changing nothing, for null bytes with a length.
    NTSTATUS SetEdid(const UCHAR* bytes, ULONG length);

    // Replace a list with the whole records in `length` bytes (records that could not be used are
    // dropped, as at load). Marks the record. STATUS_INSUFFICIENT_RESOURCES leaves the old list.
    NTSTATUS SetCustomTimings(const void* bytes, ULONG length);
    NTSTATUS SetCustomResolutions(const void* bytes, ULONG length);
    // The current lists; a list taken stays valid and unchanged while it is held.
    RecordList<CustomTiming> CustomTimings() const;
    RecordList<CustomResolution> CustomResolutions() const;

  private:
    void LoadValue(const SettingsKeys& keys, const SettingDescriptor& setting);
    void LoadEdid(const SettingsKeys& keys);
    void LoadList(const SettingsKeys& keys, PCWSTR name, ULONG recordSize, RecordFilter keep,
                  RecordListRef* list);
    NTSTATUS ReplaceList(const void* bytes, ULONG length, ULONG recordSize, RecordFilter keep,
                         RecordListRef* list);

    mutable KMUTEX lock_;  // values_, dirty_ and the list references
    KMUTEX saveLock_;      // one save at a time: the snapshot is shared
    KEVENT changed_;
    bool dirty_ = false;
    SettingsValues values_;
    RecordListRef customTimings_;
    RecordListRef customResolutions_;
    SettingsValues snapshot_;  // written by Save only, under saveLock_
};
