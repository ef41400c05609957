// What the kernel-streaming runtime offers a minidriver.
//
// Threading: property handlers, create and close dispatches and state changes run on the
// requesting client's thread at PASSIVE_LEVEL. Create, close, state and format changes of a
// filter's pins are serialised by the filter's control mutex. Intersection handlers and
// set-format dispatches run with the device lock held (so that drivers can rewrite their data
// ranges under that lock); Plug and Play and power dispatches run without it.
#pragma once

#include "platform/kernel/dma.h"
#include "platform/kernel/io.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"
#include "platform/ks/clock.h"
#include "platform/ks/descriptors.h"
#include "platform/ks/device_interface.h"
#include "platform/ks/format.h"
#include "platform/ks/framing.h"
#include "platform/ks/guid.h"
#include "platform/ks/power.h"
#include "platform/ks/property.h"
#include "platform/ks/standard_sets.h"
#include "platform/ks/stream.h"

// ---- driver and device ----

// Makes the driver a kernel-streaming minidriver: the runtime adds its devices (calling the
// descriptor's Add), starts, stops and powers them.
NTSTATUS KsInitializeDriver(PDRIVER_OBJECT DriverObject, PCUNICODE_STRING RegistryPath,
                            const KSDEVICE_DESCRIPTOR* Descriptor);

// The device lock. Not re-entrant: a thread that takes it twice stops the system.
void KsAcquireDevice(KSDEVICE* Device);
void KsReleaseDevice(KSDEVICE* Device);

// The device of any kernel-streaming object (device, filter factory, filter or pin).
KSDEVICE* KsGetDevice(PVOID Object);

// Registers the DMA adapter whose scatter-gather lists give the mappings of pins that generate
// them. Mappings are split at page boundaries and at MaxMappingByteCount.
void KsDeviceRegisterAdapterObject(KSDEVICE* Device, PDMA_ADAPTER AdapterObject,
                                   ULONG MaxMappingByteCount, ULONG MappingTableStride);

// ---- object bags ----

// Free is called with the item when the bag is emptied (null: ExFreePool). Adding an item that
// is already in the bag only counts it again.
NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, PFNKSFREE Free);
// Returns how many references the item had in the bag; with Free the item is freed as well.
ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, BOOLEAN Free);

// Replaces *PointerToPointerToItem with a pool copy of NewSize bytes (the first OldSize bytes
// copied, the rest zero) that lives in the bag; the old item, when it was in the bag, is freed.
NTSTATUS _KsEdit(KSOBJECT_BAG ObjectBag, PVOID* PointerToPointerToItem, ULONG NewSize,
                 ULONG OldSize, ULONG Tag);
#define KsEdit(Object, PointerToPointer, Tag)                                                    \
    _KsEdit(                                                                                     \
        (Object)->Bag,                                                                           \
        reinterpret_cast<PVOID*>(const_cast<void*>(static_cast<const void*>(PointerToPointer))), \
        sizeof(**(PointerToPointer)), sizeof(**(PointerToPointer)), (Tag))

// ---- filter factories and the object hierarchy ----

// Creates a factory on the functional device object and registers a device interface for each
// of the descriptor's categories, with the reference string (which also names the factory's
// create item).
NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor,
                               PCWSTR RefString, PVOID SecurityDescriptor, ULONG CreateItemFlags,
                               PFNKSFILTERFACTORYPOWER SleepCallback,
                               PFNKSFILTERFACTORYPOWER WakeCallback,
                               KSFILTERFACTORY** FilterFactory);

// Writes the factory's cached filter data (its pins, their mediums and media types) to each of
// its device interfaces; the descriptor given (or the factory's own when null) is read now.
NTSTATUS KsFilterFactoryUpdateCacheData(KSFILTERFACTORY* FilterFactory,
                                        const KSFILTER_DESCRIPTOR* FilterDescriptor);

// Frees the create items (the factories) whose context is Context. Filters still open stay
// usable until they close; no new filter can be opened through the factory.
void KsFreeObjectCreateItemsByContext(KSDEVICE_HEADER Header, PVOID Context);

// Writes cached filter data for a filter that has no kernel-streaming pins to the interfaces of
// the category that the physical device object has registered. PinDirection[i] is non-zero for
// an output pin.
NTSTATUS KsRegisterFilterWithNoKSPins(PDEVICE_OBJECT DeviceObject, const GUID* InterfaceClassGUID,
                                      ULONG PinCount, const BOOLEAN* PinDirection,
                                      const KSPIN_MEDIUM* MediumList, const GUID* CategoryList);

// Children and siblings: device -> factories -> filters -> pins. The caller holds the device lock
// (for pins, the filter's control mutex).
PVOID KsGetFirstChild(PVOID Object);
PVOID KsGetNextSibling(PVOID Object);

KSFILTERFACTORY* KsFilterGetParentFilterFactory(KSFILTER* Filter);
KSFILTER* KsPinGetParentFilter(KSPIN* Pin);
void KsFilterAcquireControl(KSFILTER* Filter);
void KsFilterReleaseControl(KSFILTER* Filter);
ULONG KsFilterGetChildPinCount(KSFILTER* Filter, ULONG PinId);
KSPIN* KsFilterGetFirstChildPin(KSFILTER* Filter, ULONG PinId);
KSPIN* KsPinGetNextSiblingPin(KSPIN* Pin);

// ---- requests ----

// The object a create, close or property request is addressed to.
KSFILTER* KsGetFilterFromIrp(PIRP Irp);
KSPIN* KsGetPinFromIrp(PIRP Irp);
// The node of a property request addressed to a node, else ULONG(-1).
ULONG KsGetNodeIdFromIrp(PIRP Irp);
// Who sent the request.
KSCALLER KsGetCallerFromIrp(PIRP Irp);

// ---- pins and streaming ----

void KsPinRegisterPowerCallbacks(KSPIN* Pin, PFNKSPINPOWER Sleep, PFNKSPINPOWER Wake);

// The clock of the pin's graph with a reference (Release it); STATUS_UNSUCCESSFUL and null when
// the pin has none.
NTSTATUS KsPinGetReferenceClockInterface(KSPIN* Pin, PIKSREFERENCECLOCK* Interface);

// The stream pointer at the leading edge of the pin's queue: the oldest buffer not yet handed
// on. Null when no buffer is queued or the pointer is already locked.
PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(KSPIN* Pin, KSSTREAM_POINTER_STATE State);
// Moves to the next buffer, completing the one left behind. STATUS_DEVICE_NOT_READY when no
// further buffer is queued (the pointer then stands on none; unlock it).
NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER StreamPointer);
// With Eject, the buffer is completed to the client and the next one becomes the leading edge.
void KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject);
// Asks for the pin's Process dispatch to run (at once, on this thread).
void KsPinAttemptProcessing(KSPIN* Pin, BOOLEAN Asynchronous);
