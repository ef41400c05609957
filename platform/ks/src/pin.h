// Pin instances.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/ks/ks.h"
#include "platform/ks/src/bag.h"
#include "platform/ks/src/object.h"
#include "platform/ks/src/stream_queue.h"

namespace plat::ks::rt {

class Filter;
class ReferenceClock;

class Pin final : public Object {
  public:
    Pin(Filter* filter, ULONG id, const KSPIN_DESCRIPTOR_EX* descriptor);
    ~Pin() override;

    static Pin* Of(const KSPIN* pin) {
        return ExpectAs<Pin>(pin, Kind::Pin, "not a KSPIN of this runtime");
    }

    ULONG Flags() const { return ks.Descriptor->Flags; }
    bool GeneratesMappings() const { return (Flags() & KSPIN_FLAG_GENERATE_MAPPINGS) != 0; }

    // Replaces the connection format with a copy of `format` (FormatSize bytes).
    void StoreFormat(const KSDATAFORMAT* format);

    // Steps through every state between the current and the target one, calling the
    // set-device-state dispatch at each step (filter control held). A failing step ends the walk
    // in the last state reached, unless `force` (closing) goes on regardless.
    NTSTATUS ChangeState(KSSTATE target, bool force = false);
    // Replaces the connection format after the set-format dispatch accepts it (filter control
    // held); the old format stays on failure.
    NTSTATUS ChangeFormat(const KSDATAFORMAT* format);
    KSSTATE State() const {
        return static_cast<KSSTATE>(__atomic_load_n(&ks.DeviceState, __ATOMIC_ACQUIRE));
    }
    // Runs the Process dispatch when the pin's flags and state allow it.
    void AttemptProcessing(bool arrival);

    // The clock of the pin's graph, with a reference (null: none).
    ReferenceClock* Clock();
    void SetClock(ReferenceClock* clock);

    KSPIN ks{};
    Bag bag;
    Filter* filter;  // referenced
    StreamQueue queue;
    PFNKSPINPOWER powerSleep = nullptr;
    PFNKSPINPOWER powerWake = nullptr;
    std::atomic<bool> closing{false};

  protected:
    void OnLastUnref() override;

  private:
    friend NTSTATUS CreatePin(Filter* filter, KSCALLER caller, const void* request,
                              ULONG requestLength, uint64_t* handle);
    // Finds a range the connection format matches and offers it to the set-format dispatch.
    NTSTATUS MatchFormat(PKSDATAFORMAT oldFormat);

    bool created_ = false;
    KSCALLER caller_ = KSCALLER_USER;
    std::unique_ptr<ULONGLONG[]> format_;  // 8-byte aligned copy of the connection format
    std::mutex clockLock_;
    ReferenceClock* clock_ = nullptr;
    std::atomic<int> processing_{0};  // >0 while Process runs; counts requests made meanwhile
};

// Creates a pin from a create request (a KSPIN_CONNECT followed by the data format) and gives the
// client a handle to it.
NTSTATUS CreatePin(Filter* filter, KSCALLER caller, const void* request, ULONG requestLength,
                   uint64_t* handle);

// Major format, subtype and specifier of the format equal those of the range (or the range has a
// wildcard).
bool FormatMatchesRange(const KSDATAFORMAT& format, const KSDATARANGE& range);
// Checks a format's bytes: header present, FormatSize within the bytes given, no attributes.
NTSTATUS CheckFormatBytes(const void* bytes, ULONG length);

}  // namespace plat::ks::rt
