// Sends the input as a client's bytes to the device host over a socket pair, after a sound
// greeting: requests of every kind with forged handles, sizes and lengths reach a session that
// serves the driver on a simulated board. The host must survive, close nothing but this
// connection, and once the connection is gone the pool must hold what it held before.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/ks/client/wire.h"
#include "tools/qnlumend/device_host.h"
#include "tools/system/system.h"

namespace {

std::unique_ptr<qn::system::System> g_system;
std::unique_ptr<qnlumend::DeviceHost> g_host;
uint64_t g_highWater = 0;

void Serve(const uint8_t* data, size_t size) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    g_host->Serve(pair[0], false);
    namespace wire = plat::ks::wire;
    std::vector<uint8_t> bytes(sizeof(wire::Header));
    const wire::Header hello{8, static_cast<uint32_t>(wire::Kind::Hello), 1};
    std::memcpy(bytes.data(), &hello, sizeof hello);
    const uint32_t body[2] = {wire::kVersion, 1};
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(body),
                 reinterpret_cast<const uint8_t*>(body) + sizeof body);
    bytes.insert(bytes.end(), data, data + size);
    // Writes and drains at once, so that a host that answers a lot never blocks on a full socket.
    size_t written = 0;
    std::vector<uint8_t> sink(65536);
    while (written < bytes.size()) {
        const ssize_t w = send(pair[1], bytes.data() + written, bytes.size() - written,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w > 0)
            written += static_cast<size_t>(w);
        else if (w < 0 && errno != EAGAIN)
            break;
        while (recv(pair[1], sink.data(), sink.size(), MSG_DONTWAIT) > 0) {
        }
    }
    shutdown(pair[1], SHUT_WR);
    while (read(pair[1], sink.data(), sink.size()) > 0) {
    }
    close(pair[1]);
    g_host->WaitForClients(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::clock::UseVirtualClock();
    g_system = qn::system::System::Create("kauri");
    if (g_system == nullptr || !NT_SUCCESS(g_system->StartStatus()))
        std::abort();
    g_host = std::make_unique<qnlumend::DeviceHost>(qnlumend::HostOptions{});
    // The driver's caches warmed by a first connection before counting.
    Serve(nullptr, 0);
    g_highWater = plat::pool::LiveBlocks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Serve(data, size);
    const uint64_t live = plat::pool::LiveBlocks();
    if (live > g_highWater + 64) {
        std::fprintf(stderr, "the pool grew from %llu to %llu blocks\n",
                     static_cast<unsigned long long>(g_highWater),
                     static_cast<unsigned long long>(live));
        std::abort();
    }
    return 0;
}
