// `qncap crossbar [route IN OUT]`: a channel's crossbar through the standard crossbar property
// set, as an application uses it: its input pins with their connector types, its output pin, the
// medium each carries, and the current route; `route IN OUT` routes input pin IN to output pin
// OUT first (input 0 is automatic input scanning).
#include <algorithm>
#include <string>

#include "platform/ks/media_video.h"
#include "tools/qncap/command_line.h"
#include "tools/qncap/commands.h"
#include "tools/qncap/control_output.h"
#include "tools/qncap/crossbar_view.h"
#include "tools/qncap/filter_session.h"

namespace qncap {
namespace {

int PrintCrossbar(const FilterSession& s, bool json) {
    NTSTATUS status = STATUS_SUCCESS;
    std::string what;
    const std::vector<CrossbarPin> pins = ReadCrossbar(s.client(), s.filter(), &status, &what);
    if (!NT_SUCCESS(status))
        return FilterRefused(what, status);
    ControlOutput out(json);
    const auto outputs =
        std::count_if(pins.begin(), pins.end(), [](const CrossbarPin& pin) { return pin.output; });
    out.Number("inputs", static_cast<long long>(pins.size()) - outputs);
    out.Number("outputs", outputs);
    for (const CrossbarPin& pin : pins) {
        const std::string name = (pin.output ? "output" : "input") + std::to_string(pin.index);
        out.Text(name, pin.name);
        out.Number(name + "Type", pin.type);
        out.Text(name + "Medium", MediumText(pin.medium));
        if (pin.output)
            out.Number(name + "Route", pin.routedFrom);
    }
    out.Print();
    return 0;
}

}  // namespace

int RunCrossbar(int argc, char** argv) {
    std::string error;
    const auto options = ParseFilterOptions(argc, argv, &error);
    if (!options)
        return FilterFailure(error);
    const std::vector<std::string>& words = options->words;
    unsigned long long input = 0, output = 0;
    const bool route = !words.empty();
    if (route && (words.size() != 3 || words[0] != "route" ||
                  !ParseNumber(words[1], 0, 0xFFFFFFFF, &input) ||
                  !ParseNumber(words[2], 0, 0xFFFFFFFF, &output)))
        return FilterFailure("usage: qncap crossbar [route IN OUT]");

    FilterSession session;
    error = session.Open(*options, FilterKind::Crossbar);
    if (!error.empty())
        return FilterFailure(error);
    if (route) {
        KSPROPERTY_CROSSBAR_ROUTE_S request{};
        request.IndexInputPin = static_cast<ULONG>(input);
        request.IndexOutputPin = static_cast<ULONG>(output);
        const NTSTATUS status = session.Request(
            PROPSETID_VIDCAP_CROSSBAR, KSPROPERTY_CROSSBAR_ROUTE, KSPROPERTY_TYPE_SET, &request);
        if (!NT_SUCCESS(status))
            return FilterRefused("the route " + words[1] + " to " + words[2], status);
    }
    return PrintCrossbar(session, options->json);
}

}  // namespace qncap
