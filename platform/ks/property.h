// Property requests and automation tables.
//
// A property request is bytes: a 24-byte identifier (set, id, flags), the parameters of the
// property, and separately a data buffer (the value read or written). Automation tables describe
// which sets and ids an object answers, with their handlers and minimum sizes; the runtime checks
// every request against them before a handler runs.
#pragma once

#include <cstddef>

#include "platform/kernel/io.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"
#include "platform/ks/guid.h"

// Set, id and flags of a property, method or event request (and of mediums and interfaces).
struct alignas(8) KSIDENTIFIER {
    GUID Set;
    ULONG Id;
    ULONG Flags;
};
using PKSIDENTIFIER = KSIDENTIFIER*;
using KSPROPERTY = KSIDENTIFIER;
using PKSPROPERTY = KSPROPERTY*;
static_assert(sizeof(KSIDENTIFIER) == 24 && offsetof(KSIDENTIFIER, Id) == 16 &&
              offsetof(KSIDENTIFIER, Flags) == 20);

// The control code of property requests; a handler finds the data buffer's length in
// Parameters.DeviceIoControl.OutputBufferLength of the current stack location and the property's
// in InputBufferLength.
inline constexpr ULONG IOCTL_KS_PROPERTY = 0x002F0003;

// Request kinds (the low bits of Flags; exactly one of them per request).
inline constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
inline constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;
inline constexpr ULONG KSPROPERTY_TYPE_SETSUPPORT = 0x00000100;
inline constexpr ULONG KSPROPERTY_TYPE_BASICSUPPORT = 0x00000200;
// Addressed to a node of the filter: the identifier is followed by the node id (KSP_NODE).
inline constexpr ULONG KSPROPERTY_TYPE_TOPOLOGY = 0x10000000;

// A property of one pin factory of a filter.
struct KSP_PIN {
    KSPROPERTY Property;
    ULONG PinId;
    ULONG Reserved;
};
using PKSP_PIN = KSP_PIN*;
static_assert(sizeof(KSP_PIN) == 32 && offsetof(KSP_PIN, PinId) == 24);

// A property of one node of a filter.
struct KSP_NODE {
    KSPROPERTY Property;
    ULONG NodeId;
    ULONG Reserved;
};
using PKSP_NODE = KSP_NODE*;
static_assert(sizeof(KSP_NODE) == 32 && offsetof(KSP_NODE, NodeId) == 24);

// Header of a list of variable-size items; Size counts the header and every item.
struct KSMULTIPLE_ITEM {
    ULONG Size;
    ULONG Count;
};
using PKSMULTIPLE_ITEM = KSMULTIPLE_ITEM*;
static_assert(sizeof(KSMULTIPLE_ITEM) == 8);

// ---- basic support ----

// Variant types of property values.
inline constexpr USHORT VT_I4 = 3;
inline constexpr USHORT VT_BOOL = 11;
inline constexpr USHORT VT_UI4 = 19;
inline constexpr USHORT VT_ILLEGAL = 0xFFFF;

struct KSPROPERTY_DESCRIPTION {
    ULONG AccessFlags;      // KSPROPERTY_TYPE_GET | SET | BASICSUPPORT
    ULONG DescriptionSize;  // the whole description with its member lists
    KSIDENTIFIER PropTypeSet;
    ULONG MembersListCount;
    ULONG Reserved;
};
static_assert(sizeof(KSPROPERTY_DESCRIPTION) == 40 &&
              offsetof(KSPROPERTY_DESCRIPTION, PropTypeSet) == 8 &&
              offsetof(KSPROPERTY_DESCRIPTION, MembersListCount) == 32);

inline constexpr ULONG KSPROPERTY_MEMBER_RANGES = 1;
inline constexpr ULONG KSPROPERTY_MEMBER_STEPPEDRANGES = 2;
inline constexpr ULONG KSPROPERTY_MEMBER_VALUES = 3;
inline constexpr ULONG KSPROPERTY_MEMBER_FLAG_DEFAULT = 0x1;
inline constexpr ULONG KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL = 0x2;
inline constexpr ULONG KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_UNIFORM = 0x4;

struct KSPROPERTY_MEMBERSHEADER {
    ULONG MembersFlags;  // KSPROPERTY_MEMBER_*
    ULONG MembersSize;   // bytes of one member
    ULONG MembersCount;
    ULONG Flags;  // KSPROPERTY_MEMBER_FLAG_*
};
static_assert(sizeof(KSPROPERTY_MEMBERSHEADER) == 16);

struct KSPROPERTY_BOUNDS_LONG {
    LONG SignedMinimum;
    LONG SignedMaximum;
};

struct KSPROPERTY_STEPPING_LONG {
    ULONG SteppingDelta;
    ULONG Reserved;
    KSPROPERTY_BOUNDS_LONG Bounds;
};
static_assert(sizeof(KSPROPERTY_STEPPING_LONG) == 16);

struct KSPROPERTY_MEMBERSLIST {
    KSPROPERTY_MEMBERSHEADER MembersHeader;
    const void* Members;  // MembersCount members of MembersSize bytes
};

// What basic support reports for a property: its value type and member lists.
struct KSPROPERTY_VALUES {
    KSIDENTIFIER PropTypeSet;  // KSPROPTYPESETID_General with the variant type as Id
    ULONG MembersListCount;
    const KSPROPERTY_MEMBERSLIST* MembersList;
};

// ---- automation tables ----

// Handler of a get or a set: `Request` is the runtime's aligned copy of the property bytes (at
// least MinProperty long), `Data` its copy of the data buffer (at least MinData long; null when
// the caller gave none). The handler stores the number of data bytes it returns in
// Irp->IoStatus.Information.
using PFNKSHANDLER = NTSTATUS (*)(PIRP Irp, PKSIDENTIFIER Request, PVOID Data);

struct KSPROPERTY_ITEM {
    ULONG PropertyId;
    PFNKSHANDLER GetPropertyHandler;  // null: get is not supported
    ULONG MinProperty;                // at least sizeof(KSPROPERTY); 0 means just that
    ULONG MinData;
    PFNKSHANDLER SetPropertyHandler;  // null: set is not supported
    const KSPROPERTY_VALUES* Values;  // reported by basic support; may be null
};
using PKSPROPERTY_ITEM = KSPROPERTY_ITEM*;

struct KSPROPERTY_SET {
    const GUID* Set;
    ULONG PropertiesCount;
    const KSPROPERTY_ITEM* PropertyItem;
};

// Methods and events are not offered by this runtime: their counts must be 0.
struct KSAUTOMATION_TABLE {
    ULONG PropertySetsCount;
    ULONG PropertyItemSize;  // sizeof(KSPROPERTY_ITEM), or more for items with trailing fields
    const KSPROPERTY_SET* PropertySets;
    ULONG MethodSetsCount;
    ULONG MethodItemSize;
    const void* MethodSets;
    ULONG EventSetsCount;
    ULONG EventItemSize;
    const void* EventSets;
};
using PKSAUTOMATION_TABLE = KSAUTOMATION_TABLE*;

// A property set of items, and a table of property sets (without methods or events).
template <size_t N>
constexpr KSPROPERTY_SET KsPropertySet(const GUID& set, const KSPROPERTY_ITEM (&items)[N]) {
    return {&set, static_cast<ULONG>(N), items};
}
template <size_t N>
constexpr KSAUTOMATION_TABLE KsPropertyTable(const KSPROPERTY_SET (&sets)[N]) {
    return {static_cast<ULONG>(N), sizeof(KSPROPERTY_ITEM), sets, 0, 0, nullptr, 0, 0, nullptr};
}

// Who sent a request. Handlers that reach hardware or change shared state may refuse a user.
enum KSCALLER : ULONG {
    KSCALLER_USER = 0,
    KSCALLER_ADMINISTRATOR = 1,
};
