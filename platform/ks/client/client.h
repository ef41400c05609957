// The client side of kernel streaming, as applications, tools and tests use it: find device
// interfaces, open filters, send property requests as bytes, negotiate formats, create pins,
// run them and take the buffers they fill.
//
// Every request carries the identity of the client that sends it (user or administrator).
// Handles are opaque ids. Waits use the platform clock, so a test on the virtual clock that
// waits for a buffer lets simulated time run.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ks/client/cached_filter_data.h"
#include "platform/ks/format.h"
#include "platform/ks/media_video.h"
#include "platform/ks/property.h"
#include "platform/ks/stream.h"

namespace plat::ks::client {

enum class Caller { User, Administrator };

using Handle = uint64_t;  // 0 is never a handle

inline constexpr LONGLONG kWaitForever = -1;

struct InterfaceEntry {
    std::u16string link;  // "\\?\..."; opens the filter
    std::u16string referenceString;
    std::u16string friendlyName;  // empty when the driver wrote none
    GUID category{};
    bool hasCachedData = false;
    CachedFilterData cachedData;
};

// The enabled interfaces of a category, in registration order.
std::vector<InterfaceEntry> EnumerateInterfaces(const GUID& category);

struct PinFactoryInfo {
    KSPIN_DATAFLOW dataFlow = KSPIN_DATAFLOW_IN;
    KSPIN_COMMUNICATION communication = KSPIN_COMMUNICATION_NONE;
    GUID category{};
    std::u16string name;
    KSPIN_CINSTANCES instances{};
    ULONG necessaryInstances = 0;
    std::vector<KSPIN_MEDIUM> mediums;
    std::vector<std::vector<uint8_t>> dataRanges;  // each FormatSize bytes
};

enum class BufferKind {
    ScatteredPages,  // ordinary memory: each page somewhere else on the bus
    Contiguous,      // memory the bus sees as one run of addresses (as a common buffer)
    ZeroLength,      // no data buffer at all
};

// Memory of a queued buffer (owned by the client library until the buffer comes back).
class Buffer {
  public:
    Buffer(BufferKind kind, ULONG size);
    // The same in shared memory (a memfd) that another process can map; the buffer stays
    // without memory when none can be had.
    static std::shared_ptr<Buffer> Shared(BufferKind kind, ULONG size);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    BufferKind Kind() const { return kind_; }
    uint8_t* Data() { return data_; }
    const uint8_t* Data() const { return data_; }
    ULONG Size() const { return size_; }
    // The memfd behind a shared buffer, else -1.
    int SharedMemory() const { return memfd_; }

  private:
    BufferKind kind_;
    ULONG size_;
    void* memory_ = nullptr;
    uint8_t* data_ = nullptr;
    uint32_t busMapping_ = 0;  // the contiguous kind's mapping
    int memfd_ = -1;
    size_t mapped_ = 0;  // bytes mapped from memfd_
};

class Transport;

struct CompletedBuffer {
    uint64_t id = 0;  // as returned when queued
    NTSTATUS status = STATUS_SUCCESS;
    KSSTREAM_HEADER header{};
    std::vector<uint8_t> extendedHeader;  // the bytes behind the stream header
    std::shared_ptr<Buffer> buffer;       // null for a zero-length buffer

    // The video frame information behind the header, when the buffer had room for it.
    bool HasFrameInfo() const;
    KS_FRAME_INFO FrameInfo() const;
    // The bytes the driver filled: a view into the buffer (valid while `buffer` is held), and a
    // copy.
    std::span<const uint8_t> Filled() const;
    std::vector<uint8_t> Bytes() const;
};

class Client {
  public:
    explicit Client(Caller caller) : caller_(caller) {}
    // A client whose calls go through `transport` (null: this process's runtime). The caller is
    // the one the transport grants.
    Client(Caller caller, std::shared_ptr<Transport> transport);
    Caller GetCaller() const { return caller_; }
    bool IsRemote() const { return transport_ != nullptr; }

    // The enabled interfaces of a category where this client's calls go.
    std::vector<InterfaceEntry> Interfaces(const GUID& category) const;

    NTSTATUS OpenFilter(std::u16string_view link, Handle* filter) const;
    NTSTATUS Close(Handle handle) const;

    // A property request as bytes: the property (24-byte header and its parameters) and the
    // data buffer, which receives the value of a get.
    NTSTATUS Property(Handle target, const void* property, size_t propertyLength, void* data,
                      size_t dataLength, ULONG* bytesReturned) const;
    // Requests built from a set, an id and the kind (KSPROPERTY_TYPE_GET, SET, BASICSUPPORT).
    NTSTATUS Get(Handle target, const GUID& set, ULONG id, void* data, size_t length,
                 ULONG* bytesReturned) const;
    NTSTATUS Set(Handle target, const GUID& set, ULONG id, const void* data, size_t length) const;
    // Requests to node `node` of a filter.
    NTSTATUS NodeRequest(Handle filter, ULONG node, const GUID& set, ULONG id, ULONG kind,
                         void* data, size_t length, ULONG* bytesReturned) const;

    // Pin factories of a filter.
    NTSTATUS PinFactoryCount(Handle filter, ULONG* count) const;
    NTSTATUS PinFactory(Handle filter, ULONG pinId, PinFactoryInfo* info) const;
    NTSTATUS DataRanges(Handle filter, ULONG pinId,
                        std::vector<std::vector<uint8_t>>* ranges) const;
    // Asks the filter for a format within both the caller's ranges and the pin's (sizing the
    // result first, as the protocol asks).
    NTSTATUS Intersect(Handle filter, ULONG pinId, const std::vector<std::vector<uint8_t>>& ranges,
                       std::vector<uint8_t>* format) const;

    // Creates a pin with the format (FormatSize bytes) over the standard interface and the
    // medium given (null: the standard medium).
    NTSTATUS CreatePin(Handle filter, ULONG pinId, const void* format, size_t formatLength,
                       Handle* pin, const KSPIN_MEDIUM* medium = nullptr) const;
    // Creates a pin from a create request as bytes (a KSPIN_CONNECT and the format).
    NTSTATUS CreatePinFromRequest(Handle filter, const void* request, size_t length,
                                  Handle* pin) const;
    NTSTATUS SetState(Handle pin, KSSTATE state) const;
    NTSTATUS GetState(Handle pin, KSSTATE* state) const;
    NTSTATUS SetFormat(Handle pin, const void* format, size_t formatLength) const;
    NTSTATUS Framing(Handle pin, std::vector<uint8_t>* framing) const;

    // Queues a new buffer of `size` bytes with room for `headerSize` bytes of stream header
    // (at least sizeof(KSSTREAM_HEADER); more for extended headers).
    NTSTATUS QueueBuffer(Handle pin, BufferKind kind, ULONG size, ULONG headerSize,
                         uint64_t* id) const;
    // Queues a buffer that came back before.
    NTSTATUS Requeue(Handle pin, const CompletedBuffer& completed, uint64_t* id) const;
    // Waits for the next completed buffer (timeout in 100 ns units, kWaitForever for ever).
    NTSTATUS WaitBuffer(Handle pin, LONGLONG timeout, CompletedBuffer* completed) const;

    // The graph clock, which pins can take as their reference clock.
    NTSTATUS CreateClock(Handle* clock) const;
    NTSTATUS SetClockState(Handle clock, KSSTATE state) const;
    NTSTATUS ClockTime(Handle clock, LONGLONG* time) const;
    NTSTATUS SetPinClock(Handle pin, Handle clock) const;  // clock 0: none

    // Events a client hands to a driver in property data (as 8 bytes) for it to signal.
    NTSTATUS CreateEvent(bool autoReset, Handle* event) const;
    // STATUS_SUCCESS when signalled within the time-out (100 ns units), else STATUS_TIMEOUT.
    NTSTATUS WaitEvent(Handle event, LONGLONG timeout) const;
    NTSTATUS ResetEvent(Handle event) const;
    NTSTATUS CloseEvent(Handle event) const;

  private:
    NTSTATUS Submit(Handle pin, std::shared_ptr<Buffer> buffer, ULONG headerSize,
                    uint64_t* id) const;
    Caller caller_;
    std::shared_ptr<Transport> transport_;
};

// The ranges of a KSMULTIPLE_ITEM list as the data-ranges property returns it; empty when the
// list is malformed.
std::vector<std::vector<uint8_t>> SplitRanges(const uint8_t* list, size_t length);

}  // namespace plat::ks::client
