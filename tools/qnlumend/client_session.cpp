/*
 * Serves one client connection by turning wire messages into calls on the ks runtime and on kernel
 * events. Serve receives one message at a time and hands it to Dispatch, which checks it, makes
 * the call and answers through Reply. Waits for buffers and events run on threads of their own, so
 * a pending wait does not hold up later requests. handles_ records what the client has opened;
 * lock_ guards it together with the count of waits. When the loop ends, Release closes what is
 * left and waits for those threads before Serve returns.
 */
#include "tools/qnlumend/client_session.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/kernel/access.h"
#include "platform/kernel/event_object.h"
#include "platform/kernel/host/clock.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/object.h"
#include "platform/kernel/src/bus_space.h"
#include "platform/ks/src/client_entry.h"

namespace qnlumend {
namespace {

namespace entry = plat::ks::rt::entry;
namespace wire = plat::ks::wire;
using plat::ks::client::BufferKind;
using plat::ks::client::Caller;
using wire::Kind;

// Every caller other than Administrator maps to the user level.
KSCALLER ToKs(Caller caller) {
    return caller == Caller::Administrator ? KSCALLER_ADMINISTRATOR : KSCALLER_USER;
}

// Shared by the sessions of this process, so two clients do not get the same cookie. Counting
// starts at 1, which leaves 0 for QueueBuffer's answer when submission fails.
std::atomic<uint64_t> g_nextCookie{1};

// Compares in time that does not depend on where the first difference is.
bool SameToken(const std::vector<uint8_t>& given, const std::string& expected) {
    // A length mismatch is noted first, and the modulo keeps the index inside a shorter expected
    // token: 5 given bytes against 3 expected ones read positions 0, 1, 2, 0, 1. The expected
    // token must not be empty; Dispatch calls this only when token_ is set.
    uint8_t difference = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= given[i] ^ static_cast<uint8_t>(expected[i % expected.size()]);
    return difference == 0;
}

// A client's buffer as the host sees it: the client's shared memory mapped here, for as long as
// the runtime holds the buffer.
struct MappedBuffer {
    void* memory = nullptr;
    size_t bytes = 0;
    uint32_t busMapping = 0;
    // Shares ownership of the session's counter, since the runtime may hold a buffer longer than
    // the session lives. It must be set before the struct is destroyed, because the destructor
    // uses it without a check.
    std::shared_ptr<std::atomic<uint32_t>> count;
    ~MappedBuffer() {
        // The bus mapping was made for the memory at this address, so it goes before the memory is
        // unmapped.
        if (busMapping != 0)
            plat::detail::busspace::Unmap(busMapping);
        if (memory != nullptr)
            munmap(memory, bytes);
        count->fetch_sub(1);
    }
};

}  // namespace

// Takes over the socket, which the destructor closes. A session with a token is held to User
// whatever `allowed` says, so its Hello cannot be granted Administrator.
ClientSession::ClientSession(int socket, Caller allowed, bool handOff, std::string token,
                             plat::requestor::Credentials requestor)
    : requestor_(std::move(requestor)),
      socket_(socket),
      allowed_(token.empty() ? allowed : Caller::User),
      handOff_(handOff),
      token_(std::move(token)),
      queued_(std::make_shared<std::atomic<uint32_t>>(0)) {
    // A notification event stays signalled once set, so the single KeSetEvent in Release ends all
    // pending event waits.
    KeInitializeEvent(&closing_, NotificationEvent, FALSE);
}

ClientSession::~ClientSession() {
    close(socket_);
}

// Makes a Receive blocked in Serve return without closing the descriptor. Its number stays taken
// until the destructor runs, so it cannot come to mean another file while Serve still uses it.
void ClientSession::Stop() {
    shutdown(socket_, SHUT_RDWR);
}

std::string ClientSession::Serve() {
    // Every request of this client runs on this thread, with the client's rights for the files
    // it names.
    plat::requestor::RequestorScope scope(requestor_);
    std::string why = "closed";
    for (;;) {
        wire::Message m;
        wire::ReceiveResult result;
        {
            plat::clock::OutsideWait outside;
            result = wire::Receive(socket_, &m);
        }
        if (result == wire::ReceiveResult::Closed)
            break;
        if (result == wire::ReceiveResult::Malformed) {
            why = "malformed message";
            break;
        }
        if (handOff_)
            plat::clock::ReleaseTime();  // the client's hold while the request travelled
        const bool ok = Dispatch(m);
        // A mapping made by QueueBuffer outlives its descriptor, so the descriptor can be closed
        // here for accepted and rejected messages alike.
        if (m.fd >= 0)
            close(m.fd);
        if (!ok) {
            why = "protocol error";
            break;
        }
    }
    // Replies from wait threads now fail instead of blocking on a client that no longer reads.
    // Release depends on this because it waits for those threads.
    shutdown(socket_, SHUT_RDWR);
    Release();
    return why;
}

// Puts the status in front of the body and marks the kind with kReplyBit. The id lets the client
// match replies to requests, since wait threads may answer after later requests have been
// answered.
void ClientSession::Reply(uint64_t id, Kind kind, NTSTATUS status, wire::Writer& body) {
    wire::Writer out;
    out.I32(status);
    out.Raw(body.Bytes().data(), body.Bytes().size());
    // Serve's thread and the wait threads write to the same socket; the lock keeps their replies
    // from mixing.
    std::lock_guard lock(sendLock_);
    if (handOff_)
        plat::clock::HoldTime();  // the client lets go once it has the reply
    // When the reply was not sent, the client will not let go of the hold, so it is released here.
    if (!wire::Send(socket_, static_cast<uint32_t>(kind) | wire::kReplyBit, id, out.Bytes()) &&
        handOff_)
        plat::clock::ReleaseTime();
}

void ClientSession::Reply(uint64_t id, Kind kind, NTSTATUS status) {
    wire::Writer empty;
    Reply(id, kind, status, empty);
}

// The kind must match too: a filter's handle given where a pin is expected counts as not owned.
bool ClientSession::Owns(uint64_t handle, Owned kind) const {
    std::lock_guard lock(lock_);
    auto it = handles_.find(handle);
    return it != handles_.end() && it->second == kind;
}

// Records a new object and answers with its handle, or with 0 on failure. When the table already
// has kMaxHandles entries the object is closed again, so nothing stays open that Release would not
// find.
void ClientSession::ReplyNewHandle(uint64_t id, Kind kind, NTSTATUS status, uint64_t handle,
                                   Owned owned) {
    if (NT_SUCCESS(status)) {
        std::lock_guard lock(lock_);
        if (handles_.size() < wire::kMaxHandles) {
            handles_[handle] = owned;
        } else {
            if (owned == Owned::Event)
                ZwClose(reinterpret_cast<HANDLE>(handle));
            else
                entry::Close(handle);
            status = STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    wire::Writer out;
    out.U64(NT_SUCCESS(status) ? handle : 0);
    Reply(id, kind, status, out);
}

// Runs `wait` on a detached thread and returns at once. False means that kMaxPendingRequests waits
// are already running and `wait` was not called, so the caller must send the reply and free what
// the wait would have freed.
template <typename Wait>
bool ClientSession::StartWait(Wait wait) {
    {
        std::lock_guard lock(lock_);
        if (waits_ >= wire::kMaxPendingRequests)
            return false;
        ++waits_;
    }
    if (handOff_)
        plat::clock::HoldTime();  // until the waiting thread is counted by the platform
    std::thread([this, wait] {
        plat::clock::RegisterThread("host wait");
        if (handOff_)
            plat::clock::ReleaseTime();
        wait();
        // The count drops only after `wait` has returned, and under the lock Release sleeps with,
        // so Release does not finish while a wait still uses the session.
        std::lock_guard lock(lock_);
        --waits_;
        waitsDone_.notify_all();
    }).detach();
    return true;
}

// Handles one request. False ends the session and is kept for messages that break the protocol and
// for a refused Hello; a handle that is not owned or a failed call is answered with its status and
// returns true.
bool ClientSession::Dispatch(wire::Message& m) {
    const uint32_t code = m.header.kind;
    // Ids must rise strictly: after 7, another 7 or a 6 ends the session, while 9 is accepted.
    if (code == 0 || code > wire::kLastKind || m.header.id <= lastId_)
        return false;
    lastId_ = m.header.id;
    const Kind kind = static_cast<Kind>(code);
    const uint64_t id = m.header.id;
    // The two sides are equal in just two cases: both false for another kind before the greeting,
    // both true for a second Hello.
    if (greeted_ == (kind == Kind::Hello))
        return false;  // Hello first, and only once
    if (m.fd >= 0 && kind != Kind::QueueBuffer)
        return false;
    wire::Reader r(m.body.data(), m.body.size());
    wire::Writer out;
    switch (kind) {
        case Kind::Hello: {
            uint32_t version = 0, wanted = 0;
            if (!r.U32(&version) || !r.U32(&wanted) || wanted > 1)
                return false;
            if (!token_.empty()) {
                std::vector<uint8_t> token;
                // The token is checked before the version, so a wrong one is answered with
                // STATUS_ACCESS_DENIED whatever version was sent. The reply goes out before the
                // session ends, so the client learns the reason.
                if (!r.Blob(&token) || !r.Done() || !SameToken(token, token_)) {
                    Reply(id, kind, STATUS_ACCESS_DENIED);
                    return false;
                }
            } else if (!r.Done()) {
                return false;
            }
            if (version != wire::kVersion) {
                Reply(id, kind, STATUS_NOT_SUPPORTED);
                return false;
            }
            // A client that asks for Administrator without being allowed it is not turned away: it
            // gets User, and the 0 in the answer tells it so.
            granted_ = wanted == 1 && allowed_ == Caller::Administrator ? Caller::Administrator
                                                                        : Caller::User;
            greeted_ = true;
            out.U32(granted_ == Caller::Administrator ? 1 : 0);
            Reply(id, kind, STATUS_SUCCESS, out);
            return true;
        }
        case Kind::Interfaces: {
            GUID category{};
            if (!r.Raw(&category, sizeof category) || !r.Done())
                return false;
            const auto list = entry::Interfaces(category);
            // The entries have no end mark, so their count goes first.
            out.U32(static_cast<uint32_t>(list.size()));
            for (const auto& i : list) {
                out.Text(i.link).Text(i.reference).Text(i.friendlyName);
                out.Raw(&i.category, sizeof i.category)
                    .Blob(i.filterData.data(), i.filterData.size());
            }
            Reply(id, kind, STATUS_SUCCESS, out);
            return true;
        }
        case Kind::OpenFilter: {
            std::u16string link;
            if (!r.Text(&link) || !r.Done())
                return false;
            uint64_t filter = 0;
            NTSTATUS status = entry::OpenFilter(link, ToKs(granted_), &filter);
            ReplyNewHandle(id, kind, status, filter, Owned::Filter);
            return true;
        }
        case Kind::CreatePin: {
            uint64_t filter = 0;
            std::vector<uint8_t> request;
            if (!r.U64(&filter) || !r.Blob(&request) || !r.Done())
                return false;
            uint64_t pin = 0;
            // Remains the answer when the filter is not this client's; the runtime is then not
            // called.
            NTSTATUS status = STATUS_INVALID_HANDLE;
            if (Owns(filter, Owned::Filter))
                status =
                    entry::CreatePin(filter, ToKs(granted_), request.data(), request.size(), &pin);
            ReplyNewHandle(id, kind, status, pin, Owned::Pin);
            return true;
        }
        case Kind::Close: {
            uint64_t handle = 0;
            if (!r.U64(&handle) || !r.Done())
                return false;
            NTSTATUS status = STATUS_INVALID_HANDLE;
            // Events are not accepted here, as they are closed through CloseEvent. The entry is
            // removed whatever entry::Close returns, so Release does not close the handle again.
            if (Owns(handle, Owned::Filter) || Owns(handle, Owned::Pin) ||
                Owns(handle, Owned::Clock)) {
                {
                    std::lock_guard lock(lock_);
                    handles_.erase(handle);
                }
                status = entry::Close(handle);
            }
            Reply(id, kind, status);
            return true;
        }
        case Kind::Property: {
            uint64_t target = 0;
            uint32_t hasData = 0, dataLength = 0;
            std::vector<uint8_t> property;
            if (!r.U64(&target) || !r.U32(&hasData) || hasData > 1 || !r.Blob(&property) ||
                !r.U32(&dataLength))
                return false;
            // The data travels in the message: its length is bounded by what arrived.
            const uint8_t* bytes = hasData ? r.Take(dataLength) : nullptr;
            if ((hasData && bytes == nullptr) || !r.Done())
                return false;
            std::vector<uint8_t> data(bytes, bytes + (hasData ? dataLength : 0));
            if (!hasData)
                dataLength = 0;  // no buffer behind the request: nothing to write into
            ULONG returned = 0;
            NTSTATUS status = STATUS_INVALID_HANDLE;
            if (Owns(target, Owned::Filter) || Owns(target, Owned::Pin)) {
                status = entry::Property(target, ToKs(granted_), property.data(), property.size(),
                                         hasData ? data.data() : nullptr, dataLength, &returned);
            }
            // If `returned` exceeds the buffer, the copy stops at the buffer's end: with 16 bytes
            // supplied and 40 returned, the client gets the number 40 and 16 bytes of data.
            const size_t back = hasData ? std::min<size_t>(returned, data.size()) : 0;
            out.U32(returned).Blob(data.data(), back);
            Reply(id, kind, status, out);
            return true;
        }
        case Kind::QueueBuffer:
            return QueueBuffer(id, r, m.fd);
        case Kind::WaitBuffer: {
            uint64_t pin = 0;
            int64_t timeout = 0;
            if (!r.U64(&pin) || !r.I64(&timeout) || !r.Done())
                return false;
            if (!Owns(pin, Owned::Pin)) {
                Reply(id, kind, STATUS_INVALID_HANDLE);
                return true;
            }
            // Waiting on this thread would keep Serve from receiving a later Close of the pin,
            // which can end the wait.
            const bool started = StartWait([this, id, kind, pin, timeout] {
                plat::ks::rt::CompletedFrame frame;
                const NTSTATUS status = entry::WaitFrame(pin, timeout, &frame);
                wire::Writer body;
                // Only a completed frame has a body; after any other status the client gets the
                // status alone. frame.status is the frame's own result, separate from that of the
                // wait.
                if (status == STATUS_SUCCESS) {
                    body.U64(frame.cookie).I32(frame.status);
                    body.Blob(frame.header.data(), frame.header.size());
                }
                frame.owner.reset();  // the host's mapping goes before the client hears of it
                Reply(id, kind, status, body);
            });
            if (!started)
                Reply(id, kind, STATUS_INSUFFICIENT_RESOURCES);
            return true;
        }
        case Kind::CreateClock: {
            if (!r.Done())
                return false;
            uint64_t clock = 0;
            NTSTATUS status = entry::CreateClock(&clock);
            ReplyNewHandle(id, kind, status, clock, Owned::Clock);
            return true;
        }
        case Kind::SetClockState: {
            uint64_t clock = 0;
            uint32_t state = 0;
            if (!r.U64(&clock) || !r.U32(&state) || !r.Done())
                return false;
            const NTSTATUS status = Owns(clock, Owned::Clock)
                                        ? entry::SetClockState(clock, static_cast<KSSTATE>(state))
                                        : STATUS_INVALID_HANDLE;
            Reply(id, kind, status);
            return true;
        }
        case Kind::ClockTime: {
            uint64_t clock = 0;
            if (!r.U64(&clock) || !r.Done())
                return false;
            LONGLONG time = 0;
            const NTSTATUS status =
                Owns(clock, Owned::Clock) ? entry::ClockTime(clock, &time) : STATUS_INVALID_HANDLE;
            out.I64(time);
            Reply(id, kind, status, out);
            return true;
        }
        case Kind::CreateEvent: {
            uint32_t autoReset = 0;
            if (!r.U32(&autoReset) || autoReset > 1 || !r.Done())
                return false;
            HANDLE handle = nullptr;
            NTSTATUS status =
                ZwCreateEvent(&handle, SYNCHRONIZE, nullptr,
                              autoReset ? SynchronizationEvent : NotificationEvent, FALSE);
            // The client's number is the kernel handle itself; the Event mark in handles_ is what
            // sends it to ZwClose rather than entry::Close.
            const uint64_t event = reinterpret_cast<uint64_t>(handle);
            ReplyNewHandle(id, kind, status, event, Owned::Event);
            return true;
        }
        case Kind::WaitEvent:
        case Kind::ResetEvent:
        case Kind::CloseEvent: {
            uint64_t event = 0;
            int64_t timeout = 0;
            if (!r.U64(&event) || (kind == Kind::WaitEvent && !r.I64(&timeout)) || !r.Done())
                return false;
            // The reference keeps the event alive during a wait even if CloseEvent arrives
            // meanwhile. Each path below that obtained it must give it back exactly once.
            PVOID object = nullptr;
            if (!Owns(event, Owned::Event) ||
                !NT_SUCCESS(ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(event), SYNCHRONIZE,
                                                      *ExEventObjectType, UserMode, &object,
                                                      nullptr))) {
                Reply(id, kind, STATUS_INVALID_HANDLE);
                return true;
            }
            if (kind == Kind::ResetEvent) {
                KeResetEvent(static_cast<PKEVENT>(object));
                ObDereferenceObject(object);
                Reply(id, kind, STATUS_SUCCESS);
            } else if (kind == Kind::CloseEvent) {
                ObDereferenceObject(object);
                {
                    std::lock_guard lock(lock_);
                    handles_.erase(event);
                }
                Reply(id, kind, ZwClose(reinterpret_cast<HANDLE>(event)));
            } else {
                const bool started = StartWait([this, id, kind, object, timeout] {
                    // With closing_ as the second object, Release can end the wait even when the
                    // client set no time limit.
                    PVOID objects[2] = {object, &closing_};
                    KWAIT_BLOCK blocks[2];
                    // A negative due time is relative, in units of 100 nanoseconds: a timeout of
                    // 10,000,000 becomes -10,000,000, one second from now. A negative timeout
                    // passes no due time and so waits without limit.
                    LARGE_INTEGER due = MakeLargeInteger(-timeout);
                    NTSTATUS status =
                        KeWaitForMultipleObjects(2, objects, WaitAny, UserRequest, UserMode, FALSE,
                                                 timeout < 0 ? nullptr : &due, blocks);
                    ObDereferenceObject(object);
                    // The client's event has index 0 and closing_ index 1; other results, such as
                    // STATUS_TIMEOUT, pass unchanged.
                    if (status == STATUS_WAIT_0)
                        status = STATUS_SUCCESS;
                    else if (status == STATUS_WAIT_0 + 1)
                        status = STATUS_CANCELLED;
                    Reply(id, kind, status);
                });
                // The wait body will not run, so its reference is dropped here.
                if (!started) {
                    ObDereferenceObject(object);
                    Reply(id, kind, STATUS_INSUFFICIENT_RESOURCES);
                }
            }
            return true;
        }
    }
    return false;
}

// Maps the client's shared memory and submits it to a pin. Once the MappedBuffer exists it owns
// the mappings and the place in queued_, so an early return undoes whatever was done so far.
bool ClientSession::QueueBuffer(uint64_t id, wire::Reader& r, int fd) {
    uint64_t pin = 0;
    uint32_t kindCode = 0, size = 0, headerSize = 0;
    if (!r.U64(&pin) || !r.U32(&kindCode) || !r.U32(&size) || !r.U32(&headerSize) || !r.Done() ||
        kindCode > static_cast<uint32_t>(BufferKind::ZeroLength))
        return false;
    if (!token_.empty()) {
        Reply(id, Kind::QueueBuffer, STATUS_NOT_SUPPORTED);  // no shared memory over TCP
        return true;
    }
    const auto kind = static_cast<BufferKind>(kindCode);
    // A ZeroLength buffer or a size of 0 has no memory: it must come without a descriptor and is
    // submitted with a null address and extent 0.
    const bool hasMemory = kind != BufferKind::ZeroLength && size != 0;
    if (hasMemory != (fd >= 0))
        return false;  // memory without its descriptor, or a descriptor for nothing
    if (!Owns(pin, Owned::Pin)) {
        Reply(id, Kind::QueueBuffer, STATUS_INVALID_HANDLE);
        return true;
    }
    if (size > wire::kMaxBufferBytes) {
        Reply(id, Kind::QueueBuffer, STATUS_INVALID_BUFFER_SIZE);
        return true;
    }
    // fetch_add returns the count before this buffer, so checking the limit and taking a place are
    // one step even while other buffers are being released. A refusal gives the place back by
    // hand, as no MappedBuffer exists yet.
    if (queued_->fetch_add(1) >= wire::kMaxQueuedBuffers) {
        queued_->fetch_sub(1);
        Reply(id, Kind::QueueBuffer, STATUS_INSUFFICIENT_RESOURCES);
        return true;
    }
    auto mapped = std::make_shared<MappedBuffer>();
    mapped->count = queued_;
    if (hasMemory) {
        // Mappings are made of whole pages: with 4096-byte pages, 5000 bytes become 8192, while
        // the frame's extent stays 5000.
        const size_t rounded = (size_t{size} + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
        if (!wire::MappableMemory(fd, rounded)) {
            Reply(id, Kind::QueueBuffer, STATUS_INVALID_PARAMETER);
            return true;
        }
        void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            Reply(id, Kind::QueueBuffer, STATUS_INSUFFICIENT_RESOURCES);
            return true;
        }
        // Recorded before the bus mapping is tried, so that a failure there still unmaps the
        // memory through the destructor.
        mapped->memory = p;
        mapped->bytes = rounded;
        if (kind == BufferKind::Contiguous) {
            uint64_t bus = 0;
            mapped->busMapping = plat::detail::busspace::MapContiguous(p, rounded, true, &bus);
            if (mapped->busMapping == 0) {
                Reply(id, Kind::QueueBuffer, STATUS_INSUFFICIENT_RESOURCES);
                return true;
            }
        }
    }
    plat::ks::rt::FrameSubmission s;
    s.cookie = g_nextCookie.fetch_add(1);
    // Must be read before the move below empties `mapped`.
    s.data = mapped->memory;
    s.extent = hasMemory ? size : 0;
    s.headerSize = headerSize;
    s.owner = std::move(mapped);
    const NTSTATUS status = entry::SubmitFrame(pin, s);
    wire::Writer out;
    out.U64(NT_SUCCESS(status) ? s.cookie : 0);
    Reply(id, Kind::QueueBuffer, status, out);
    return true;
}

// Ends what the client left behind, in a fixed order: signal the event waits, close the pins, wait
// for the threads, then close filters, clocks and events.
void ClientSession::Release() {
    KeSetEvent(&closing_, 0, FALSE);
    // The table is emptied under the lock but the handles are closed without it, because ending
    // wait threads need lock_ to lower waits_.
    std::map<uint64_t, Owned> handles;
    {
        std::lock_guard lock(lock_);
        handles.swap(handles_);
    }
    // Pins first: closing one stops it and ends the waits for its buffers.
    for (const auto& [handle, kind] : handles) {
        if (kind == Owned::Pin)
            entry::Close(handle);
    }
    {
        // No new wait can begin during this sleep: StartWait is called from Dispatch, which runs
        // on the thread that is now here.
        plat::clock::OutsideWait outside;
        std::unique_lock lock(lock_);
        waitsDone_.wait(lock, [&] { return waits_ == 0; });
    }
    for (const auto& [handle, kind] : handles) {
        if (kind == Owned::Filter || kind == Owned::Clock)
            entry::Close(handle);
        else if (kind == Owned::Event)
            ZwClose(reinterpret_cast<HANDLE>(handle));
    }
}

}  // namespace qnlumend
