// The device host's front door: a local stream socket, one ClientSession per connection, each
// on a thread of its own. Who is an administrator comes from the peer's credentials: root, or a
// member of the configured group; a client may ask for less, never for more.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/ks/client/remote_transport.h"
#include "tools/qnlumend/client_session.h"

namespace qnlumend {

struct HostOptions {
    bool rootIsAdministrator = true;
    std::optional<gid_t> administratorGroup;
    // Told of every connect and disconnect (one line each); null for silence.
    std::function<void(const std::string&)> log;
};

// The most a peer with these credentials may be.
plat::ks::client::Caller AllowedCaller(uid_t uid, gid_t gid, const HostOptions& options);

class DeviceHost {
  public:
    explicit DeviceHost(HostOptions options) : options_(std::move(options)) {}
    ~DeviceHost();
    DeviceHost(const DeviceHost&) = delete;
    DeviceHost& operator=(const DeviceHost&) = delete;

    // Listens at `path` (a stale socket file there is replaced; anything else is refused). The
    // socket is open to every local user: rights come from credentials, not from the file.
    bool Listen(const std::string& path, std::string* error);
    // Listens on the loopback interface's TCP `port` (0: any free one, see TcpPort) for clients
    // that cannot use a local socket (Windows programs under Wine). Each must greet with the
    // token in `tokenFile` (see plat::ks::wire::ReadTokenFile); they are ordinary users always.
    // Call it before Listen.
    bool ListenTcp(uint16_t port, const std::string& tokenFile, std::string* error);
    uint16_t TcpPort() const { return tcpPort_; }
    // Serves a connected socket (owned from now on); `token` for a TCP one.
    void Serve(int socket, bool handOff, const std::string& token = {});
    // A client in this process over a socket pair, on this process's clock.
    std::shared_ptr<plat::ks::client::RemoteTransport> ConnectHere(plat::ks::client::Caller wanted,
                                                                   bool handOff,
                                                                   std::string* error);
    // Stops accepting, ends every connection (what each held is released), removes the socket.
    void Stop();
    // Connections being served right now.
    size_t Clients();
    // Waits until no more than `count` connections are served (their releases done).
    void WaitForClients(size_t count);

  private:
    struct Connection {
        std::unique_ptr<ClientSession> session;
        std::thread thread;
        bool done = false;
    };
    void StartAccepting();
    void Accept();
    void Reap();

    HostOptions options_;
    std::string path_;
    int listener_ = -1;
    int tcpListener_ = -1;
    uint16_t tcpPort_ = 0;
    std::string token_;
    int wake_[2] = {-1, -1};
    std::thread acceptor_;
    std::mutex lock_;
    std::condition_variable ended_;
    std::list<Connection> connections_;
    uint64_t nextClient_ = 1;
    bool stopped_ = false;
};

}  // namespace qnlumend
