// A pin's queue of client buffers, its leading-edge stream pointer, and the buffers completed
// back to the client.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/dispatcher.h"
#include "platform/ks/ks.h"
#include "platform/ks/src/mappings.h"

namespace plat::ks::rt {

class Pin;

// A buffer as the client hands it over.
struct FrameSubmission {
    uint64_t cookie = 0;   // the client's name for the buffer
    PVOID data = nullptr;  // null for a buffer without data
    ULONG extent = 0;
    ULONG headerSize = sizeof(KSSTREAM_HEADER);  // room for extended headers behind the header
    // For pins that take data in: what the buffer carries.
    ULONG dataUsed = 0;
    ULONG optionsFlags = 0;
    KSTIME presentationTime{};
    LONGLONG duration = 0;
    std::shared_ptr<void> owner;  // keeps the memory alive until the buffer is handed back
};

struct CompletedFrame {
    uint64_t cookie = 0;
    NTSTATUS status = STATUS_SUCCESS;
    std::vector<UCHAR> header;  // headerSize bytes: the stream header and its extended headers
    std::shared_ptr<void> owner;
};

// Largest room for extended headers behind a stream header.
inline constexpr ULONG kMaxExtendedHeaderBytes = 4096;

class StreamQueue {
  public:
    explicit StreamQueue(Pin* pin);
    ~StreamQueue();
    StreamQueue(const StreamQueue&) = delete;
    StreamQueue& operator=(const StreamQueue&) = delete;

    // Checks and queues a buffer (locking and mapping it for pins that generate mappings).
    NTSTATUS Submit(const FrameSubmission& submission);
    bool HasFrames();

    PKSSTREAM_POINTER LeadingEdge(KSSTREAM_POINTER_STATE state);
    NTSTATUS Advance(PKSSTREAM_POINTER pointer);
    void Unlock(PKSSTREAM_POINTER pointer, bool eject);

    // Buffers are taken only while the pin is out of the stop state.
    void SetAccepting(bool accepting);
    // Completes every queued buffer with the status; a buffer locked by the driver is completed
    // when it is unlocked.
    void CancelAll(NTSTATUS status);
    // Wakes waiters for good: the pin is going away.
    void Shutdown();

    // Waits up to `timeout` (100 ns units; negative: for ever) for a completed buffer.
    NTSTATUS WaitCompleted(LONGLONG timeout, CompletedFrame* frame);

  private:
    struct Frame {
        uint64_t cookie = 0;
        std::unique_ptr<ULONGLONG[]> headerStorage;  // 8-byte aligned
        ULONG headerSize = 0;
        PVOID data = nullptr;
        ULONG extent = 0;
        MappedBuffer mapped;
        std::shared_ptr<void> owner;
        KSSTREAM_HEADER* Header() {
            return reinterpret_cast<KSSTREAM_HEADER*>(headerStorage.get());
        }
    };

    // A completed buffer's mappings, kept silent for its owner's next submission of it.
    struct Parked {
        PVOID data = nullptr;
        ULONG extent = 0;
        std::weak_ptr<void> owner;
        MappedBuffer mapped;
    };
    static constexpr size_t kMaxParked = 64;

    void Attach(Frame* frame);  // points the stream pointer at the frame (lock held)
    // Takes the parked mappings of this very buffer (same owner, address and size); unmaps
    // parked buffers whose owner is gone or that another buffer at the same address replaced.
    bool TakeParked(const FrameSubmission& s, MappedBuffer* mapped);
    bool Park(Frame* frame);  // false: the caller unmaps
    void UnmapParked();
    void Complete(Frame* frame, NTSTATUS status);  // lock not held
    PKSSTREAM_POINTER CheckPointer(PKSSTREAM_POINTER pointer, const char* what);

    Pin* pin_;
    std::mutex lock_;
    std::deque<Frame*> frames_;  // oldest first; the leading edge stands on the front
    bool accepting_ = false;
    bool locked_ = false;
    bool onNone_ = false;  // locked, advanced past the last buffer
    bool cancelOnUnlock_ = false;
    NTSTATUS cancelStatus_ = STATUS_CANCELLED;
    KSSTREAM_POINTER pointer_{};

    std::vector<Parked> parked_;
    std::deque<CompletedFrame> completed_;
    bool shutdown_ = false;
    KEVENT completedEvent_;  // signalled while completed_ is not empty or after Shutdown
};

}  // namespace plat::ks::rt
