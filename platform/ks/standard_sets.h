// The property sets the runtime answers itself, the filter categories and the general names.
#pragma once

#include "platform/kernel/types.h"
#include "platform/ks/guid.h"

// ---- pin factories (on a filter; requests carry a KSP_PIN) ----
inline constexpr GUID KSPROPSETID_Pin = GuidFromText("8C134960-51AD-11CF-878A-94F801C10000");
enum : ULONG {
    KSPROPERTY_PIN_CINSTANCES = 0,          // KSPIN_CINSTANCES
    KSPROPERTY_PIN_CTYPES = 1,              // ULONG: number of pin factories (plain KSPROPERTY)
    KSPROPERTY_PIN_DATAFLOW = 2,            // KSPIN_DATAFLOW
    KSPROPERTY_PIN_DATARANGES = 3,          // KSMULTIPLE_ITEM of ranges, each 8-byte aligned
    KSPROPERTY_PIN_DATAINTERSECTION = 4,    // KSP_PIN + KSMULTIPLE_ITEM of ranges -> format
    KSPROPERTY_PIN_INTERFACES = 5,          // KSMULTIPLE_ITEM of KSPIN_INTERFACE
    KSPROPERTY_PIN_MEDIUMS = 6,             // KSMULTIPLE_ITEM of KSPIN_MEDIUM
    KSPROPERTY_PIN_COMMUNICATION = 7,       // KSPIN_COMMUNICATION
    KSPROPERTY_PIN_GLOBALCINSTANCES = 8,    // KSPIN_CINSTANCES over every filter of the factory
    KSPROPERTY_PIN_NECESSARYINSTANCES = 9,  // ULONG
    KSPROPERTY_PIN_CATEGORY = 11,           // GUID
    KSPROPERTY_PIN_NAME = 12,               // UTF-16 text with terminator
    KSPROPERTY_PIN_CONSTRAINEDDATARANGES = 13,
};

// ---- topology (on a filter) ----
inline constexpr GUID KSPROPSETID_Topology = GuidFromText("720D4AC0-7533-11D0-A5D6-28DB04C10000");
enum : ULONG {
    KSPROPERTY_TOPOLOGY_CATEGORIES = 0,   // KSMULTIPLE_ITEM of GUID
    KSPROPERTY_TOPOLOGY_NODES = 1,        // KSMULTIPLE_ITEM of GUID (node types)
    KSPROPERTY_TOPOLOGY_CONNECTIONS = 2,  // KSMULTIPLE_ITEM of KSTOPOLOGY_CONNECTION
};

// ---- general (on a filter) ----
inline constexpr GUID KSPROPSETID_General = GuidFromText("1464EDA5-6A8F-11D1-9AA7-00A0C9223196");
enum : ULONG {
    KSPROPERTY_GENERAL_COMPONENTID = 0,  // KSCOMPONENTID
};

// ---- connection (on a pin) ----
inline constexpr GUID KSPROPSETID_Connection = GuidFromText("1D58C920-AC9B-11CF-A5D6-28DB04C10000");
enum : ULONG {
    KSPROPERTY_CONNECTION_STATE = 0,                // KSSTATE, get and set
    KSPROPERTY_CONNECTION_DATAFORMAT = 2,           // KSDATAFORMAT..., get and set
    KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX = 6,  // KSALLOCATOR_FRAMING_EX, get
};

// ---- stream (on a pin) ----
inline constexpr GUID KSPROPSETID_Stream = GuidFromText("65AABA60-98AE-11CF-A10D-0020AFD156E4");
enum : ULONG {
    KSPROPERTY_STREAM_MASTERCLOCK = 3,  // HANDLE of a clock (null: none), get and set
};

// Value types reported by basic support.
inline constexpr GUID KSPROPTYPESETID_General =
    GuidFromText("97E99BA0-BDEA-11CF-A5D6-28DB04C10000");

// ---- names and categories ----
inline constexpr GUID KSNAME_Filter = GuidFromText("9B365890-165F-11D0-A195-0020AFD156E4");
inline constexpr GUID KSNAME_Pin = GuidFromText("146F1A80-4791-11D0-A5D6-28DB04C10000");

inline constexpr GUID KSCATEGORY_CAPTURE = GuidFromText("65E8773D-8F56-11D0-A3B9-00A0C9223196");
inline constexpr GUID KSCATEGORY_VIDEO = GuidFromText("6994AD05-93EF-11D0-A3CC-00A0C9223196");
inline constexpr GUID KSCATEGORY_AUDIO = GuidFromText("6994AD04-93EF-11D0-A3CC-00A0C9223196");
inline constexpr GUID KSCATEGORY_CROSSBAR = GuidFromText("A799A801-A46D-11D0-A18C-00A02401DCD4");
