// Driver and device objects, I/O request packets and hardware resource lists.
#pragma once

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/dpc.h"
#include "platform/kernel/object.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

// Lays out the records that carry an I/O request down a stack of devices, and the resource lists a
// start request delivers. A driver fills the MajorFunction table of its DRIVER_OBJECT;
// IoCallDriver makes the IRP's next stack location current and passes the IRP to the target
// device's driver, until IoCompleteRequest ends the trip. CurrentLocation counts down on the way,
// so a sender must prepare the next location, or skip its own, before each call.
struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct IRP;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PIRP = IRP*;

// ---- resources ----

enum INTERFACE_TYPE { InterfaceTypeUndefined = -1, Internal = 0, PCIBus = 5 };

enum : UCHAR {
    CmResourceTypeNull = 0,
    CmResourceTypePort = 1,
    CmResourceTypeInterrupt = 2,
    CmResourceTypeMemory = 3,
    CmResourceTypeDma = 4,
    CmResourceTypeDeviceSpecific = 5,
    CmResourceTypeBusNumber = 6,
    CmResourceTypeMemoryLarge = 7,
};

enum : UCHAR {
    CmResourceShareUndetermined = 0,
    CmResourceShareDeviceExclusive = 1,
    CmResourceShareDriverExclusive = 2,
    CmResourceShareShared = 3,
};

// LEVEL_SENSITIVE is 0 and cannot be tested with a mask; check that the LATCHED bit is clear
// instead. MESSAGE is a separate bit, so a latched message interrupt has Flags 0x3.
inline constexpr USHORT CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE = 0x0000;
inline constexpr USHORT CM_RESOURCE_INTERRUPT_LATCHED = 0x0001;
inline constexpr USHORT CM_RESOURCE_INTERRUPT_MESSAGE = 0x0002;
inline constexpr USHORT CM_RESOURCE_MEMORY_READ_WRITE = 0x0000;

// Type decides which member of u is valid. For an interrupt, the MESSAGE bit in Flags further
// decides between Interrupt and MessageInterrupt.
struct CM_PARTIAL_RESOURCE_DESCRIPTOR {
    UCHAR Type;
    UCHAR ShareDisposition;
    USHORT Flags;
    union {
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Memory;
        struct {
            ULONG Level;
            ULONG Vector;
            KAFFINITY Affinity;
        } Interrupt;
        struct {
            // Raw and Translated share storage, so the reader must know which list the descriptor
            // came from. Vector lies at the same offset in both, but Level covers Group and
            // MessageCount: a raw entry with Group 0 and MessageCount 4 would read as Level
            // 0x40000.
            union {
                struct {
                    USHORT Group;
                    USHORT MessageCount;
                    ULONG Vector;
                    KAFFINITY Affinity;
                } Raw;
                struct {
                    ULONG Level;
                    ULONG Vector;
                    KAFFINITY Affinity;
                } Translated;
            };
        } MessageInterrupt;
        struct {
            ULONG Data[3];
        } Generic;
    } u;
};
using PCM_PARTIAL_RESOURCE_DESCRIPTOR = CM_PARTIAL_RESOURCE_DESCRIPTOR*;

struct CM_PARTIAL_RESOURCE_LIST {
    USHORT Version;
    USHORT Revision;
    ULONG Count;
    CM_PARTIAL_RESOURCE_DESCRIPTOR PartialDescriptors[1];  // Count entries
};

struct CM_FULL_RESOURCE_DESCRIPTOR {
    INTERFACE_TYPE InterfaceType;
    ULONG BusNumber;
    CM_PARTIAL_RESOURCE_LIST PartialResourceList;
};
using PCM_FULL_RESOURCE_DESCRIPTOR = CM_FULL_RESOURCE_DESCRIPTOR*;

// Lists with more than one full descriptor hold them back to back (each sized by its Count).
struct CM_RESOURCE_LIST {
    ULONG Count;
    // Only List[0] can be reached by index. If the first descriptor has Count 3, List[1] falls
    // inside its own partial list; the next full descriptor starts after the last of those three
    // entries.
    CM_FULL_RESOURCE_DESCRIPTOR List[1];
};
using PCM_RESOURCE_LIST = CM_RESOURCE_LIST*;

// ---- objects ----

inline constexpr SHORT IO_TYPE_DRIVER = 4;
inline constexpr SHORT IO_TYPE_DEVICE = 3;
inline constexpr ULONG FILE_DEVICE_BUS_EXTENDER = 0x0000002A;
inline constexpr ULONG FILE_DEVICE_KS = 0x0000002F;
inline constexpr ULONG FILE_DEVICE_UNKNOWN = 0x00000022;
inline constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
inline constexpr ULONG DO_BUS_ENUMERATED_DEVICE = 0x00001000;
inline constexpr ULONG DO_POWER_PAGABLE = 0x00002000;

inline constexpr UCHAR IRP_MJ_CREATE = 0x00;
inline constexpr UCHAR IRP_MJ_CLOSE = 0x02;
inline constexpr UCHAR IRP_MJ_READ = 0x03;
inline constexpr UCHAR IRP_MJ_WRITE = 0x04;
inline constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
inline constexpr UCHAR IRP_MJ_POWER = 0x16;
inline constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
inline constexpr UCHAR IRP_MJ_PNP = 0x1B;
// The highest major code, not a count: dispatch tables need one more entry, 0x1B + 1 = 28.
inline constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

// Minor codes have a meaning only together with their major code: IRP_MN_REMOVE_DEVICE and
// IRP_MN_SET_POWER are both 0x02, so test MajorFunction first.
inline constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
inline constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
inline constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
inline constexpr UCHAR IRP_MN_READ_CONFIG = 0x0F;
inline constexpr UCHAR IRP_MN_WRITE_CONFIG = 0x10;
inline constexpr UCHAR IRP_MN_SET_POWER = 0x02;

inline constexpr ULONG PCI_WHICHSPACE_CONFIG = 0x0;

using PDRIVER_DISPATCH = NTSTATUS (*)(PDEVICE_OBJECT deviceObject, PIRP irp);
using PDRIVER_ADD_DEVICE = NTSTATUS (*)(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT pdo);
using PDRIVER_UNLOAD = void (*)(PDRIVER_OBJECT driverObject);
using PDRIVER_INITIALIZE = NTSTATUS (*)(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

struct DRIVER_EXTENSION {
    PDRIVER_OBJECT DriverObject;
    PDRIVER_ADD_DEVICE AddDevice;
    UNICODE_STRING ServiceKeyName;
};

struct DRIVER_OBJECT {
    SHORT Type;
    SHORT Size;
    PDEVICE_OBJECT DeviceObject;  // first of the driver's devices, linked by NextDevice
    ULONG Flags;
    PVOID DriverExtra;  // the platform's own state for the driver
    DRIVER_EXTENSION* DriverExtension;
    UNICODE_STRING DriverName;
    PDRIVER_UNLOAD DriverUnload;
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
};

struct DEVICE_OBJECT {
    SHORT Type;
    USHORT Size;
    LONG ReferenceCount;
    PDRIVER_OBJECT DriverObject;
    PDEVICE_OBJECT NextDevice;      // next device of the same driver
    PDEVICE_OBJECT AttachedDevice;  // the device attached above this one
    ULONG Flags;
    ULONG Characteristics;
    ULONG DeviceType;
    // How many stack locations an IRP sent to this device needs; a sender passes it to
    // IoAllocateIrp.
    CHAR StackSize;
    PVOID DeviceExtension;
    KDPC Dpc;
    PVOID PlatformExtra;  // the platform's own state for the device
};

struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

// The major and minor codes select the valid member of Parameters: IRP_MJ_PNP with
// IRP_MN_START_DEVICE uses StartDevice, with IRP_MN_READ_CONFIG it uses ReadWriteConfig.
struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            ULONG WhichSpace;
            PVOID Buffer;
            ULONG Offset;
            ULONG Length;
        } ReadWriteConfig;
        struct {
            PCM_RESOURCE_LIST AllocatedResources;
            PCM_RESOURCE_LIST AllocatedResourcesTranslated;
        } StartDevice;
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Read;
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

// The stack is a fixed array inside the IRP, so a request cannot pass through more than 8
// locations.
inline constexpr CHAR kMaxIrpStack = 8;

struct IRP {
    SHORT Type;
    USHORT Size;
    IO_STATUS_BLOCK IoStatus;
    // This block and the event below belong to the caller and are written at completion, so both
    // must stay alive until then.
    PIO_STATUS_BLOCK UserIosb;
    PKEVENT UserEvent;
    CHAR StackCount;
    CHAR CurrentLocation;  // index of the current stack location + 1; StackCount + 1 when new
    IO_STACK_LOCATION Stack[kMaxIrpStack];
};

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize,
                        PUNICODE_STRING deviceName, ULONG deviceType, ULONG characteristics,
                        BOOLEAN exclusive, PDEVICE_OBJECT* deviceObject);
// An object that is still referenced stays allocated after this call until the last reference is
// released.
void IoDeleteDevice(PDEVICE_OBJECT deviceObject);
// Returns the device that was on top of the target's stack, which need not be the target itself.
// The caller keeps it as the device to forward IRPs to.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target);
// Takes the lower device, the one IoAttachDeviceToDeviceStack returned, not the device being
// removed from above it.
void IoDetachDevice(PDEVICE_OBJECT target);
// The top of the device's stack, with a reference (ObDereferenceObject releases it).
PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT deviceObject);

// Completion frees this IRP, so the caller must not pass it to IoFreeIrp after sending it. If
// IoCallDriver returns STATUS_PENDING, wait on the event before reading the status block.
PIRP IoBuildSynchronousFsdRequest(ULONG majorFunction, PDEVICE_OBJECT deviceObject, PVOID buffer,
                                  ULONG length, PLARGE_INTEGER startingOffset, PKEVENT event,
                                  PIO_STATUS_BLOCK ioStatusBlock);
PIRP IoAllocateIrp(CHAR stackSize, BOOLEAN chargeQuota);
void IoFreeIrp(PIRP irp);
// CurrentLocation is one-based. With StackCount 3 a new IRP holds 4, which has no current location
// yet; after the first IoCallDriver it holds 3 and this gives Stack[2].
inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) {
    return &irp->Stack[irp->CurrentLocation - 1];
}
// The location the next driver down will see. At CurrentLocation 1 the index would be -1, so the
// lowest driver must not ask for it.
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) {
    return &irp->Stack[irp->CurrentLocation - 2];
}
// Cancels out the step IoCallDriver makes: 2 becomes 3 here and 2 again there, so the lower driver
// gets this same location. Call it right before forwarding, since the current location is no
// longer this driver's own afterwards.
inline void IoSkipCurrentIrpStackLocation(PIRP irp) {
    ++irp->CurrentLocation;
}
// Use this instead of skipping when the driver still needs its own location after forwarding.
void IoCopyCurrentIrpStackLocationToNext(PIRP irp);
// Passes the IRP to the device's driver with the next stack location made current.
NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp);
// Completes the IRP: copies its status to the caller's block, signals the caller's event, and
// frees an IRP built with IoBuildSynchronousFsdRequest.
void IoCompleteRequest(PIRP irp, CHAR priorityBoost);
inline constexpr CHAR IO_NO_INCREMENT = 0;

// ---- device properties ----

enum DEVICE_REGISTRY_PROPERTY {
    DevicePropertyBusNumber = 14,
    // Device 3, function 1 gives 0x00030001.
    DevicePropertyAddress = 16,  // (device << 16) | function
};
NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT deviceObject, DEVICE_REGISTRY_PROPERTY property,
                             ULONG bufferLength, PVOID propertyBuffer, PULONG resultLength);

// ---- system routines looked up by name ----
PVOID MmGetSystemRoutineAddress(PUNICODE_STRING systemRoutineName);
