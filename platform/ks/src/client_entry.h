// The runtime's side of the client boundary: every call takes handles (opaque ids) and bytes,
// and checks them before anything reaches a driver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ks/ks.h"
#include "platform/ks/src/stream_queue.h"

namespace plat::ks::rt::entry {

struct InterfaceInfo {
    std::u16string link;  // as clients see it: "\\?\..."
    std::u16string reference;
    GUID category{};
    std::u16string friendlyName;      // empty when the interface has none
    std::vector<uint8_t> filterData;  // empty when none was written
};

std::vector<InterfaceInfo> Interfaces(const GUID& category);

NTSTATUS OpenFilter(std::u16string_view link, KSCALLER caller, uint64_t* filter);
NTSTATUS CreatePin(uint64_t filter, KSCALLER caller, const void* request, size_t length,
                   uint64_t* pin);
NTSTATUS Close(uint64_t handle);

// A property request to a filter or a pin (a node through its filter with the topology flag).
NTSTATUS Property(uint64_t handle, KSCALLER caller, const void* property, size_t propertyLength,
                  void* data, size_t dataLength, ULONG* returned);

NTSTATUS SubmitFrame(uint64_t pin, const FrameSubmission& frame);
NTSTATUS WaitFrame(uint64_t pin, LONGLONG timeout, CompletedFrame* frame);

NTSTATUS CreateClock(uint64_t* clock);
NTSTATUS SetClockState(uint64_t clock, KSSTATE state);
NTSTATUS ClockTime(uint64_t clock, LONGLONG* time);

}  // namespace plat::ks::rt::entry
