// The device host's wire: the client API's calls as messages over a local stream socket.
//
// Every message is a 16-byte header (body length, kind, request id; little-endian) and its
// body. A request's reply carries the request's kind with kReplyBit set and the same id.
// Request ids rise strictly on a connection. A buffer's memory travels once per queueing as a
// memfd (SCM_RIGHTS) beside the QueueBuffer message; nothing of its bytes crosses the socket.
//
// The service closes a connection whose message is malformed (unknown kind, a body of the wrong
// size, a length over kMaxMessageBytes), truncated, or out of order (no Hello first, a reply
// kind, an id that does not rise); the limits below are enforced per client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/status.h"

namespace plat::ks::wire {

inline constexpr uint32_t kVersion = 1;

// Limits per client connection.
inline constexpr uint32_t kMaxMessageBytes = 1u << 20;   // header excluded
inline constexpr uint32_t kMaxPendingRequests = 16;      // blocking waits in progress at once
inline constexpr uint32_t kMaxQueuedBuffers = 64;        // buffers queued and not yet returned
inline constexpr uint32_t kMaxHandles = 256;             // filters, pins, clocks and events
inline constexpr uint32_t kMaxBufferBytes = 256u << 20;  // one buffer's size

inline constexpr uint32_t kReplyBit = 0x80000000u;

// A TCP client's token: at least this many bytes, at most kMaxTokenBytes.
inline constexpr size_t kMinTokenBytes = 16;
inline constexpr size_t kMaxTokenBytes = 256;

// Whether a descriptor that came with a buffer is memory the host may map for `bytes`: a
// regular file (a memfd) at least that long, sealed against shrinking (a client that cut its
// memory short under a running transfer would otherwise bring the host down).
bool MappableMemory(int fd, size_t bytes);

// Reads a token from a file that only its owner, the calling user, can read or write (a regular
// file of mode 0600 or 0400); false, with `error` set, for any other file.
bool ReadTokenFile(const std::string& path, std::string* token, std::string* error);

enum class Kind : uint32_t {
    Hello = 1,      // u32 version, u32 caller wanted [, bytes token: over TCP only]
                    //   -> i32 status, u32 caller granted
    Interfaces,     // GUID category -> i32 status, u32 count, entries
    OpenFilter,     // u16 text link -> i32 status, u64 handle
    CreatePin,      // u64 filter, bytes request -> i32 status, u64 pin
    Close,          // u64 handle -> i32 status
    Property,       // u64 target, u32 propertyLength, u32 dataLength, property, data in
                    //   -> i32 status, u32 returned, data out (dataLength bytes)
    QueueBuffer,    // u64 pin, u32 kind, u32 size, u32 headerSize (+ memfd unless
                    //   zero-length) -> i32 status, u64 cookie
    WaitBuffer,     // u64 pin, i64 timeout -> i32 status, u64 cookie, i32 frame status,
                    //   header bytes
    CreateClock,    // -> i32 status, u64 clock
    SetClockState,  // u64 clock, u32 state -> i32 status
    ClockTime,      // u64 clock -> i32 status, i64 time
    CreateEvent,    // u32 auto-reset -> i32 status, u64 event
    WaitEvent,      // u64 event, i64 timeout -> i32 status
    ResetEvent,     // u64 event -> i32 status
    CloseEvent,     // u64 event -> i32 status
};
inline constexpr uint32_t kLastKind = static_cast<uint32_t>(Kind::CloseEvent);

#pragma pack(push, 1)
struct Header {
    uint32_t length;  // body bytes
    uint32_t kind;
    uint64_t id;
};
#pragma pack(pop)
static_assert(sizeof(Header) == 16);
static_assert(offsetof(Header, length) == 0);
static_assert(offsetof(Header, kind) == 4);
static_assert(offsetof(Header, id) == 8);

// Appends little-endian fields to a body.
class Writer {
  public:
    Writer& U32(uint32_t v) { return Raw(&v, sizeof v); }
    Writer& I32(int32_t v) { return Raw(&v, sizeof v); }
    Writer& U64(uint64_t v) { return Raw(&v, sizeof v); }
    Writer& I64(int64_t v) { return Raw(&v, sizeof v); }
    Writer& Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
        return *this;
    }
    // A length (u32) and the bytes.
    Writer& Blob(const void* p, size_t n) {
        U32(static_cast<uint32_t>(n));
        return Raw(p, n);
    }
    Writer& Text(const std::u16string& s) { return Blob(s.data(), s.size() * sizeof(char16_t)); }
    std::vector<uint8_t>& Bytes() { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

// Reads fields off a body; once a read runs past the end every later read fails too.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool U32(uint32_t* v) { return Raw(v, sizeof *v); }
    bool I32(int32_t* v) { return Raw(v, sizeof *v); }
    bool U64(uint64_t* v) { return Raw(v, sizeof *v); }
    bool I64(int64_t* v) { return Raw(v, sizeof *v); }
    bool Raw(void* p, size_t n) {
        if (!ok_ || size_ - at_ < n)
            return ok_ = false;
        if (n != 0)
            std::memcpy(p, data_ + at_, n);
        at_ += n;
        return true;
    }
    // A view of the next n bytes.
    const uint8_t* Take(size_t n) {
        if (!ok_ || size_ - at_ < n) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* p = data_ + at_;
        at_ += n;
        return p;
    }
    bool Blob(std::vector<uint8_t>* out) {
        uint32_t n = 0;
        if (!U32(&n))
            return false;
        const uint8_t* p = Take(n);
        if (p == nullptr)
            return false;
        out->assign(p, p + n);
        return true;
    }
    bool Text(std::u16string* out) {
        uint32_t n = 0;
        if (!U32(&n) || n % sizeof(char16_t) != 0)
            return ok_ = false;
        const uint8_t* p = Take(n);
        if (p == nullptr)
            return false;
        out->resize(n / sizeof(char16_t));
        if (n != 0)
            std::memcpy(out->data(), p, n);
        return true;
    }
    // True when everything was read and nothing is left over.
    bool Done() const { return ok_ && at_ == size_; }
    bool Ok() const { return ok_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

struct Message {
    Header header{};
    std::vector<uint8_t> body;
    int fd = -1;  // a descriptor that came with the message (the receiver owns it)
};

enum class ReceiveResult { Message, Closed, Malformed };

// Sends one message (and a descriptor when fd >= 0). False when the peer is gone.
bool Send(int socket, uint32_t kind, uint64_t id, const std::vector<uint8_t>& body, int fd = -1);
// Receives one message: Closed at a clean end between messages, Malformed for a truncated
// message, a length over the limit or more than one descriptor.
ReceiveResult Receive(int socket, Message* message);

}  // namespace plat::ks::wire
