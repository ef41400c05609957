// Client requests from the input against the real driver on a simulated Kauri board with a
// 720p60 source: capture and preview pins created from format blocks and connect records built
// from the filter's own ranges and then bent, format changes on created and running pins,
// intersections, standard property requests to the pin and the filter, state changes and buffers
// of any size. Besides the sanitizers it checks what the driver promises: an intersection's result
// always creates a pin, no buffer claims more bytes than it has, and closing the pins leaves the
// driver's pool as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/core/support/pool_tags.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/ks/media_video.h"
#include "platform/ks/standard_sets.h"
#include "sim/video/signal_source.h"
#include "tools/system/system.h"

namespace {

using plat::ks::client::BufferKind;
using plat::ks::client::Client;
using plat::ks::client::CompletedBuffer;
using plat::ks::client::Handle;
using qn::fuzz::Input;
using Bytes = std::vector<uint8_t>;

struct Fixture {
    std::unique_ptr<qn::system::System> system;
    Handle filter = 0;
    std::vector<Bytes> ranges[2];  // capture and preview pins
    uint64_t baselineBlocks = 0;
};
Fixture* g = nullptr;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_video_pin: %s\n", what);
    std::abort();
}

// Sizes worth trying: the edges of the limits and of the arithmetic.
LONG Dimension(Input& in) {
    static const LONG kValues[] = {
        0,       1,         2,    63,   64,    65,         640,
        720,     1080,      1280, 1920, 2160,  3840,       4096,
        4098,    -1,        -64,  -720, -1080, 0x7FFFFFFF, -0x7FFFFFFF - 1,
        0x10000, 0x40000000};
    const uint8_t b = in.Byte();
    if (b < 200)
        return kValues[b % (sizeof(kValues) / sizeof(kValues[0]))];
    return static_cast<LONG>(in.U32());
}

// A video format block from one of the pin's ranges, with fields and bytes the input chooses.
Bytes MakeFormat(Input& in, ULONG pinId) {
    const std::vector<Bytes>& ranges = g->ranges[pinId];
    const Bytes& chosen = ranges[in.Byte() % ranges.size()];
    KS_DATARANGE_VIDEO range;
    std::memcpy(&range, chosen.data(), sizeof(range));
    const size_t extra = in.Byte() % 4 == 0 ? in.Byte() : 0;
    Bytes bytes(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) + extra);
    auto* f = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(bytes.data());
    f->DataFormat = range.DataRange;
    f->DataFormat.FormatSize = static_cast<ULONG>(bytes.size());
    f->VideoInfoHeader = range.VideoInfoHeader;
    KS_BITMAPINFOHEADER& bmi = f->VideoInfoHeader.bmiHeader;
    const uint8_t what = in.Byte();
    if (what & 1) {
        bmi.biWidth = Dimension(in);
        bmi.biHeight = Dimension(in);
    }
    if (what & 2) {
        f->VideoInfoHeader.rcTarget = {Dimension(in), Dimension(in), Dimension(in), Dimension(in)};
    }
    if (what & 4)
        bmi.biBitCount = static_cast<USHORT>(in.Byte() % 4 == 0 ? in.U16() : (in.Byte() % 5) * 8);
    if (what & 8)
        f->VideoInfoHeader.AvgTimePerFrame = in.Byte() % 2 ? in.U32() : 166667;
    // The image size: right for the bitmap, off by a little, or anything.
    const uint64_t w = bmi.biWidth > 0 ? static_cast<uint64_t>(bmi.biWidth) : 0;
    const int64_t h64 = bmi.biHeight;
    const uint64_t h = static_cast<uint64_t>(h64 < 0 ? -h64 : h64);
    const uint64_t image = h * ((w * bmi.biBitCount + 31) / 32 * 4);
    switch (in.Byte() % 4) {
        case 0:
            bmi.biSizeImage = static_cast<ULONG>(image);
            break;
        case 1:
            bmi.biSizeImage = static_cast<ULONG>(image + static_cast<int8_t>(in.Byte()));
            break;
        case 2:
            bmi.biSizeImage = in.U32();
            break;
        default:
            break;  // the range's
    }
    if (what & 16)
        bmi.biSize = in.Byte() % 2 ? 40 + in.Byte() : in.U32();
    if (what & 32) {
        // A stretch of raw bytes anywhere in the block.
        const size_t at = in.U16() % bytes.size();
        const Bytes patch = in.Bytes(in.Byte() % 24);
        for (size_t i = 0; i < patch.size() && at + i < bytes.size(); ++i)
            bytes[at + i] = patch[i];
    }
    if (what & 64)
        bytes.resize(in.U16() % (bytes.size() + 1));
    return bytes;
}

void SendProperty(const Client& client, Handle target, Input& in) {
    static const GUID kSets[] = {
        PROPSETID_VIDCAP_DROPPEDFRAMES, PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPSETID_Pin,
        KSPROPSETID_Connection,         KSPROPSETID_General,           KSPROPSETID_Stream,
        KSPROPSETID_Topology,           PROPSETID_VIDCAP_VIDEODECODER};
    KSPROPERTY header{};
    header.Set = kSets[in.Byte() % (sizeof(kSets) / sizeof(kSets[0]))];
    header.Id = in.Byte() % 12;
    static const ULONG kFlags[] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET,
                                   KSPROPERTY_TYPE_BASICSUPPORT, KSPROPERTY_TYPE_SETSUPPORT};
    const uint8_t f = in.Byte();
    header.Flags = f < 250 ? kFlags[f % 4] : in.U32();
    Bytes property(sizeof(header));
    std::memcpy(property.data(), &header, sizeof(header));
    const Bytes parameters = in.Bytes(in.Byte() % 40);
    property.insert(property.end(), parameters.begin(), parameters.end());
    const size_t dataLength = in.Byte() < 220 ? in.Byte() : in.U16();
    Bytes data = in.Bytes(dataLength);
    data.resize(dataLength);
    ULONG returned = 0;
    const NTSTATUS status =
        client.Property(target, property.data(), property.size(),
                        data.empty() ? nullptr : data.data(), data.size(), &returned);
    if (NT_SUCCESS(status) && status != STATUS_BUFFER_OVERFLOW && returned > data.size())
        Fail("a property claimed more bytes than its buffer has");
}

void Intersect(const Client& client, Input& in) {
    const ULONG pinId = in.Byte() % 2;
    const std::vector<Bytes>& ranges = g->ranges[pinId];
    Bytes caller = ranges[in.Byte() % ranges.size()];
    auto* r = reinterpret_cast<KS_DATARANGE_VIDEO*>(caller.data());
    const Bytes format = MakeFormat(in, pinId);
    if (format.size() >= sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) {
        std::memcpy(
            &r->VideoInfoHeader,
            &reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data())->VideoInfoHeader,
            sizeof(KS_VIDEOINFOHEADER));
    }
    Bytes result;
    if (client.Intersect(g->filter, pinId, {caller}, &result) != STATUS_SUCCESS)
        return;
    Handle pin = 0;
    // The pin may exist already; only a refusal of the format itself breaks the promise.
    const NTSTATUS created = client.CreatePin(g->filter, pinId, result.data(), result.size(), &pin);
    if (created == STATUS_NO_MATCH || created == STATUS_INVALID_PARAMETER)
        Fail("pin creation refused what intersection returned");
    if (pin != 0)
        client.Close(pin);
}

void RunOnce(Input& in) {
    const Client& client = g->system->client();
    Handle pins[2] = {0, 0};
    for (int steps = 0; steps < 48 && !in.Done(); ++steps) {
        const ULONG p = in.Byte() % 2;
        Handle& pin = pins[p];
        switch (in.Byte() % 10) {
            case 0: {
                const Bytes format = MakeFormat(in, p);
                Handle created = 0;
                if (client.CreatePin(g->filter, p, format.data(), format.size(), &created) ==
                    STATUS_SUCCESS) {
                    if (pin != 0)
                        client.Close(pin);
                    pin = created;
                }
                break;
            }
            case 1:
                if (pin != 0) {
                    const Bytes format = MakeFormat(in, p);
                    client.SetFormat(pin, format.data(), format.size());
                }
                break;
            case 2:
                SendProperty(client, pin != 0 ? pin : g->filter, in);
                break;
            case 3:
                SendProperty(client, g->filter, in);
                break;
            case 4:
                Intersect(client, in);
                break;
            case 5:
                if (pin != 0)
                    client.SetState(pin, static_cast<KSSTATE>(in.Byte() % 4));
                break;
            case 6:
                if (pin != 0) {
                    uint64_t id = 0;
                    const ULONG header = in.Byte() % 4 == 0 ? in.Byte() : 128;
                    const ULONG size = in.Byte() & 1 ? 1280 * 720 * 2 : in.U16() * (in.Byte() % 64);
                    client.QueueBuffer(pin, static_cast<BufferKind>(in.Byte() % 3), size, header,
                                       &id);
                }
                break;
            case 7:
                if (pin != 0) {
                    CompletedBuffer done;
                    if (client.WaitBuffer(pin, (in.Byte() % 50) * plat::clock::kMillisecond,
                                          &done) == STATUS_SUCCESS) {
                        const ULONG size = done.buffer != nullptr ? done.buffer->Size() : 0;
                        if (done.header.DataUsed > size)
                            Fail("a buffer came back with more data than it holds");
                    }
                }
                break;
            case 8:
                if (pin != 0) {
                    client.Close(pin);
                    pin = 0;
                }
                break;
            case 9:
                plat::clock::SleepFor((in.Byte() % 40) * plat::clock::kMillisecond);
                break;
        }
    }
    for (Handle& pin : pins) {
        if (pin != 0) {
            client.SetState(pin, KSSTATE_STOP);
            client.Close(pin);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::clock::RegisterThread("fuzzer");
    g = new Fixture;
    g->system = qn::system::System::Create("kauri");
    if (g->system == nullptr || g->system->StartStatus() != STATUS_SUCCESS)
        Fail("the system did not start");
    auto source = std::make_shared<qn::sim::TestPatternSource>(qn::sim::SignalTiming::P720(60),
                                                               qn::sim::SignalColour{});
    {
        // Timing, events and transfers as ever, without rendering pixels: many more runs a second.
        std::lock_guard lock(g->system->board().model().Lock());
        g->system->function().Video().SetPixelWork(false);
    }
    if (!g->system->function().ConnectSource(0, source))
        Fail("no source");
    const auto interfaces = plat::ks::client::EnumerateInterfaces(KSCATEGORY_VIDEO);
    if (interfaces.empty() ||
        g->system->client().OpenFilter(interfaces[0].link, &g->filter) != STATUS_SUCCESS)
        Fail("no video filter");
    for (ULONG pin = 0; pin < 2; ++pin) {
        if (g->system->client().DataRanges(g->filter, pin, &g->ranges[pin]) != STATUS_SUCCESS ||
            g->ranges[pin].empty())
            Fail("no data ranges");
    }
    plat::clock::SleepFor(300 * plat::clock::kMillisecond);  // the input locks
    g->baselineBlocks = plat::pool::LiveBlocks(kDriverPoolTag);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    RunOnce(in);
    // What the pins held goes back when they close. (The driver's lookaside lists keep freed
    // entries for reuse, under their own tag: they are not counted.)
    if (plat::pool::LiveBlocks(kDriverPoolTag) != g->baselineBlocks) {
        std::fprintf(stderr, "pool blocks left behind:\n%s", plat::pool::LeakReport().c_str());
        std::abort();
    }
    return 0;
}
