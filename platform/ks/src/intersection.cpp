/*
 * Answers data-intersection requests by pairing the ranges a client sent with the ranges in a
 * pin's descriptor. IntersectRanges checks the client's packed list into a vector of pointers,
 * takes the device lock, and offers matching pairs to the pin's handler or to DefaultIntersection
 * until one gives something other than STATUS_NO_MATCH. The two sources are treated differently: a
 * malformed client range fails the request, while a malformed descriptor range stops the system
 * through CheckedRangeSize.
 */
#include "platform/ks/src/intersection.h"

#include <cstring>
#include <vector>

#include "platform/kernel/bugcheck.h"
#include "platform/ks/src/device.h"
#include "platform/ks/src/factory.h"
#include "platform/ks/src/filter.h"

namespace plat::ks::rt {
namespace {

bool GuidsMatch(const GUID& a, const GUID& b) {
    return a == b || a == GUID_NULL || b == GUID_NULL;
}

// When both sides are wildcards the result is still GUID_NULL, which DefaultIntersection tests for
// afterwards.
const GUID& Resolved(const GUID& mine, const GUID& theirs) {
    return mine == GUID_NULL ? theirs : mine;
}

// Without a handler, a range that is only a header becomes a format of its own.
NTSTATUS DefaultIntersection(const KSDATARANGE& caller, const KSDATARANGE& range, PVOID data,
                             ULONG dataLength, ULONG* size) {
    // A longer range carries data after the header that only a handler could turn into a concrete
    // format.
    if (range.FormatSize != sizeof(KSDATARANGE))
        return STATUS_NO_MATCH;
    KSDATAFORMAT format = range;
    format.Flags = 0;
    format.MajorFormat = Resolved(range.MajorFormat, caller.MajorFormat);
    format.SubFormat = Resolved(range.SubFormat, caller.SubFormat);
    format.Specifier = Resolved(range.Specifier, caller.Specifier);
    if (format.MajorFormat == GUID_NULL || format.SubFormat == GUID_NULL ||
        format.Specifier == GUID_NULL) {
        return STATUS_NO_MATCH;  // still a wildcard: not a format
    }
    *size = sizeof(KSDATAFORMAT);
    // A zero-length buffer is a size query: *size is already set, so the caller learns how much to
    // allocate.
    if (dataLength == 0)
        return STATUS_BUFFER_OVERFLOW;
    if (dataLength < sizeof(KSDATAFORMAT))
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(data, &format, sizeof(format));
    return STATUS_SUCCESS;
}

}  // namespace

ULONG CheckedRangeSize(const KSDATARANGE* range) {
    if (range == nullptr || range->FormatSize < sizeof(KSDATARANGE)) {
        plat::BugCheck(PLATFORM_MISUSE, "a pin's data range is shorter than its header");
    }
    return range->FormatSize;
}

bool RangesMatch(const KSDATARANGE& a, const KSDATARANGE& b) {
    return GuidsMatch(a.MajorFormat, b.MajorFormat) && GuidsMatch(a.SubFormat, b.SubFormat) &&
           GuidsMatch(a.Specifier, b.Specifier);
}

NTSTATUS IntersectRanges(PIRP irp, Filter* filter, const KSPIN_DESCRIPTOR_EX* pin, PKSP_PIN request,
                         ULONG requestLength, PVOID data, ULONG dataLength) {
    const auto* bytes = reinterpret_cast<const UCHAR*>(request);
    KSMULTIPLE_ITEM list;
    std::memcpy(&list, bytes + sizeof(KSP_PIN), sizeof(list));
    // The sum is 64-bit so that a list.Size near the 32-bit maximum cannot wrap and pass the
    // length check.
    const ULONGLONG end = ULONGLONG{sizeof(KSP_PIN)} + list.Size;
    if (list.Size < sizeof(KSMULTIPLE_ITEM) || end > requestLength)
        return STATUS_INVALID_PARAMETER;

    // The whole list is checked before any range is tried.
    std::vector<PKSDATARANGE> callers;
    ULONGLONG at = sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM);
    for (ULONG i = 0; i < list.Count; ++i) {
        // A range of 82 bytes at offset 40 ends at 122, so the next one is read from 128.
        at = AlignRange(at);
        if (at + sizeof(KSDATARANGE) > end)
            return STATUS_INVALID_PARAMETER;
        auto* caller = const_cast<PKSDATARANGE>(reinterpret_cast<const KSDATARANGE*>(bytes + at));
        // The check above guarantees at < end, so end - at cannot wrap below zero.
        if (caller->FormatSize < sizeof(KSDATARANGE) || caller->FormatSize > end - at) {
            return STATUS_INVALID_PARAMETER;
        }
        callers.push_back(caller);
        at += caller->FormatSize;
    }

    Device* device = filter->factory->device;
    device->Acquire();
    NTSTATUS status = STATUS_NO_MATCH;
    for (PKSDATARANGE caller : callers) {
        if ((caller->Flags & KSDATARANGE_ATTRIBUTES) != 0)
            continue;  // attributes: no match
        for (ULONG j = 0; j < pin->PinDescriptor.DataRangesCount && status == STATUS_NO_MATCH;
             ++j) {
            PKSDATARANGE mine = pin->PinDescriptor.DataRanges[j];
            CheckedRangeSize(mine);
            if (!RangesMatch(*caller, *mine))
                continue;
            ULONG size = 0;
            if (pin->IntersectHandler != nullptr) {
                status = pin->IntersectHandler(&filter->ks, irp, request, caller, mine, dataLength,
                                               data, &size);
            } else {
                status = DefaultIntersection(*caller, *mine, data, dataLength, &size);
            }
            // Recorded for failures too, since a size query gets its answer along with
            // STATUS_BUFFER_OVERFLOW.
            if (status != STATUS_NO_MATCH)
                irp->IoStatus.Information = size;
        }
        if (status != STATUS_NO_MATCH)
            break;
    }
    device->Release();
    return status;
}

}  // namespace plat::ks::rt
