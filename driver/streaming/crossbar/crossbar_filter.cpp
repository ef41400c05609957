/*
 * Presents a capture device's video inputs as a crossbar with one output pin and answers the
 * kernel-streaming property requests about it. Initialize copies the channel's source codes into
 * sources_, and the later handlers number pins from that copy. HandleProperty checks the request
 * and its buffer sizes, then passes it to one handler, which edits a local copy of the record and
 * writes it back to the data buffer. Queries about the current route read the host's settings,
 * while a route change is posted as commands to the host's mailbox.
 */
#include "driver/streaming/crossbar/crossbar_filter.h"

#include <cstring>

#include "driver/core/service/service_commands.h"
#include "driver/core/support/device_start_wait.h"
#include "platform/ks/media_video.h"

namespace {

ULONG PropertyBytes(PIRP irp) {
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength;
}

ULONG DataBytes(PIRP irp) {
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

// The record a request carries behind (and including) its 24-byte header.
template <typename T>
T RecordOf(const void* bytes) {
    // Copying the bytes gives the handlers an aligned local record, and the fields they leave
    // alone go back as the caller sent them.
    T record;
    std::memcpy(&record, bytes, sizeof record);
    return record;
}

}  // namespace

ULONG CrossbarPinTypeOf(InputSourceCode source) {
    // Only the bits above the low byte choose the type, and they must match a case exactly: 0x1002
    // gives 0x10, composite, while 0x0300 matches nothing and falls to the tuner type.
    switch (source >> 8) {
        case 0x01:
            return KS_PhysConn_Video_SerialDigital;
        case 0x02:
            return KS_PhysConn_Video_RGB;
        case 0x04:
            return KS_PhysConn_Video_ParallelDigital;
        case 0x08:
            return KS_PhysConn_Video_YRYBY;
        case 0x10:
            return KS_PhysConn_Video_Composite;
        case 0x20:
            return KS_PhysConn_Video_SVideo;
        default:
            return KS_PhysConn_Video_Tuner;
    }
}

NTSTATUS CrossbarFilter::Initialize(PIRP) {
    // GetRoute and SetRoute use host_ without testing it again, so they depend on this check
    // having passed.
    InputObject* input = host_ != nullptr ? host_->ChannelInput(0) : nullptr;
    if (input == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    ULONG count = 0;
    const InputSourceCode* sources = input->GetVideoInputs(&count);
    if (sources == nullptr)
        count = 0;
    // Must come before the copy, which would otherwise write past kCrossbarMaxSources entries.
    // Having no sources at all is accepted.
    if (count > kCrossbarMaxSources)
        return STATUS_NOT_SUPPORTED;
    for (ULONG i = 0; i < count; ++i)
        sources_[i] = sources[i];
    sourceCount_ = count;
    return STATUS_SUCCESS;
}

NTSTATUS CrossbarFilter::HandleProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    if (request == nullptr || request->Set != PROPSETID_VIDCAP_CROSSBAR)
        return STATUS_NOT_IMPLEMENTED;
    const bool get = (request->Flags & KSPROPERTY_TYPE_GET) != 0;
    const bool set = (request->Flags & KSPROPERTY_TYPE_SET) != 0;
    // Stays 0 on every failure below; only a successful handler raises it to the record size.
    irp->IoStatus.Information = 0;
    ULONG size = 0;
    switch (request->Id) {
        case KSPROPERTY_CROSSBAR_CAPS:
            size = sizeof(KSPROPERTY_CROSSBAR_CAPS_S);
            break;
        case KSPROPERTY_CROSSBAR_PININFO:
            size = sizeof(KSPROPERTY_CROSSBAR_PININFO_S);
            break;
        case KSPROPERTY_CROSSBAR_CAN_ROUTE:
        case KSPROPERTY_CROSSBAR_ROUTE:
            size = sizeof(KSPROPERTY_CROSSBAR_ROUTE_S);
            break;
        default:
            return STATUS_INVALID_PARAMETER;
    }
    // A get names what it asks about in the property; a route set carries the route as data.
    if (data == nullptr || DataBytes(irp) < size || (get && PropertyBytes(irp) < size))
        return STATUS_INVALID_PARAMETER;
    const auto* property = reinterpret_cast<const UCHAR*>(request);
    NTSTATUS status = STATUS_INVALID_PARAMETER;
    // Set is tested before get, so a route request carrying both flags changes the route. The
    // other properties can only be read, and a set on them is refused.
    if (request->Id == KSPROPERTY_CROSSBAR_ROUTE && set)
        status = SetRoute(data);
    else if (!get)
        status = STATUS_INVALID_PARAMETER;
    else if (request->Id == KSPROPERTY_CROSSBAR_CAPS)
        status = Caps(property, data);
    else if (request->Id == KSPROPERTY_CROSSBAR_PININFO)
        status = PinInfo(property, data);
    else if (request->Id == KSPROPERTY_CROSSBAR_CAN_ROUTE)
        status = CanRoute(property, data);
    else
        status = GetRoute(property, data);
    if (NT_SUCCESS(status))
        irp->IoStatus.Information = size;
    return status;
}

NTSTATUS CrossbarFilter::Caps(const UCHAR* property, PVOID data) {
    auto caps = RecordOf<KSPROPERTY_CROSSBAR_CAPS_S>(property);
    caps.NumberOfInputs = InputPins();
    caps.NumberOfOutputs = 1;
    std::memcpy(data, &caps, sizeof caps);
    return STATUS_SUCCESS;
}

NTSTATUS CrossbarFilter::PinInfo(const UCHAR* property, PVOID data) {
    auto info = RecordOf<KSPROPERTY_CROSSBAR_PININFO_S>(property);
    if (info.Direction == KSPIN_DATAFLOW_IN) {
        // InputPins() must not exceed sourceCount_ + 1 when there are several sources, because
        // this is the only bound on the sources_ index below.
        if (info.Index >= InputPins())
            return STATUS_INVALID_PARAMETER;
        // With several inputs pin 0 is automatic scanning; a single input is pin 0 itself.
        const bool scanPin = sourceCount_ > 1 && info.Index == 0;
        // With three sources, pin 2 reads sources_[1]. For the scan pin the subtraction wraps to
        // 0xFFFFFFFF, which is harmless because scanPin is tested before sources_ is indexed. The
        // sourceCount_ == 0 test likewise avoids reading an entry that Initialize never filled.
        const ULONG source = sourceCount_ > 1 ? info.Index - 1 : info.Index;
        info.PinType = scanPin || sourceCount_ == 0 ? ULONG{KS_PhysConn_Video_Tuner}
                                                    : CrossbarPinTypeOf(sources_[source]);
        info.Medium = {kCrossbarInputMediumSet, mediumId_, 0};
    } else if (info.Direction == KSPIN_DATAFLOW_OUT) {
        if (info.Index != 0)
            return STATUS_INVALID_PARAMETER;
        info.PinType = KS_PhysConn_Video_VideoDecoder;
        info.Medium = {kAnalogVideoMediumSet, mediumId_, 0};
    } else {
        return STATUS_INVALID_PARAMETER;
    }
    info.RelatedPinIndex = 0xFFFFFFFF;
    std::memcpy(data, &info, sizeof info);
    return STATUS_SUCCESS;
}

NTSTATUS CrossbarFilter::CanRoute(const UCHAR* property, PVOID data) {
    auto route = RecordOf<KSPROPERTY_CROSSBAR_ROUTE_S>(property);
    // Every input reaches the one output; pins that do not exist reach nothing.
    route.CanRoute = route.IndexInputPin < InputPins() && route.IndexOutputPin == 0 ? 1 : 0;
    std::memcpy(data, &route, sizeof route);
    return STATUS_SUCCESS;
}

NTSTATUS CrossbarFilter::GetRoute(const UCHAR* property, PVOID data) {
    auto route = RecordOf<KSPROPERTY_CROSSBAR_ROUTE_S>(property);
    if (route.IndexOutputPin != 0)
        return STATUS_INVALID_PARAMETER;
    struct Route {
        bool scan;
        ULONG source;
    };
    // Both values come from a single Inspect call, so the scan flag and the source are read
    // together.
    const Route now = host_->Settings().Inspect([](const SettingsValues& v) {
        return Route{v.inputSourceScan, v.videoInputSource};
    });
    // Stays 0 while scanning, and also when the stored source matches no entry of sources_; the
    // caller gets no error in that case.
    ULONG input = 0;
    if (!now.scan) {
        for (ULONG i = 0; i < sourceCount_; ++i) {
            if (sources_[i] == now.source) {
                input = i + 1;
                break;
            }
        }
    }
    route.IndexInputPin = input;
    std::memcpy(data, &route, sizeof route);
    return STATUS_SUCCESS;
}

NTSTATUS CrossbarFilter::SetRoute(PVOID data) {
    const auto route = RecordOf<KSPROPERTY_CROSSBAR_ROUTE_S>(data);
    // This precedes the index check, so with at most one source any route succeeds and no command
    // is posted.
    if (sourceCount_ <= 1)
        return STATUS_SUCCESS;  // nothing to choose between
    if (route.IndexInputPin > sourceCount_ || route.IndexOutputPin != 0)
        return STATUS_INVALID_PARAMETER;
    // A stopped device has no service thread to run the change: refuse rather than claim it.
    if (!WaitForDeviceStart(host_->DeviceStartedEvent()))
        return STATUS_DEVICE_NOT_READY;
    DeviceCommandMailbox& mailbox = host_->CommandMailbox();
    if (route.IndexInputPin == 0)
        return mailbox.PostCommand(kCommandSetInputScan, nullptr, 0, 1);
    // Scanning is switched off before the source is selected. If this post fails, its status is
    // returned and the selection is never posted.
    const NTSTATUS status = mailbox.PostCommand(kCommandSetInputScan, nullptr, 0, 0);
    if (!NT_SUCCESS(status))
        return status;
    // Pin 0 has already returned above, so the index cannot wrap: with three sources, pins 1 to 3
    // select sources_[0] to sources_[2].
    return mailbox.PostCommand(kCommandSelectVideoInput, nullptr, 0,
                               sources_[route.IndexInputPin - 1]);
}

NTSTATUS CreateCrossbarFilter(KSFILTER* filter, PIRP irp, CrossbarHost* host, ULONG mediumId) {
    // The host is passed on unchecked; the null test is in CrossbarFilter::Initialize.
    return CreateFilterContext<CrossbarFilter>(filter, irp, host, mediumId);
}
