/*
 * Accepts client connections on a local socket and a loopback TCP port and runs a session for each
 * on its own thread. Both listeners feed one accept loop, which hands every new socket to Serve;
 * ConnectHere hands it one end of a socket pair instead. Serve settles the peer's rights before
 * the session starts. One mutex guards the connection list, the stop flag and each connection's
 * done mark. A session thread only marks itself done; joining is left to the next Serve or to
 * Stop.
 */
#include "tools/qnlumend/device_host.h"

#include "platform/kernel/host/requestor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/kernel/host/clock.h"

namespace qnlumend {

using plat::ks::client::Caller;

// The groups of `uid` as the account database has them (its primary group `gid` among them);
// just `gid` when the account is not found.
std::vector<gid_t> GroupsOf(uid_t uid, gid_t gid) {
    std::vector<char> text(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A record that does not fit the buffer counts as not found. The name in entry points into
    // text, so text has to outlive the getgrouplist calls below.
    if (getpwuid_r(uid, &entry, text.data(), text.size(), &found) != 0 || found == nullptr)
        return {gid};
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // On too little room the call fails and puts the needed number in count: with 70 groups the
    // first try fails, the vector grows from 64 to 70 and the second try fills it.
    if (getgrouplist(entry.pw_name, gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(entry.pw_name, gid, groups.data(), &count) < 0)
            return {gid};
    }
    // Cuts the unused tail: with 3 groups, 61 zeros would otherwise stay, and 0 is the root
    // group's id.
    groups.resize(static_cast<size_t>(count));
    return groups;
}

Caller AllowedCaller(uid_t uid, gid_t gid, const HostOptions& options) {
    if (uid == 0 && options.rootIsAdministrator)
        return Caller::Administrator;
    // Without a configured group nobody but root can be an administrator, so the account lookup is
    // skipped. Root that is not accepted above can still qualify through the group.
    if (!options.administratorGroup)
        return Caller::User;
    const gid_t group = *options.administratorGroup;
    for (gid_t g : GroupsOf(uid, gid)) {
        if (g == group)
            return Caller::Administrator;
    }
    return Caller::User;
}

DeviceHost::~DeviceHost() {
    Stop();
}

bool DeviceHost::Listen(const std::string& path, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for a terminating zero: path.copy writes none, and the zeroed
    // address supplies it.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        *error = "the socket path is empty or too long";
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link at the path is refused even when it points
    // to a socket.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error = path + " exists and is not a socket";
            return false;
        }
        // A live host answers; a stale socket file is left by one that did not stop cleanly.
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        path.copy(address.sun_path, path.size());
        const bool live =
            connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(probe);
        if (live) {
            *error = "a device host already serves " + path;
            return false;
        }
        unlink(path.c_str());
    }
    path.copy(address.sun_path, path.size());
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind creates the file with a mode cut by the umask, so chmod has to follow it. Clients can
    // connect only once listen succeeds, when the mode is already set.
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0666) != 0 || listen(listener_, 16) != 0) {
        *error = "cannot listen at " + path + ": " + std::strerror(errno);
        if (listener_ >= 0)
            close(listener_);
        listener_ = -1;
        return false;
    }
    // Kept only on success, since Stop unlinks this path.
    path_ = path;
    StartAccepting();
    return true;
}

bool DeviceHost::ListenTcp(uint16_t port, const std::string& tokenFile, std::string* error) {
    // The token is read before the port opens, so an unreadable token file leaves nothing
    // listening.
    if (!plat::ks::wire::ReadTokenFile(tokenFile, &token_, error))
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never another machine
    tcpListener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    socklen_t length = sizeof address;
    // SO_REUSEADDR lets a restarted host bind while connections of the previous one are still in
    // TIME_WAIT. getsockname overwrites the address with the bound one, so a requested port 0
    // becomes the port the kernel chose.
    if (tcpListener_ < 0 ||
        setsockopt(tcpListener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(tcpListener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(tcpListener_, 16) != 0 ||
        getsockname(tcpListener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        *error = "cannot listen on TCP port " + std::to_string(port) + ": " + std::strerror(errno);
        if (tcpListener_ >= 0)
            close(tcpListener_);
        tcpListener_ = -1;
        return false;
    }
    tcpPort_ = ntohs(address.sin_port);
    StartAccepting();
    return true;
}

void DeviceHost::StartAccepting() {
    if (acceptor_.joinable())
        return;
    if (wake_[0] < 0 && pipe2(wake_, O_CLOEXEC) != 0)
        return;
    acceptor_ = std::thread([this] { Accept(); });
}

void DeviceHost::Accept() {
    for (;;) {
        // poll ignores negative descriptors and reports no events for them, so a listener that was
        // not opened needs no special case.
        pollfd fds[3] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {tcpListener_, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before the listeners, so a stop wins over connections still waiting.
        if (fds[0].revents != 0)
            return;
        for (int i = 1; i < 3; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & POLLIN) == 0)
                continue;
            const int s = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            // Slot 2 is the TCP listener; its token is what tells Serve to treat the peer as TCP.
            if (s >= 0)
                Serve(s, false, i == 2 ? token_ : std::string());
        }
    }
}

void DeviceHost::Serve(int socket, bool handOff, const std::string& token) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // Credentials only from a local socket; a TCP peer is an ordinary user whoever it is.
    const bool known =
        token.empty() && getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
    const Caller allowed = known ? AllowedCaller(peer.uid, peer.gid, options_) : Caller::User;
    std::lock_guard lock(lock_);
    // Ended connections are joined and dropped here, so they stay in the list until the next
    // client arrives or the host stops.
    Reap();
    // Stop sets the flag under the same lock, so no connection can be added after it has emptied
    // the list.
    if (stopped_) {
        close(socket);
        return;
    }
    const uint64_t number = nextClient_++;
    connections_.emplace_back();
    Connection& c = connections_.back();
    // Files a client names (an OSD picture) are opened with its own rights; a peer without
    // credentials (TCP) reads only what every user may.
    plat::requestor::Credentials requestor{65534, 65534, {}};
    if (known)
        requestor = {peer.uid, peer.gid, GroupsOf(peer.uid, peer.gid)};
    c.session = std::make_unique<ClientSession>(socket, allowed, handOff, token, requestor);
    ClientSession* session = c.session.get();
    auto log = options_.log;
    // The connect line is logged with lock_ held and the disconnect line without it. The callback
    // must therefore not call back into methods that take lock_, and must bear calls from several
    // threads at once.
    if (log) {
        log("client " + std::to_string(number) + " connected " +
            (known ? "(pid " + std::to_string(peer.pid) + ", uid " + std::to_string(peer.uid) + ")"
                   : std::string(token.empty() ? "(no credentials)" : "(TCP)")));
    }
    // The thread keeps a reference to c, which stays valid because list elements do not move, even
    // when Stop swaps the list. lock_ is still held here, so done cannot be set before c.thread is
    // assigned.
    c.thread = std::thread([this, session, &c, number, log] {
        const std::string why = session->Serve();
        if (log) {
            log("client " + std::to_string(number) + " disconnected (" + why + ", was " +
                (session->GrantedCaller() == Caller::Administrator ? "administrator" : "user") +
                ")");
        }
        // Comes after the session's Serve has returned, so a connection counted as done has
        // already released what its client held.
        std::lock_guard done(lock_);
        c.done = true;
        ended_.notify_all();
    });
}

std::shared_ptr<plat::ks::client::RemoteTransport> DeviceHost::ConnectHere(Caller wanted,
                                                                           bool handOff,
                                                                           std::string* error) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = "no socket pair";
        return nullptr;
    }
    // Goes first, so that a session is there to answer when Attach uses the other end. The peer
    // credentials of a socket pair are those of the process that made it, so this client's rights
    // come from the host's own account.
    Serve(pair[0], handOff);
    return plat::ks::client::RemoteTransport::Attach(pair[1], wanted, handOff, error);
}

// Needs lock_ held. Joining under it cannot deadlock: a thread sets done in its last use of the
// lock, so one seen as done no longer needs it.
void DeviceHost::Reap() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->done) {
            it->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

size_t DeviceHost::Clients() {
    std::lock_guard lock(lock_);
    size_t n = 0;
    // Ended connections may still be in the list, so its size would count too many.
    for (const Connection& c : connections_)
        n += c.done ? 0 : 1;
    return n;
}

void DeviceHost::WaitForClients(size_t count) {
    plat::clock::OutsideWait outside;
    std::unique_lock lock(lock_);
    // The wait gives up lock_ while it sleeps, which the session threads need to mark themselves
    // done.
    ended_.wait(lock, [&] {
        size_t n = 0;
        for (const Connection& c : connections_)
            n += c.done ? 0 : 1;
        return n <= count;
    });
}

void DeviceHost::Stop() {
    {
        std::lock_guard lock(lock_);
        if (stopped_)
            return;
        stopped_ = true;
    }
    if (acceptor_.joinable()) {
        // The byte's value does not matter: the accept loop returns as soon as the pipe is
        // readable. It is joined before the listeners close, so it never polls a closed
        // descriptor.
        const char byte = 0;
        (void)!write(wake_[1], &byte, 1);
        acceptor_.join();
    }
    if (listener_ >= 0) {
        close(listener_);
        unlink(path_.c_str());
    }
    if (tcpListener_ >= 0)
        close(tcpListener_);
    for (int fd : wake_) {
        if (fd >= 0)
            close(fd);
    }
    std::list<Connection> connections;
    {
        std::lock_guard lock(lock_);
        for (Connection& c : connections_)
            c.session->Stop();
        // The threads are joined from a local list without lock_, because each one takes that lock
        // to mark itself done.
        connections.swap(connections_);
    }
    plat::clock::OutsideWait outside;  // the sessions may need the clock to stop their pins
    for (Connection& c : connections)
        c.thread.join();
}

}  // namespace qnlumend
