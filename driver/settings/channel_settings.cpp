#include "driver/settings/channel_settings.h"

#include <cstring>

#include "driver/core/support/pool_tags.h"
#include "driver/core/support/registry_access.h"
#include "driver/input/edid/default_edids.h"
#include "platform/kernel/pool.h"

namespace {

// The keys a value is looked for in, first to last.
struct KeyOrder {
    HANDLE keys[3];
};
// The first key with a usable value wins, so a service value hides one under the model or channel
// key. Callers skip null handles.
KeyOrder LookupOrder(const SettingsKeys& keys) {
    return {{keys.service, keys.model, keys.channel}};
}

constexpr PCWSTR kEdidValue = u"EDIDData";
constexpr PCWSTR kCustomTimingsValue = u"CustomVideoTimings";
constexpr PCWSTR kCustomResolutionsValue = u"CustomVideoResolutions";

// A timing of zero frame duration would be divided by when the analog input matches it.
bool UsableCustomTiming(const UCHAR* record) {
    // The filter gets a raw byte pointer with no promise of alignment, so the record is copied out
    // before a field is read.
    CustomTiming timing;
    std::memcpy(&timing, record, sizeof(timing));
    return timing.signal.frameDuration != 0;
}

// Timings are generated for a resolution: it needs a width and a height.
bool UsableCustomResolution(const UCHAR* record) {
    CustomResolution resolution;
    std::memcpy(&resolution, record, sizeof(resolution));
    return resolution.width > 0 && resolution.height > 0;
}

// Bounds an index that comes from the model: -1, or a value equal to kDefaultEdidKinds, becomes
// kind 0.
LONG EdidKind(LONG index) {
    return index >= 0 && index < static_cast<LONG>(kDefaultEdidKinds) ? index : 0;
}

// Uses defaultEdidIndex as it stands, so Load passes it through EdidKind first. The copied bytes
// then count like any other EDID, and the next Save that has changes writes them out.
void StoreDefaultEdid(SettingsValues* values) {
    std::memcpy(values->edid, DefaultEdid(values->defaultEdidIndex), kDefaultEdidBytes);
    values->edidLength = kDefaultEdidBytes;
}

// A blob to write, or its value to delete when there is nothing to write.
RegistryValueWrite Blob(PCWSTR name, const void* bytes, ULONG length) {
    RegistryValueWrite w;
    w.name = name;
    w.type = REG_BINARY;
    w.data = bytes;
    w.length = length;
    w.remove = length == 0;
    return w;
}

}  // namespace

ChannelSettings::ChannelSettings() {
    KeInitializeMutex(&lock_, 0);
    KeInitializeMutex(&saveLock_, 0);
    // The event resets itself when one wait is satisfied, and it starts unsignalled.
    KeInitializeEvent(&changed_, SynchronizationEvent, FALSE);
}

ChannelSettings::~ChannelSettings() {
    Free();
}

void ChannelSettings::Load(const SettingsKeys& keys, const SettingsModel& model) {
    KMutexGuard saveGuard(saveLock_);
    // Read into the snapshot, then publish it in one step.
    SettingsValues& loaded = snapshot_;
    loaded = SettingsValues{};
    ULONG count = 0;
    const SettingDescriptor* catalogue = SettingsCatalogue(&count);
    for (ULONG i = 0; i < count; ++i) {
        // The default goes in before the lookup, because LoadValue stores nothing when no key
        // holds the value.
        ApplySettingDefault(catalogue[i], model, &loaded);
        LoadValue(keys, catalogue[i]);
    }
    // Has to precede LoadEdid, which picks the default EDID by this index when no key holds one.
    loaded.defaultEdidIndex = EdidKind(model.defaultEdidIndex);
    LoadEdid(keys);
    RecordListRef timings;
    RecordListRef resolutions;
    LoadList(keys, kCustomTimingsValue, sizeof(CustomTiming), &UsableCustomTiming, &timings);
    LoadList(keys, kCustomResolutionsValue, sizeof(CustomResolution), &UsableCustomResolution,
             &resolutions);

    // The slow reads are over, so lock_ is held just for the hand-over, and readers see either the
    // old set or the new one.
    KMutexGuard guard(lock_);
    values_ = loaded;
    customTimings_ = static_cast<RecordListRef&&>(timings);
    customResolutions_ = static_cast<RecordListRef&&>(resolutions);
    dirty_ = false;
}

void ChannelSettings::LoadValue(const SettingsKeys& keys, const SettingDescriptor& setting) {
    UCHAR data[kSettingEncodeCapacity];
    // The range binds to a member of the temporary KeyOrder, which keeps the temporary alive for
    // the whole loop.
    for (HANDLE key : LookupOrder(keys).keys) {
        if (key == nullptr)
            continue;
        ULONG length = 0;
        ULONG type = REG_NONE;
        // A value that is too long for the buffer or does not decode counts as missing, and the
        // search moves on to the next key.
        if (NT_SUCCESS(RegistryQueryValue(key, setting.name, data, sizeof(data), &length, &type)) &&
            DecodeSetting(setting, type, data, length, &snapshot_)) {
            return;
        }
    }
}

void ChannelSettings::LoadEdid(const SettingsKeys& keys) {
    for (HANDLE key : LookupOrder(keys).keys) {
        if (key == nullptr)
            continue;
        ULONG length = 0;
        ULONG type = REG_NONE;
        UCHAR edid[kEdidCapacity];
        // An empty value, one of another type or one larger than kEdidCapacity is passed over in
        // favour of the next key.
        if (NT_SUCCESS(RegistryQueryValue(key, kEdidValue, edid, sizeof(edid), &length, &type)) &&
            type == REG_BINARY && length > 0) {
            std::memcpy(snapshot_.edid, edid, length);
            snapshot_.edidLength = length;
            return;
        }
    }
    StoreDefaultEdid(&snapshot_);
}

// Reads in two steps, size first and then bytes, since a list has no fixed upper length. Unlike
// LoadEdid, it stops at the first key holding a binary value, even an empty one, so an empty list
// in an earlier key hides a filled one in a later key.
void ChannelSettings::LoadList(const SettingsKeys& keys, PCWSTR name, ULONG recordSize,
                               RecordFilter keep, RecordListRef* list) {
    list->Reset();
    for (HANDLE key : LookupOrder(keys).keys) {
        if (key == nullptr)
            continue;
        ULONG length = 0;
        ULONG type = REG_NONE;
        NTSTATUS status = RegistryQueryValue(key, name, nullptr, 0, &length, &type);
        // With no buffer, a value that holds data reports an overflow along with its length, so
        // that status means found.
        if ((status != STATUS_BUFFER_OVERFLOW && !NT_SUCCESS(status)) || type != REG_BINARY)
            continue;
        if (length == 0)
            return;  // an empty list
        void* bytes = ExAllocatePoolWithTag(NonPagedPoolNx, length, kDriverPoolTag);
        if (bytes == nullptr)
            return;
        ULONG read = 0;
        // The value can change between the two queries. If it grew, this read fails; if it shrank,
        // the new count in read, not length, bounds the records.
        status = RegistryQueryValue(key, name, bytes, length, &read, &type);
        if (NT_SUCCESS(status) && type == REG_BINARY)
            RecordListRef::Create(bytes, read, recordSize, keep, list);
        ExFreePoolWithTag(bytes, kDriverPoolTag);
        return;  // a failed read after the size query leaves the list empty
    }
}

NTSTATUS ChannelSettings::Save(HANDLE channelKey) {
    if (channelKey == nullptr)
        return STATUS_INVALID_PARAMETER;
    KMutexGuard saveGuard(saveLock_);
    RecordListRef timings;
    RecordListRef resolutions;
    {
        KMutexGuard guard(lock_);
        if (!dirty_)
            return STATUS_SUCCESS;
        dirty_ = false;
        snapshot_ = values_;
        timings = customTimings_;
        resolutions = customResolutions_;
    }

    // Every value in one group: a crash while saving leaves the old values or all the new ones.
    ULONG count = 0;
    const SettingDescriptor* catalogue = SettingsCatalogue(&count);
    const ULONG capacity = count + 3;
    auto* writes = static_cast<RegistryValueWrite*>(ExAllocatePoolWithTag(
        NonPagedPoolNx, SIZE_T{capacity} * sizeof(RegistryValueWrite), kDriverPoolTag));
    auto* data = static_cast<UCHAR*>(ExAllocatePoolWithTag(
        NonPagedPoolNx, SIZE_T{count} * kSettingEncodeCapacity, kDriverPoolTag));
    NTSTATUS first = STATUS_INSUFFICIENT_RESOURCES;
    if (writes != nullptr && data != nullptr) {
        ULONG used = 0;
        for (ULONG i = 0; i < count; ++i) {
            if (catalogue[i].readOnly)
                continue;
            UCHAR* bytes = data + SIZE_T{i} * kSettingEncodeCapacity;
            RegistryValueWrite& w = writes[used++];
            w.name = catalogue[i].name;
            w.length = EncodeSetting(catalogue[i], snapshot_, bytes, &w.type);
            w.data = bytes;
        }
        // A handler may have set any length: never write past the buffer.
        const ULONG edidLength =
            snapshot_.edidLength < kEdidCapacity ? snapshot_.edidLength : kEdidCapacity;
        writes[used++] = Blob(kEdidValue, snapshot_.edid, edidLength);
        writes[used++] = Blob(kCustomTimingsValue, timings.Bytes(), timings.ByteLength());
        writes[used++] =
            Blob(kCustomResolutionsValue, resolutions.Bytes(), resolutions.ByteLength());
        first = RegistrySetValues(channelKey, writes, used);
    }
    if (writes != nullptr)
        ExFreePool(writes);
    if (data != nullptr)
        ExFreePool(data);
    if (!NT_SUCCESS(first)) {
        // Not signalled: a registry that refuses writes would otherwise be retried at once and
        // for ever. The next change, or the save at stop, tries again.
        KMutexGuard guard(lock_);
        dirty_ = true;
    }
    return first;
}

// Drops the lists but leaves values_ and dirty_ alone. A final Save belongs before this call: with
// dirty_ set and the lists gone, it would delete their registry values.
void ChannelSettings::Free() {
    KMutexGuard guard(lock_);
    customTimings_.Reset();
    customResolutions_.Reset();
}

bool ChannelSettings::SettingsDirty() const {
    KMutexGuard guard(lock_);
    return dirty_;
}

// Passes Update an empty change, for callers that have nothing to alter here but want a save.
void ChannelSettings::MarkDirty() {
    Update([](SettingsValues&) {});
}

SettingsValues ChannelSettings::Values() const {
    KMutexGuard guard(lock_);
    return values_;
}

// A zero length, with or without a pointer, restores the default EDID. Longer input is cut to
// kEdidCapacity and still reports success.
NTSTATUS ChannelSettings::SetEdid(const UCHAR* bytes, ULONG length) {
    if (bytes == nullptr && length > 0)
        return STATUS_INVALID_PARAMETER;
    Update([&](SettingsValues& values) {
        if (length == 0) {
            StoreDefaultEdid(&values);
            return;
        }
        const ULONG kept = length < kEdidCapacity ? length : kEdidCapacity;
        std::memcpy(values.edid, bytes, kept);
        values.edidLength = kept;
    });
    return STATUS_SUCCESS;
}

// Builds the new list before touching the current one, so input that Create refuses leaves the old
// list in place and triggers no Update.
NTSTATUS ChannelSettings::ReplaceList(const void* bytes, ULONG length, ULONG recordSize,
                                      RecordFilter keep, RecordListRef* list) {
    RecordListRef replacement;
    const NTSTATUS status = RecordListRef::Create(bytes, length, recordSize, keep, &replacement);
    if (!NT_SUCCESS(status))
        return status;
    Update([&](SettingsValues&) { *list = static_cast<RecordListRef&&>(replacement); });
    return STATUS_SUCCESS;
}

NTSTATUS ChannelSettings::SetCustomTimings(const void* bytes, ULONG length) {
    return ReplaceList(bytes, length, sizeof(CustomTiming), &UsableCustomTiming, &customTimings_);
}

NTSTATUS ChannelSettings::SetCustomResolutions(const void* bytes, ULONG length) {
    return ReplaceList(bytes, length, sizeof(CustomResolution), &UsableCustomResolution,
                       &customResolutions_);
}

RecordList<CustomTiming> ChannelSettings::CustomTimings() const {
    KMutexGuard guard(lock_);
    // Built under lock_ so that Load cannot replace the member while it is being read.
    return RecordList<CustomTiming>(customTimings_);
}

RecordList<CustomResolution> ChannelSettings::CustomResolutions() const {
    KMutexGuard guard(lock_);
    return RecordList<CustomResolution>(customResolutions_);
}
