// Feeds client requests built from the input to the test minidriver through the runtime: property
// requests to its filter, pin and nodes, pin creation, state changes and buffers. Nothing a
// client sends may crash the runtime or the driver, and closing everything must leave no pool
// block behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/ks/client/client.h"
#include "platform/ks/media_audio.h"
#include "tests/platform/ks/test_minidriver.h"
#include "tests/platform/ks/test_system.h"

namespace {

using plat::ks::client::BufferKind;
using plat::ks::client::Caller;
using plat::ks::client::Client;
using plat::ks::client::CompletedBuffer;
using plat::ks::client::Handle;

// Built once in LLVMFuzzerInitialize and shared by every run through g_system. The driver is not
// restarted between inputs, so whatever state one input leaves in it, the next one meets.
struct System {
    qn::test::ks::TestSystem started;
    std::u16string link;
    // Live pool blocks counted after the start and before any run opened the filter; each run has
    // to come back to exactly this number.
    uint64_t baselineBlocks = 0;
};

System* g_system = nullptr;

using qn::fuzz::Input;

// Property sets worth aiming at, so that most requests get past the set lookup.
const GUID kSets[] = {
    KSPROPSETID_Pin,
    KSPROPSETID_Topology,
    KSPROPSETID_General,
    KSPROPSETID_Connection,
    KSPROPSETID_Stream,
    qn::test::ks::kTestPropertySet,
    qn::test::ks::kTestNodeSet,
    KSPROPSETID_Audio,
    GUID_NULL,
};

// A property: a chosen set, id and flags, then raw parameter bytes.
std::vector<uint8_t> MakeProperty(Input& in) {
    KSPROPERTY header{};
    header.Set = kSets[in.Byte() % (sizeof(kSets) / sizeof(kSets[0]))];
    header.Id = in.Byte() % 16;
    static const ULONG kFlags[] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET,
                                   KSPROPERTY_TYPE_BASICSUPPORT, KSPROPERTY_TYPE_SETSUPPORT,
                                   KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY};
    const uint8_t f = in.Byte();
    // Values 250 to 255 leave the known flags aside and take any 32 bits, so odd combinations
    // occur too.
    header.Flags = f < 250 ? kFlags[f % 5] : in.U32();
    // Mostly a full header plus up to 255 parameter bytes, sometimes any 16-bit length. A total of
    // 10 is shorter than the header: no parameters are read, and the resize below cuts the header
    // itself, so the request arrives truncated.
    const size_t total = in.Byte() < 240 ? sizeof(header) + in.Byte() : in.U16();
    std::vector<uint8_t> bytes(sizeof(header));
    std::memcpy(bytes.data(), &header, sizeof(header));
    const std::vector<uint8_t> rest = in.Bytes(total > sizeof(header) ? total - sizeof(header) : 0);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    if (total < bytes.size())
        bytes.resize(total);
    return bytes;
}

void SendProperty(const Client& client, Handle target, Input& in) {
    std::vector<uint8_t> property = MakeProperty(in);
    const uint32_t dataLength = in.Byte() < 200 ? in.Byte() : in.U16();
    std::vector<uint8_t> data = in.Bytes(dataLength);
    // Fills up with zeros if Bytes gave fewer than asked, so that the length sent matches the
    // memory behind it.
    data.resize(dataLength);
    ULONG returned = 0;
    const NTSTATUS status =
        client.Property(target, property.data(), property.size(),
                        data.empty() ? nullptr : data.data(), data.size(), &returned);
    // Only plain success is checked: a status such as STATUS_BUFFER_OVERFLOW may report the size
    // needed, which is rightly larger than the buffer.
    if (status == STATUS_SUCCESS && returned > data.size())
        std::abort();  // claimed beyond the buffer
}

// Plays one input as a client session with one filter, at most one remembered pin and one clock; a
// handle of 0 means none. What is opened here has to be closed before returning, because the
// caller compares the pool with the baseline right afterwards.
void RunOnce(Input& in) {
    const Client client(in.Byte() & 1 ? Caller::Administrator : Caller::User);
    Handle filter = 0;
    if (client.OpenFilter(g_system->link, &filter) != STATUS_SUCCESS)
        std::abort();
    Handle pin = 0;
    Handle clock = 0;
    // The step limit bounds the time a long input can take; a short one ends when its bytes run
    // out.
    for (int steps = 0; steps < 64 && !in.Done(); ++steps) {
        switch (in.Byte() % 9) {
            case 0:
                SendProperty(client, filter, in);
                break;
            case 1:
                SendProperty(client, pin != 0 ? pin : filter, in);
                break;
            case 2: {  // a pin from a connect record and a format, mostly well formed
                const KS_DATAFORMAT_VIDEOINFOHEADER good =
                    qn::test::ks::MakeVideoFormat(KsFourccSubtype(KsFourcc('Y', 'U', 'Y', '2')),
                                                  KsFourcc('Y', 'U', 'Y', '2'), 16, 640, 480);
                // The request is a KSPIN_CONNECT with the data format directly behind it in one
                // buffer.
                KSPIN_CONNECT connect{};
                connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
                connect.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
                connect.PinId = in.Byte() % 3;
                std::vector<uint8_t> request(sizeof(connect) + sizeof(good));
                std::memcpy(request.data(), &connect, sizeof(connect));
                std::memcpy(request.data() + sizeof(connect), &good, sizeof(good));
                // Overwrite a stretch of it with input bytes.
                const size_t at = in.U16() % request.size();
                // The patch has at most 31 bytes and is clipped at the end of the request:
                // starting 5 bytes before the end, only its first 5 are written.
                const std::vector<uint8_t> patch = in.Bytes(in.Byte() % 32);
                for (size_t i = 0; i < patch.size() && at + i < request.size(); ++i)
                    request[at + i] = patch[i];
                // About one request in 16 is cut to a random length; the + 1 allows anything from
                // 0 to the whole size.
                request.resize(in.Byte() < 16 ? in.U16() % (request.size() + 1) : request.size());
                Handle created = 0;
                if (client.CreatePinFromRequest(filter, request.data(), request.size(), &created) ==
                    STATUS_SUCCESS) {
                    // The new pin exists before the old one closes, so two are open for a moment,
                    // and a failed creation keeps the old one. Forgetting the old handle without
                    // Close would leave its blocks in the count.
                    if (pin != 0)
                        client.Close(pin);
                    pin = created;
                }
                break;
            }
            case 3:
                // KSSTATE runs from 0 (stop) to 3 (run), so 4 asks for a state that does not
                // exist.
                if (pin != 0)
                    client.SetState(pin, static_cast<KSSTATE>(in.Byte() % 5));
                break;
            case 4:
                if (pin != 0) {
                    uint64_t id = 0;
                    const ULONG header = in.Byte() * 8;
                    // Either 614400 bytes, a whole 640x480 frame at two bytes a pixel, or any size
                    // up to 65535.
                    const ULONG size = in.Byte() & 1 ? 640 * 480 * 2 : in.U16();
                    client.QueueBuffer(pin, static_cast<BufferKind>(in.Byte() % 3), size, header,
                                       &id);
                }
                break;
            case 5:
                if (pin != 0) {
                    CompletedBuffer done;
                    // The result is ignored, since a wait that ends without a buffer is an
                    // ordinary outcome here.
                    client.WaitBuffer(pin, in.Byte() * plat::clock::kMillisecond, &done);
                }
                break;
            case 6:
                if (pin != 0) {
                    client.Close(pin);
                    // Cleared so that neither a later step nor the cleanup at the end closes the
                    // same handle twice.
                    pin = 0;
                }
                break;
            case 7:
                // The clock is made on first use and kept to the end of the run, so it outlives
                // the pins that come and go.
                if (clock == 0)
                    client.CreateClock(&clock);
                client.SetClockState(clock, static_cast<KSSTATE>(in.Byte() % 4));
                if (pin != 0)
                    client.SetPinClock(pin, in.Byte() & 1 ? clock : in.U32());
                break;
            case 8: {  // a raw request to a random handle value
                std::vector<uint8_t> property = MakeProperty(in);
                uint32_t data = 0;
                ULONG returned = 0;
                client.Property(in.U32(), property.data(), property.size(), &data, sizeof(data),
                                &returned);
                break;
            }
        }
    }
    // The pin is closed before the filter it was created on.
    for (Handle h : {pin, filter, clock}) {
        if (h != 0)
            client.Close(h);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::clock::RegisterThread("fuzzer");
    g_system = new System;
    if (g_system->started.Start() != STATUS_SUCCESS) {
        std::fprintf(stderr, "the test minidriver did not start\n");
        std::abort();
    }
    const auto interfaces = plat::ks::client::EnumerateInterfaces(KSCATEGORY_VIDEO);
    if (interfaces.empty())
        std::abort();
    g_system->link = interfaces[0].link;
    // Taken last, so that what the start and the enumeration allocated counts as permanent.
    g_system->baselineBlocks = plat::pool::LiveBlocks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    RunOnce(in);
    // Fewer blocks than the baseline abort just as more do. As every run is checked, the input
    // that aborts is the one during which the count changed.
    if (plat::pool::LiveBlocks() != g_system->baselineBlocks) {
        std::fprintf(stderr, "pool blocks left behind:\n%s", plat::pool::LeakReport().c_str());
        std::abort();
    }
    return 0;
}
