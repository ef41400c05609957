// One client of the device host: reads its messages (platform/ks/client/wire.h), checks them and
// passes them to the runtime with the caller the connection was granted, and owns what the
// client opened. A client sees only its own handles. When the client goes, or sends anything
// malformed, truncated, oversized or out of order, its connection closes and everything it held
// goes with it: pins stop, filters, clocks and events close, queued buffers come back.
#pragma once

#include "platform/kernel/host/requestor.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/kernel/dispatcher.h"
#include "platform/ks/client/client.h"
#include "platform/ks/client/wire.h"

namespace qnlumend {

class ClientSession {
  public:
    // `socket` is owned from now on. `allowed`: the most the connection's credentials allow.
    // `handOff`: the client shares this process's virtual clock (see RemoteTransport::Attach).
    // `token`: a TCP connection, whose greeting must carry the token; such a client is always
    // an ordinary user and cannot queue buffers (no shared memory crosses TCP).
    // `requestor`: whose rights the files the client names are opened with.
    ClientSession(int socket, plat::ks::client::Caller allowed, bool handOff,
                  std::string token = {},
                  plat::requestor::Credentials requestor = {65534, 65534, {}});
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Serves the client until it goes or breaks the protocol, then releases everything it held.
    // Returns why the connection ended.
    std::string Serve();
    // Ends the connection from the host's side (Serve then returns).
    void Stop();

    plat::ks::client::Caller GrantedCaller() const { return granted_; }

  private:
    enum class Owned { Filter, Pin, Clock, Event };

    // False when the message breaks the protocol (the connection closes).
    bool Dispatch(plat::ks::wire::Message& m);
    void Reply(uint64_t id, plat::ks::wire::Kind kind, NTSTATUS status,
               plat::ks::wire::Writer& body);
    void Reply(uint64_t id, plat::ks::wire::Kind kind, NTSTATUS status);
    bool Owns(uint64_t handle, Owned kind) const;
    // Records a handle the runtime just gave as the client's and replies with it; over the
    // limit the handle is closed again and the reply says so.
    void ReplyNewHandle(uint64_t id, plat::ks::wire::Kind kind, NTSTATUS status, uint64_t handle,
                        Owned owned);
    // Runs a wait on a thread of its own so that the client's other requests go on meanwhile.
    template <typename Wait>
    bool StartWait(Wait wait);
    bool QueueBuffer(uint64_t id, plat::ks::wire::Reader& r, int fd);
    void Release();

    plat::requestor::Credentials requestor_;
    int socket_;
    plat::ks::client::Caller allowed_;
    plat::ks::client::Caller granted_ = plat::ks::client::Caller::User;
    bool handOff_;
    std::string token_;  // empty for a local socket
    bool greeted_ = false;
    uint64_t lastId_ = 0;
    std::mutex sendLock_;
    mutable std::mutex lock_;
    std::map<uint64_t, Owned> handles_;
    std::condition_variable waitsDone_;
    uint32_t waits_ = 0;                             // waits in progress
    std::shared_ptr<std::atomic<uint32_t>> queued_;  // buffers the runtime holds for the client
    KEVENT closing_{};  // set when the session ends: ends the client's event waits
};

}  // namespace qnlumend
