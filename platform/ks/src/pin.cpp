/*
 * Creates pins on a filter, keeps their format, state and clock, decides when the driver's Process
 * callback runs, and tears a pin down with its last reference. CreatePin checks a connect request,
 * builds a Pin, lets the driver accept the format and the creation, then links the pin into
 * filter->pins and returns a handle that owns it. OnLastUnref walks the same path backwards. The
 * Ks functions at the end are the driver's entry points: they turn a KSPIN into its Pin with
 * Pin::Of and forward to it or its queue.
 */
#include "platform/ks/src/pin.h"

#include <cstring>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/host/faults.h"
#include "platform/ks/src/device.h"
#include "platform/ks/src/factory.h"
#include "platform/ks/src/filter.h"
#include "platform/ks/src/intersection.h"
#include "platform/ks/src/reference_clock.h"
#include "platform/ks/src/request.h"

namespace plat::ks::rt {
namespace {

// Largest create request accepted (the connect record and a format).
constexpr ULONG kMaxCreateRequest = 64 * 1024;

// Only the set and the id are compared; the Flags of a KSIDENTIFIER play no part.
bool IdentifierMatches(const KSIDENTIFIER& a, const KSIDENTIFIER& b) {
    return a.Set == b.Set && a.Id == b.Id;
}

// The interface and medium of a connect request must be ones the pin declares (or the standard
// ones when it declares none).
bool ConnectionAllowed(const KSPIN_CONNECT& connect, const KSPIN_DESCRIPTOR& pin) {
    bool interfaceOk = false;
    if (pin.InterfacesCount == 0) {
        interfaceOk = connect.Interface.Set == KSINTERFACESETID_Standard &&
                      connect.Interface.Id == KSINTERFACE_STANDARD_STREAMING;
    }
    for (ULONG i = 0; i < pin.InterfacesCount && !interfaceOk; ++i) {
        interfaceOk = IdentifierMatches(connect.Interface, pin.Interfaces[i]);
    }
    bool mediumOk = false;
    if (pin.MediumsCount == 0) {
        mediumOk = connect.Medium.Set == KSMEDIUMSETID_Standard &&
                   connect.Medium.Id == KSMEDIUM_TYPE_ANYINSTANCE;
    }
    for (ULONG i = 0; i < pin.MediumsCount && !mediumOk; ++i) {
        mediumOk = IdentifierMatches(connect.Medium, pin.Mediums[i]);
    }
    return interfaceOk && mediumOk;
}

}  // namespace

// Wildcards count on the range's side only, unlike in RangesMatch: a format whose subtype is
// GUID_NULL fits only a range that leaves the subtype open.
bool FormatMatchesRange(const KSDATAFORMAT& format, const KSDATARANGE& range) {
    auto match = [](const GUID& f, const GUID& r) { return r == GUID_NULL || f == r; };
    return match(format.MajorFormat, range.MajorFormat) &&
           match(format.SubFormat, range.SubFormat) && match(format.Specifier, range.Specifier);
}

NTSTATUS CheckFormatBytes(const void* bytes, ULONG length) {
    if (bytes == nullptr || length < sizeof(KSDATAFORMAT))
        return STATUS_INVALID_PARAMETER;
    KSDATAFORMAT header;
    std::memcpy(&header, bytes, sizeof(header));
    // The declared size may be smaller than the buffer but not larger: with length 80, a
    // FormatSize of 72 passes and 100 is refused. StoreFormat relies on this when it copies
    // FormatSize bytes.
    if (header.FormatSize < sizeof(KSDATAFORMAT) || header.FormatSize > length) {
        return STATUS_INVALID_PARAMETER;
    }
    if ((header.Flags & KSDATAFORMAT_ATTRIBUTES) != 0)
        return STATUS_NOT_SUPPORTED;
    return STATUS_SUCCESS;
}

// The pin holds a reference on its filter until the end of OnLastUnref, so the filter outlives it.
// Entering ks in the directory is what lets the driver's KSPIN pointer be traced back to this
// object; OnLastUnref removes the entry.
Pin::Pin(Filter* parent, ULONG id, const KSPIN_DESCRIPTOR_EX* descriptor)
    : Object(Kind::Pin), filter(parent), queue(this) {
    filter->Ref();
    ks.Descriptor = descriptor;
    ks.Bag = bag.Handle();
    ks.Id = id;
    ks.Communication = descriptor->PinDescriptor.Communication;
    ks.ConnectionIsExternal = TRUE;
    ks.DataFlow = descriptor->PinDescriptor.DataFlow;
    ks.StreamHeaderSize = sizeof(KSSTREAM_HEADER);
    ks.DeviceState = KSSTATE_STOP;
    ks.ClientState = KSSTATE_STOP;
    ks.ResetState = KSRESET_END;
    directory::Add(&ks, this);
}

Pin::~Pin() = default;

// Takes a private copy of a format whose size the caller has already checked. Storage is in 8-byte
// units for alignment: 82 bytes need (82 + 7) / 8 = 11 units, and the 6 spare bytes stay zero. The
// previous buffer is freed here unless the caller moved it out first, as ChangeFormat does.
void Pin::StoreFormat(const KSDATAFORMAT* format) {
    const ULONG size = format->FormatSize;
    format_.reset(new ULONGLONG[(size + 7) / 8]());
    std::memcpy(format_.get(), format, size);
    ks.ConnectionFormat = reinterpret_cast<PKSDATAFORMAT>(format_.get());
}

// Tests the format already in ks.ConnectionFormat, so StoreFormat must have run. The device lock
// is held across the driver's SetDataFormat calls; oldFormat is null when the pin is being
// created.
NTSTATUS Pin::MatchFormat(PKSDATAFORMAT oldFormat) {
    const KSPIN_DESCRIPTOR_EX* d = ks.Descriptor;
    Device* device = filter->factory->device;
    device->Acquire();
    // The first range the driver accepts wins; otherwise its most telling refusal (anything
    // said about the format itself rather than STATUS_NO_MATCH) is returned.
    NTSTATUS status = STATUS_NO_MATCH;
    for (ULONG i = 0; i < d->PinDescriptor.DataRangesCount; ++i) {
        const KSDATARANGE* range = d->PinDescriptor.DataRanges[i];
        CheckedRangeSize(range);
        if (!FormatMatchesRange(*ks.ConnectionFormat, *range))
            continue;
        // Without a SetDataFormat callback, matching GUIDs are enough to accept the format.
        if (d->Dispatch == nullptr || d->Dispatch->SetDataFormat == nullptr) {
            status = STATUS_SUCCESS;
            break;
        }
        const NTSTATUS attempt =
            d->Dispatch->SetDataFormat(&ks, oldFormat, nullptr, range, nullptr);
        if (NT_SUCCESS(attempt)) {
            status = attempt;
            break;
        }
        // Keeps the first specific refusal: answers of STATUS_NO_MATCH, STATUS_INVALID_PARAMETER,
        // STATUS_NO_MATCH end as STATUS_INVALID_PARAMETER.
        if (status == STATUS_NO_MATCH)
            status = attempt;
    }
    device->Release();
    return status;
}

NTSTATUS Pin::ChangeFormat(const KSDATAFORMAT* format) {
    // Moving the buffer out keeps oldFormat valid while the driver compares the two formats. It is
    // freed on return if the change succeeds.
    std::unique_ptr<ULONGLONG[]> old = std::move(format_);
    PKSDATAFORMAT oldFormat = ks.ConnectionFormat;
    StoreFormat(format);
    NTSTATUS status = MatchFormat(oldFormat);
    if (!NT_SUCCESS(status)) {
        // Puts the old buffer and the pointer into it back together, which also frees the refused
        // copy.
        format_ = std::move(old);
        ks.ConnectionFormat = oldFormat;
    }
    return status;
}

// Moves one neighbouring state at a time, because the driver expects each transition: stop to run
// calls SetDeviceState for acquire, pause and run in turn. If a step fails without force, the pin
// stays in the last state it reached; with force the failure is ignored, so tear-down always gets
// to stop.
NTSTATUS Pin::ChangeState(KSSTATE target, bool force) {
    const KSPIN_DISPATCH* dispatch = ks.Descriptor->Dispatch;
    while (State() != target) {
        const KSSTATE from = State();
        const auto to = static_cast<KSSTATE>(from < target ? from + 1 : from - 1);
        NTSTATUS status = STATUS_SUCCESS;
        if (dispatch != nullptr && dispatch->SetDeviceState != nullptr) {
            status = dispatch->SetDeviceState(&ks, to, from);
        }
        if (!NT_SUCCESS(status) && !force)
            return status;
        __atomic_store_n(&ks.DeviceState, to, __ATOMIC_RELEASE);
        ks.ClientState = to;
        if (to == KSSTATE_STOP) {
            // The queue is closed before it is cancelled, so no new frame can slip in behind the
            // cancellation.
            queue.SetAccepting(false);
            queue.CancelAll(STATUS_CANCELLED);
        } else if (from == KSSTATE_STOP) {
            queue.SetAccepting(true);
        }
    }
    // Frames may have queued up before the pin reached a state that allows processing.
    // AttemptProcessing checks the state itself, so this is also fine after a stop.
    AttemptProcessing(false);
    return STATUS_SUCCESS;
}

// Calls the driver's Process if the flags, the state and the queue allow it. arrival marks an
// attempt caused by incoming data, which is the only kind KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING
// suppresses.
void Pin::AttemptProcessing(bool arrival) {
    const KSPIN_DISPATCH* dispatch = ks.Descriptor->Dispatch;
    if (dispatch == nullptr || dispatch->Process == nullptr)
        return;
    if (arrival && (Flags() & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING) != 0)
        return;
    const KSSTATE state = State();
    const bool runOnly = (Flags() & KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY) != 0;
    // Run always qualifies; pause qualifies only without the run-state-only flag.
    if (state != KSSTATE_RUN && (runOnly || state != KSSTATE_PAUSE))
        return;
    if ((Flags() & KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING) == 0 && !queue.HasFrames())
        return;
    // One Process at a time; a request made meanwhile makes the running one go round again.
    if (processing_.fetch_add(1) != 0)
        return;
    for (;;) {
        dispatch->Process(&ks);
        int expected = 1;
        // The count is still 1 if nobody asked during Process, and the loop ends. Otherwise it is
        // reset to 1 for another pass, so three requests made during one call cost a single extra
        // pass.
        if (processing_.compare_exchange_strong(expected, 0))
            break;
        processing_.store(1);
    }
}

// Returns the clock with a new reference that the caller must release, or null. Taking it under
// clockLock_ keeps SetClock from dropping the pin's reference in between.
ReferenceClock* Pin::Clock() {
    std::lock_guard lock(clockLock_);
    if (clock_ != nullptr)
        clock_->Ref();
    return clock_;
}

void Pin::SetClock(ReferenceClock* clock) {
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot destroy it.
    if (clock != nullptr)
        clock->Ref();
    ReferenceClock* old;
    {
        std::lock_guard lock(clockLock_);
        old = clock_;
        clock_ = clock;
    }
    if (old != nullptr)
        old->Unref();
}

void Pin::OnLastUnref() {
    // A pin that failed in CreatePin was never linked or opened by the driver, so it skips the
    // stop, Close and unlinking.
    if (created_) {
        FilterControl control(filter);
        ChangeState(KSSTATE_STOP, true);
        const KSPIN_DISPATCH* dispatch = ks.Descriptor->Dispatch;
        if (dispatch != nullptr && dispatch->Close != nullptr) {
            Request r(IRP_MJ_CLOSE, 0, caller_);
            r.filter = filter;
            r.pin = this;
            dispatch->Close(&ks, &r.irp);
        }
        // filter->pins holds plain pointers without references, so the pin must take itself out
        // before it is deleted.
        std::lock_guard lock(TreeLock());
        auto& siblings = filter->pins[ks.Id];
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            if (*it == this) {
                siblings.erase(it);
                break;
            }
        }
    }
    queue.CancelAll(STATUS_CANCELLED);
    queue.Shutdown();
    bag.Empty();
    SetClock(nullptr);
    // Comes after Close, during which the driver may still pass this KSPIN back and need it to be
    // found. The filter reference goes last because the steps above use the filter.
    directory::Remove(&ks);
    filter->Unref();
}

NTSTATUS CreatePin(Filter* filter, KSCALLER caller, const void* request, ULONG requestLength,
                   uint64_t* handle) {
    *handle = 0;
    if (request == nullptr || requestLength < sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT) ||
        requestLength > kMaxCreateRequest) {
        return STATUS_INVALID_PARAMETER;
    }
    // Checks and later reads all use this copy, so the values that were checked are the ones used.
    // ULONGLONG storage gives the connect record 8-byte alignment.
    std::unique_ptr<ULONGLONG[]> copy(new ULONGLONG[(requestLength + 7) / 8]());
    std::memcpy(copy.get(), request, requestLength);
    const auto* connect = reinterpret_cast<const KSPIN_CONNECT*>(copy.get());
    const auto* format = reinterpret_cast<const KSDATAFORMAT*>(
        reinterpret_cast<UCHAR*>(copy.get()) + sizeof(KSPIN_CONNECT));
    NTSTATUS status = CheckFormatBytes(format, requestLength - sizeof(KSPIN_CONNECT));
    if (!NT_SUCCESS(status))
        return status;
    // Must precede the descriptor lookup and the use of PinId as an index into filter->pins.
    if (connect->PinId >= filter->PinCount())
        return STATUS_INVALID_PARAMETER;
    if (connect->PinToHandle != nullptr)
        return STATUS_NOT_SUPPORTED;  // only external connections
    const KSPIN_DESCRIPTOR_EX* descriptor = filter->PinDescriptor(connect->PinId);
    if (!ConnectionAllowed(*connect, descriptor->PinDescriptor))
        return STATUS_NO_MATCH;

    // Held to the end, so that the closing flag and the instance count stay settled until the new
    // pin is in the list.
    FilterControl control(filter);
    if (filter->closing)
        return STATUS_DEVICE_REMOVED;
    // With InstancesPossible 1 and one pin open, 1 >= 1 gives STATUS_DEVICE_BUSY;
    // KSINSTANCE_INDETERMINATE means no limit.
    if (descriptor->InstancesPossible != KSINSTANCE_INDETERMINATE &&
        filter->PinInstances(connect->PinId) >= descriptor->InstancesPossible) {
        return STATUS_DEVICE_BUSY;
    }
    if (plat::faults::ShouldFail("ks.pin"))
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* pin = new Pin(filter, connect->PinId, descriptor);
    pin->caller_ = caller;
    pin->ks.ConnectionInterface = connect->Interface;
    pin->ks.ConnectionMedium = connect->Medium;
    pin->ks.ConnectionPriority = connect->Priority;
    pin->StoreFormat(format);
    status = pin->MatchFormat(nullptr);
    if (NT_SUCCESS(status) && descriptor->Dispatch != nullptr &&
        descriptor->Dispatch->Create != nullptr) {
        Request r(IRP_MJ_CREATE, 0, caller);
        r.filter = filter;
        r.pin = pin;
        status = descriptor->Dispatch->Create(&pin->ks, &r.irp);
    }
    if (!NT_SUCCESS(status)) {
        pin->Unref();  // not created: no close, the bag is emptied
        return status;
    }
    // From here on the last Unref also stops the pin and calls the driver's Close. The count goes
    // from 1 to 2 with the handle and back to 1 below.
    pin->created_ = true;
    {
        std::lock_guard lock(TreeLock());
        filter->pins[connect->PinId].push_back(pin);
    }
    *handle = handles::Insert(pin);
    pin->Unref();  // the handle's reference keeps it
    return STATUS_SUCCESS;
}

}  // namespace plat::ks::rt

using plat::ks::rt::Pin;

void KsPinRegisterPowerCallbacks(KSPIN* Pin, PFNKSPINPOWER Sleep, PFNKSPINPOWER Wake) {
    auto* pin = Pin::Of(Pin);
    pin->powerSleep = Sleep;
    pin->powerWake = Wake;
}

NTSTATUS KsPinGetReferenceClockInterface(KSPIN* Pin, PIKSREFERENCECLOCK* Interface) {
    if (Interface == nullptr)
        return STATUS_INVALID_PARAMETER;
    plat::ks::rt::ReferenceClock* clock = Pin::Of(Pin)->Clock();
    *Interface = clock;  // the reference taken by Clock() is the caller's
    // With no clock set, the caller gets a null interface together with STATUS_UNSUCCESSFUL.
    return clock != nullptr ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(KSPIN* Pin, KSSTREAM_POINTER_STATE State) {
    return Pin::Of(Pin)->queue.LeadingEdge(State);
}

NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER StreamPointer) {
    if (StreamPointer == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, "KsStreamPointerAdvance: null pointer");
    return Pin::Of(StreamPointer->Pin)->queue.Advance(StreamPointer);
}

void KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject) {
    if (StreamPointer == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, "KsStreamPointerUnlock: null pointer");
    Pin::Of(StreamPointer->Pin)->queue.Unlock(StreamPointer, Eject != FALSE);
}

void KsPinAttemptProcessing(KSPIN* Pin, BOOLEAN Asynchronous) {
    UNREFERENCED_PARAMETER(Asynchronous);
    // Asynchronous has no effect: Process runs on the calling thread, unless another thread is
    // already in it and picks up the request. Passing false lets a driver's explicit call through
    // even when arrivals may not start processing.
    Pin::Of(Pin)->AttemptProcessing(false);
}

KSFILTER* KsPinGetParentFilter(KSPIN* Pin) {
    return &Pin::Of(Pin)->filter->ks;
}

// Siblings share a pin id and are listed in creation order: with A and B open, A gives B and B
// gives null. The result carries no reference.
KSPIN* KsPinGetNextSiblingPin(KSPIN* Pin) {
    auto* pin = Pin::Of(Pin);
    std::lock_guard lock(plat::ks::rt::TreeLock());
    auto& siblings = pin->filter->pins[pin->ks.Id];
    // Writing the bound as i + 1 keeps an empty list from wrapping size() - 1 and leaves out the
    // last pin, which has no successor.
    for (size_t i = 0; i + 1 < siblings.size(); ++i) {
        if (siblings[i] == pin)
            return &siblings[i + 1]->ks;
    }
    return nullptr;
}
