#include "driver/core/support/pci_config.h"

namespace {

NTSTATUS SendConfigRequest(PDEVICE_OBJECT device, UCHAR minor, PVOID buffer, ULONG offset,
                           ULONG length) {
    if (device == nullptr || buffer == nullptr || length == 0 ||
        ULONG64{offset} + length > kPciConfigSpaceBytes) {
        return STATUS_INVALID_PARAMETER;
    }
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(device);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK io{};
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, top, nullptr, 0, nullptr, &done, &io);
    if (irp == nullptr) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // A stack that does not handle the request leaves this status.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IO_STACK_LOCATION* stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_PNP;
    stack->MinorFunction = minor;
    stack->Parameters.ReadWriteConfig.WhichSpace = PCI_WHICHSPACE_CONFIG;
    stack->Parameters.ReadWriteConfig.Buffer = buffer;
    stack->Parameters.ReadWriteConfig.Offset = offset;
    stack->Parameters.ReadWriteConfig.Length = length;
    NTSTATUS status = IoCallDriver(top, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = io.Status;
    }
    ObDereferenceObject(top);
    return status;
}

}  // namespace

NTSTATUS PciConfigRead(PDEVICE_OBJECT device, PVOID buffer, ULONG offset, ULONG length) {
    return SendConfigRequest(device, IRP_MN_READ_CONFIG, buffer, offset, length);
}

NTSTATUS PciConfigWrite(PDEVICE_OBJECT device, const void* buffer, ULONG offset, ULONG length) {
    return SendConfigRequest(device, IRP_MN_WRITE_CONFIG, const_cast<PVOID>(buffer), offset,
                             length);
}
