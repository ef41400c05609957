// Sends requests built from the input for every item of every set of the control protocol to
// the driver on a simulated board with HDMI, analog and timing sets, from an ordinary user and
// from an administrator, on the video and the audio filter. Property and data sizes are near
// the item's minimums; handles the driver gave out are fed back among forged ones, and addresses
// inside the session's own memory among forged ones where a buffer is pinned or captured into. The
// driver must survive, never report more bytes than the buffer holds nor write past it, and closing
// the filters must give back everything the requests took (pool blocks, MDLs, DMA mappings).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/host/io_stats.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/ks/client/client.h"
#include "platform/ks/media_video.h"
#include "shared/control/property_catalogue.h"
#include "tools/system/system.h"

namespace {

using plat::ks::client::Caller;
using plat::ks::client::Client;
using plat::ks::client::Handle;

constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuard = 0xA5;
constexpr int kMaxRequests = 48;

struct Machine {
    std::unique_ptr<qn::system::System> system;
    std::u16string video;
    std::u16string audio;
    uint64_t highWater = 0;  // pool blocks with the caches of every client list warmed up
    size_t mdls = 0;         // live MDLs and DMA mappings with no session open
    size_t mappings = 0;
};

Machine* g_machine = nullptr;

using qn::fuzz::Input;

void Fail(const char* what, ULONG id) {
    std::fprintf(stderr, "%s (item 0x%x)\n", what, id);
    std::abort();
}

// One client with its filters, events and the handles the driver gave it.
struct Session {
    Client client;
    Handle filters[2] = {};  // video, audio
    Handle events[2] = {};
    std::vector<uint64_t> handles;
    std::vector<uint8_t> memory = std::vector<uint8_t>(8 * 4096);  // what a client may pin

    explicit Session(Caller caller) : client(caller) {
        client.OpenFilter(g_machine->video, &filters[0]);
        client.OpenFilter(g_machine->audio, &filters[1]);
        for (Handle& e : events)
            client.CreateEvent(false, &e);
    }
    ~Session() {
        for (Handle f : filters) {
            if (f != 0)
                client.Close(f);
        }
        for (Handle e : events) {
            if (e != 0)
                client.CloseEvent(e);
        }
    }

    // A 64-bit value where a handle goes: one the driver gave, an event, or anything.
    uint64_t HandleValue(Input& in) {
        const uint8_t pick = in.Byte();
        if (pick < 96 && !handles.empty())
            return handles[pick % handles.size()];
        if (pick < 160)
            return events[pick & 1];
        return in.U64();
    }

    void Request(Input& in) {
        const control::CatalogueItem& item =
            control::kCatalogue[in.Byte() % control::kCatalogueSize];
        // One of the sets that list it.
        control::CaptureSet set = control::kSetDevice;
        for (ULONG s = in.Byte() % control::kCaptureSetCount, n = 0; n < control::kCaptureSetCount;
             ++n, s = (s + 1) % control::kCaptureSetCount) {
            if (control::SetListsItem(static_cast<control::CaptureSet>(s), item)) {
                set = static_cast<control::CaptureSet>(s);
                break;
            }
        }
        const ULONG kind = in.Byte() & 1 ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET;
        const Handle filter = filters[in.Byte() & 1];

        // The property: the header, then parameters near the minimum, handles where they go.
        const uint8_t shape = in.Byte();
        size_t propertyBytes = item.minProperty + (shape & 7);
        if ((shape & 0x30) == 0x30 && item.minProperty > sizeof(KSPROPERTY))
            propertyBytes = sizeof(KSPROPERTY) + (shape >> 6);
        std::vector<uint8_t> property(propertyBytes);
        const KSPROPERTY header{*control::kCaptureSetGuids[set], item.id, kind};
        std::memcpy(property.data(), &header, sizeof header);
        in.Fill(property.data() + sizeof header, propertyBytes - sizeof header);
        if (propertyBytes >= sizeof header + 8 && (shape & 0x08) != 0) {
            const uint64_t value = HandleValue(in);
            std::memcpy(property.data() + sizeof header, &value, 8);
        }

        // The data: near the minimum of the set, with guard bytes behind it.
        const ULONG minData = control::MinimumData(set, item);
        const uint8_t size = in.Byte();
        size_t dataBytes = size < 16 ? minData + in.U16() % 300 : minData + (size & 31);
        if (size >= 240 && minData > 0)
            dataBytes = minData - 1;
        std::vector<uint8_t> data(dataBytes + kGuardBytes, kGuard);
        if (kind == KSPROPERTY_TYPE_SET) {
            in.Fill(data.data(), dataBytes);
            if (dataBytes >= 8 && (size & 0x40) != 0) {
                const uint64_t value = HandleValue(in);
                std::memcpy(data.data(), &value, 8);
            }
            const bool pinItem = item.id == KSPROPERTY_CAPTURE_USER_BUFFER_PIN ||
                                 item.id == KSPROPERTY_CAPTURE_USER_BUFFER_UNPIN;
            if (pinItem && dataBytes >= 8 && (size & 0x80) != 0) {
                const uint64_t at =
                    reinterpret_cast<uint64_t>(memory.data()) + in.U16() % memory.size();
                std::memcpy(data.data(), &at, 8);
            }
            // A capture into the session's memory, of a size that may or may not fit it.
            constexpr size_t kCaptureAddress = 154, kCaptureBytes = 162;
            if (item.id == KSPROPERTY_CAPTURE_DIRECT_VIDEO_REQUEST &&
                dataBytes >= kCaptureBytes + 4 && (size & 0x80) != 0) {
                const uint32_t offset = in.U16() % memory.size();
                const uint64_t at = reinterpret_cast<uint64_t>(memory.data()) + offset;
                const uint32_t bytes = static_cast<uint32_t>(memory.size() - offset);
                std::memcpy(data.data() + kCaptureAddress, &at, 8);
                std::memcpy(data.data() + kCaptureBytes, &bytes, 4);
            }
        }

        ULONG returned = 0;
        const NTSTATUS status =
            client.Property(filter, property.data(), property.size(),
                            dataBytes != 0 ? data.data() : nullptr, dataBytes, &returned);
        if (returned > dataBytes && status != STATUS_BUFFER_TOO_SMALL &&
            status != STATUS_BUFFER_OVERFLOW) {
            Fail("more bytes reported than the buffer holds", item.id);
        }
        for (size_t i = dataBytes; i < data.size(); ++i) {
            if (data[i] != kGuard)
                Fail("written past the data buffer", item.id);
        }
        if (NT_SUCCESS(status) && kind == KSPROPERTY_TYPE_GET && returned == 8 &&
            (item.id == KSPROPERTY_CAPTURE_TIMER_CREATE ||
             item.id == KSPROPERTY_CAPTURE_NOTIFY_REGISTER)) {
            uint64_t handle = 0;
            std::memcpy(&handle, data.data(), 8);
            handles.push_back(handle);
        }
    }
};

// Sets a list of one record: the settings keep a stored list in a block of its own.
void StoreOneRecordList(Session& session, ULONG id, const void* record, size_t bytes) {
    const KSPROPERTY header{PROPSETID_CAPTURE_DEVICE, id, KSPROPERTY_TYPE_SET};
    std::vector<uint8_t> data(static_cast<const uint8_t*>(record),
                              static_cast<const uint8_t*>(record) + bytes);
    ULONG returned = 0;
    if (session.client.Property(session.filters[0], &header, sizeof header, data.data(),
                                data.size(), &returned) != STATUS_SUCCESS) {
        Fail("a list of one usable record was refused", id);
    }
}

// Opens, fills and closes every client list of both filters, so that the caches behind them hold
// all they will ever hold, and stores the settings' lists.
void WarmUp() {
    Session session(Caller::User);
    const uint8_t timing[27] = {1, 1, 1, 0, 0x0B, 0x8B, 0x02, 0, 6, 0, 0x26, 0x03, 4, 0,
                                3, 0, 0, 0, 0,    0,    0,    4, 0, 3, 0,    6,    1};
    const uint32_t resolution[2] = {800, 600};
    StoreOneRecordList(session, KSPROPERTY_CAPTURE_CUSTOM_TIMINGS, timing, sizeof timing);
    StoreOneRecordList(session, KSPROPERTY_CAPTURE_CUSTOM_RESOLUTIONS, resolution,
                       sizeof resolution);
    for (Handle filter : session.filters) {
        for (ULONG i = 0; i < 16; ++i) {
            for (ULONG id : {KSPROPERTY_CAPTURE_TIMER_CREATE, KSPROPERTY_CAPTURE_NOTIFY_REGISTER}) {
                uint8_t property[40] = {};
                const KSPROPERTY header{PROPSETID_CAPTURE_DEVICE, id, KSPROPERTY_TYPE_GET};
                std::memcpy(property, &header, sizeof header);
                const uint64_t event = session.events[0];
                std::memcpy(property + sizeof header, &event, 8);
                uint64_t handle = 0;
                ULONG returned = 0;
                session.client.Property(filter, property, sizeof property, &handle, 8, &returned);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::clock::RegisterThread("fuzzer");
    g_machine = new Machine;
    g_machine->system = qn::system::System::Create("birch");
    if (!g_machine->system || g_machine->system->StartStatus() != STATUS_SUCCESS) {
        std::fprintf(stderr, "the simulated board did not start\n");
        std::abort();
    }
    const auto video = plat::ks::client::EnumerateInterfaces(KSCATEGORY_VIDEO);
    const auto audio = plat::ks::client::EnumerateInterfaces(KSCATEGORY_AUDIO);
    if (video.empty() || audio.empty()) {
        std::fprintf(stderr, "the device published no capture filters\n");
        std::abort();
    }
    g_machine->video = video[0].link;
    g_machine->audio = audio[0].link;
    WarmUp();
    WarmUp();
    g_machine->highWater = plat::pool::LiveBlocks();
    g_machine->mdls = plat::io::LiveMdls();
    g_machine->mappings = plat::dma::LiveMappings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    {
        Session user(Caller::User);
        Session admin(Caller::Administrator);
        for (int n = 0; n < kMaxRequests && !in.Done(); ++n)
            (in.Byte() & 1 ? admin : user).Request(in);
    }
    // Settings changed by the requests are saved by the service thread, which may hold a block
    // of its own for a moment; what stays above the caches the warm-up filled is a leak.
    for (int settle = 0; settle < 100 && plat::pool::LiveBlocks() > g_machine->highWater; ++settle)
        plat::clock::SleepFor(10 * plat::clock::kMillisecond);
    if (plat::pool::LiveBlocks() > g_machine->highWater) {
        std::fprintf(stderr, "pool blocks left behind: %llu above %llu\n",
                     static_cast<unsigned long long>(plat::pool::LiveBlocks()),
                     static_cast<unsigned long long>(g_machine->highWater));
        std::abort();
    }
    if (plat::io::LiveMdls() != g_machine->mdls || plat::dma::LiveMappings() != g_machine->mappings)
        Fail("pinned pages left behind", KSPROPERTY_CAPTURE_USER_BUFFER_PIN);
    return 0;
}
