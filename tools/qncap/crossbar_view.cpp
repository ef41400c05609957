/*
 * Reads a crossbar's pins with property requests and formats a single pin as text. ReadCrossbar
 * asks for the pin counts, then for each pin's information and, for outputs, the current route,
 * stopping at the first refusal. CrossbarPinText works from the filled record alone and sends no
 * requests.
 */
#include "tools/qncap/crossbar_view.h"

#include <cstdio>

#include "platform/ks/media_video.h"
#include "tools/qncap/device_view.h"
#include "tools/qncap/filter_session.h"

namespace qncap {
namespace {

// An unlisted type becomes "unknown"; CrossbarPinText still shows its number.
const char* ConnectorName(ULONG type) {
    switch (type) {
        case KS_PhysConn_Video_Tuner:
            return "tuner";
        case KS_PhysConn_Video_Composite:
            return "composite";
        case KS_PhysConn_Video_SVideo:
            return "S-Video";
        case KS_PhysConn_Video_RGB:
            return "RGB";
        case KS_PhysConn_Video_YRYBY:
            return "component (Y, R-Y, B-Y)";
        case KS_PhysConn_Video_SerialDigital:
            return "serial digital";
        case KS_PhysConn_Video_ParallelDigital:
            return "parallel digital";
        case KS_PhysConn_Video_VideoDecoder:
            return "video decoder";
        default:
            return "unknown";
    }
}

}  // namespace

std::vector<CrossbarPin> ReadCrossbar(const plat::ks::client::Client& client,
                                      plat::ks::client::Handle crossbar, NTSTATUS* status,
                                      std::string* what) {
    std::vector<CrossbarPin> pins;
    KSPROPERTY_CROSSBAR_CAPS_S caps{};
    *status = RecordRequest(client, crossbar, PROPSETID_VIDCAP_CROSSBAR, KSPROPERTY_CROSSBAR_CAPS,
                            KSPROPERTY_TYPE_GET, &caps);
    if (!NT_SUCCESS(*status)) {
        *what = "the crossbar's capabilities";
        return pins;
    }
    // The array index doubles as the direction, 0 for inputs and 1 for outputs. Two inputs and one
    // output are read as input 0, input 1, output 0, which gives the promised order.
    const ULONG counts[2] = {caps.NumberOfInputs, caps.NumberOfOutputs};
    for (int output = 0; output < 2; ++output) {
        for (ULONG i = 0; i < counts[output]; ++i) {
            KSPROPERTY_CROSSBAR_PININFO_S info{};
            // The record carries the question as well as the answer, so direction and index must
            // be set before the request.
            info.Direction = output != 0 ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN;
            info.Index = i;
            *status = RecordRequest(client, crossbar, PROPSETID_VIDCAP_CROSSBAR,
                                    KSPROPERTY_CROSSBAR_PININFO, KSPROPERTY_TYPE_GET, &info);
            // The status is not checked until further down; a pin built from a refused request is
            // dropped there.
            CrossbarPin pin{output != 0, i, info.PinType, ConnectorName(info.PinType), info.Medium};
            // With several inputs, input 0 stands for automatic scanning.
            if (output == 0 && i == 0 && caps.NumberOfInputs > 1)
                pin.name = "automatic input scan";
            KSPROPERTY_CROSSBAR_ROUTE_S route{};
            route.IndexOutputPin = i;
            // Testing the status first keeps a refused pin request from being overwritten by the
            // status of the route request.
            if (NT_SUCCESS(*status) && output != 0) {
                *status = RecordRequest(client, crossbar, PROPSETID_VIDCAP_CROSSBAR,
                                        KSPROPERTY_CROSSBAR_ROUTE, KSPROPERTY_TYPE_GET, &route);
                pin.routedFrom = route.IndexInputPin;
            }
            // Covers both requests, so a refused route also leaves its output out of the result,
            // with *what reading "output pin 0", for instance.
            if (!NT_SUCCESS(*status)) {
                *what = std::string(output != 0 ? "output" : "input") + " pin " + std::to_string(i);
                return pins;
            }
            pins.push_back(pin);
        }
    }
    return pins;
}

std::string CrossbarPinText(const CrossbarPin& pin) {
    std::string text = std::string("crossbar ") + (pin.output ? "output " : "input ") +
                       std::to_string(pin.index) + ": " + pin.name + " (type " +
                       std::to_string(pin.type) + "), medium " + MediumText(pin.medium);
    // Inputs have no route of their own; their routedFrom just keeps its default of 0.
    if (pin.output)
        text += ", routed from input " + std::to_string(pin.routedFrom);
    return text;
}

}  // namespace qncap
