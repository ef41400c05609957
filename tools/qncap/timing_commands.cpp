// qncap timing: the analog input's timing items, as the Timing page offers them.
//   (nothing)                        the preferred timings, the stored lists, the sampling phase
//   select N                         capture with preferred timing N
//   phase 0..63|auto                 the sampling phase, or one automatic adjustment
//   auto-phase on|off                automatic sampling phase adjustment
//   auto-align on|off                automatic horizontal alignment
//   apply KEY=VALUE...|none          adjust the capture window of the present input signal
//   custom add KEY=VALUE...|clear    keep such an adjustment in the stored list, or empty it
//   resolutions WxH[,WxH...]|clear   the resolutions the timing detection may produce
// KEYs: x, y (offsets of the active area), width, height, htotal, clamp, aspect=X:Y. An
// adjustment starts from the input as the receiver measures it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shared/control/status_records.h"
#include "shared/control/timing_records.h"
#include "tools/qncap/control_session.h"

namespace qncap {
namespace {

// Puts out the preferred timings first, then the settings. The settings are read completely before
// the first of them is put out, so a refused one leaves none of that group shown.
int Listing(const ControlSession& s, ControlOutput& out) {
    control::TimingRecord timings[control::kPreferredTimings] = {};
    ULONG returned = 0;
    NTSTATUS status = s.Request(KSPROPERTY_CAPTURE_PREFERRED_TIMINGS, KSPROPERTY_TYPE_GET, nullptr,
                                0, timings, sizeof timings, &returned);
    if (!NT_SUCCESS(status))
        return Refused("the preferred timings", status);
    // The count comes from the bytes returned, not from the array size, since fewer timings than
    // the array holds may come back. Entries past it are still zero.
    const ULONG count = returned / sizeof(control::TimingRecord);
    out.Number("preferred", count);
    for (ULONG i = 0; i < count; ++i) {
        const control::TimingRecord& t = timings[i];
        out.Text("timing" + std::to_string(i),
                 std::to_string(t.hActive) + "x" + std::to_string(t.vActive) +
                     (t.interlaced ? "i" : "p") + " at " + std::to_string(t.pixelClock) + " Hz");
    }
    ULONG customTimings = 0;
    ULONG customResolutions = 0;
    UCHAR phase = 0;
    UCHAR autoPhase = 0;
    UCHAR autoAlign = 0;
    // Each later read runs only if the ones before it succeeded, so the status tested at the end
    // is that of the first refusal.
    status = s.Get(KSPROPERTY_CAPTURE_CUSTOM_TIMING_COUNT, &customTimings);
    if (NT_SUCCESS(status))
        status = s.Get(KSPROPERTY_CAPTURE_CUSTOM_RESOLUTION_COUNT, &customResolutions);
    if (NT_SUCCESS(status))
        status = s.Get(KSPROPERTY_CAPTURE_SAMPLING_PHASE, &phase);
    if (NT_SUCCESS(status))
        status = s.Get(KSPROPERTY_CAPTURE_AUTO_SAMPLING_PHASE_ADJUST, &autoPhase);
    if (NT_SUCCESS(status))
        status = s.Get(KSPROPERTY_CAPTURE_AUTO_H_ALIGN, &autoAlign);
    if (!NT_SUCCESS(status))
        return Refused("the timing settings", status);
    out.Number("customTimings", customTimings);
    out.Number("customResolutions", customResolutions);
    out.Number("samplingPhase", phase);
    out.Text("autoPhase", autoPhase ? "on" : "off");
    out.Text("autoAlign", autoAlign ? "on" : "off");
    return 0;
}

// on|off into one byte.
int Switch(const ControlSession& s, const std::vector<std::string>& w, ULONG id, const char* key,
           ControlOutput& out) {
    // w[0] is the subcommand itself, so two words mean exactly one argument. Other spellings such
    // as "1" or "ON" are refused.
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off"))
        return Broken(std::string("timing ") + w[0] + " takes on or off");
    // The comparison yields 1 for on and 0 for off, sent as a single byte.
    const NTSTATUS status = s.Set(id, UCHAR{w[1] == "on"});
    if (!NT_SUCCESS(status))
        return Refused(key, status);
    out.Text(key, w[1]);
    return 0;
}

// The present analog input as the receiver measures it, as the start of an adjustment; false
// with `error` set when there is none to adjust.
bool MeasuredInput(const ControlSession& s, control::CustomTiming* t, std::string* error) {
    control::InputSpecificStatus status{};
    const NTSTATUS read = s.Get(KSPROPERTY_CAPTURE_INPUT_SPECIFIC_STATUS, &status);
    if (!NT_SUCCESS(read)) {
        *error = std::string("the input status was refused: ") + NtStatusName(read);
        return false;
    }
    // The analog part of the status is used only past this test: the input has to be valid and of
    // one of the two types that can be adjusted.
    if (!status.valid || (status.inputType != 2 && status.inputType != 8)) {
        *error = "no VGA or component signal to adjust";
        return false;
    }
    // The values below are matched to the fields of CustomTiming by position, so their order has
    // to follow its declaration. Starting from measured values means that a word such as x=200
    // changes one field and leaves the rest as the signal has them.
    const control::AnalogStatusPart& a = status.analog;
    *t = control::CustomTiming{a.syncType,      a.hPolarity,  a.vPolarity,  a.interlaced,
                               a.frameDuration, a.vSyncWidth, a.totalLines, a.aspectX,
                               a.aspectY,       a.xOffset,    a.yOffset,    a.width,
                               a.height,        a.totalWidth, a.hAlignment};
    return true;
}

// Applies KEY=VALUE words (from `first` on) to an adjustment; false with `error` set.
bool AdjustTiming(const std::vector<std::string>& w, size_t first, control::CustomTiming* t,
                  std::string* error) {
    // The keys that set one 16-bit field each. clamp, which is a byte, and aspect, which sets two
    // fields, are handled apart from the table.
    struct Key {
        const char* name;
        uint16_t control::CustomTiming::*field;
    };
    static const Key keys[] = {
        {"x", &control::CustomTiming::xOffset},         {"y", &control::CustomTiming::yOffset},
        {"width", &control::CustomTiming::width},       {"height", &control::CustomTiming::height},
        {"htotal", &control::CustomTiming::totalWidth},
    };
    // Words are applied from left to right, so the last of a repeated key counts. A bad word stops
    // the loop with the earlier ones already written to the timing; both callers give it up on
    // false.
    for (size_t i = first; i < w.size(); ++i) {
        const size_t equals = w[i].find('=');
        // For a word without '=' the whole word is the name and the value is empty.
        const std::string name = w[i].substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : w[i].substr(equals + 1);
        unsigned long long n = 0;
        unsigned long long m = 0;
        // Stays false for an unknown key as well as for a value out of range, so both end in the
        // same message, which quotes the word.
        bool known = false;
        for (const Key& k : keys) {
            if (name == k.name) {
                known = ParseNumber(value, 0, 0xFFFF, &n);
                if (known)
                    t->*k.field = static_cast<uint16_t>(n);
            }
        }
        if (name == "clamp") {
            // Limited to 0xFF because the field is one byte; a larger number is refused and not
            // cut down.
            known = ParseNumber(value, 0, 0xFF, &n);
            if (known)
                t->clampPosition = static_cast<uint8_t>(n);
        } else if (name == "aspect") {
            const size_t colon = value.find(':');
            // Both sides have to be at least 1, so neither half of the aspect can be zero. "16:9"
            // has its colon at 2 and gives 16 and 9.
            known = colon != std::string::npos &&
                    ParseNumber(value.substr(0, colon), 1, 0xFFFF, &n) &&
                    ParseNumber(value.substr(colon + 1), 1, 0xFFFF, &m);
            if (known) {
                t->aspectX = static_cast<uint16_t>(n);
                t->aspectY = static_cast<uint16_t>(m);
            }
        }
        if (!known) {
            *error = "bad timing adjustment " + w[i] +
                     " (x, y, width, height, htotal, clamp take numbers, aspect X:Y)";
            return false;
        }
    }
    return true;
}

// Shows the fields that keys can change, with their measured values where no key named them.
void ShowAdjustment(const control::CustomTiming& t, ControlOutput& out) {
    out.Number("x", t.xOffset);
    out.Number("y", t.yOffset);
    out.Text("size", std::to_string(t.width) + "x" + std::to_string(t.height));
    out.Number("htotal", t.totalWidth);
    out.Number("clamp", t.clampPosition);
    out.Text("aspect", std::to_string(t.aspectX) + ":" + std::to_string(t.aspectY));
}

int Apply(const ControlSession& s, const std::vector<std::string>& w, ControlOutput& out) {
    control::CustomTiming t{};  // all zero: no adjustment
    const bool none = w.size() == 2 && w[1] == "none";
    std::string error;
    // The tests run in order: word count, measurement, then the keys. Only the word count fails
    // without setting the error, so an empty error means the usage text is due. With none the
    // measurement is skipped and the zero timing is sent, which needs no signal present.
    if (!none && (w.size() < 2 || !MeasuredInput(s, &t, &error) || !AdjustTiming(w, 1, &t, &error)))
        return Broken(error.empty() ? "timing apply takes KEY=VALUE... or none" : error);
    const NTSTATUS status = s.Set(KSPROPERTY_CAPTURE_APPLY_CUSTOM_TIMING, t);
    if (!NT_SUCCESS(status))
        return Refused("the timing adjustment", status);
    if (none)
        out.Text("adjustment", "none");
    else
        ShowAdjustment(t, out);
    return 0;
}

int Custom(const ControlSession& s, const std::vector<std::string>& w, ControlOutput& out) {
    // Clearing sends the list property with no data at all. It needs no input signal, unlike add.
    if (w.size() == 2 && w[1] == "clear") {
        const NTSTATUS status = s.Request(KSPROPERTY_CAPTURE_CUSTOM_TIMINGS, KSPROPERTY_TYPE_SET,
                                          nullptr, 0, nullptr, 0, nullptr);
        if (!NT_SUCCESS(status))
            return Refused("the custom timings", status);
        out.Number("customTimings", 0);
        return 0;
    }
    if (w.size() < 3 || w[1] != "add")
        return Broken("timing custom takes add KEY=VALUE... or clear");
    control::CustomTiming t{};
    std::string error;
    // The signal is measured and the words are checked before the stored list is touched, so a bad
    // word changes nothing there.
    if (!MeasuredInput(s, &t, &error) || !AdjustTiming(w, 2, &t, &error))
        return Broken(error);
    // The property is set with the whole list, so adding means reading the stored entries,
    // appending the new one and writing them all back.
    ULONG count = 0;
    NTSTATUS status = s.Get(KSPROPERTY_CAPTURE_CUSTOM_TIMING_COUNT, &count);
    if (!NT_SUCCESS(status))
        return Refused("the custom timing count", status);
    // One element more than the count, which leaves room for the new entry and keeps the vector
    // from being empty. With a count of 0 the read is skipped, returned stays 0 and the list ends
    // up holding just the new entry.
    std::vector<control::CustomTiming> list(count + 1);
    ULONG returned = 0;
    if (count != 0) {
        status = s.Request(KSPROPERTY_CAPTURE_CUSTOM_TIMINGS, KSPROPERTY_TYPE_GET, nullptr, 0,
                           list.data(), count * sizeof(control::CustomTiming), &returned);
        if (!NT_SUCCESS(status))
            return Refused("the custom timings", status);
    }
    // Goes by the bytes that came back. Had the count been 3 and two records been returned, the
    // list would be cut to 2 and become 3 with the new one, and no zero entry would be written
    // back.
    const size_t kept = returned / sizeof(control::CustomTiming);
    list.resize(kept);
    list.push_back(t);
    status = s.Request(KSPROPERTY_CAPTURE_CUSTOM_TIMINGS, KSPROPERTY_TYPE_SET, nullptr, 0,
                       list.data(), list.size() * sizeof(control::CustomTiming), nullptr);
    if (!NT_SUCCESS(status))
        return Refused("the custom timings", status);
    ShowAdjustment(t, out);
    out.Number("customTimings", static_cast<long long>(list.size()));
    return 0;
}

int Resolutions(const ControlSession& s, const std::vector<std::string>& w, ControlOutput& out) {
    if (w.size() != 2)
        return Broken("timing resolutions takes WxH[,WxH...] or clear");
    std::vector<control::CustomResolution> list;
    std::string shown;
    // With clear the list stays empty and the request below goes out without data. Otherwise the
    // given list is sent as a whole, after every item has been read.
    if (w[1] != "clear") {
        size_t at = 0;
        // The <= makes a comma at the end yield an empty item, which is refused for want of an x.
        // In "640x480,800x600" the first item ends at 7 and the next starts at 8; no further comma
        // is found, min turns that into the size 15, and 16 ends the loop.
        while (at <= w[1].size()) {
            const size_t comma = std::min(w[1].find(',', at), w[1].size());
            const std::string item = w[1].substr(at, comma - at);
            const size_t x = item.find('x');
            unsigned long long width = 0;
            unsigned long long height = 0;
            if (x == std::string::npos || !ParseNumber(item.substr(0, x), 1, 0xFFFF, &width) ||
                !ParseNumber(item.substr(x + 1), 1, 0xFFFF, &height))
                return Broken("bad resolution " + item + " (WxH)");
            list.push_back({static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
            shown += (shown.empty() ? "" : " ") + item;
            at = comma + 1;
        }
    }
    const NTSTATUS status = s.Request(KSPROPERTY_CAPTURE_CUSTOM_RESOLUTIONS, KSPROPERTY_TYPE_SET,
                                      nullptr, 0, list.empty() ? nullptr : list.data(),
                                      list.size() * sizeof(control::CustomResolution), nullptr);
    if (!NT_SUCCESS(status))
        return Refused("the custom resolutions", status);
    out.Text("customResolutions", shown.empty() ? "none" : shown);
    return 0;
}

}  // namespace

// The first word picks the subcommand, and the helpers get the whole word list, so their arguments
// start at index 1. Without words the current state is listed.
int TimingCommand(const ControlSession& s, const ControlOptions& options, ControlOutput& out) {
    const std::vector<std::string>& w = options.words;
    if (w.empty())
        return Listing(s, out);
    unsigned long long n = 0;
    if (w[0] == "select") {
        // The property that selects takes a timing record, not a number, so the list is read anew
        // and entry N of it is sent back.
        control::TimingRecord timings[control::kPreferredTimings] = {};
        ULONG returned = 0;
        NTSTATUS status = s.Request(KSPROPERTY_CAPTURE_PREFERRED_TIMINGS, KSPROPERTY_TYPE_GET,
                                    nullptr, 0, timings, sizeof timings, &returned);
        if (!NT_SUCCESS(status))
            return Refused("the preferred timings", status);
        const ULONG count = returned / sizeof(control::TimingRecord);
        // The number has to parse before it is compared with the count. With no preferred timings
        // the count is 0 and every number is refused.
        if (w.size() != 2 || !ParseNumber(w[1], 0, 7, &n) || n >= count)
            return Broken("timing select takes the number of one of the " + std::to_string(count) +
                          " preferred timings");
        status = s.Set(KSPROPERTY_CAPTURE_SELECT_TIMING, timings[n]);
        if (!NT_SUCCESS(status))
            return Refused("the timing selection", status);
        out.Number("selected", static_cast<long long>(n));
        return 0;
    }
    if (w[0] == "phase") {
        const bool automatic = w.size() == 2 && w[1] == "auto";
        // The range matters for more than the usage text: 255 is what asks for the automatic
        // adjustment below, so no typed number may reach it.
        if (w.size() != 2 || (!automatic && !ParseNumber(w[1], 0, 63, &n)))
            return Broken("timing phase takes 0 to 63 or auto");
        const NTSTATUS status =
            s.Set(KSPROPERTY_CAPTURE_SAMPLING_PHASE, static_cast<UCHAR>(automatic ? 255 : n));
        if (!NT_SUCCESS(status))
            return Refused("the sampling phase", status);
        // Read back so that the output is the phase now reported, which after auto is not the
        // value that was sent.
        UCHAR phase = 0;
        const NTSTATUS read = s.Get(KSPROPERTY_CAPTURE_SAMPLING_PHASE, &phase);
        if (!NT_SUCCESS(read))
            return Refused("the sampling phase", read);
        out.Number("samplingPhase", phase);
        return 0;
    }
    if (w[0] == "auto-phase")
        return Switch(s, w, KSPROPERTY_CAPTURE_AUTO_SAMPLING_PHASE_ADJUST, "autoPhase", out);
    if (w[0] == "auto-align")
        return Switch(s, w, KSPROPERTY_CAPTURE_AUTO_H_ALIGN, "autoAlign", out);
    if (w[0] == "apply")
        return Apply(s, w, out);
    if (w[0] == "custom")
        return Custom(s, w, out);
    if (w[0] == "resolutions")
        return Resolutions(s, w, out);
    return Broken(
        "timing takes select, phase, auto-phase, auto-align, apply, custom or resolutions");
}

}  // namespace qncap
