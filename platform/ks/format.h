// Data formats, data ranges, mediums and the connect request that creates a pin.
//
// A data range (what a pin can do) and a data format (what a connection uses) share one 64-byte
// header; the bytes after it depend on the specifier (a video-info header, a wave format...).
// FormatSize counts the header and those bytes.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"
#include "platform/ks/guid.h"
#include "platform/ks/property.h"

struct alignas(8) KSDATAFORMAT {
    ULONG FormatSize;
    ULONG Flags;
    ULONG SampleSize;
    ULONG Reserved;
    GUID MajorFormat;
    GUID SubFormat;
    GUID Specifier;
};
using PKSDATAFORMAT = KSDATAFORMAT*;
using KSDATARANGE = KSDATAFORMAT;
using PKSDATARANGE = KSDATARANGE*;
static_assert(sizeof(KSDATAFORMAT) == 64 && offsetof(KSDATAFORMAT, MajorFormat) == 16 &&
              offsetof(KSDATAFORMAT, SubFormat) == 32 && offsetof(KSDATAFORMAT, Specifier) == 48);

inline constexpr ULONG KSDATAFORMAT_TEMPORAL_COMPRESSION = 0x1;
// An attribute list follows the format (not supported by this runtime: such formats are refused).
inline constexpr ULONG KSDATAFORMAT_ATTRIBUTES = 0x2;
inline constexpr ULONG KSDATARANGE_ATTRIBUTES = 0x2;

// A range GUID of all zeros matches any GUID of a format or of another range.
inline constexpr GUID KSDATAFORMAT_TYPE_WILDCARD = GUID_NULL;
inline constexpr GUID KSDATAFORMAT_SUBTYPE_WILDCARD = GUID_NULL;
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WILDCARD = GUID_NULL;
inline constexpr GUID KSDATAFORMAT_SPECIFIER_NONE =
    GuidFromText("0F6417D6-C318-11D0-A43F-00A0C9223196");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_NONE =
    GuidFromText("E436EB8E-524F-11CE-9F53-0020AF0BA770");

// Attribute lists are not supported; the type exists for the set-format dispatch signature.
struct KSATTRIBUTE_LIST;

// ---- pin identity ----

using KSPIN_MEDIUM = KSIDENTIFIER;
using PKSPIN_MEDIUM = KSPIN_MEDIUM*;
using KSPIN_INTERFACE = KSIDENTIFIER;
using PKSPIN_INTERFACE = KSPIN_INTERFACE*;

inline constexpr GUID KSMEDIUMSETID_Standard = GuidFromText("4747B320-62CE-11CF-A5D6-28DB04C10000");
inline constexpr ULONG KSMEDIUM_TYPE_ANYINSTANCE = 0;
inline constexpr GUID KSINTERFACESETID_Standard =
    GuidFromText("1A8766A0-62CE-11CF-A5D6-28DB04C10000");
inline constexpr ULONG KSINTERFACE_STANDARD_STREAMING = 0;

enum KSPIN_DATAFLOW : ULONG {
    KSPIN_DATAFLOW_IN = 1,
    KSPIN_DATAFLOW_OUT = 2,
};

enum KSPIN_COMMUNICATION : ULONG {
    KSPIN_COMMUNICATION_NONE = 0,
    KSPIN_COMMUNICATION_SINK = 1,
    KSPIN_COMMUNICATION_SOURCE = 2,
    KSPIN_COMMUNICATION_BOTH = 3,
    KSPIN_COMMUNICATION_BRIDGE = 4,
};

struct KSPRIORITY {
    ULONG PriorityClass;
    ULONG PrioritySubClass;
};
inline constexpr ULONG KSPRIORITY_NORMAL = 0x40000000;

// The create request of a pin: this record, then the data format (FormatSize bytes) at offset 72.
struct KSPIN_CONNECT {
    KSPIN_INTERFACE Interface;
    KSPIN_MEDIUM Medium;
    ULONG PinId;
    HANDLE PinToHandle;  // null: the other end is not a kernel-streaming pin
    KSPRIORITY Priority;
};
using PKSPIN_CONNECT = KSPIN_CONNECT*;
static_assert(sizeof(KSPIN_CONNECT) == 72 && offsetof(KSPIN_CONNECT, PinId) == 48 &&
              offsetof(KSPIN_CONNECT, PinToHandle) == 56 &&
              offsetof(KSPIN_CONNECT, Priority) == 64);

// Instance counts of a pin factory.
struct KSPIN_CINSTANCES {
    ULONG PossibleCount;
    ULONG CurrentCount;
};
static_assert(sizeof(KSPIN_CINSTANCES) == 8);
inline constexpr ULONG KSINSTANCE_INDETERMINATE = 0xFFFFFFFF;
