/*
 * Carries client calls over one socket as numbered requests and blocks each calling thread until
 * the reply with its number arrives. The request methods pack their arguments into a Writer and go
 * through Call, which registers a slot in pending_, sends and sleeps; the reader thread started by
 * the constructor fills the slot and wakes the caller. lock_ guards pending_, queued_, closed_ and
 * the next id, while sendLock_ keeps messages apart on the socket. A buffer stays in queued_ from
 * Submit until WaitBuffer receives its cookie. Once the reader stops, closed_ makes unanswered and
 * later calls fail with STATUS_DEVICE_NOT_CONNECTED.
 */
#include "platform/ks/client/remote_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/kernel/host/clock.h"

namespace plat::ks::client {
namespace {

using wire::Kind;

// The hello uses these codes in both directions: Attach sends the wanted one and decodes the
// granted one by the same scheme, so the two places must change together.
uint32_t CallerCode(Caller caller) {
    return caller == Caller::Administrator ? 1 : 0;
}

}  // namespace

std::shared_ptr<RemoteTransport> RemoteTransport::Connect(const std::string& path, Caller wanted,
                                                          std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte is kept for the terminating zero: Linux gives sun_path 108 bytes, so a path of 107
    // characters passes and one of 108 is refused.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        *error = "the socket path is empty or too long";
        return nullptr;
    }
    // copy writes no terminator; the zero behind the path comes from the value-initialised
    // address.
    path.copy(address.sun_path, path.size());
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0 || connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = "no device host at " + path;
        if (s >= 0)
            close(s);
        return nullptr;
    }
    // From here the transport owns the socket and closes it even when the hello fails, so this
    // path must not close it again.
    return Attach(s, wanted, false, error);
}

std::shared_ptr<RemoteTransport> RemoteTransport::ConnectTcp(uint16_t port,
                                                             const std::string& tokenFile,
                                                             std::string* error) {
    std::string token;
    if (!wire::ReadTokenFile(tokenFile, &token, error))
        return nullptr;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0 || connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = "no device host on TCP port " + std::to_string(port);
        if (s >= 0)
            close(s);
        return nullptr;
    }
    // The token, when not empty, also makes Attach mark the transport as TCP, and Submit then
    // refuses buffers with memory.
    return Attach(s, Caller::User, false, error, token);
}

std::shared_ptr<RemoteTransport> RemoteTransport::Attach(int socket, Caller wanted, bool handOff,
                                                         std::string* error,
                                                         const std::string& token) {
    // The constructor already starts the reader, so the hello can go through Call like any other
    // request. On a failed hello, letting go of t shuts the socket down, joins the reader and
    // closes the descriptor.
    std::shared_ptr<RemoteTransport> t(new RemoteTransport(socket, handOff));
    t->tcp_ = !token.empty();
    wire::Writer hello;
    hello.U32(wire::kVersion).U32(CallerCode(wanted));
    if (!token.empty())
        hello.Blob(token.data(), token.size());
    std::vector<uint8_t> reply;
    const NTSTATUS status = t->Call(Kind::Hello, hello, &reply);
    wire::Reader r(reply.data(), reply.size());
    uint32_t granted = 0;
    if (!NT_SUCCESS(status) || !r.U32(&granted)) {
        *error = "the device host refused the connection";
        return nullptr;
    }
    // Any code other than 1 counts as User, whatever was asked for.
    t->granted_ = granted == 1 ? Caller::Administrator : Caller::User;
    return t;
}

RemoteTransport::RemoteTransport(int socket, bool handOff) : socket_(socket), handOff_(handOff) {
    reader_ = std::thread([this] { ReadReplies(); });
}

// The order matters: shutdown ends the reader's blocking receive, join waits until it has left,
// and only then is the descriptor closed. Closed earlier, its number could be reused by another
// open while the reader still received on it.
RemoteTransport::~RemoteTransport() {
    shutdown(socket_, SHUT_RDWR);
    reader_.join();
    close(socket_);
}

bool RemoteTransport::Connected() const {
    std::lock_guard lock(lock_);
    return !closed_;
}

// Leaves the descriptor open for the destructor. The reader sees the end of the stream, sets
// closed_ and wakes the waiting calls.
void RemoteTransport::Drop() {
    shutdown(socket_, SHUT_RDWR);
}

void RemoteTransport::ReadReplies() {
    for (;;) {
        wire::Message m;
        // A malformed message ends the connection just as a close does, because the start of the
        // next message can no longer be found in the stream.
        if (wire::Receive(socket_, &m) != wire::ReceiveResult::Message)
            break;
        if (m.fd >= 0)
            close(m.fd);  // the host sends no descriptors
        std::lock_guard lock(lock_);
        auto it = pending_.find(m.header.id);
        // Drops a message that is no reply or whose id nobody waits for, such as a second reply to
        // one call. With hand-off, the clock hold that came with it is still let go, or virtual
        // time would stay held.
        if ((m.header.kind & wire::kReplyBit) == 0 || it == pending_.end()) {
            if (handOff_)
                plat::clock::ReleaseTime();
            continue;
        }
        // The slot lives on the waiting call's stack, so it is filled and unregistered under
        // lock_, before that call can wake and return. All calls share one condition variable,
        // hence notify_all: each waiter checks its own slot.
        it->second->body = std::move(m.body);
        it->second->held = handOff_;
        it->second->done = true;
        pending_.erase(it);
        replied_.notify_all();
    }
    // Call tests closed_ under this same lock before it registers a slot, so a call is either
    // woken here or refused at once; none can start waiting after the last notification.
    std::lock_guard lock(lock_);
    closed_ = true;
    replied_.notify_all();
}

NTSTATUS RemoteTransport::Call(Kind kind, wire::Writer& body, std::vector<uint8_t>* reply, int fd) {
    Pending slot;
    {
        // Released before the wait below, so a thread blocked in a long WaitBuffer does not keep
        // others from sending.
        std::lock_guard send(sendLock_);
        uint64_t id;
        {
            std::lock_guard lock(lock_);
            if (closed_)
                return STATUS_DEVICE_NOT_CONNECTED;
            id = nextId_++;
            // Registered before the send, since the reply can arrive before Send returns and the
            // reader would drop an unknown id.
            pending_[id] = &slot;
        }
        if (handOff_)
            plat::clock::HoldTime();  // the host lets go once it has the request
        if (!wire::Send(socket_, static_cast<uint32_t>(kind), id, body.Bytes(), fd)) {
            // The request did not go out whole, so the hold taken above is undone here.
            if (handOff_)
                plat::clock::ReleaseTime();
            std::lock_guard lock(lock_);
            pending_.erase(id);
            return STATUS_DEVICE_NOT_CONNECTED;
        }
    }
    {
        plat::clock::OutsideWait outside;
        std::unique_lock lock(lock_);
        replied_.wait(lock, [&] { return slot.done || closed_; });
        // The connection ended without a reply. The slot is about to go out of scope, so its
        // pointer must leave pending_; it is found by address because the id went out of scope
        // with the send block.
        if (!slot.done) {
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (it->second == &slot) {
                    pending_.erase(it);
                    break;
                }
            }
        }
    }
    // The reader only records the hold. Letting go here, after this thread has woken, keeps
    // virtual time still between the arrival of the reply and the wake-up.
    if (slot.held)
        plat::clock::ReleaseTime();
    // Tests done rather than closed_, so a reply that came in just before the connection ended
    // still counts.
    if (!slot.done)
        return STATUS_DEVICE_NOT_CONNECTED;
    wire::Reader r(slot.body.data(), slot.body.size());
    int32_t status = 0;
    if (!r.I32(&status))
        return STATUS_DEVICE_NOT_CONNECTED;
    // Takes the four status bytes off: a 12-byte body with a handle leaves 8 bytes. This happens
    // for a failing status too, which Property relies on.
    reply->assign(slot.body.begin() + sizeof status, slot.body.end());
    return status;
}

NTSTATUS RemoteTransport::CallForHandle(Kind kind, wire::Writer& body, Handle* handle) {
    std::vector<uint8_t> reply;
    const NTSTATUS status = Call(kind, body, &reply);
    wire::Reader r(reply.data(), reply.size());
    uint64_t value = 0;
    // A success without the eight bytes of a handle is treated as a broken connection; a failing
    // status sets the handle to 0.
    if (NT_SUCCESS(status) && !r.U64(&value))
        return STATUS_DEVICE_NOT_CONNECTED;
    *handle = NT_SUCCESS(status) ? value : 0;
    return status;
}

std::vector<InterfaceEntry> RemoteTransport::Interfaces(const GUID& category) {
    wire::Writer body;
    body.Raw(&category, sizeof category);
    std::vector<uint8_t> reply;
    std::vector<InterfaceEntry> out;
    if (!NT_SUCCESS(Call(Kind::Interfaces, body, &reply)))
        return out;
    wire::Reader r(reply.data(), reply.size());
    uint32_t count = 0;
    r.U32(&count);
    // A truncated reply ends the loop through Ok(), and an entry is added only when all its fields
    // were read. An entry whose cached data does not parse is still listed, with hasCachedData
    // false.
    for (uint32_t i = 0; i < count && r.Ok(); ++i) {
        InterfaceEntry e;
        std::vector<uint8_t> filterData;
        if (r.Text(&e.link) && r.Text(&e.referenceString) && r.Text(&e.friendlyName) &&
            r.Raw(&e.category, sizeof e.category) && r.Blob(&filterData)) {
            e.hasCachedData =
                ParseCachedFilterData(filterData.data(), filterData.size(), &e.cachedData);
            out.push_back(std::move(e));
        }
    }
    return out;
}

// The caller argument is ignored here, as in CreatePin and Property: the identity was settled once
// by the hello.
NTSTATUS RemoteTransport::OpenFilter(std::u16string_view link, Caller, Handle* filter) {
    wire::Writer body;
    body.Text(std::u16string(link));
    return CallForHandle(Kind::OpenFilter, body, filter);
}

NTSTATUS RemoteTransport::CreatePin(Handle filter, Caller, const void* request, size_t length,
                                    Handle* pin) {
    if (length > wire::kMaxMessageBytes / 2)
        return STATUS_INVALID_PARAMETER;
    wire::Writer body;
    body.U64(filter).Blob(request, length);
    return CallForHandle(Kind::CreatePin, body, pin);
}

NTSTATUS RemoteTransport::Close(Handle handle) {
    wire::Writer body;
    body.U64(handle);
    std::vector<uint8_t> reply;
    return Call(Kind::Close, body, &reply);
}

NTSTATUS RemoteTransport::Property(Handle target, Caller, const void* property,
                                   size_t propertyLength, void* data, size_t dataLength,
                                   ULONG* returned) {
    *returned = 0;
    // What does not fit in one message is refused as the runtime refuses an oversized request.
    if (propertyLength > wire::kMaxMessageBytes / 4 ||
        dataLength > wire::kMaxMessageBytes - wire::kMaxMessageBytes / 4 - 64)
        return STATUS_INVALID_PARAMETER;
    // The two limits above add up to kMaxMessageBytes - 64 at most, which leaves 64 bytes for the
    // handle, flag and lengths packed here.
    wire::Writer body;
    // The flag lets the host tell a null data pointer from an empty buffer; the length is sent in
    // both cases, the contents only for a pointer.
    body.U64(target).U32(data != nullptr ? 1 : 0).Blob(property, propertyLength);
    body.U32(static_cast<uint32_t>(dataLength));
    if (data != nullptr)
        body.Raw(data, dataLength);
    std::vector<uint8_t> reply;
    const NTSTATUS status = Call(Kind::Property, body, &reply);
    wire::Reader r(reply.data(), reply.size());
    uint32_t bytes = 0;
    std::vector<uint8_t> out;
    // Parsed whatever the status is, so the byte count of a failed request still reaches the
    // caller. After a lost connection the reply is empty and fails here. The size check keeps the
    // copy below within the caller's buffer.
    if (!r.U32(&bytes) || !r.Blob(&out) || out.size() > dataLength)
        return STATUS_DEVICE_NOT_CONNECTED;
    *returned = bytes;
    if (data != nullptr && !out.empty())
        std::memcpy(data, out.data(), out.size());
    return status;
}

std::shared_ptr<Buffer> RemoteTransport::NewBuffer(BufferKind kind, ULONG size) {
    return Buffer::Shared(kind, size);
}

NTSTATUS RemoteTransport::Submit(Handle pin, std::shared_ptr<Buffer> buffer, ULONG headerSize,
                                 uint64_t* id) {
    if (buffer->Size() > 0 && tcp_)
        return STATUS_NOT_SUPPORTED;  // no shared memory over TCP
    if (buffer->Size() > 0 && buffer->SharedMemory() < 0)
        return STATUS_INVALID_PARAMETER;  // memory the host cannot see
    wire::Writer body;
    body.U64(pin).U32(static_cast<uint32_t>(buffer->Kind())).U32(buffer->Size()).U32(headerSize);
    std::vector<uint8_t> reply;
    const NTSTATUS status = Call(Kind::QueueBuffer, body, &reply, buffer->SharedMemory());
    if (!NT_SUCCESS(status))
        return status;
    wire::Reader r(reply.data(), reply.size());
    uint64_t cookie = 0;
    if (!r.U64(&cookie))
        return STATUS_DEVICE_NOT_CONNECTED;
    {
        // This reference keeps the shared memory alive while the buffer is queued, even if the
        // caller lets go of its own.
        std::lock_guard lock(lock_);
        queued_[cookie] = std::move(buffer);
    }
    if (id != nullptr)
        *id = cookie;
    return status;
}

NTSTATUS RemoteTransport::WaitBuffer(Handle pin, LONGLONG timeout, CompletedBuffer* completed) {
    wire::Writer body;
    body.U64(pin).I64(timeout);
    std::vector<uint8_t> reply;
    const NTSTATUS status = Call(Kind::WaitBuffer, body, &reply);
    // Compared exactly because STATUS_TIMEOUT passes NT_SUCCESS and would otherwise be parsed as a
    // completed buffer.
    if (status != STATUS_SUCCESS)
        return status;
    wire::Reader r(reply.data(), reply.size());
    uint64_t cookie = 0;
    int32_t frameStatus = 0;
    std::vector<uint8_t> header;
    // The call's own status is already dealt with; frameStatus belongs to the buffer. A short
    // reply is refused before queued_ is touched, so the buffer stays registered.
    if (!r.U64(&cookie) || !r.I32(&frameStatus) || !r.Blob(&header) ||
        header.size() < sizeof(KSSTREAM_HEADER))
        return STATUS_DEVICE_NOT_CONNECTED;
    CompletedBuffer out;
    out.id = cookie;
    out.status = frameStatus;
    std::memcpy(&out.header, header.data(), sizeof(out.header));
    out.extendedHeader.assign(header.begin() + sizeof(KSSTREAM_HEADER), header.end());
    {
        std::lock_guard lock(lock_);
        auto it = queued_.find(cookie);
        if (it != queued_.end()) {
            out.buffer = std::move(it->second);
            queued_.erase(it);
        }
    }
    if (out.buffer != nullptr && out.buffer->Size() == 0)
        out.buffer.reset();
    *completed = std::move(out);
    return STATUS_SUCCESS;
}

NTSTATUS RemoteTransport::CreateClock(Handle* clock) {
    wire::Writer body;
    return CallForHandle(Kind::CreateClock, body, clock);
}

NTSTATUS RemoteTransport::SetClockState(Handle clock, KSSTATE state) {
    wire::Writer body;
    body.U64(clock).U32(static_cast<uint32_t>(state));
    std::vector<uint8_t> reply;
    return Call(Kind::SetClockState, body, &reply);
}

NTSTATUS RemoteTransport::ClockTime(Handle clock, LONGLONG* time) {
    wire::Writer body;
    body.U64(clock);
    std::vector<uint8_t> reply;
    const NTSTATUS status = Call(Kind::ClockTime, body, &reply);
    wire::Reader r(reply.data(), reply.size());
    int64_t value = 0;
    if (NT_SUCCESS(status) && !r.I64(&value))
        return STATUS_DEVICE_NOT_CONNECTED;
    // The caller's time is left untouched on failure.
    if (NT_SUCCESS(status))
        *time = value;
    return status;
}

NTSTATUS RemoteTransport::CreateEvent(bool autoReset, Handle* event) {
    wire::Writer body;
    body.U32(autoReset ? 1 : 0);
    return CallForHandle(Kind::CreateEvent, body, event);
}

// The time-out travels with the request and is not applied here: this thread waits in Call until
// the host replies or the connection ends.
NTSTATUS RemoteTransport::WaitEvent(Handle event, LONGLONG timeout) {
    wire::Writer body;
    body.U64(event).I64(timeout);
    std::vector<uint8_t> reply;
    return Call(Kind::WaitEvent, body, &reply);
}

NTSTATUS RemoteTransport::ResetEvent(Handle event) {
    wire::Writer body;
    body.U64(event);
    std::vector<uint8_t> reply;
    return Call(Kind::ResetEvent, body, &reply);
}

NTSTATUS RemoteTransport::CloseEvent(Handle event) {
    wire::Writer body;
    body.U64(event);
    std::vector<uint8_t> reply;
    return Call(Kind::CloseEvent, body, &reply);
}

}  // namespace plat::ks::client
