// Descriptors and dispatch tables a minidriver hands to the runtime, and the objects the runtime
// creates from them (device, filter factory, filter, pin).
#pragma once

#include <cstddef>

#include "platform/kernel/io.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"
#include "platform/ks/format.h"
#include "platform/ks/framing.h"
#include "platform/ks/guid.h"
#include "platform/ks/power.h"
#include "platform/ks/property.h"
#include "platform/ks/stream.h"

struct KSDEVICE;
struct KSFILTERFACTORY;
struct KSFILTER;
struct KSPIN;
struct KSDEVICE_DESCRIPTOR;
struct KSFILTER_DESCRIPTOR;
struct KSPIN_DESCRIPTOR_EX;

// A bag of items freed together with their owner (device, filter or pin).
using KSOBJECT_BAG = PVOID;
using PFNKSFREE = void (*)(PVOID Data);

// ---- objects ----

struct KSDEVICE {
    const KSDEVICE_DESCRIPTOR* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
    PDEVICE_OBJECT FunctionalDeviceObject;
    PDEVICE_OBJECT PhysicalDeviceObject;
    PDEVICE_OBJECT NextDeviceObject;  // the device below the functional device in its stack
    BOOLEAN Started;
    SYSTEM_POWER_STATE SystemPowerState;
    DEVICE_POWER_STATE DevicePowerState;
};
using PKSDEVICE = KSDEVICE*;

struct KSFILTERFACTORY {
    const KSFILTER_DESCRIPTOR* FilterDescriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
};
using PKSFILTERFACTORY = KSFILTERFACTORY*;

struct KSFILTER {
    const KSFILTER_DESCRIPTOR* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
};
using PKSFILTER = KSFILTER*;

struct KSPIN {
    const KSPIN_DESCRIPTOR_EX* Descriptor;  // the factory's, or the pin's own copy after KsEdit
    KSOBJECT_BAG Bag;
    PVOID Context;
    ULONG Id;  // the pin factory
    KSPIN_COMMUNICATION Communication;
    BOOLEAN ConnectionIsExternal;
    KSPIN_INTERFACE ConnectionInterface;
    KSPIN_MEDIUM ConnectionMedium;
    KSPRIORITY ConnectionPriority;
    PKSDATAFORMAT ConnectionFormat;  // the connection's format, FormatSize bytes
    PKSMULTIPLE_ITEM AttributeList;  // always null here
    ULONG StreamHeaderSize;
    KSPIN_DATAFLOW DataFlow;
    KSSTATE DeviceState;
    KSRESET ResetState;
    KSSTATE ClientState;
};
using PKSPIN = KSPIN*;

// The runtime's record of a device, found first in the functional device object's extension.
using KSDEVICE_HEADER = PVOID;

// ---- dispatch tables ----

using PFNKSDEVICECREATE = NTSTATUS (*)(KSDEVICE* Device);
using PFNKSDEVICEPNPSTART = NTSTATUS (*)(KSDEVICE* Device, PIRP Irp,
                                         PCM_RESOURCE_LIST TranslatedResourceList,
                                         PCM_RESOURCE_LIST UntranslatedResourceList);
using PFNKSDEVICE = NTSTATUS (*)(KSDEVICE* Device);
using PFNKSDEVICEIRP = NTSTATUS (*)(KSDEVICE* Device, PIRP Irp);
using PFNKSDEVICEIRPVOID = void (*)(KSDEVICE* Device, PIRP Irp);
using PFNKSDEVICEQUERYPOWER = NTSTATUS (*)(KSDEVICE* Device, PIRP Irp, DEVICE_POWER_STATE DeviceTo,
                                           DEVICE_POWER_STATE DeviceFrom,
                                           SYSTEM_POWER_STATE SystemTo,
                                           SYSTEM_POWER_STATE SystemFrom, ULONG Action);
using PFNKSDEVICESETPOWER = void (*)(KSDEVICE* Device, PIRP Irp, DEVICE_POWER_STATE To,
                                     DEVICE_POWER_STATE From);

// Entries left null are not called. The runtime calls Add, Start, PostStart, Stop, Remove and
// SetPower; the others exist for drivers that fill them and are never called here.
struct KSDEVICE_DISPATCH {
    PFNKSDEVICECREATE Add;
    PFNKSDEVICEPNPSTART Start;
    PFNKSDEVICE PostStart;
    PFNKSDEVICEIRP QueryStop;
    PFNKSDEVICEIRPVOID CancelStop;
    PFNKSDEVICEIRPVOID Stop;
    PFNKSDEVICEIRP QueryRemove;
    PFNKSDEVICEIRPVOID CancelRemove;
    PFNKSDEVICEIRPVOID Remove;
    PFNKSDEVICEIRP QueryCapabilities;
    PFNKSDEVICEIRPVOID SurpriseRemoval;
    PFNKSDEVICEQUERYPOWER QueryPower;
    PFNKSDEVICESETPOWER SetPower;
};

struct KSDEVICE_DESCRIPTOR {
    const KSDEVICE_DISPATCH* Dispatch;
    ULONG FilterDescriptorsCount;  // filters whose factories the runtime creates at each start
    const KSFILTER_DESCRIPTOR* const* FilterDescriptors;
};

using PFNKSFILTERIRP = NTSTATUS (*)(KSFILTER* Filter, PIRP Irp);
struct KSFILTER_DISPATCH {
    PFNKSFILTERIRP Create;
    PFNKSFILTERIRP Close;
};

using PFNKSPINIRP = NTSTATUS (*)(KSPIN* Pin, PIRP Irp);
using PFNKSPIN = NTSTATUS (*)(KSPIN* Pin);
using PFNKSPINSETDATAFORMAT = NTSTATUS (*)(KSPIN* Pin, PKSDATAFORMAT OldFormat,
                                           PKSMULTIPLE_ITEM OldAttributeList,
                                           const KSDATARANGE* DataRange,
                                           const KSATTRIBUTE_LIST* AttributeRange);
using PFNKSPINSETDEVICESTATE = NTSTATUS (*)(KSPIN* Pin, KSSTATE ToState, KSSTATE FromState);
using PFNKSPINPOWER = void (*)(KSPIN* Pin, DEVICE_POWER_STATE State);

// SetDataFormat runs before Create when a pin is made (Pin->Context is still null then, and
// OldFormat is null) and for each later format change. Process runs when a buffer arrives or the
// pin reaches a processing state, unless the pin says it initiates processing itself.
struct KSPIN_DISPATCH {
    PFNKSPINIRP Create;
    PFNKSPINIRP Close;
    PFNKSPIN Process;
    PFNKSPINSETDATAFORMAT SetDataFormat;
    PFNKSPINSETDEVICESTATE SetDeviceState;
};

// Called for each pair of a caller's range and one of the pin's ranges whose major format,
// subtype and specifier match. Returns the format in Data (at most DataBufferSize bytes) and its
// size in DataSize; a zero-size buffer asks for the size (STATUS_BUFFER_OVERFLOW); a range that
// does not fit gives STATUS_NO_MATCH and the runtime tries the next pair. Context is the filter.
using PFNKSINTERSECTHANDLEREX = NTSTATUS (*)(PVOID Context, PIRP Irp, PKSP_PIN Pin,
                                             PKSDATARANGE DataRange, PKSDATARANGE MatchingDataRange,
                                             ULONG DataBufferSize, PVOID Data, PULONG DataSize);

// ---- descriptors ----

struct KSPIN_DESCRIPTOR {
    ULONG InterfacesCount;
    const KSPIN_INTERFACE* Interfaces;
    ULONG MediumsCount;
    const KSPIN_MEDIUM* Mediums;
    ULONG DataRangesCount;
    const PKSDATARANGE* DataRanges;  // each FormatSize bytes, at least a KSDATARANGE
    KSPIN_DATAFLOW DataFlow;
    KSPIN_COMMUNICATION Communication;
    const GUID* Category;
    const GUID* Name;
    ULONG ConstrainedDataRangesCount;
    const PKSDATARANGE* ConstrainedDataRanges;
};

inline constexpr ULONG KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING = 0x00000001;
inline constexpr ULONG KSPIN_FLAG_ASYNCHRONOUS_PROCESSING = 0x00000008;
inline constexpr ULONG KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING = 0x00000010;
inline constexpr ULONG KSPIN_FLAG_INITIATE_PROCESSING_ON_EVERY_ARRIVAL = 0x00000020;
inline constexpr ULONG KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING = 0x00000040;
inline constexpr ULONG KSPIN_FLAG_ENFORCE_FIFO = 0x00000080;
inline constexpr ULONG KSPIN_FLAG_GENERATE_MAPPINGS = 0x00000100;
inline constexpr ULONG KSPIN_FLAG_DISTINCT_TRAILING_EDGE = 0x00000200;
inline constexpr ULONG KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY = 0x00010000;
inline constexpr ULONG KSPIN_FLAG_SPLITTER = 0x00020000;
inline constexpr ULONG KSPIN_FLAG_USE_STANDARD_TRANSPORT = 0x00040000;
inline constexpr ULONG KSPIN_FLAG_DO_NOT_USE_STANDARD_TRANSPORT = 0x00080000;
inline constexpr ULONG KSPIN_FLAG_FIXED_FORMAT = 0x00100000;
inline constexpr ULONG KSPIN_FLAG_GENERATE_EOS_EVENTS = 0x00200000;

struct KSPIN_DESCRIPTOR_EX {
    const KSPIN_DISPATCH* Dispatch;
    const KSAUTOMATION_TABLE* AutomationTable;
    KSPIN_DESCRIPTOR PinDescriptor;
    ULONG Flags;
    ULONG InstancesPossible;  // KSINSTANCE_INDETERMINATE: no limit
    ULONG InstancesNecessary;
    const KSALLOCATOR_FRAMING_EX* AllocatorFraming;
    PFNKSINTERSECTHANDLEREX IntersectHandler;
};
using PKSPIN_DESCRIPTOR_EX = KSPIN_DESCRIPTOR_EX*;
static_assert(sizeof(KSPIN_DESCRIPTOR_EX) == 136);

struct KSNODE_DESCRIPTOR {
    const KSAUTOMATION_TABLE* AutomationTable;  // properties addressed to the node
    const GUID* Type;
    const GUID* Name;
};
static_assert(sizeof(KSNODE_DESCRIPTOR) == 24);

// A topology connection; KSFILTER_NODE as node stands for the filter's own pins.
struct KSTOPOLOGY_CONNECTION {
    ULONG FromNode;
    ULONG FromNodePin;
    ULONG ToNode;
    ULONG ToNodePin;
};
inline constexpr ULONG KSFILTER_NODE = 0xFFFFFFFF;

struct KSCOMPONENTID {
    GUID Manufacturer;
    GUID Product;
    GUID Component;
    GUID Name;
    ULONG Version;
    ULONG Revision;
};

inline constexpr ULONG KSFILTER_DESCRIPTOR_VERSION = 0xFFFFFFFF;

struct KSFILTER_DESCRIPTOR {
    const KSFILTER_DISPATCH* Dispatch;
    const KSAUTOMATION_TABLE* AutomationTable;
    ULONG Version;  // KSFILTER_DESCRIPTOR_VERSION
    ULONG Flags;
    const GUID* ReferenceGuid;
    ULONG PinDescriptorsCount;
    ULONG PinDescriptorSize;  // at least sizeof(KSPIN_DESCRIPTOR_EX)
    const KSPIN_DESCRIPTOR_EX* PinDescriptors;
    ULONG CategoriesCount;
    const GUID* Categories;
    ULONG NodeDescriptorsCount;
    ULONG NodeDescriptorSize;  // at least sizeof(KSNODE_DESCRIPTOR)
    const KSNODE_DESCRIPTOR* NodeDescriptors;
    ULONG ConnectionsCount;
    const KSTOPOLOGY_CONNECTION* Connections;
    const KSCOMPONENTID* ComponentId;
};
using PKSFILTER_DESCRIPTOR = KSFILTER_DESCRIPTOR*;

// The pin descriptor with the given index (descriptors are PinDescriptorSize bytes apart).
inline const KSPIN_DESCRIPTOR_EX* KsFilterPinDescriptor(const KSFILTER_DESCRIPTOR* filter,
                                                        ULONG index) {
    return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(
        reinterpret_cast<const UCHAR*>(filter->PinDescriptors) +
        size_t{index} * filter->PinDescriptorSize);
}

inline const KSNODE_DESCRIPTOR* KsFilterNodeDescriptor(const KSFILTER_DESCRIPTOR* filter,
                                                       ULONG index) {
    return reinterpret_cast<const KSNODE_DESCRIPTOR*>(
        reinterpret_cast<const UCHAR*>(filter->NodeDescriptors) +
        size_t{index} * filter->NodeDescriptorSize);
}

// Create-item flags of a filter factory.
inline constexpr ULONG KSCREATE_ITEM_FREEONSTOP = 0x00000008;

using PFNKSFILTERFACTORYPOWER = void (*)(KSFILTERFACTORY* FilterFactory, DEVICE_POWER_STATE State);
