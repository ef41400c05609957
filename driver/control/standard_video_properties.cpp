#include "driver/control/standard_video_properties.h"

#include <cstring>

#include "driver/core/support/device_start_wait.h"
#include "platform/kernel/interlocked.h"
#include "platform/ks/media_video.h"

namespace {

ULONG DataBytes(PIRP irp) {
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

// The reply record of a get: the request's header, then the fields the handler fills.
template <typename T>
T ReplyTo(PKSIDENTIFIER request) {
    T record{};
    record.Property = *request;
    return record;
}

template <typename T>
NTSTATUS Reply(PIRP irp, PVOID data, const T& record) {
    std::memcpy(data, &record, sizeof record);
    irp->IoStatus.Information = sizeof record;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS StandardVideoProperties::Handle(VideoFilterContext& filter, PIRP irp,
                                         PKSIDENTIFIER request, PVOID data) {
    const bool procAmp = request != nullptr && request->Set == PROPSETID_VIDCAP_VIDEOPROCAMP;
    const bool decoder = request != nullptr && request->Set == PROPSETID_VIDCAP_VIDEODECODER;
    if (!procAmp && !decoder)
        return STATUS_NOT_FOUND;
    if (host_ == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    if (!WaitForDeviceStart(host_->DeviceStartedEvent()))
        return STATUS_DEVICE_NOT_READY;
    irp->IoStatus.Information = 0;
    return procAmp ? ProcAmp(filter, irp, request, data) : Decoder(irp, request, data);
}

NTSTATUS StandardVideoProperties::ProcAmp(VideoFilterContext& filter, PIRP irp,
                                          PKSIDENTIFIER request, PVOID data) {
    const ProcAmpControl* control = nullptr;
    for (const ProcAmpControl& c : kProcAmpControls) {
        if (c.id == request->Id)
            control = &c;
    }
    if (control == nullptr || data == nullptr || DataBytes(irp) < sizeof(KSPROPERTY_VIDEOPROCAMP_S))
        return STATUS_INVALID_PARAMETER;
    if ((request->Flags & KSPROPERTY_TYPE_GET) != 0) {
        auto reply = ReplyTo<KSPROPERTY_VIDEOPROCAMP_S>(request);
        reply.Value = filter.Controls().*control->live;
        reply.Flags = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
        reply.Capabilities = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
        return Reply(irp, data, reply);
    }
    KSPROPERTY_VIDEOPROCAMP_S value;
    std::memcpy(&value, data, sizeof value);
    if (value.Value < control->minimum || value.Value > control->maximum)
        return STATUS_INVALID_PARAMETER;
    // Stored and marked for saving in any case; "PersistAmpSettings" decides only whether the
    // next filter starts from it.
    host_->Settings().Update([&](SettingsValues& v) { v.*control->setting = value.Value; });
    filter.SetControl(control->live, value.Value);
    return STATUS_SUCCESS;
}

NTSTATUS StandardVideoProperties::Decoder(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const bool get = (request->Flags & KSPROPERTY_TYPE_GET) != 0;
    switch (request->Id) {
        case KSPROPERTY_VIDEODECODER_CAPS: {
            if (!get || data == nullptr || DataBytes(irp) < sizeof(KSPROPERTY_VIDEODECODER_CAPS_S))
                return STATUS_INVALID_PARAMETER;
            auto caps = ReplyTo<KSPROPERTY_VIDEODECODER_CAPS_S>(request);
            caps.StandardsSupported = kDecoderStandardsSupported;
            caps.Capabilities = KS_VIDEODECODER_FLAGS_CAN_INDICATE_LOCKED;
            caps.SettlingTime = 0;
            caps.HSyncPerVSync = kDecoderHSyncPerVSync;
            return Reply(irp, data, caps);
        }
        case KSPROPERTY_VIDEODECODER_STANDARD: {
            if (data == nullptr || DataBytes(irp) < sizeof(KSPROPERTY_VIDEODECODER_S))
                return STATUS_INVALID_PARAMETER;
            if (!get) {
                KSPROPERTY_VIDEODECODER_S value;
                std::memcpy(&value, data, sizeof value);
                QnAtomicStore(&standard_, value.Value);
                return STATUS_SUCCESS;
            }
            auto reply = ReplyTo<KSPROPERTY_VIDEODECODER_S>(request);
            reply.Value = QnAtomicLoad(&standard_);
            return Reply(irp, data, reply);
        }
        case KSPROPERTY_VIDEODECODER_STATUS: {
            if (!get || data == nullptr ||
                DataBytes(irp) < sizeof(KSPROPERTY_VIDEODECODER_STATUS_S))
                return STATUS_INVALID_PARAMETER;
            VideoSignalStatus signal{};
            if (InputObject* input = host_->ChannelInput(channel_))
                input->GetVideoSignalStatus(&signal);
            const bool locked = signal.state == kSignalLocked;
            auto status = ReplyTo<KSPROPERTY_VIDEODECODER_STATUS_S>(request);
            status.SignalLocked = locked ? 1 : 0;
            status.NumberOfLines = locked && signal.totalHeight > 0 ? ULONG(signal.totalHeight) : 0;
            return Reply(irp, data, status);
        }
        default:
            return STATUS_INVALID_PARAMETER;
    }
}
