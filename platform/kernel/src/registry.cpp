/*
 * Implements the registry calls over an in-memory tree of keys that is saved as a whole. The calls
 * validate the caller's input, turn a handle or path into a key, and then work on the tree under
 * one registry lock. Calls on an existing handle go through KeyCall, while opens and creates parse
 * a Target and walk from its start key. Changes to non-volatile keys are made in memory first,
 * then saved, and undone if the save fails, so the tree and its saved form stay in step. Queries
 * build a byte record under the lock and copy it out by a shared size rule.
 */
#include "platform/kernel/registry.h"

#include <cstring>
#include <functional>
#include <optional>

#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/src/kobject.h"
#include "platform/kernel/src/physical_device.h"
#include "platform/kernel/src/registry_state.h"

namespace {

using plat::detail::KernelObject;
using plat::detail::ObjectKind;
using plat::detail::reg::Key;
using plat::detail::reg::Store;
using plat::detail::reg::Value;
using Parts = std::vector<std::u16string_view>;

// ---- handles ----

class KeyObject final : public KernelObject {
  public:
    // The shared pointer keeps the key's memory valid while a handle is open, even after the key
    // is deleted from the tree. The count raised here is lowered in the destructor.
    KeyObject(std::shared_ptr<Key> k, ACCESS_MASK access)
        : KernelObject(ObjectKind::RegistryKey), key(std::move(k)), granted(access) {
        plat::detail::reg::CountKeyObject(1);
    }
    ~KeyObject() override { plat::detail::reg::CountKeyObject(-1); }

    const std::shared_ptr<Key> key;
    const ACCESS_MASK granted;
};

// Strips the generic bits and adds the key rights they stand for, leaving specific rights as
// asked. For example, GENERIC_READ | DELETE becomes KEY_READ | DELETE. KeyRef::Check later
// compares plain key rights, so a generic bit left in place would never satisfy it.
ACCESS_MASK MapAccess(ACCESS_MASK desired) {
    ACCESS_MASK granted =
        desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (desired & GENERIC_READ)
        granted |= KEY_READ;
    if (desired & GENERIC_WRITE)
        granted |= KEY_WRITE;
    if (desired & GENERIC_EXECUTE)
        granted |= KEY_EXECUTE;
    if (desired & (GENERIC_ALL | MAXIMUM_ALLOWED))
        granted |= KEY_ALL_ACCESS;
    return granted;
}

// Callers hold the registry lock, so the key cannot be deleted between the lookup and the handle
// taking its share of it.
HANDLE NewHandle(Key* key, ACCESS_MASK desired) {
    return plat::detail::InsertHandle(new KeyObject(key->shared_from_this(), MapAccess(desired)));
}

// The key object behind a handle, held for the duration of a call.
class KeyRef {
  public:
    KeyRef() = default;
    // A copy would release the same reference twice.
    KeyRef(const KeyRef&) = delete;
    KeyRef& operator=(const KeyRef&) = delete;
    ~KeyRef() {
        if (object_ != nullptr)
            object_->Release();
    }
    // Call at most once per KeyRef: a second call would overwrite the pointer and lose the first
    // reference. Check and key() may be used only after this succeeds, since they dereference the
    // object without a test.
    NTSTATUS Acquire(HANDLE handle) {
        object_ =
            static_cast<KeyObject*>(plat::detail::ReferenceHandle(handle, ObjectKind::RegistryKey));
        return object_ == nullptr ? STATUS_INVALID_HANDLE : STATUS_SUCCESS;
    }
    // Needs the registry lock: the key must still exist and the handle carry `access`.
    NTSTATUS Check(ACCESS_MASK access) const {
        // All the bits in `access` must be granted, not just some of them. An access of 0 passes
        // for any handle, which leaves only the deletion test.
        if ((object_->granted & access) != access)
            return STATUS_ACCESS_DENIED;
        return object_->key->deleted ? STATUS_KEY_DELETED : STATUS_SUCCESS;
    }
    Key* key() const { return object_->key.get(); }

  private:
    KeyObject* object_ = nullptr;
};

// One call on the key behind a handle: the call's fault point (when it has one), the handle,
// then, under the registry lock, the key's state and the handle's access.
class KeyCall {
  public:
    // An injected failure is reported before the handle is even looked at. When Check fails the
    // lock is already held, and it stays held until the KeyCall goes out of scope. After success
    // the key may be used for as long as this object lives.
    NTSTATUS Begin(HANDLE handle, ACCESS_MASK access, const char* faultPoint) {
        if (faultPoint != nullptr && plat::faults::ShouldFail(faultPoint)) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        const NTSTATUS status = ref_.Acquire(handle);
        if (!NT_SUCCESS(status))
            return status;
        lock_ = plat::detail::reg::LockRegistry();
        return ref_.Check(access);
    }
    Key& key() const { return *ref_.key(); }

  private:
    // Members are destroyed in reverse order of declaration, so this one must stay above the lock.
    // Dropping the last reference destroys the KeyObject and perhaps its key, and that should
    // happen with the lock already free.
    KeyRef ref_;
    std::unique_lock<std::mutex> lock_;  // let go before the reference
};

// ---- caller input ----

bool WellFormed(PCUNICODE_STRING s) {
    // Lengths are in bytes, so an odd one would cut a UTF-16 unit in half. A null buffer is fine
    // as long as the string is empty.
    return s->Length <= s->MaximumLength && s->Length % 2 == 0 &&
           (s->Buffer != nullptr || s->Length == 0);
}

// Gives a view into the caller's buffer, not a copy, so that buffer must stay valid while the view
// is used. A Length of 10 gives 5 characters.
std::u16string_view View(PCUNICODE_STRING s) {
    return s->Length == 0 ? std::u16string_view() : std::u16string_view(s->Buffer, s->Length / 2);
}

// A value name from the caller: null or malformed gives STATUS_INVALID_PARAMETER.
NTSTATUS ReadValueName(PCUNICODE_STRING name, std::u16string_view& out) {
    if (name == nullptr || !WellFormed(name))
        return STATUS_INVALID_PARAMETER;
    out = View(name);
    return STATUS_SUCCESS;
}

NTSTATUS CheckResultBuffer(PVOID buffer, ULONG length, PULONG resultLength) {
    // A null buffer with length 0 is accepted, so a caller can ask for the needed size first:
    // CopyOut then reports the size along with STATUS_BUFFER_TOO_SMALL.
    if (resultLength == nullptr || (buffer == nullptr && length > 0))
        return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

// Where a path leads: the components to walk from `start`, checked as key names.
struct Target {
    // Set only for a relative path. Holding the reference here keeps the root key alive from
    // parsing until the walk is done.
    KeyRef root;
    // Views, not copies, so the name that was parsed must outlive the Target.
    Parts parts;
    bool relative = false;
};

// Works without the registry lock, because it looks only at the caller's input and the root
// handle. Whether the root key still exists is left to StartKey. An absolute path such as
// \Registry\Machine\Software becomes the parts Machine and Software, to be walked from the store's
// root.
NTSTATUS ParseTarget(POBJECT_ATTRIBUTES attributes, Target& target) {
    if (attributes == nullptr || attributes->Length != sizeof(OBJECT_ATTRIBUTES)) {
        return STATUS_INVALID_PARAMETER;
    }
    PCUNICODE_STRING name = attributes->ObjectName;
    if (name != nullptr && !WellFormed(name))
        return STATUS_INVALID_PARAMETER;
    std::u16string_view path = name == nullptr ? std::u16string_view() : View(name);
    // With a root handle the name must not begin with a backslash, and may be empty to mean the
    // root key. Without one the name must begin with a backslash and may not be empty.
    if (attributes->RootDirectory != nullptr) {
        target.relative = true;
        const NTSTATUS status = target.root.Acquire(attributes->RootDirectory);
        if (!NT_SUCCESS(status))
            return status;
        if (path.starts_with(u'\\'))
            return STATUS_OBJECT_PATH_SYNTAX_BAD;
        if (path.empty())
            return STATUS_SUCCESS;  // the root key itself
    } else {
        if (path.empty())
            return STATUS_OBJECT_NAME_INVALID;
        if (!path.starts_with(u'\\'))
            return STATUS_OBJECT_PATH_SYNTAX_BAD;
        path.remove_prefix(1);
    }
    auto parts = plat::detail::reg::SplitPath(path);
    if (!parts)
        return STATUS_OBJECT_NAME_INVALID;
    // The first component of an absolute path names the store's root itself, so it is checked and
    // dropped rather than walked. The path \Registry alone therefore leaves no parts and leads to
    // the root.
    if (!target.relative) {
        if (!plat::detail::reg::SameName((*parts)[0], u"Registry"))
            return STATUS_OBJECT_NAME_NOT_FOUND;
        parts->erase(parts->begin());
    }
    for (std::u16string_view part : *parts) {
        if (!plat::detail::reg::IsValidKeyName(part))
            return STATUS_OBJECT_NAME_INVALID;
    }
    target.parts = std::move(*parts);
    return STATUS_SUCCESS;
}

// The key the walk starts from. Needs the lock.
NTSTATUS StartKey(const Target& target, Key*& start) {
    if (target.relative) {
        // Asks for no particular right on the root handle; this only refuses a root key deleted
        // since the handle was opened.
        const NTSTATUS status = target.root.Check(0);
        if (!NT_SUCCESS(status))
            return status;
        start = target.root.key();
    } else {
        start = plat::detail::reg::CurrentStore().Root();
    }
    return STATUS_SUCCESS;
}

// Whether keys named `parts` may be added below `parent` without passing the path limits.
bool WithinLimits(const Key* parent, const Parts& parts, size_t first) {
    // Each new component costs a separator plus its name. Adding Foo and Bar makes the path 1 + 3
    // + 1 + 3 = 8 characters longer and two levels deeper.
    size_t length = parent->PathLength();
    for (size_t i = first; i < parts.size(); ++i)
        length += 1 + parts[i].size();
    return length <= plat::detail::reg::kMaxPathChars &&
           parent->Depth() + (parts.size() - first) <= plat::detail::reg::kMaxDepth;
}

// Creates the keys `parts[first..]` below `parent` (non-volatile or volatile alike) and saves;
// on a failed save every key made is removed again. Needs the lock.
NTSTATUS CreateBelow(Key* parent, const Parts& parts, size_t first, bool isVolatile, Key*& made) {
    // Needs at least one part from `first` on, since `top` would otherwise stay null. The refusals
    // all come before the first key is added, so they leave the tree untouched.
    Store& store = plat::detail::reg::CurrentStore();
    if (!store.MayHaveNewSubkeys(parent))
        return STATUS_ACCESS_DENIED;
    // A key that is saved cannot hang below one that is not, as it would have no parent in the
    // saved data.
    if (parent->isVolatile && !isVolatile)
        return STATUS_CHILD_MUST_BE_VOLATILE;
    if (!WithinLimits(parent, parts, first))
        return STATUS_OBJECT_NAME_INVALID;
    const int64_t now = plat::detail::reg::SystemTimeNow();
    // The first key made. The later ones hang below it, so detaching this one on a failed save
    // removes the whole new chain.
    Key* top = nullptr;
    Key* key = parent;
    for (size_t i = first; i < parts.size(); ++i) {
        key = Store::AddSubkey(key, parts[i], isVolatile, now);
        if (top == nullptr)
            top = key;
    }
    // Volatile keys are not saved, so creating them cannot fail at this point.
    if (!isVolatile) {
        const NTSTATUS status = plat::detail::reg::SaveStore();
        if (!NT_SUCCESS(status)) {
            Store::Detach(top);
            return status;
        }
    }
    made = key;
    return STATUS_SUCCESS;
}

// ---- records ----

// A record for a query: its bytes and the size of its fixed part.
struct Record {
    std::vector<uint8_t> bytes;
    size_t fixed = 0;

    // Zeroes the whole record, so fields the builders do not put, such as the title index and
    // padding, read as 0. Must come before the Put calls, which write at fixed offsets without a
    // bounds check.
    void Reserve(size_t fixedSize, size_t total) {
        fixed = fixedSize;
        bytes.assign(total, 0);
    }
    void Put32(size_t offset, ULONG value) { std::memcpy(bytes.data() + offset, &value, 4); }
    void Put64(size_t offset, LONGLONG value) { std::memcpy(bytes.data() + offset, &value, 8); }
    void PutBytes(size_t offset, const void* data, size_t size) {
        if (size > 0)
            std::memcpy(bytes.data() + offset, data, size);
    }
    void PutName(size_t offset, std::u16string_view name) {
        PutBytes(offset, name.data(), name.size() * 2);
    }

    // The full size goes to resultLength in each case. A value with 10 bytes of data makes a
    // partial record of 22 bytes with a fixed part of 12. A length of 8 gets nothing and
    // STATUS_BUFFER_TOO_SMALL, a length of 16 gets just the 12 fixed bytes and
    // STATUS_BUFFER_OVERFLOW, and 22 or more gets the whole record.
    NTSTATUS CopyOut(PVOID buffer, ULONG length, PULONG resultLength) const {
        *resultLength = static_cast<ULONG>(bytes.size());
        if (length < fixed)
            return STATUS_BUFFER_TOO_SMALL;
        if (length < bytes.size()) {
            std::memcpy(buffer, bytes.data(), fixed);
            return STATUS_BUFFER_OVERFLOW;
        }
        std::memcpy(buffer, bytes.data(), bytes.size());
        return STATUS_SUCCESS;
    }
};

// The offsets follow the layout of the matching KEY_VALUE_*_INFORMATION structures. The caller
// rules out unknown classes beforehand with IsValueClass, so it does not look at the result.
bool ValueRecord(const Value& value, KEY_VALUE_INFORMATION_CLASS kind, Record& record) {
    const auto nameBytes = static_cast<ULONG>(value.name.size() * 2);
    const auto dataBytes = static_cast<ULONG>(value.data.size());
    switch (kind) {
        case KeyValueBasicInformation:
            record.Reserve(12, 12 + nameBytes);
            record.Put32(4, value.type);
            record.Put32(8, nameBytes);
            record.PutName(12, value.name);
            return true;
        case KeyValueFullInformation: {
            // Rounds the end of the name up to a multiple of 4, so that the data starts aligned.
            // With a name of 10 bytes, 20 + 10 + 3 = 33 rounds down to 32, leaving two zero bytes
            // between name and data.
            const ULONG dataOffset = (20 + nameBytes + 3) & ~3u;
            record.Reserve(20, dataOffset + dataBytes);
            record.Put32(4, value.type);
            record.Put32(8, dataOffset);
            record.Put32(12, dataBytes);
            record.Put32(16, nameBytes);
            record.PutName(20, value.name);
            record.PutBytes(dataOffset, value.data.data(), dataBytes);
            return true;
        }
        case KeyValuePartialInformation:
            record.Reserve(12, 12 + dataBytes);
            record.Put32(4, value.type);
            record.Put32(8, dataBytes);
            record.PutBytes(12, value.data.data(), dataBytes);
            return true;
    }
    return false;
}

// Fills the record for a key, for both ZwQueryKey and ZwEnumerateKey. Those check the class first,
// each with its own list, and so ignore the result. Needs the lock, because it reads subkeys and
// values.
bool KeyRecord(const Key& key, KEY_INFORMATION_CLASS kind, Record& record) {
    switch (kind) {
        case KeyBasicInformation: {
            const auto nameBytes = static_cast<ULONG>(key.name.size() * 2);
            record.Reserve(16, 16 + nameBytes);
            record.Put64(0, key.lastWrite);
            record.Put32(12, nameBytes);
            record.PutName(16, key.name);
            return true;
        }
        case KeyFullInformation: {
            // The maxima are in bytes, not characters, and stay 0 when there are no subkeys or
            // values. A caller can size one buffer from them before enumerating.
            size_t maxName = 0, maxValueName = 0, maxData = 0;
            for (const auto& [folded, sub] : key.subkeys)
                maxName = std::max(maxName, sub->name.size() * 2);
            for (const Value& v : key.values) {
                maxValueName = std::max(maxValueName, v.name.size() * 2);
                maxData = std::max(maxData, v.data.size());
            }
            record.Reserve(44, 44);
            record.Put64(0, key.lastWrite);
            record.Put32(12, 44);  // where a class would start
            record.Put32(20, static_cast<ULONG>(key.subkeys.size()));
            record.Put32(24, static_cast<ULONG>(maxName));
            record.Put32(32, static_cast<ULONG>(key.values.size()));
            record.Put32(36, static_cast<ULONG>(maxValueName));
            record.Put32(40, static_cast<ULONG>(maxData));
            return true;
        }
        case KeyNameInformation: {
            const std::u16string path = key.Path();
            record.Reserve(4, 4 + path.size() * 2);
            record.Put32(0, static_cast<ULONG>(path.size() * 2));
            record.PutName(4, path);
            return true;
        }
        case KeyNodeInformation:
            break;
    }
    return false;
}

bool IsValueClass(KEY_VALUE_INFORMATION_CLASS kind) {
    return kind == KeyValueBasicInformation || kind == KeyValueFullInformation ||
           kind == KeyValuePartialInformation;
}

// Shared by query by name and by index; `pick` runs under the lock and chooses the value. When it
// returns null it must have set the status to a failure, or the caller would see success with no
// record. The lock is held until the copy is finished, so the value cannot change midway.
NTSTATUS QueryValueRecord(HANDLE keyHandle, KEY_VALUE_INFORMATION_CLASS kind, PVOID buffer,
                          ULONG length, PULONG resultLength,
                          const std::function<const Value*(Key&, NTSTATUS&)>& pick) {
    NTSTATUS status = CheckResultBuffer(buffer, length, resultLength);
    if (!NT_SUCCESS(status))
        return status;
    if (!IsValueClass(kind))
        return STATUS_INVALID_PARAMETER;
    KeyCall call;
    status = call.Begin(keyHandle, KEY_QUERY_VALUE, plat::registry::kFaultQuery);
    if (!NT_SUCCESS(status))
        return status;
    const Value* value = pick(call.key(), status);
    if (value == nullptr)
        return status;
    Record record;
    ValueRecord(*value, kind, record);
    return record.CopyOut(buffer, length, resultLength);
}

}  // namespace

// ---- open and create ----

NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess,
                   POBJECT_ATTRIBUTES ObjectAttributes) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "ZwOpenKey");
    if (KeyHandle == nullptr)
        return STATUS_INVALID_PARAMETER;
    *KeyHandle = nullptr;
    // Declared before the lock so that it is destroyed after it: the root reference is then
    // released with the lock already free. ZwCreateKey and CreatePath keep the same order.
    Target target;
    NTSTATUS status = ParseTarget(ObjectAttributes, target);
    if (!NT_SUCCESS(status))
        return status;
    if (plat::faults::ShouldFail(plat::registry::kFaultOpen))
        return STATUS_INSUFFICIENT_RESOURCES;
    auto lock = plat::detail::reg::LockRegistry();
    Key* start = nullptr;
    if (status = StartKey(target, start); !NT_SUCCESS(status))
        return status;
    Key* key = Store::Walk(start, target.parts);
    if (key == nullptr)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    *KeyHandle = NewHandle(key, DesiredAccess);
    return STATUS_SUCCESS;
}

// Opens the key if it exists, otherwise creates it, but only the last component: a missing parent
// gives STATUS_OBJECT_NAME_NOT_FOUND. The class string is checked for form and not stored. The
// volatile option matters only when a key is really created; an existing key keeps its own kind.
NTSTATUS ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess,
                     POBJECT_ATTRIBUTES ObjectAttributes, ULONG TitleIndex, PUNICODE_STRING Class,
                     ULONG CreateOptions, PULONG Disposition) {
    UNREFERENCED_PARAMETER(TitleIndex);
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "ZwCreateKey");
    if (KeyHandle == nullptr)
        return STATUS_INVALID_PARAMETER;
    *KeyHandle = nullptr;
    if (Class != nullptr && !WellFormed(Class))
        return STATUS_INVALID_PARAMETER;
    if (CreateOptions & ~(REG_OPTION_VOLATILE | REG_OPTION_CREATE_LINK | REG_OPTION_BACKUP_RESTORE |
                          REG_OPTION_OPEN_LINK)) {
        return STATUS_INVALID_PARAMETER;
    }
    if (CreateOptions & (REG_OPTION_CREATE_LINK | REG_OPTION_BACKUP_RESTORE)) {
        return STATUS_NOT_SUPPORTED;  // no symbolic links or backup semantics here
    }
    Target target;
    NTSTATUS status = ParseTarget(ObjectAttributes, target);
    if (!NT_SUCCESS(status))
        return status;
    if (plat::faults::ShouldFail(plat::registry::kFaultCreate))
        return STATUS_INSUFFICIENT_RESOURCES;
    auto lock = plat::detail::reg::LockRegistry();
    Key* start = nullptr;
    if (status = StartKey(target, start); !NT_SUCCESS(status))
        return status;
    // With no parts the path names the start key itself, which is simply opened again with the
    // access asked for.
    Key* key = start;
    ULONG disposition = REG_OPENED_EXISTING_KEY;
    if (!target.parts.empty()) {
        const Parts parentParts(target.parts.begin(), target.parts.end() - 1);
        Key* parent = Store::Walk(start, parentParts);
        if (parent == nullptr)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        key = parent->FindSubkey(target.parts.back());
        if (key == nullptr) {
            status = CreateBelow(parent, target.parts, target.parts.size() - 1,
                                 (CreateOptions & REG_OPTION_VOLATILE) != 0, key);
            if (!NT_SUCCESS(status))
                return status;
            disposition = REG_CREATED_NEW_KEY;
        }
    }
    *KeyHandle = NewHandle(key, DesiredAccess);
    if (Disposition != nullptr)
        *Disposition = disposition;
    return STATUS_SUCCESS;
}

namespace {

// Opens a key by absolute path, creating the missing keys on the way. Needs no lock.
NTSTATUS CreatePath(std::u16string_view path, ACCESS_MASK access, HANDLE* handle,
                    ULONG* disposition) {
    if (handle == nullptr)
        return STATUS_INVALID_PARAMETER;
    *handle = nullptr;
    // UNICODE_STRING holds its length in 16 bits and in bytes, so 32767 characters is the most
    // that fits. Without this test the casts below would silently shorten the path.
    if (path.size() * 2 > 0xFFFE)
        return STATUS_OBJECT_NAME_INVALID;
    // The const is cast away only to fit the structure; ParseTarget just reads the name.
    UNICODE_STRING name{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2),
                        const_cast<PWSTR>(path.data())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               nullptr, nullptr);
    Target target;
    NTSTATUS status = ParseTarget(&attributes, target);
    if (!NT_SUCCESS(status))
        return status;
    auto lock = plat::detail::reg::LockRegistry();
    Key* key = plat::detail::reg::CurrentStore().Root();
    // Walks down as far as keys exist. Afterwards `key` is the deepest existing one and `i` the
    // index of the first missing part, or the number of parts when the whole path was found.
    size_t i = 0;
    for (; i < target.parts.size(); ++i) {
        Key* sub = key->FindSubkey(target.parts[i]);
        if (sub == nullptr)
            break;
        key = sub;
    }
    const bool created = i < target.parts.size();
    if (created) {
        // `key` is both the parent and the result. That works because the parent is passed by
        // value and the result is written only on success.
        status = CreateBelow(key, target.parts, i, false, key);
        if (!NT_SUCCESS(status))
            return status;
    }
    *handle = NewHandle(key, access);
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return STATUS_SUCCESS;
}

}  // namespace

// Has no IRQL check or fault point of its own, unlike the Zw calls. The path must be absolute, and
// missing keys are created non-volatile.
NTSTATUS plat::registry::CreateKeyPath(std::u16string_view path, ULONG desiredAccess,
                                       HANDLE* handle, ULONG* disposition) {
    return CreatePath(path, desiredAccess, handle, disposition);
}

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType,
                                 ACCESS_MASK DesiredAccess, PHANDLE DevInstRegKey) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "IoOpenDeviceRegistryKey");
    if (DevInstRegKey == nullptr)
        return STATUS_INVALID_PARAMETER;
    *DevInstRegKey = nullptr;
    // Only the plain device key is served. Other combinations of known flags, such as device plus
    // driver, give STATUS_NOT_SUPPORTED, while zero or an unknown bit is an invalid parameter.
    if (DevInstKeyType != PLUGPLAY_REGKEY_DEVICE) {
        const bool known = (DevInstKeyType & ~(PLUGPLAY_REGKEY_DEVICE | PLUGPLAY_REGKEY_DRIVER |
                                               PLUGPLAY_REGKEY_CURRENT_HWPROFILE)) == 0 &&
                           DevInstKeyType != 0;
        return known ? STATUS_NOT_SUPPORTED : STATUS_INVALID_PARAMETER;
    }
    // Null for a null device object as well as for one that carries no physical device
    // information.
    const auto* info = plat::detail::PhysicalInfoOf(DeviceObject);
    if (info == nullptr || info->instancePath.empty())
        return STATUS_INVALID_DEVICE_REQUEST;
    if (plat::faults::ShouldFail(plat::registry::kFaultOpen))
        return STATUS_INSUFFICIENT_RESOURCES;
    // Kept in a local because CreatePath works with views into it. Missing keys on this path are
    // created, so the first open for a device succeeds too.
    const std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\" +
                                info->instancePath + u"\\Device Parameters";
    return CreatePath(path, DesiredAccess, DevInstRegKey, nullptr);
}

// ---- values ----

NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                         PVOID KeyValueInformation, ULONG Length, PULONG ResultLength) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "ZwQueryValueKey");
    std::u16string_view name;
    const NTSTATUS status = ReadValueName(ValueName, name);
    if (!NT_SUCCESS(status))
        return status;
    return QueryValueRecord(KeyHandle, KeyValueInformationClass, KeyValueInformation, Length,
                            ResultLength, [&](Key& key, NTSTATUS& result) -> const Value* {
                                // Set before the lookup; it is used only if FindValue returns
                                // null.
                                result = STATUS_OBJECT_NAME_NOT_FOUND;
                                return key.FindValue(name);
                            });
}

NTSTATUS ZwEnumerateValueKey(HANDLE KeyHandle, ULONG Index,
                             KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                             PVOID KeyValueInformation, ULONG Length, PULONG ResultLength) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "ZwEnumerateValueKey");
    return QueryValueRecord(KeyHandle, KeyValueInformationClass, KeyValueInformation, Length,
                            ResultLength, [&](Key& key, NTSTATUS& result) -> const Value* {
                                result = STATUS_NO_MORE_ENTRIES;
                                // The index is a position in the key's value list, so deleting a
                                // value moves the later ones down by one. A caller that deletes
                                // while counting up would skip entries.
                                return Index < key.values.size() ? &key.values[Index] : nullptr;
                            });
}

NTSTATUS ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG TitleIndex, ULONG Type,
                       PVOID Data, ULONG DataSize) {
    UNREFERENCED_PARAMETER(TitleIndex);
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "ZwSetValueKey");
    std::u16string_view name;
    NTSTATUS status = ReadValueName(ValueName, name);
    if (!NT_SUCCESS(status))
        return status;
    if (!plat::detail::reg::IsValidValueName(name))
        return STATUS_INVALID_PARAMETER;
    if (Data == nullptr && DataSize > 0)
        return STATUS_INVALID_PARAMETER;
    if (DataSize > plat::detail::reg::kMaxValueDataBytes)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The data is copied before the lock is taken. With a size of 0 the pointer may be null and
    // the vector is simply empty.
    const auto* bytes = static_cast<const uint8_t*>(Data);
    std::vector<uint8_t> data(bytes, bytes + DataSize);
    KeyCall call;
    status = call.Begin(KeyHandle, KEY_SET_VALUE, plat::registry::kFaultSet);
    if (!NT_SUCCESS(status))
        return status;
    Key& key = call.key();
    // The write time moves even when the value turns out to be unchanged; in that case only the
    // copy in memory has the new time, as nothing is saved.
    const int64_t previousWrite = key.lastWrite;
    key.lastWrite = plat::detail::reg::SystemTimeNow();
    Value* existing = key.FindValue(name);
    if (existing != nullptr && existing->type == Type && existing->data == data) {
        return STATUS_SUCCESS;  // the file already holds exactly this
    }
    // Stays empty when the value is new, which tells the rollback below whether to restore the old
    // contents or remove the added value.
    std::optional<Value> previous;
    if (existing != nullptr) {
        previous = *existing;
        existing->type = Type;
        existing->data = std::move(data);
    } else {
        key.values.push_back(Value{std::u16string(name), Type, std::move(data)});
    }
    if (key.isVolatile)
        return STATUS_SUCCESS;
    status = plat::detail::reg::SaveStore();
    if (!NT_SUCCESS(status)) {
        key.lastWrite = previousWrite;
        if (previous) {
            *key.FindValue(name) = std::move(*previous);
        } else {
            // The lock has been held since the value was appended, so it is still the last one.
            key.values.pop_back();
        }
    }
    return status;
}

NTSTATUS ZwDeleteValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "ZwDeleteValueKey");
    std::u16string_view name;
    NTSTATUS status = ReadValueName(ValueName, name);
    if (!NT_SUCCESS(status))
        return status;
    KeyCall call;
    status = call.Begin(KeyHandle, KEY_SET_VALUE, plat::registry::kFaultDelete);
    if (!NT_SUCCESS(status))
        return status;
    Key& key = call.key();
    Value* value = key.FindValue(name);
    if (value == nullptr)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    // The position is worked out before the erase, which invalidates the pointer. Deleting B from
    // A, B, C gives index 1; if the save fails, B goes back between A and C and enumeration order
    // is as before.
    const auto index = static_cast<size_t>(value - key.values.data());
    Value removed = std::move(*value);
    key.values.erase(key.values.begin() + static_cast<ptrdiff_t>(index));
    const int64_t previousWrite = key.lastWrite;
    key.lastWrite = plat::detail::reg::SystemTimeNow();
    if (key.isVolatile)
        return STATUS_SUCCESS;
    status = plat::detail::reg::SaveStore();
    if (!NT_SUCCESS(status)) {
        key.values.insert(key.values.begin() + static_cast<ptrdiff_t>(index), std::move(removed));
        key.lastWrite = previousWrite;
    }
    return status;
}

// Applies a batch of sets and deletes with a single save, so either all of it takes effect or
// none. The first loop checks every entry before the key is touched, so a bad entry at the end
// cannot leave earlier ones applied.
NTSTATUS QnSetValuesKey(HANDLE KeyHandle, const QN_KEY_VALUE_ENTRY* Entries, ULONG Count) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "QnSetValuesKey");
    if (Entries == nullptr && Count > 0)
        return STATUS_INVALID_PARAMETER;
    std::vector<std::u16string_view> names;
    names.reserve(Count);
    for (ULONG i = 0; i < Count; ++i) {
        const QN_KEY_VALUE_ENTRY& e = Entries[i];
        std::u16string_view name;
        const NTSTATUS status = ReadValueName(e.ValueName, name);
        if (!NT_SUCCESS(status))
            return status;
        if (!plat::detail::reg::IsValidValueName(name))
            return STATUS_INVALID_PARAMETER;
        // A name may occur once per batch, deletes included, so the result does not depend on the
        // order of conflicting entries.
        for (std::u16string_view other : names) {
            if (plat::detail::reg::SameName(other, name))
                return STATUS_INVALID_PARAMETER;
        }
        // Added for deletes as well, because the second loop relies on names[i] belonging to
        // Entries[i].
        names.push_back(name);
        if (e.Delete)
            continue;
        if (e.Data == nullptr && e.DataSize > 0)
            return STATUS_INVALID_PARAMETER;
        if (e.DataSize > plat::detail::reg::kMaxValueDataBytes)
            return STATUS_INSUFFICIENT_RESOURCES;
    }
    KeyCall call;
    NTSTATUS status = call.Begin(KeyHandle, KEY_SET_VALUE, plat::registry::kFaultSet);
    if (!NT_SUCCESS(status))
        return status;
    Key& key = call.key();
    // A full copy serves twice: to detect that the batch changed nothing, and to restore contents
    // and order after a failed save.
    const std::vector<Value> before = key.values;
    const int64_t previousWrite = key.lastWrite;
    for (ULONG i = 0; i < Count; ++i) {
        const QN_KEY_VALUE_ENTRY& e = Entries[i];
        // Looked up afresh for each entry, since an earlier append or erase may have moved the
        // values in memory. Deleting a value that does not exist is not an error.
        Value* existing = key.FindValue(names[i]);
        if (e.Delete) {
            if (existing != nullptr)
                key.values.erase(key.values.begin() + (existing - key.values.data()));
            continue;
        }
        const auto* bytes = static_cast<const uint8_t*>(e.Data);
        std::vector<uint8_t> data(bytes, bytes + e.DataSize);
        if (existing != nullptr) {
            existing->type = e.Type;
            existing->data = std::move(data);
        } else {
            key.values.push_back(Value{std::u16string(names[i]), e.Type, std::move(data)});
        }
    }
    if (key.values == before)
        return STATUS_SUCCESS;  // the file already holds exactly this
    key.lastWrite = plat::detail::reg::SystemTimeNow();
    if (key.isVolatile)
        return STATUS_SUCCESS;
    status = plat::detail::reg::SaveStore();
    if (!NT_SUCCESS(status)) {
        key.values = before;
        key.lastWrite = previousWrite;
    }
    return status;
}

// ---- keys ----

NTSTATUS ZwQueryKey(HANDLE KeyHandle, KEY_INFORMATION_CLASS KeyInformationClass,
                    PVOID KeyInformation, ULONG Length, PULONG ResultLength) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "ZwQueryKey");
    NTSTATUS status = CheckResultBuffer(KeyInformation, Length, ResultLength);
    if (!NT_SUCCESS(status))
        return status;
    if (KeyInformationClass != KeyBasicInformation && KeyInformationClass != KeyFullInformation &&
        KeyInformationClass != KeyNameInformation) {
        return STATUS_INVALID_PARAMETER;
    }
    KeyCall call;
    // The name can be read through any valid handle, whatever its access; the other classes need
    // KEY_QUERY_VALUE. A deleted key is refused either way.
    status = call.Begin(KeyHandle, KeyInformationClass == KeyNameInformation ? 0 : KEY_QUERY_VALUE,
                        plat::registry::kFaultQuery);
    if (!NT_SUCCESS(status))
        return status;
    Record record;
    KeyRecord(call.key(), KeyInformationClass, record);
    return record.CopyOut(KeyInformation, Length, ResultLength);
}

NTSTATUS ZwEnumerateKey(HANDLE KeyHandle, ULONG Index, KEY_INFORMATION_CLASS KeyInformationClass,
                        PVOID KeyInformation, ULONG Length, PULONG ResultLength) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "ZwEnumerateKey");
    NTSTATUS status = CheckResultBuffer(KeyInformation, Length, ResultLength);
    if (!NT_SUCCESS(status))
        return status;
    if (KeyInformationClass != KeyBasicInformation && KeyInformationClass != KeyFullInformation) {
        return STATUS_INVALID_PARAMETER;
    }
    KeyCall call;
    status = call.Begin(KeyHandle, KEY_ENUMERATE_SUB_KEYS, plat::registry::kFaultQuery);
    if (!NT_SUCCESS(status))
        return status;
    const Key& key = call.key();
    if (Index >= key.subkeys.size())
        return STATUS_NO_MORE_ENTRIES;
    // The index counts along the container's own order, so adding or deleting subkeys between
    // calls can shift which key it means.
    auto it = key.subkeys.begin();
    std::advance(it, Index);
    Record record;
    KeyRecord(*it->second, KeyInformationClass, record);
    return record.CopyOut(KeyInformation, Length, ResultLength);
}

NTSTATUS ZwDeleteKey(HANDLE KeyHandle) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "ZwDeleteKey");
    KeyCall call;
    NTSTATUS status = call.Begin(KeyHandle, DELETE, plat::registry::kFaultDelete);
    if (!NT_SUCCESS(status))
        return status;
    Key* key = &call.key();
    // Keys the store counts as fixed stay, and a key with subkeys must be emptied first: deletion
    // is never recursive.
    if (plat::detail::reg::CurrentStore().IsFixed(key) || !key->subkeys.empty()) {
        return STATUS_CANNOT_DELETE;
    }
    // Remembered for Reattach, which puts the key back under it when the save fails.
    Key* parent = key->parent;
    std::shared_ptr<Key> held = Store::Detach(key);
    if (!key->isVolatile) {
        status = plat::detail::reg::SaveStore();
        if (!NT_SUCCESS(status)) {
            Store::Reattach(parent, std::move(held));
            return status;
        }
    }
    // Set only once the deletion is final, so a failed save leaves open handles working. From here
    // on other handles to this key get STATUS_KEY_DELETED from Check, while their shared pointers
    // keep its memory valid.
    key->deleted = true;
    return STATUS_SUCCESS;
}

// The handle only has to be valid and its key not deleted; no access right is needed. The whole
// store is saved, not just this key, with the lock held throughout.
NTSTATUS ZwFlushKey(HANDLE KeyHandle) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "ZwFlushKey");
    KeyCall call;
    const NTSTATUS status = call.Begin(KeyHandle, 0, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    return plat::detail::reg::SaveStore();
}
