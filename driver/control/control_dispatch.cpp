#include "driver/control/control_dispatch.h"

#include "driver/control/control_filters.h"
#include "driver/control/device_control_handler.h"
#include "driver/control/stream_control_handler.h"

NTSTATUS DispatchControlProperty(const ControlTarget& target, PIRP irp, PKSIDENTIFIER request,
                                 PVOID data) {
    control::CaptureSet set = control::kSetDevice;
    if (request == nullptr || !control::FindCaptureSet(request->Set, set))
        return STATUS_NOT_FOUND;
    const control::CatalogueItem* item = control::FindCatalogueItem(request->Id);
    if (item == nullptr || !control::SetListsItem(set, *item))
        return STATUS_INVALID_PARAMETER;

    ControlRequest r;
    r.item = item;
    r.set = set;
    r.get = (request->Flags & KSPROPERTY_TYPE_GET) != 0;
    r.caller = KsGetCallerFromIrp(irp);
    const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    r.property = reinterpret_cast<const UCHAR*>(request);
    r.propertyBytes = stack->Parameters.DeviceIoControl.InputBufferLength;
    r.data = data;
    r.dataBytes = data != nullptr ? stack->Parameters.DeviceIoControl.OutputBufferLength : 0;

    const UCHAR kind = r.get ? control::kAccessGet : control::kAccessSet;
    if ((item->access & kind) == 0)
        return STATUS_INVALID_DEVICE_REQUEST;
    if ((item->adminAccess & kind) != 0 && r.caller != KSCALLER_ADMINISTRATOR)
        return STATUS_ACCESS_DENIED;
    if (target.host == nullptr || target.session == nullptr)
        return STATUS_INVALID_DEVICE_STATE;

    LARGE_INTEGER wait;
    wait.QuadPart = -kStartWait100ns;
    if (KeWaitForSingleObject(target.host->DeviceStartedEvent(), Executive, KernelMode, FALSE,
                              &wait) != STATUS_SUCCESS) {
        return STATUS_DEVICE_NOT_READY;
    }

    NTSTATUS status = target.session->Handle(r);
    if (status == STATUS_NOT_IMPLEMENTED) {
        const bool streamItem = item->id >= KSPROPERTY_CAPTURE_CAPTURE_STREAM_STATUS &&
                                item->id <= KSPROPERTY_CAPTURE_PREVIEW_OVERLAY;
        if (streamItem && target.video != nullptr)
            status = HandleStreamControl(*target.host, *target.video, r);
        else if (streamItem)
            status = STATUS_INVALID_PARAMETER;
        else
            status = HandleDeviceControl(*target.host, target.channel, r);
    }
    irp->IoStatus.Information = NT_SUCCESS(status) && r.get ? r.returned : 0;
    return status;
}
