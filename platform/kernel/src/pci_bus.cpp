// The PCI bus driver stand-in: physical device objects of PCI functions, configuration space
// requests and device properties.
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/host/bus.h"
#include "platform/kernel/src/device_object.h"
#include "platform/kernel/src/physical_device.h"

namespace {

constexpr ULONG kConfigSpaceBytes = 4096;

// Splits [offset, offset + length) into naturally aligned accesses of 4, 2 or 1 bytes.
template <typename Access>
void ForEachAlignedPiece(ULONG offset, ULONG length, Access access) {
    // Offset 5 with length 6 gives widths 1, 2, 2, 1 at offsets 5, 6, 8 and 10: offset 8 is
    // aligned for 4 bytes, but only 3 are left there. A length of 0 makes no access.
    ULONG done = 0;
    while (done < length) {
        const ULONG at = offset + done;
        const ULONG left = length - done;
        unsigned width = 1;
        if (at % 4 == 0 && left >= 4) {
            width = 4;
        } else if (at % 2 == 0 && left >= 2) {
            width = 2;
        }
        access(at, width, done);
        done += width;
    }
}

NTSTATUS TransferConfig(plat::pci::ConfigSpace& config, IO_STACK_LOCATION& stack, bool write,
                        ULONG_PTR& transferred) {
    auto& p = stack.Parameters.ReadWriteConfig;
    transferred = 0;
    if (p.WhichSpace != PCI_WHICHSPACE_CONFIG || p.Buffer == nullptr)
        return STATUS_INVALID_PARAMETER;
    // The sum is taken in 64 bits because a 32-bit one could wrap: offset 0xFFFFFFFF plus length 2
    // would become 1 and pass. Offset 4092 with length 4 just fits; offset 4093 with length 4 is
    // refused before any access is made.
    if (uint64_t{p.Offset} + p.Length > kConfigSpaceBytes)
        return STATUS_INVALID_PARAMETER;
    auto* bytes = static_cast<uint8_t*>(p.Buffer);
    ForEachAlignedPiece(p.Offset, p.Length, [&](ULONG at, unsigned width, ULONG index) {
        if (write) {
            // Narrow pieces fill only the first bytes of the value, so the rest must start as
            // zero. On a little-endian host the bytes 34 12 become 0x1234.
            uint32_t value = 0;
            std::memcpy(&value, bytes + index, width);
            config.Write(at, width, value);
        } else {
            const uint32_t value = config.Read(at, width);
            std::memcpy(bytes + index, &value, width);
        }
    });
    transferred = p.Length;
    return STATUS_SUCCESS;
}

// Ends the request here instead of passing it on, since the bus device is the bottom of its stack.
// A configuration request needs a physical device record with a configuration space; without one
// it fails with no bytes transferred.
NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
    IO_STACK_LOCATION& stack = *IoGetCurrentIrpStackLocation(irp);
    auto* info = plat::detail::PhysicalInfoOf(device);
    switch (stack.MinorFunction) {
        case IRP_MN_READ_CONFIG:
        case IRP_MN_WRITE_CONFIG:
            if (info == nullptr || info->config == nullptr) {
                irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
                irp->IoStatus.Information = 0;
                break;
            }
            irp->IoStatus.Status =
                TransferConfig(*info->config, stack, stack.MinorFunction == IRP_MN_WRITE_CONFIG,
                               irp->IoStatus.Information);
            break;
        case IRP_MN_START_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_REMOVE_DEVICE:
            // The bus has nothing to do for its functions' state changes but agree.
            irp->IoStatus.Status = STATUS_SUCCESS;
            break;
        default:
            break;  // not handled here: the status stays as the sender set it
    }
    // Read before completion, because the IRP may already be freed or reused once
    // IoCompleteRequest has run.
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS DispatchPower(PDEVICE_OBJECT, PIRP irp) {
    // Only a set-power request is given success; other power requests complete with the status
    // they arrived with.
    if (IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_SET_POWER) {
        irp->IoStatus.Status = STATUS_SUCCESS;
    }
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Completes the request with the status its sender put there, which tells the sender that the bus
// did not handle it.
NTSTATUS DispatchUnchanged(PDEVICE_OBJECT, PIRP irp) {
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Builds the driver object on first use and returns the same one afterwards. RemoveFunction relies
// on that single address to recognise devices of this bus.
DRIVER_OBJECT& PciDriver() {
    static DRIVER_OBJECT* driver = [] {
        auto* d = new DRIVER_OBJECT{};
        static char16_t name[] = u"\\Driver\\pci";
        d->Type = IO_TYPE_DRIVER;
        d->Size = sizeof(DRIVER_OBJECT);
        d->DriverName.Buffer = name;
        // UNICODE_STRING lengths count bytes: the 11 characters give a Length of 22, and the
        // terminator brings MaximumLength to 24.
        d->DriverName.Length = static_cast<USHORT>((std::char_traits<char16_t>::length(name)) * 2);
        d->DriverName.MaximumLength = static_cast<USHORT>(d->DriverName.Length + 2);
        d->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
        d->MajorFunction[IRP_MJ_POWER] = DispatchPower;
        d->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = DispatchUnchanged;
        return d;
    }();
    return *driver;
}

}  // namespace

namespace plat::pci {

// Copies the description into a record owned by the new device, except for the configuration
// space, which is kept as a plain pointer and must outlive the device.
PDEVICE_OBJECT AddFunction(const FunctionDesc& desc) {
    if (desc.config == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, "PCI function without a configuration space");
    auto info = std::make_unique<plat::detail::PhysicalDeviceInfo>();
    info->bus = desc.bus;
    info->device = desc.device;
    info->function = desc.function;
    info->config = desc.config;
    info->memory = desc.memory;
    info->instancePath.assign(desc.instancePath.begin(), desc.instancePath.end());
    const InterruptConfig& irq = desc.interrupt;
    info->interrupt = {irq.present, irq.vector,         irq.level,       irq.latched,
                       irq.shared,  irq.messageCapable, irq.messageCount};

    PDEVICE_OBJECT pdo = nullptr;
    const ULONG type = desc.busExtender ? FILE_DEVICE_BUS_EXTENDER : FILE_DEVICE_UNKNOWN;
    if (!NT_SUCCESS(IoCreateDevice(&PciDriver(), 0, nullptr, type, 0, FALSE, &pdo))) {
        plat::BugCheck(PLATFORM_MISUSE, "cannot create the device object of a PCI function");
    }
    auto* record = plat::detail::RecordOf(pdo);
    // The raw pointer has to be stored before the move, which leaves `info` empty. The device
    // record owns the data, while PlatformExtra is the unowned shortcut that PhysicalInfoOf reads.
    pdo->PlatformExtra = info.get();
    record->physical = std::move(info);
    // IoCreateDevice leaves a device marked as initializing; clearing the flag comes last, when
    // the physical information is in place.
    pdo->Flags = (pdo->Flags | DO_BUS_ENUMERATED_DEVICE) & ~DO_DEVICE_INITIALIZING;
    return pdo;
}

void RemoveFunction(PDEVICE_OBJECT pdo) {
    // Comparing the driver object keeps callers from deleting a device that some other driver
    // created.
    if (pdo == nullptr || pdo->DriverObject != &PciDriver()) {
        plat::BugCheck(PLATFORM_MISUSE, "RemoveFunction of a device the PCI bus did not add");
    }
    IoDeleteDevice(pdo);
}

}  // namespace plat::pci
