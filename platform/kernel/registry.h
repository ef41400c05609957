// The registry as a driver sees it: keys below \Registry\Machine (and \Registry\User) holding
// typed values, reached through key handles.
//
// Names of keys and values are compared without regard to case and keep the case they were
// created with. Paths are absolute ("\Registry\Machine\System\...") or, with a RootDirectory
// key handle in the object attributes, relative to that key. A key name is 1 to 255 characters
// without backslashes; a value name up to 16383 characters (empty: the key's default value);
// neither may hold control characters or unpaired surrogates. A value holds up to 1 MiB.
// Every call needs PASSIVE_LEVEL. Handles are closed with ZwClose; a handle to a key that has
// been deleted answers STATUS_KEY_DELETED. Handles carry the access they were opened with:
// reading values needs KEY_QUERY_VALUE, changing them KEY_SET_VALUE, enumerating subkeys
// KEY_ENUMERATE_SUB_KEYS, deleting the key DELETE; otherwise STATUS_ACCESS_DENIED.
//
// Query results follow one rule: *ResultLength always receives the size of the whole record;
// a buffer smaller than the record's fixed part gives STATUS_BUFFER_TOO_SMALL; a buffer that
// holds the fixed part but not the names or data after it gives STATUS_BUFFER_OVERFLOW with only
// the fixed part filled in.
#pragma once

#include "platform/kernel/access.h"
#include "platform/kernel/io.h"
#include "platform/kernel/object.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

// ---- value types (any other 32-bit type number is stored as raw data too) ----
inline constexpr ULONG REG_NONE = 0;
inline constexpr ULONG REG_SZ = 1;
inline constexpr ULONG REG_EXPAND_SZ = 2;
inline constexpr ULONG REG_BINARY = 3;
inline constexpr ULONG REG_DWORD = 4;
inline constexpr ULONG REG_DWORD_BIG_ENDIAN = 5;
inline constexpr ULONG REG_LINK = 6;
inline constexpr ULONG REG_MULTI_SZ = 7;
inline constexpr ULONG REG_QWORD = 11;

// ---- access ----
inline constexpr ACCESS_MASK KEY_QUERY_VALUE = 0x0001;
inline constexpr ACCESS_MASK KEY_SET_VALUE = 0x0002;
inline constexpr ACCESS_MASK KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr ACCESS_MASK KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr ACCESS_MASK KEY_NOTIFY = 0x0010;
inline constexpr ACCESS_MASK KEY_CREATE_LINK = 0x0020;
inline constexpr ACCESS_MASK KEY_READ =
    (STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE;
inline constexpr ACCESS_MASK KEY_WRITE =
    (STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE;
inline constexpr ACCESS_MASK KEY_EXECUTE = KEY_READ;
inline constexpr ACCESS_MASK KEY_ALL_ACCESS =
    (STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
     KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) &
    ~SYNCHRONIZE;
static_assert(KEY_READ == 0x20019 && KEY_WRITE == 0x20006 && KEY_ALL_ACCESS == 0xF003F);

// ---- ZwCreateKey options and dispositions ----
inline constexpr ULONG REG_OPTION_NON_VOLATILE = 0x0;
inline constexpr ULONG REG_OPTION_VOLATILE = 0x1;  // kept in memory only, never saved
inline constexpr ULONG REG_OPTION_CREATE_LINK = 0x2;
inline constexpr ULONG REG_OPTION_BACKUP_RESTORE = 0x4;
inline constexpr ULONG REG_OPTION_OPEN_LINK = 0x8;
inline constexpr ULONG REG_CREATED_NEW_KEY = 1;
inline constexpr ULONG REG_OPENED_EXISTING_KEY = 2;

// ---- information records ----
enum KEY_VALUE_INFORMATION_CLASS {
    KeyValueBasicInformation = 0,
    KeyValueFullInformation = 1,
    KeyValuePartialInformation = 2,
};

struct KEY_VALUE_BASIC_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG NameLength;  // bytes
    WCHAR Name[1];
};
// DataOffset (from the start of the record) is the end of the name rounded up to 4 bytes.
struct KEY_VALUE_FULL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataOffset;
    ULONG DataLength;
    ULONG NameLength;
    WCHAR Name[1];
};
struct KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    UCHAR Data[1];
};
using PKEY_VALUE_BASIC_INFORMATION = KEY_VALUE_BASIC_INFORMATION*;
using PKEY_VALUE_FULL_INFORMATION = KEY_VALUE_FULL_INFORMATION*;
using PKEY_VALUE_PARTIAL_INFORMATION = KEY_VALUE_PARTIAL_INFORMATION*;
static_assert(offsetof(KEY_VALUE_BASIC_INFORMATION, Name) == 12);
static_assert(offsetof(KEY_VALUE_FULL_INFORMATION, Name) == 20);
static_assert(offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) == 12);

enum KEY_INFORMATION_CLASS {
    KeyBasicInformation = 0,
    KeyNodeInformation = 1,  // not offered: STATUS_INVALID_PARAMETER
    KeyFullInformation = 2,
    KeyNameInformation = 3,  // ZwQueryKey only: the full path, "\Registry\Machine\..."
};

struct KEY_BASIC_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    ULONG NameLength;  // bytes; the key's own name, not its path
    WCHAR Name[1];
};
struct KEY_FULL_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    ULONG ClassOffset;
    ULONG ClassLength;  // keys carry no class here: always 0
    ULONG SubKeys;
    ULONG MaxNameLen;  // bytes, longest subkey name
    ULONG MaxClassLen;
    ULONG Values;
    ULONG MaxValueNameLen;  // bytes
    ULONG MaxValueDataLen;  // bytes
    WCHAR Class[1];
};
struct KEY_NAME_INFORMATION {
    ULONG NameLength;  // bytes
    WCHAR Name[1];
};
using PKEY_BASIC_INFORMATION = KEY_BASIC_INFORMATION*;
using PKEY_FULL_INFORMATION = KEY_FULL_INFORMATION*;
using PKEY_NAME_INFORMATION = KEY_NAME_INFORMATION*;
static_assert(offsetof(KEY_BASIC_INFORMATION, Name) == 16);
static_assert(offsetof(KEY_FULL_INFORMATION, Class) == 44);
static_assert(offsetof(KEY_NAME_INFORMATION, Name) == 4);

// ---- calls ----

NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess,
                   POBJECT_ATTRIBUTES ObjectAttributes);
// Opens the key, or creates it when its parent exists (a missing parent gives
// STATUS_OBJECT_NAME_NOT_FOUND). A non-volatile key cannot be created below a volatile one
// (STATUS_CHILD_MUST_BE_VOLATILE). Class and TitleIndex are accepted and ignored.
NTSTATUS ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess,
                     POBJECT_ATTRIBUTES ObjectAttributes, ULONG TitleIndex, PUNICODE_STRING Class,
                     ULONG CreateOptions, PULONG Disposition);
NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                         PVOID KeyValueInformation, ULONG Length, PULONG ResultLength);
NTSTATUS ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG TitleIndex, ULONG Type,
                       PVOID Data, ULONG DataSize);
NTSTATUS ZwDeleteValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName);
NTSTATUS ZwQueryKey(HANDLE KeyHandle, KEY_INFORMATION_CLASS KeyInformationClass,
                    PVOID KeyInformation, ULONG Length, PULONG ResultLength);
// Subkeys come in the order of their upper-case names, values in the order they were added;
// an index past the end gives STATUS_NO_MORE_ENTRIES.
NTSTATUS ZwEnumerateKey(HANDLE KeyHandle, ULONG Index, KEY_INFORMATION_CLASS KeyInformationClass,
                        PVOID KeyInformation, ULONG Length, PULONG ResultLength);
NTSTATUS ZwEnumerateValueKey(HANDLE KeyHandle, ULONG Index,
                             KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                             PVOID KeyValueInformation, ULONG Length, PULONG ResultLength);
// A key with subkeys cannot be deleted (STATUS_CANNOT_DELETE), nor can \Registry, Machine or
// User. The handle stays open and answers STATUS_KEY_DELETED from then on.
NTSTATUS ZwDeleteKey(HANDLE KeyHandle);
// Every change is on disk when its call returns; this saves the registry once more.
NTSTATUS ZwFlushKey(HANDLE KeyHandle);

// ---- several values as one change (this platform's own call) ----
// An entry sets a value as ZwSetValueKey does, or, with Delete set, removes it (a value that is
// not there is no error).
struct QN_KEY_VALUE_ENTRY {
    PUNICODE_STRING ValueName;
    ULONG Type;
    PVOID Data;
    ULONG DataSize;
    BOOLEAN Delete;
};
// Applies every entry to the key and saves the registry once: when the call returns either all
// of them are on disk or, after a failure, none is (a failed save undoes them all), so a crash
// never leaves part of the group. Needs KEY_SET_VALUE. Every entry is checked before anything
// changes (STATUS_INVALID_PARAMETER for a malformed name or data, a null entry list with a
// count, or an entry named twice; STATUS_INSUFFICIENT_RESOURCES for data over 1 MiB). Fault point
// "registry.set" fails the whole call.
NTSTATUS QnSetValuesKey(HANDLE KeyHandle, const QN_KEY_VALUE_ENTRY* Entries, ULONG Count);

// ---- the device's hardware key ----
inline constexpr ULONG PLUGPLAY_REGKEY_DEVICE = 1;
inline constexpr ULONG PLUGPLAY_REGKEY_DRIVER = 2;             // not offered: STATUS_NOT_SUPPORTED
inline constexpr ULONG PLUGPLAY_REGKEY_CURRENT_HWPROFILE = 4;  // not offered

// Opens (creating it when needed) the hardware key of a physical device object,
// \Registry\Machine\System\CurrentControlSet\Enum\<device instance path>\Device Parameters.
// A device object without an instance path gives STATUS_INVALID_DEVICE_REQUEST.
NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType,
                                 ACCESS_MASK DesiredAccess, PHANDLE DevInstRegKey);
