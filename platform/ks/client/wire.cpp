/*
 * Frames messages on a stream socket as a header and a body, with at most one file descriptor
 * alongside, and checks the memory and token files that connections depend on. Receive reads the
 * header first, then as many body bytes as it announces, both through ReadFull, which also
 * collects descriptors. A received descriptor passes to the caller with the message; when
 * receiving fails it is closed here.
 */
#include "platform/ks/client/wire.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace plat::ks::wire {
namespace {

// Reads exactly n bytes; false at an end of stream or an error. `sawAny` tells whether any
// byte arrived (to tell a clean end from a truncated message).
bool ReadFull(int socket, void* p, size_t n, bool* sawAny, int* fd) {
    auto* b = static_cast<uint8_t*>(p);
    size_t got = 0;
    while (got < n) {
        iovec io{b + got, n - got};
        // Room for two descriptors, one more than a message may carry, so that a surplus one is
        // received and closed.
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t r = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            // The payload length gives the count: 8 bytes behind the control header mean two
            // descriptors.
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int received;
                std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
                if (*fd < 0) {
                    *fd = received;
                } else {
                    close(received);
                    if (*fd >= 0)
                        close(*fd);
                    *fd = -2;  // more than one descriptor: refused below
                }
            }
        }
        // MSG_CTRUNC means control data was cut off, so the message is refused even if one
        // descriptor was stored. The value -2 tells Receive that the cause was not a clean close.
        if (*fd == -2 || (msg.msg_flags & MSG_CTRUNC) != 0) {
            if (*fd >= 0)
                close(*fd);
            *fd = -2;
            return false;
        }
        got += static_cast<size_t>(r);
        *sawAny = true;
    }
    return true;
}

}  // namespace

// The descriptor is only duplicated into the message, so the caller keeps its own. Sends on one
// socket must not overlap, or the bytes of two messages could mix; RemoteTransport holds sendLock_
// for this.
bool Send(int socket, uint32_t kind, uint64_t id, const std::vector<uint8_t>& body, int fd) {
    Header header{static_cast<uint32_t>(body.size()), kind, id};
    iovec io[2] = {{&header, sizeof header}, {const_cast<uint8_t*>(body.data()), body.size()}};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = io;
    msg.msg_iovlen = body.empty() ? 1 : 2;
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    size_t total = sizeof header + body.size();
    size_t sent = 0;
    while (sent < total) {
        // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would by default
        // end the process.
        const ssize_t r = sendmsg(socket, &msg, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        sent += static_cast<size_t>(r);
        if (sent == total)
            break;
        // A partial send: the rest goes without the descriptor, which travelled with the first
        // byte.
        msg.msg_control = nullptr;
        msg.msg_controllen = 0;
        size_t skip = sent;
        for (iovec& v : io) {
            const size_t drop = skip < v.iov_len ? skip : v.iov_len;
            v.iov_base = static_cast<uint8_t*>(v.iov_base) + drop;
            v.iov_len -= drop;
            skip -= drop;
        }
        msg.msg_iov = io[0].iov_len != 0 ? &io[0] : &io[1];
        msg.msg_iovlen = io[0].iov_len != 0 ? 2 : 1;
    }
    return true;
}

// The shrink seal makes the size check last: without it the file could be truncated after being
// mapped, and touching the lost pages would raise SIGBUS. Files without seal support fail
// F_GET_SEALS and are refused.
bool MappableMemory(int fd, size_t bytes) {
    struct stat st {};
    const int seals = fcntl(fd, F_GET_SEALS);
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && seals >= 0 &&
           (seals & F_SEAL_SHRINK) != 0 && static_cast<uint64_t>(st.st_size) >= bytes;
}

bool ReadTokenFile(const std::string& path, std::string* token, std::string* error) {
    // O_NOFOLLOW refuses a symbolic link as the last path component. The checks use fstat on the
    // open descriptor, so they concern the very file that is read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        *error = "cannot read the token file " + path;
        if (fd >= 0)
            close(fd);
        return false;
    }
    // No permission bit for group or others may be set: mode 0600 passes, while 0640 leaves 040
    // under the mask and is refused.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        close(fd);
        *error = "the token file " + path + " must be a file of yours that only you can read";
        return false;
    }
    // Two bytes more than the longest token, so it still fits with a carriage return and a line
    // feed behind it.
    char text[kMaxTokenBytes + 2];
    const ssize_t n = read(fd, text, sizeof text);
    close(fd);
    std::string t(text, n > 0 ? static_cast<size_t>(n) : 0);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    if (t.size() < kMinTokenBytes || t.size() > kMaxTokenBytes) {
        *error = "the token in " + path + " is too short or too long";
        return false;
    }
    *token = std::move(t);
    return true;
}

ReceiveResult Receive(int socket, Message* message) {
    Message m;
    bool sawAny = false;
    if (!ReadFull(socket, &m.header, sizeof m.header, &sawAny, &m.fd)) {
        if (m.fd >= 0)
            close(m.fd);
        // Closed means the stream ended between messages; once a byte of a header has arrived, the
        // same end is a truncated message.
        return sawAny || m.fd == -2 ? ReceiveResult::Malformed : ReceiveResult::Closed;
    }
    // Checked before the resize, so a wrong length cannot cause a huge allocation.
    if (m.header.length > kMaxMessageBytes) {
        if (m.fd >= 0)
            close(m.fd);
        return ReceiveResult::Malformed;
    }
    m.body.resize(m.header.length);
    // Passes the same fd on, so one descriptor with the header and another with the body also
    // count as two.
    if (m.header.length != 0 && !ReadFull(socket, m.body.data(), m.body.size(), &sawAny, &m.fd)) {
        if (m.fd >= 0)
            close(m.fd);
        return ReceiveResult::Malformed;
    }
    *message = std::move(m);
    return ReceiveResult::Message;
}

}  // namespace plat::ks::wire
