/*
 * Holds the table of device interfaces and the registry keys that store their values, and builds
 * the Io interface calls on top of both. An interface is registered inactive, is made visible by
 * setting its state, and loses its device but keeps its record when the device goes away. The link
 * text is the identity of a record, and searches normalise it first. One mutex guards the table;
 * lookups hand out copies, so registry work happens without the lock.
 */
#include "platform/ks/src/device_interfaces.h"

#include <cstring>
#include <mutex>

#include "platform/kernel/host/registry.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/src/physical_device.h"
#include "platform/kernel/ustring.h"
#include "platform/ks/device_interface.h"
#include "platform/ks/src/text.h"

namespace plat::ks::rt::interfaces {
namespace {

struct Table {
    std::mutex lock;
    std::vector<Record> records;
};

// The table is never destroyed, so it can still be used during static destruction.
Table& T() {
    static auto* t = new Table;
    return *t;
}

// The kernel form of a link: user-mode "\\?\" becomes "\??\".
std::u16string Normalise(std::u16string_view link) {
    std::u16string s(link);
    if (s.size() >= 4 && s[0] == u'\\' && s[1] == u'\\' && s[2] == u'?' && s[3] == u'\\')
        s[1] = u'?';
    return s;
}

// The caller must hold the table lock and keep holding it while it uses the result: a later
// push_back may move the records and leave the pointer dangling.
Record* FindLocked(Table& t, std::u16string_view link) {
    const std::u16string wanted = Normalise(link);
    for (Record& r : t.records) {
        if (EqualNoCase(r.link, wanted))
            return &r;
    }
    return nullptr;
}

}  // namespace

NTSTATUS Register(PDEVICE_OBJECT pdo, const GUID& category, std::u16string_view reference,
                  std::u16string* link) {
    const plat::detail::PhysicalDeviceInfo* info = plat::detail::PhysicalInfoOf(pdo);
    if (info == nullptr || info->instancePath.empty())
        return STATUS_INVALID_DEVICE_REQUEST;
    // The reference becomes the last component of the link, so a slash or backslash in it would
    // read as another separator. Control characters are refused as well; an empty reference is
    // allowed.
    for (char16_t c : reference) {
        if (c == u'\\' || c == u'/' || c < 0x20)
            return STATUS_INVALID_PARAMETER;
    }
    std::u16string name = u"\\??\\";
    for (char16_t c : info->instancePath)
        name += c == u'\\' ? u'#' : c;
    name += u'#';
    name += GuidText(category);
    if (!reference.empty()) {
        name += u'\\';
        name += reference;
    }
    Table& t = T();
    std::lock_guard lock(t.lock);
    // Registering again, for instance after the device came back, attaches the device to the old
    // record and leaves the enabled state alone. The caller gets the link as first spelled, which
    // may differ in case from the name built here.
    if (Record* existing = FindLocked(t, name)) {
        existing->pdo = pdo;
        *link = existing->link;
        return STATUS_SUCCESS;
    }
    Record r;
    r.link = name;
    r.category = category;
    r.reference = std::u16string(reference);
    r.instancePath = info->instancePath;
    r.pdo = pdo;
    t.records.push_back(std::move(r));
    *link = name;
    return STATUS_SUCCESS;
}

NTSTATUS SetState(std::u16string_view link, bool enable) {
    Table& t = T();
    std::lock_guard lock(t.lock);
    Record* r = FindLocked(t, link);
    if (r == nullptr)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    // Disabling works without a device, but enabling needs one. Together with ForgetDevice, which
    // clears both fields, this keeps an enabled record from having no device.
    if (enable && r->pdo == nullptr)
        return STATUS_INVALID_DEVICE_REQUEST;
    r->enabled = enable;
    return STATUS_SUCCESS;
}

namespace {

// The key below DeviceClasses\{category} named "##?#<instance path with # for \>#{category}",
// its subkey "#<reference>", and in that "Device Parameters".
std::u16string KeyPath(const Record& r) {
    const std::u16string category = GuidText(r.category);
    std::u16string path =
        u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses\\";
    path += category + u"\\##?#";
    for (char16_t c : r.instancePath)
        path += c == u'\\' ? u'#' : c;
    // With an empty reference the subkey is just "#", so the path has the same depth with or
    // without one.
    path += u"#" + category + u"\\#" + r.reference + u"\\Device Parameters";
    return path;
}

}  // namespace

NTSTATUS OpenKey(std::u16string_view link, ACCESS_MASK access, HANDLE* key) {
    // Find returns a copy and drops the lock, so the table is not locked during the registry call.
    const std::optional<Record> record = Find(link);
    if (!record)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    return plat::registry::CreateKeyPath(KeyPath(*record), access, key);
}

NTSTATUS SetValue(std::u16string_view link, const char16_t* name, ULONG type, const void* data,
                  ULONG size) {
    HANDLE key = nullptr;
    NTSTATUS status = OpenKey(link, KEY_SET_VALUE, &key);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    status = ZwSetValueKey(key, &valueName, 0, type, const_cast<void*>(data), size);
    // Closed whether or not the write succeeded; the status returned is that of the write.
    ZwClose(key);
    return status;
}

// Opens the key without creating it, so a query leaves no trace in the registry. A missing key, a
// missing value and a value of another type all give false, and `data` is then left untouched.
bool QueryValue(const Record& record, const char16_t* name, ULONG type,
                std::vector<uint8_t>* data) {
    const std::u16string path = KeyPath(record);
    // The name borrows the buffer of `path`, which must live until the key has been opened.
    // Lengths are in bytes, not characters.
    UNICODE_STRING keyName{static_cast<USHORT>(path.size() * sizeof(WCHAR)),
                           static_cast<USHORT>(path.size() * sizeof(WCHAR)),
                           const_cast<PWSTR>(path.data())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               nullptr, nullptr);
    HANDLE key = nullptr;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_QUERY_VALUE, &attributes)))
        return false;
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    ULONG size = 0;
    // The first call has no buffer and serves to learn the size, so its status is ignored. If the
    // value does not exist, size stays 0, the fallback buffer is used and the second call reports
    // the failure.
    ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, nullptr, 0, &size);
    std::vector<uint8_t> answer(size > 0 ? size : sizeof(KEY_VALUE_PARTIAL_INFORMATION));
    // A value that grew since the first call no longer fits; the query then fails and the caller
    // sees false instead of a cut-off value.
    const NTSTATUS status =
        ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, answer.data(),
                        static_cast<ULONG>(answer.size()), &size);
    ZwClose(key);
    if (!NT_SUCCESS(status))
        return false;
    KEY_VALUE_PARTIAL_INFORMATION info;
    // Copies just the fixed fields in front of Data, since the answer is a plain byte buffer and
    // may be shorter than the padded structure.
    std::memcpy(&info, answer.data(), offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data));
    if (info.Type != type)
        return false;
    const uint8_t* bytes = answer.data() + offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
    data->assign(bytes, bytes + info.DataLength);
    return true;
}

std::optional<Record> Find(std::u16string_view link) {
    Table& t = T();
    std::lock_guard lock(t.lock);
    Record* r = FindLocked(t, link);
    if (r == nullptr)
        return std::nullopt;
    // A snapshot: the record's device and enabled state may change as soon as the lock is
    // released.
    return *r;
}

std::vector<Record> List(const GUID& category, PDEVICE_OBJECT pdo, bool includeInactive) {
    Table& t = T();
    std::lock_guard lock(t.lock);
    std::vector<Record> out;
    for (const Record& r : t.records) {
        if (r.category != category)
            continue;
        if (pdo != nullptr && r.pdo != pdo)
            continue;
        if (!r.enabled && !includeInactive)
            continue;
        out.push_back(r);
    }
    return out;
}

// Clears all records of the device, as one device may have several interfaces. Keeping them lets a
// later Register find the same link again.
void ForgetDevice(PDEVICE_OBJECT pdo) {
    Table& t = T();
    std::lock_guard lock(t.lock);
    for (Record& r : t.records) {
        if (r.pdo == pdo) {
            r.pdo = nullptr;
            r.enabled = false;
        }
    }
}

}  // namespace plat::ks::rt::interfaces

namespace {

std::u16string_view View(PCUNICODE_STRING s) {
    if (s == nullptr || s->Buffer == nullptr)
        return {};
    // Length counts bytes, so 10 gives 5 characters. The view borrows the caller's buffer and is
    // valid no longer than that buffer.
    return std::u16string_view(s->Buffer, s->Length / sizeof(WCHAR));
}

// A pool copy of the text with a terminator.
PWSTR PoolText(std::u16string_view text, size_t extraTerminators) {
    const size_t chars = text.size() + extraTerminators;
    auto* buffer = static_cast<PWSTR>(
        ExAllocatePoolWithTag(NonPagedPoolNx, chars * sizeof(WCHAR), PoolTag("KSif")));
    if (buffer != nullptr && !text.empty())
        std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    return buffer;
}

}  // namespace

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject,
                                   const GUID* InterfaceClassGuid, PCUNICODE_STRING ReferenceString,
                                   PUNICODE_STRING SymbolicLinkName) {
    if (InterfaceClassGuid == nullptr || SymbolicLinkName == nullptr)
        return STATUS_INVALID_PARAMETER;
    std::u16string link;
    NTSTATUS status = plat::ks::rt::interfaces::Register(PhysicalDeviceObject, *InterfaceClassGuid,
                                                         View(ReferenceString), &link);
    if (!NT_SUCCESS(status))
        return status;
    // UNICODE_STRING holds byte counts in 16 bits. A link of 32766 characters needs 65534 bytes
    // with its terminator and fits; one of 32767 needs 65536 and is refused before the casts below
    // could wrap.
    if (link.size() * sizeof(WCHAR) + sizeof(WCHAR) > 0xFFFF)
        return STATUS_INVALID_PARAMETER;
    PWSTR buffer = PoolText(link, 1);
    if (buffer == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The buffer now belongs to the caller, who has to free it. For a link of 20 characters,
    // Length is 40 and MaximumLength 42.
    SymbolicLinkName->Buffer = buffer;
    SymbolicLinkName->Length = static_cast<USHORT>(link.size() * sizeof(WCHAR));
    SymbolicLinkName->MaximumLength = static_cast<USHORT>(SymbolicLinkName->Length + sizeof(WCHAR));
    return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(PCUNICODE_STRING SymbolicLinkName, BOOLEAN Enable) {
    if (SymbolicLinkName == nullptr)
        return STATUS_INVALID_PARAMETER;
    return plat::ks::rt::interfaces::SetState(View(SymbolicLinkName), Enable != FALSE);
}

NTSTATUS IoOpenDeviceInterfaceRegistryKey(PCUNICODE_STRING SymbolicLinkName,
                                          ACCESS_MASK DesiredAccess, PHANDLE DeviceInterfaceKey) {
    if (SymbolicLinkName == nullptr || DeviceInterfaceKey == nullptr)
        return STATUS_INVALID_PARAMETER;
    *DeviceInterfaceKey = nullptr;
    return plat::ks::rt::interfaces::OpenKey(View(SymbolicLinkName), DesiredAccess,
                                             DeviceInterfaceKey);
}

NTSTATUS IoGetDeviceInterfaces(const GUID* InterfaceClassGuid, PDEVICE_OBJECT PhysicalDeviceObject,
                               ULONG Flags, PWSTR* SymbolicLinkList) {
    if (InterfaceClassGuid == nullptr || SymbolicLinkList == nullptr)
        return STATUS_INVALID_PARAMETER;
    *SymbolicLinkList = nullptr;
    // A null device object matches interfaces of all devices; without the flag, inactive ones are
    // left out.
    const auto records =
        plat::ks::rt::interfaces::List(*InterfaceClassGuid, PhysicalDeviceObject,
                                       (Flags & DEVICE_INTERFACE_INCLUDE_NONACTIVE) != 0);
    std::u16string list;
    for (const auto& r : records) {
        // Each link is followed by its own null, so links "A" and "B" are laid out as A, null, B,
        // null.
        list += r.link;
        list += u'\0';
    }
    PWSTR buffer = PoolText(list, 1);
    if (buffer == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    *SymbolicLinkList = buffer;
    return STATUS_SUCCESS;
}
