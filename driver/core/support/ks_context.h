// Context objects of kernel-streaming filters and pins. A filter's or pin's Create dispatch makes
// its context with CreateFilterContext / CreatePinContext: the context lives in the object's bag
// (freed with it), is stored in the object's Context, and is initialised with the create
// request; a failed initialisation deletes it at once. The other dispatch entries are the thin
// forwarders below, which call the context's virtual operations.
#pragma once

#include <new>
#include <utility>

#include "driver/core/support/pool_tags.h"
#include "platform/kernel/pool.h"
#include "platform/ks/ks.h"

class FilterContext {
  public:
    virtual ~FilterContext() = default;
    // The device goes to sleep (D3) or wakes (D0) with the filter open.
    virtual void Suspend() {}
    virtual void Resume() {}
    virtual NTSTATUS Initialize(PIRP irp) = 0;
    // A property request addressed to the filter (or one of its nodes).
    virtual NTSTATUS HandleProperty(PIRP, PKSIDENTIFIER, PVOID) { return STATUS_NOT_FOUND; }
    virtual NTSTATUS Intersect(PIRP, PKSP_PIN, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG) {
        return STATUS_NO_MATCH;
    }
};

class PinContext {
  public:
    virtual ~PinContext() = default;
    virtual NTSTATUS Initialize(PIRP irp) = 0;
    virtual void Close() {}
    virtual NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from) = 0;
    // A format change of the running connection (the runtime restores the old one on failure).
    virtual NTSTATUS SetDataFormat(const KSDATARANGE*) { return STATUS_NO_MATCH; }
    virtual NTSTATUS Process() { return STATUS_PENDING; }
    virtual NTSTATUS HandleProperty(PIRP, PKSIDENTIFIER, PVOID) { return STATUS_NOT_FOUND; }
    virtual void PowerSleep() {}
    virtual void PowerWake() {}
};

namespace ks_context_detail {
template <typename T>
void FreeContext(PVOID item) {
    PoolDelete(static_cast<T*>(item), kDriverPoolTag);
}

// Allocates T(args...) into the object's bag and Context and initialises it.
template <typename T, typename Object, typename... Args>
NTSTATUS Create(Object* object, PIRP irp, T** created, Args&&... args) {
    T* context = new (NonPagedPoolNx, kDriverPoolTag) T(std::forward<Args>(args)...);
    if (context == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = KsAddItemToObjectBag(object->Bag, context, &FreeContext<T>);
    if (!NT_SUCCESS(status)) {
        PoolDelete(context, kDriverPoolTag);
        return status;
    }
    object->Context = context;
    status = context->Initialize(irp);
    if (!NT_SUCCESS(status)) {
        object->Context = nullptr;
        KsRemoveItemFromObjectBag(object->Bag, context, TRUE);
        return status;
    }
    if (created != nullptr)
        *created = context;
    return STATUS_SUCCESS;
}
}  // namespace ks_context_detail

template <typename T, typename... Args>
NTSTATUS CreateFilterContext(KSFILTER* filter, PIRP irp, Args&&... args) {
    static_assert(std::is_base_of_v<FilterContext, T>);
    return ks_context_detail::Create<T>(filter, irp, static_cast<T**>(nullptr),
                                        std::forward<Args>(args)...);
}

// Pin contexts also receive the pin's power callbacks.
void PinContextPowerSleep(KSPIN* pin, DEVICE_POWER_STATE state);
void PinContextPowerWake(KSPIN* pin, DEVICE_POWER_STATE state);

template <typename T, typename... Args>
NTSTATUS CreatePinContext(KSPIN* pin, PIRP irp, Args&&... args) {
    static_assert(std::is_base_of_v<PinContext, T>);
    NTSTATUS status = ks_context_detail::Create<T>(pin, irp, static_cast<T**>(nullptr),
                                                   std::forward<Args>(args)...);
    if (NT_SUCCESS(status))
        KsPinRegisterPowerCallbacks(pin, &PinContextPowerSleep, &PinContextPowerWake);
    return status;
}

inline FilterContext* FilterContextOf(KSFILTER* filter) {
    return filter != nullptr ? static_cast<FilterContext*>(filter->Context) : nullptr;
}
inline PinContext* PinContextOf(KSPIN* pin) {
    return pin != nullptr ? static_cast<PinContext*>(pin->Context) : nullptr;
}

// The graph's reference clock as a pin holds it from acquire to stop; none when the graph has
// no clock.
class PinReferenceClock {
  public:
    PinReferenceClock() = default;
    ~PinReferenceClock() { Release(); }
    PinReferenceClock(const PinReferenceClock&) = delete;
    PinReferenceClock& operator=(const PinReferenceClock&) = delete;

    // Takes the pin's clock now (giving back one held before).
    void Take(KSPIN* pin) {
        Release();
        PIKSREFERENCECLOCK clock = nullptr;
        if (NT_SUCCESS(KsPinGetReferenceClockInterface(pin, &clock)))
            clock_ = clock;
    }
    void Release() {
        if (clock_ != nullptr) {
            clock_->Release();
            clock_ = nullptr;
        }
    }
    PIKSREFERENCECLOCK Get() const { return clock_; }

  private:
    PIKSREFERENCECLOCK clock_ = nullptr;
};

// Gives the pin its own copy of its descriptor and framing, asking for `frames` buffers of
// exactly `bytes` each.
NTSTATUS SetExactPinFraming(KSPIN* pin, ULONG frames, ULONG bytes);

// Dispatch forwarders.
NTSTATUS FilterContextProperty(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS FilterContextIntersect(PVOID filter, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                                PKSDATARANGE ownRange, ULONG bufferSize, PVOID data,
                                PULONG dataSize);
NTSTATUS PinContextClose(KSPIN* pin, PIRP irp);
NTSTATUS PinContextProcess(KSPIN* pin);
NTSTATUS PinContextSetDeviceState(KSPIN* pin, KSSTATE to, KSSTATE from);
NTSTATUS PinContextProperty(PIRP irp, PKSIDENTIFIER request, PVOID data);
