/*
 * Carries client buffers through a pin: Submit checks, maps and queues them, the driver works on
 * the front one through a single stream pointer, and finished ones wait in a second queue for
 * WaitCompleted. Advance, Unlock and CancelAll take frames off the first queue and pass them to
 * Complete, which copies the header out and frees the frame. On pins that generate mappings, a
 * finished buffer's mapping may be parked and taken over when the same buffer is submitted again.
 * lock_ guards the queues and flags; it is not recursive, so mapping, unmapping, completion and
 * the call into the pin happen after it is released.
 */
#include "platform/ks/src/stream_queue.h"

#include <cstring>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/time.h"
#include "platform/ks/src/device.h"
#include "platform/ks/src/factory.h"
#include "platform/ks/src/filter.h"
#include "platform/ks/src/pin.h"

namespace plat::ks::rt {
namespace {

// Also reached from the queue's destructor through UnmapParked, so the pin's filter must still be
// valid then.
Device* DeviceOf(Pin* pin) {
    return pin->filter->factory->device;
}

}  // namespace

StreamQueue::StreamQueue(Pin* pin) : pin_(pin) {
    // A notification event stays set until reset, so one completion can wake several waiters;
    // WaitCompleted copes with those that find nothing.
    KeInitializeEvent(&completedEvent_, NotificationEvent, FALSE);
}

// Frames still queued are freed without a CompletedFrame; a client that is to get them back needs
// CancelAll first.
StreamQueue::~StreamQueue() {
    if (locked_)
        plat::BugCheck(PLATFORM_MISUSE, "a stream pointer is still locked as its pin closes");
    UnmapParked();
    for (Frame* f : frames_)
        delete f;
}

NTSTATUS StreamQueue::Submit(const FrameSubmission& s) {
    // The storage is an array of ULONGLONG, hence the multiple of 8. With a 56-byte stream header,
    // sizes from 56 to 4152 pass.
    if (s.headerSize < sizeof(KSSTREAM_HEADER) || s.headerSize % 8 != 0 ||
        s.headerSize > sizeof(KSSTREAM_HEADER) + kMaxExtendedHeaderBytes) {
        return STATUS_INVALID_PARAMETER;
    }
    // Data and extent come together or not at all: a null pointer with 4096 bytes is refused, and
    // so is a pointer with 0.
    if ((s.data == nullptr) != (s.extent == 0))
        return STATUS_INVALID_PARAMETER;
    const bool input = pin_->ks.DataFlow == KSPIN_DATAFLOW_IN;
    if (input && s.dataUsed > s.extent)
        return STATUS_INVALID_PARAMETER;
    {
        // Spares a stopped pin the cost of mapping. The answer can change once the lock is
        // dropped, so it is checked again before queuing.
        std::lock_guard lock(lock_);
        if (!accepting_)
            return STATUS_INVALID_DEVICE_STATE;
    }

    auto* frame = new Frame;
    frame->cookie = s.cookie;
    frame->headerSize = s.headerSize;
    // The trailing () zeroes the storage, so extended headers start as zeros, and so does DataUsed
    // on a pin that gives data out.
    frame->headerStorage.reset(new ULONGLONG[s.headerSize / 8]());
    frame->data = s.data;
    frame->extent = s.extent;
    frame->owner = s.owner;
    KSSTREAM_HEADER* h = frame->Header();
    h->Size = s.headerSize;
    h->FrameExtent = s.extent;
    h->Data = s.data;
    if (input) {
        h->DataUsed = s.dataUsed;
        h->OptionsFlags = s.optionsFlags;
        h->PresentationTime = s.presentationTime;
        h->Duration = s.duration;
    }
    if (pin_->GeneratesMappings() && s.extent > 0) {
        // A buffer queued again keeps the pages it was locked and mapped at.
        if (!TakeParked(s, &frame->mapped)) {
            NTSTATUS status = MapBuffer(DeviceOf(pin_), s.data, s.extent, !input, &frame->mapped);
            if (!NT_SUCCESS(status)) {
                delete frame;
                return status;
            }
        }
    }
    bool queued = false;
    {
        std::lock_guard lock(lock_);
        if (accepting_) {
            frames_.push_back(frame);
            queued = true;
        }
    }
    if (!queued) {  // the pin stopped meanwhile
        if (pin_->GeneratesMappings() && s.extent > 0) {
            UnmapBuffer(DeviceOf(pin_), !input, &frame->mapped);
        }
        delete frame;
        return STATUS_INVALID_DEVICE_STATE;
    }
    // The frame must not be touched from here on: once queued, another thread may already have
    // completed and deleted it.
    pin_->AttemptProcessing(true);
    return STATUS_SUCCESS;
}

// Goes through the whole list even after a match, so one call also clears entries with dead
// owners. An entry for the same address with another owner or size is stale: 4096 bytes parked at
// an address do not serve a submission of 8192 there.
bool StreamQueue::TakeParked(const FrameSubmission& s, MappedBuffer* mapped) {
    const bool input = pin_->ks.DataFlow == KSPIN_DATAFLOW_IN;
    std::vector<Parked> stale;
    bool found = false;
    {
        std::lock_guard lock(lock_);
        for (size_t i = 0; i < parked_.size();) {
            Parked& p = parked_[i];
            // Neither owner ordering before the other means both share one control block, whatever
            // pointers they hold. A submission without an owner matches nothing.
            const bool sameOwner = s.owner != nullptr && !p.owner.owner_before(s.owner) &&
                                   !s.owner.owner_before(p.owner) && !p.owner.expired();
            const bool mine = !found && sameOwner && p.data == s.data && p.extent == s.extent;
            const bool replaced = !mine && p.data == s.data;
            if (!mine && !replaced && !p.owner.expired()) {
                ++i;
                continue;
            }
            if (mine) {
                *mapped = std::move(p.mapped);
                found = true;
            } else {
                stale.push_back(std::move(p));
            }
            // The index stays put, as the next entry moves into this place.
            parked_.erase(parked_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (Parked& p : stale)
        UnmapBuffer(DeviceOf(pin_), !input, &p.mapped);
    if (found)
        SilenceBuffer(*mapped, false);
    return found;
}

bool StreamQueue::Park(Frame* frame) {
    if (frame->owner == nullptr)
        return false;
    // Done before the entry is published: once it is in parked_, another thread's Submit may take
    // it and end the silence.
    SilenceBuffer(frame->mapped, true);
    std::lock_guard lock(lock_);
    // Tested under the lock that SetAccepting and Shutdown use to clear the flag before they
    // unmap, so no entry slips in behind a stop.
    if (!accepting_ || parked_.size() >= kMaxParked)
        return false;
    // The entry holds the owner only weakly, so parking does not keep the client's memory alive.
    parked_.push_back({frame->data, frame->extent, frame->owner, std::move(frame->mapped)});
    return true;
}

void StreamQueue::UnmapParked() {
    std::vector<Parked> parked;
    {
        std::lock_guard lock(lock_);
        parked.swap(parked_);
    }
    const bool input = pin_->ks.DataFlow == KSPIN_DATAFLOW_IN;
    for (Parked& p : parked)
        UnmapBuffer(DeviceOf(pin_), !input, &p.mapped);
}

bool StreamQueue::HasFrames() {
    std::lock_guard lock(lock_);
    return !frames_.empty();
}

// Fills just the offset of the pin's direction and leaves the other zero. Without mappings, a
// 4096-byte buffer with 1000 bytes used gives a Count of 1000 on an input pin and 4096 on an
// output pin; with mappings, Count is the number of pieces.
void StreamQueue::Attach(Frame* frame) {
    KSSTREAM_POINTER& p = pointer_;
    p.Pin = &pin_->ks;
    p.StreamHeader = frame->Header();
    const bool input = pin_->ks.DataFlow == KSPIN_DATAFLOW_IN;
    KSSTREAM_POINTER_OFFSET& offset = input ? p.OffsetIn : p.OffsetOut;
    p.OffsetIn = {};
    p.OffsetOut = {};
    if (pin_->GeneratesMappings()) {
        offset.Mappings = frame->mapped.mappings.empty() ? nullptr : frame->mapped.mappings.data();
        offset.Count = static_cast<ULONG>(frame->mapped.mappings.size());
    } else {
        offset.Data = static_cast<PUCHAR>(frame->data);
        offset.Count = input ? frame->Header()->DataUsed : frame->extent;
    }
    offset.Remaining = offset.Count;
    p.Offset = &offset;
}

// Called with lock_ held. The queue has one stream pointer, so comparing addresses is enough to
// recognise it.
PKSSTREAM_POINTER StreamQueue::CheckPointer(PKSSTREAM_POINTER pointer, const char* what) {
    if (pointer != &pointer_ || !locked_)
        plat::BugCheck(PLATFORM_MISUSE, what);
    return pointer;
}

// Returns null if the pointer is already locked or nothing is queued. The frame stays at the front
// of frames_ while the driver holds it.
PKSSTREAM_POINTER StreamQueue::LeadingEdge(KSSTREAM_POINTER_STATE state) {
    if (state != KSSTREAM_POINTER_STATE_LOCKED) {
        plat::BugCheck(PLATFORM_MISUSE, "only locked leading-edge stream pointers are offered");
    }
    std::lock_guard lock(lock_);
    if (locked_ || frames_.empty())
        return nullptr;
    locked_ = true;
    onNone_ = false;
    Attach(frames_.front());
    return &pointer_;
}

// With A and B queued and A locked, the first call completes A and moves to B; the second
// completes B and returns STATUS_DEVICE_NOT_READY. The pointer remains locked even then, so Unlock
// is still due.
NTSTATUS StreamQueue::Advance(PKSSTREAM_POINTER pointer) {
    Frame* done = nullptr;
    NTSTATUS result;
    {
        std::lock_guard lock(lock_);
        CheckPointer(pointer, "KsStreamPointerAdvance: not a locked leading edge");
        if (!onNone_ && !frames_.empty()) {
            done = frames_.front();
            frames_.pop_front();
        }
        if (frames_.empty()) {
            onNone_ = true;
            pointer_.StreamHeader = nullptr;
            pointer_.OffsetIn = {};
            pointer_.OffsetOut = {};
            result = STATUS_DEVICE_NOT_READY;
        } else {
            Attach(frames_.front());
            result = STATUS_SUCCESS;
        }
    }
    if (done != nullptr)
        Complete(done, STATUS_SUCCESS);
    return result;
}

// Without eject or a pending cancellation the frame stays at the front, and the next LeadingEdge
// offers it again. Eject wins over a cancellation: the frame then completes with STATUS_SUCCESS.
void StreamQueue::Unlock(PKSSTREAM_POINTER pointer, bool eject) {
    Frame* done = nullptr;
    NTSTATUS status = STATUS_SUCCESS;
    {
        std::lock_guard lock(lock_);
        CheckPointer(pointer, "KsStreamPointerUnlock: not a locked leading edge");
        locked_ = false;
        if (!onNone_ && !frames_.empty() && (eject || cancelOnUnlock_)) {
            done = frames_.front();
            frames_.pop_front();
            if (!eject)
                status = cancelStatus_;
        }
        onNone_ = false;
        // Left set, this would cancel the next buffer locked.
        cancelOnUnlock_ = false;
    }
    if (done != nullptr)
        Complete(done, status);
}

void StreamQueue::SetAccepting(bool accepting) {
    {
        std::lock_guard lock(lock_);
        accepting_ = accepting;
    }
    if (!accepting)
        UnmapParked();  // a stopped pin keeps nothing mapped
}

// With A locked and B and C queued, B and C complete now and A follows at Unlock, since the driver
// still uses its header and data. accepting_ is untouched, so new buffers can arrive unless
// SetAccepting(false) came first.
void StreamQueue::CancelAll(NTSTATUS status) {
    std::deque<Frame*> cancelled;
    {
        std::lock_guard lock(lock_);
        Frame* held = nullptr;
        if (locked_ && !onNone_ && !frames_.empty()) {
            held = frames_.front();
            frames_.pop_front();
            cancelOnUnlock_ = true;
            cancelStatus_ = status;
        }
        cancelled.swap(frames_);
        if (held != nullptr)
            frames_.push_back(held);
    }
    for (Frame* f : cancelled)
        Complete(f, status);
}

void StreamQueue::Complete(Frame* frame, NTSTATUS status) {
    KSSTREAM_HEADER* h = frame->Header();
    // Compared with the frame's own extent, because the driver could have changed FrameExtent in
    // the header.
    if (h->DataUsed > frame->extent) {
        plat::BugCheck(PLATFORM_MISUSE, "a completed buffer claims more data than it holds");
    }
    // The driver sees the header's Data and Size; the client gets them back as it gave them.
    h->Data = frame->data;
    h->Size = frame->headerSize;
    h->FrameExtent = frame->extent;
    // Must precede the move of the owner below, as Park needs it.
    if (pin_->GeneratesMappings() && frame->extent > 0 && !Park(frame)) {
        UnmapBuffer(DeviceOf(pin_), pin_->ks.DataFlow == KSPIN_DATAFLOW_OUT, &frame->mapped);
    }
    CompletedFrame done;
    done.cookie = frame->cookie;
    done.status = status;
    done.owner = std::move(frame->owner);
    done.header.assign(reinterpret_cast<const UCHAR*>(h),
                       reinterpret_cast<const UCHAR*>(h) + frame->headerSize);
    delete frame;
    std::lock_guard lock(lock_);
    completed_.push_back(std::move(done));
    KeSetEvent(&completedEvent_, 0, FALSE);
}

// Completed buffers stay available: WaitCompleted hands them out before it reports
// STATUS_CANCELLED.
void StreamQueue::Shutdown() {
    {
        std::lock_guard lock(lock_);
        shutdown_ = true;
        accepting_ = false;
        KeSetEvent(&completedEvent_, 0, FALSE);
    }
    UnmapParked();
}

NTSTATUS StreamQueue::WaitCompleted(LONGLONG timeout, CompletedFrame* frame) {
    const ULONGLONG start = KeQueryInterruptTime();
    for (;;) {
        {
            std::lock_guard lock(lock_);
            if (!completed_.empty()) {
                *frame = std::move(completed_.front());
                completed_.pop_front();
                // After Shutdown the event stays set, so later waits do not block.
                if (completed_.empty() && !shutdown_)
                    KeResetEvent(&completedEvent_);
                return STATUS_SUCCESS;
            }
            if (shutdown_)
                return STATUS_CANCELLED;
        }
        LARGE_INTEGER remaining;
        LARGE_INTEGER* wait = nullptr;
        if (timeout >= 0) {
            const LONGLONG elapsed = static_cast<LONGLONG>(KeQueryInterruptTime() - start);
            if (elapsed >= timeout)
                return STATUS_TIMEOUT;
            // A negative value is a relative wait in 100 ns units. With a timeout of 10,000,000
            // (one second) and 4,000,000 elapsed, it is -6,000,000. A timeout of 0 never gets here
            // and just polls.
            remaining.QuadPart = -(timeout - elapsed);
            wait = &remaining;
        }
        // The result is not needed: the loop looks at the queue and the time again, so a waiter
        // beaten to the buffer waits only for what is left.
        KeWaitForSingleObject(&completedEvent_, Executive, UserMode, FALSE, wait);
    }
}

}  // namespace plat::ks::rt
