// How a client's calls reach a driver. The client API runs on a transport: by default the
// runtime in this process; a RemoteTransport (remote_transport.h) reaches the drivers a device
// host serves. The Client's methods build on these few calls.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/ks/client/client.h"

namespace plat::ks::client {

class Transport {
  public:
    virtual ~Transport() = default;

    // The caller every request of this transport carries, when the transport decides it (a
    // remote one decides from the connection); else the client's own.
    virtual Caller Identity(Caller wanted) const { return wanted; }

    virtual std::vector<InterfaceEntry> Interfaces(const GUID& category) = 0;
    virtual NTSTATUS OpenFilter(std::u16string_view link, Caller caller, Handle* filter) = 0;
    virtual NTSTATUS CreatePin(Handle filter, Caller caller, const void* request, size_t length,
                               Handle* pin) = 0;
    virtual NTSTATUS Close(Handle handle) = 0;
    virtual NTSTATUS Property(Handle target, Caller caller, const void* property,
                              size_t propertyLength, void* data, size_t dataLength,
                              ULONG* returned) = 0;

    // Memory for a buffer that this transport can hand to a driver.
    virtual std::shared_ptr<Buffer> NewBuffer(BufferKind kind, ULONG size) = 0;
    virtual NTSTATUS Submit(Handle pin, std::shared_ptr<Buffer> buffer, ULONG headerSize,
                            uint64_t* id) = 0;
    virtual NTSTATUS WaitBuffer(Handle pin, LONGLONG timeout, CompletedBuffer* completed) = 0;

    virtual NTSTATUS CreateClock(Handle* clock) = 0;
    virtual NTSTATUS SetClockState(Handle clock, KSSTATE state) = 0;
    virtual NTSTATUS ClockTime(Handle clock, LONGLONG* time) = 0;

    virtual NTSTATUS CreateEvent(bool autoReset, Handle* event) = 0;
    virtual NTSTATUS WaitEvent(Handle event, LONGLONG timeout) = 0;
    virtual NTSTATUS ResetEvent(Handle event) = 0;
    virtual NTSTATUS CloseEvent(Handle event) = 0;
};

}  // namespace plat::ks::client
