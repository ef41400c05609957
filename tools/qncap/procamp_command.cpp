// `qncap procamp get|set KEY=VALUE...`: the picture controls of a channel's video filter through
// the standard picture-control property set, as an application sends it. `get` prints each
// control's value with its range and default (from the property's basic support); `set` changes
// the controls named (brightness, contrast, hue, saturation) and prints them all.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ks/media_video.h"
#include "tools/qncap/command_line.h"
#include "tools/qncap/commands.h"
#include "tools/qncap/control_output.h"
#include "tools/qncap/filter_session.h"

namespace qncap {
namespace {

struct ProcAmpName {
    const char* name;
    ULONG id;
};
// The names serve both as the keys `set` accepts and as the labels in the output, and the order is
// the order of printing.
constexpr ProcAmpName kControls[] = {
    {"brightness", KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS},
    {"contrast", KSPROPERTY_VIDEOPROCAMP_CONTRAST},
    {"hue", KSPROPERTY_VIDEOPROCAMP_HUE},
    {"saturation", KSPROPERTY_VIDEOPROCAMP_SATURATION},
};

// Exact match only; null for an unknown name. The result points into the static table and can be
// kept.
const ProcAmpName* FindControl(const std::string& name) {
    for (const ProcAmpName& c : kControls) {
        if (name == c.name)
            return &c;
    }
    return nullptr;
}

// A signed whole number; false for anything else.
bool ParseSigned(const std::string& text, long* value) {
    // The sign is taken off first and the rest parsed as a magnitude: "-12" becomes 12 and then
    // -12. The limit of 2^30 means that negating it, and storing it in a 32-bit LONG later, cannot
    // overflow.
    const bool negative = !text.empty() && text[0] == '-';
    unsigned long long magnitude = 0;
    if (!ParseNumber(std::string_view(text).substr(negative ? 1 : 0), 0, 1u << 30, &magnitude))
        return false;
    *value = negative ? -static_cast<long>(magnitude) : static_cast<long>(magnitude);
    return true;
}

// The range and default a control's basic support reports.
struct ControlRange {
    LONG minimum = 0;
    LONG maximum = 0;
    LONG defaultValue = 0;
};

// Returns the filter's own status when the request fails, and STATUS_UNSUCCESSFUL when the answer
// lacks the expected parts. PrintControls words its message by that difference. `range` is written
// only on success.
NTSTATUS ReadRange(const FilterSession& s, ULONG id, ControlRange* range) {
    // The description, a stepped range and a default value.
    struct Support {
        // The members mirror the answer byte for byte, one directly after the other, so their
        // order must not change.
        KSPROPERTY_DESCRIPTION description;
        KSPROPERTY_MEMBERSHEADER rangeHeader;
        KSPROPERTY_STEPPING_LONG range;
        KSPROPERTY_MEMBERSHEADER defaultHeader;
        LONG defaultValue;
    };
    KSPROPERTY_VIDEOPROCAMP_S request{};
    request.Property = {PROPSETID_VIDCAP_VIDEOPROCAMP, id, KSPROPERTY_TYPE_BASICSUPPORT};
    Support support{};
    ULONG returned = 0;
    // Basic support answers with a description and not with the property's value, so the request
    // and the reply are separate buffers of different types.
    const NTSTATUS status =
        s.RawRequest(&request, sizeof request, &support, sizeof support, &returned);
    if (!NT_SUCCESS(status))
        return status;
    // The length is counted to the end of the default value because sizeof Support may include
    // padding that the answer does not have. Two member lists are needed, one for the range and
    // one for the default.
    if (returned < offsetof(Support, defaultValue) + sizeof(LONG) ||
        support.description.MembersListCount < 2 ||
        support.rangeHeader.MembersFlags != KSPROPERTY_MEMBER_STEPPEDRANGES)
        return STATUS_UNSUCCESSFUL;
    *range = {support.range.Bounds.SignedMinimum, support.range.Bounds.SignedMaximum,
              support.defaultValue};
    return STATUS_SUCCESS;
}

// Reads the value and the range of each control in turn. Print comes after the loop, so a failure
// midway returns before it is reached.
int PrintControls(const FilterSession& s, bool json) {
    ControlOutput out(json);
    for (const ProcAmpName& c : kControls) {
        KSPROPERTY_VIDEOPROCAMP_S value{};
        NTSTATUS status =
            s.Request(PROPSETID_VIDCAP_VIDEOPROCAMP, c.id, KSPROPERTY_TYPE_GET, &value);
        if (!NT_SUCCESS(status))
            return FilterRefused(std::string("the ") + c.name, status);
        ControlRange range;
        status = ReadRange(s, c.id, &range);
        if (status == STATUS_UNSUCCESSFUL)
            return FilterFailure(std::string("the ") + c.name + "'s range is not described");
        if (!NT_SUCCESS(status))
            return FilterRefused(std::string("the range of the ") + c.name, status);
        out.Number(c.name, value.Value);
        // Each control yields three entries, for example hue, hueRange (as "minimum..maximum") and
        // hueDefault.
        out.Text(std::string(c.name) + "Range",
                 std::to_string(range.minimum) + ".." + std::to_string(range.maximum));
        out.Number(std::string(c.name) + "Default", range.defaultValue);
    }
    out.Print();
    return 0;
}

}  // namespace

// All arguments are checked before the filter is opened, so a typing mistake in the last one
// leaves every control unchanged.
int RunProcAmp(int argc, char** argv) {
    std::string error;
    const auto options = ParseFilterOptions(argc, argv, &error);
    if (!options)
        return FilterFailure(error);
    const std::vector<std::string>& words = options->words;
    // `get` stands alone, while `set` needs at least one assignment.
    if (words.empty() || (words[0] != "get" && words[0] != "set") ||
        (words[0] == "get" && words.size() != 1) || (words[0] == "set" && words.size() < 2))
        return FilterFailure(
            "usage: qncap procamp get | set KEY=VALUE... (keys: brightness, "
            "contrast, hue, saturation)");
    struct Change {
        const ProcAmpName* control;
        long value;
    };
    std::vector<Change> changes;
    // Starts at 1 to skip the verb. For `get` there is nothing more, so the list stays empty and
    // the rest of the function serves both verbs.
    for (size_t i = 1; i < words.size(); ++i) {
        // Split at the first equals sign: "hue=-5" gives the name "hue" and the value -5. A word
        // without one is refused.
        const size_t equals = words[i].find('=');
        const ProcAmpName* control =
            equals == std::string::npos ? nullptr : FindControl(words[i].substr(0, equals));
        long value = 0;
        if (control == nullptr || !ParseSigned(words[i].substr(equals + 1), &value))
            return FilterFailure("not a control and a value: " + words[i]);
        // Repeated keys are kept and sent in the order given, so the last one is the last to be
        // set.
        changes.push_back({control, value});
    }

    FilterSession session;
    error = session.Open(*options, FilterKind::Video);
    if (!error.empty())
        return FilterFailure(error);
    // The changes go out one at a time. If one is refused the command stops there, and those
    // already accepted are not undone.
    for (const Change& c : changes) {
        KSPROPERTY_VIDEOPROCAMP_S value{};
        value.Value = static_cast<LONG>(c.value);
        // Marks the value as set by hand, as opposed to automatic control by the device.
        value.Flags = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
        const NTSTATUS status = session.Request(PROPSETID_VIDCAP_VIDEOPROCAMP, c.control->id,
                                                KSPROPERTY_TYPE_SET, &value);
        if (!NT_SUCCESS(status))
            return FilterRefused(std::string(c.control->name) + " " + std::to_string(c.value),
                                 status);
    }
    // The values are read back from the filter, so the output shows what it now reports and not
    // what was typed.
    return PrintControls(session, options->json);
}

}  // namespace qncap
