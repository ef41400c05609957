// The client API's calls sent to a device host over its socket (wire.h). Buffers live in shared
// memory that the host maps, so the simulated DMA fills them in place; completions and event
// signals come back as the replies to the waits. Several threads may call at once: each call
// waits for the reply with its own request id.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ks/client/transport.h"
#include "platform/ks/client/wire.h"

namespace plat::ks::client {

class RemoteTransport final : public Transport {
  public:
    // Connects to the host's socket at `path` and asks for `wanted` (the host grants at most what
    // the connection's credentials allow). Null, with `error` set, when it cannot.
    static std::shared_ptr<RemoteTransport> Connect(const std::string& path, Caller wanted,
                                                    std::string* error);
    // Connects to a host's loopback TCP port with the token in `tokenFile` (a file only the
    // calling user can read): for programs that cannot use a local socket. Such a client is an
    // ordinary user and queues no buffers with memory (no shared memory crosses TCP).
    static std::shared_ptr<RemoteTransport> ConnectTcp(uint16_t port, const std::string& tokenFile,
                                                       std::string* error);
    // The same over a connected socket, which the transport then owns. `handOff`: host and client
    // share this process and its virtual clock, and hold it still while a message travels.
    static std::shared_ptr<RemoteTransport> Attach(int socket, Caller wanted, bool handOff,
                                                   std::string* error,
                                                   const std::string& token = {});
    ~RemoteTransport() override;

    Caller Identity(Caller) const override { return granted_; }
    // False once the host closed the connection.
    bool Connected() const;
    // Ends the connection at once, as a client that dies would (what it held stays with it).
    void Drop();

    std::vector<InterfaceEntry> Interfaces(const GUID& category) override;
    NTSTATUS OpenFilter(std::u16string_view link, Caller caller, Handle* filter) override;
    NTSTATUS CreatePin(Handle filter, Caller caller, const void* request, size_t length,
                       Handle* pin) override;
    NTSTATUS Close(Handle handle) override;
    NTSTATUS Property(Handle target, Caller caller, const void* property, size_t propertyLength,
                      void* data, size_t dataLength, ULONG* returned) override;
    std::shared_ptr<Buffer> NewBuffer(BufferKind kind, ULONG size) override;
    NTSTATUS Submit(Handle pin, std::shared_ptr<Buffer> buffer, ULONG headerSize,
                    uint64_t* id) override;
    NTSTATUS WaitBuffer(Handle pin, LONGLONG timeout, CompletedBuffer* completed) override;
    NTSTATUS CreateClock(Handle* clock) override;
    NTSTATUS SetClockState(Handle clock, KSSTATE state) override;
    NTSTATUS ClockTime(Handle clock, LONGLONG* time) override;
    NTSTATUS CreateEvent(bool autoReset, Handle* event) override;
    NTSTATUS WaitEvent(Handle event, LONGLONG timeout) override;
    NTSTATUS ResetEvent(Handle event) override;
    NTSTATUS CloseEvent(Handle event) override;

  private:
    RemoteTransport(int socket, bool handOff);
    // Sends a request and waits for its reply body; STATUS_DEVICE_NOT_CONNECTED when the
    // connection is gone. The reply's leading status is returned and taken off the body.
    NTSTATUS Call(wire::Kind kind, wire::Writer& body, std::vector<uint8_t>* reply, int fd = -1);
    NTSTATUS CallForHandle(wire::Kind kind, wire::Writer& body, Handle* handle);
    void ReadReplies();

    struct Pending {
        bool done = false;
        bool held = false;  // the sender holds the clock for this reply
        std::vector<uint8_t> body;
    };

    int socket_;
    bool handOff_;
    bool tcp_ = false;
    Caller granted_ = Caller::User;
    std::mutex sendLock_;  // one message at a time on the socket
    mutable std::mutex lock_;
    std::condition_variable replied_;
    bool closed_ = false;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Pending*> pending_;
    std::map<uint64_t, std::shared_ptr<Buffer>> queued_;  // by cookie, until they come back
    std::thread reader_;
};

}  // namespace plat::ks::client
