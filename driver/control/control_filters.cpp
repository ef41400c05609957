#include "driver/control/control_filters.h"

#include "driver/control/control_dispatch.h"

NTSTATUS ControlledVideoFilter::HandleProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const ControlTarget target{control_, Channel(), &session_, this};
    NTSTATUS status = DispatchControlProperty(target, irp, request, data);
    if (status == STATUS_NOT_FOUND)
        status = standard_.Handle(*this, irp, request, data);
    return status == STATUS_NOT_FOUND ? VideoFilterContext::HandleProperty(irp, request, data)
                                      : status;
}

NTSTATUS AudioControlFilter::HandleProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const ControlTarget target{control_, Channel(), &session_, nullptr};
    const NTSTATUS status = DispatchControlProperty(target, irp, request, data);
    return status == STATUS_NOT_FOUND ? AudioFilterContext::HandleProperty(irp, request, data)
                                      : status;
}

NTSTATUS CreateControlledVideoFilter(KSFILTER* filter, PIRP irp, ULONG channel,
                                     StreamingHost* streaming, ControlHost* control) {
    return CreateFilterContext<ControlledVideoFilter>(filter, irp, filter, channel, streaming,
                                                      control);
}

NTSTATUS CreateAudioControlFilter(KSFILTER* filter, PIRP irp, ULONG channel, AudioHost* audio,
                                  ControlHost* control) {
    return CreateFilterContext<AudioControlFilter>(filter, irp, channel, audio, control);
}
