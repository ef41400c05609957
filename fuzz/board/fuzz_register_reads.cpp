// A board that answers register reads with garbage: while the real driver starts on a simulated
// Kauri board, follows a 720p60 source and runs a capture pin, every register read may be
// replaced, as the input chooses, by all ones (a board that dropped off the bus for a moment) or
// by any value. The driver must stay memory-safe, never hang, and leave nothing behind when the
// device is removed. (The model's protocol checks are not asked: a driver fed garbage may well
// break them.)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "fuzz/fuzz_registry_dir.h"
#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/registry.h"
#include "platform/ks/client/client.h"
#include "sim/video/signal_source.h"
#include "tools/system/system.h"

namespace {

using plat::ks::client::BufferKind;
using plat::ks::client::CompletedBuffer;
using plat::ks::client::Handle;
using qn::fuzz::Input;

// What the board answers: each read takes a byte of the input; most reads stay true.
class HostileReads {
  public:
    HostileReads(const uint8_t* data, size_t size) : in_(data, size) {}
    uint32_t Answer(uint32_t, uint32_t value) {
        if (in_.Done())
            return value;
        const uint8_t b = in_.Byte();
        if (b < 224)
            return value;
        if (b < 240)
            return 0xFFFFFFFFu;
        if (b < 248)
            return value ^ (1u << (in_.Byte() % 32));
        return in_.U32();
    }

  private:
    Input in_;
};

void CaptureAFewFrames(qn::system::System& system) {
    const auto& client = system.client();
    const auto interfaces = plat::ks::client::EnumerateInterfaces(KSCATEGORY_VIDEO);
    if (interfaces.empty())
        return;
    Handle filter = 0;
    if (client.OpenFilter(interfaces[0].link, &filter) != STATUS_SUCCESS)
        return;
    std::vector<std::vector<uint8_t>> ranges;
    Handle pin = 0;
    if (client.DataRanges(filter, 0, &ranges) == STATUS_SUCCESS && !ranges.empty()) {
        std::vector<uint8_t> format(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER));
        const auto& range = *reinterpret_cast<const KS_DATARANGE_VIDEO*>(ranges[0].data());
        auto* f = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data());
        f->DataFormat = range.DataRange;
        f->DataFormat.FormatSize = static_cast<ULONG>(format.size());
        f->VideoInfoHeader = range.VideoInfoHeader;
        f->VideoInfoHeader.bmiHeader.biWidth = 640;
        f->VideoInfoHeader.bmiHeader.biHeight = 360;
        f->VideoInfoHeader.bmiHeader.biSizeImage = 640 * 360 * 2;
        client.CreatePin(filter, 0, format.data(), format.size(), &pin);
    }
    if (pin != 0) {
        client.SetState(pin, KSSTATE_ACQUIRE);
        client.SetState(pin, KSSTATE_PAUSE);
        for (int i = 0; i < 3; ++i) {
            uint64_t id = 0;
            client.QueueBuffer(pin, BufferKind::ScatteredPages, 640 * 360 * 2, 128, &id);
        }
        client.SetState(pin, KSSTATE_RUN);
        for (int i = 0; i < 3; ++i) {
            CompletedBuffer done;
            if (client.WaitBuffer(pin, 200 * plat::clock::kMillisecond, &done) != STATUS_SUCCESS)
                break;
            const ULONG bytes = done.buffer != nullptr ? done.buffer->Size() : 0;
            if (done.header.DataUsed > bytes)
                std::abort();
        }
        client.SetState(pin, KSSTATE_STOP);
        client.Close(pin);
    }
    client.Close(filter);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qn::fuzz::StartWithScratchRegistry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qn::system::SystemOptions options;
    options.start = false;
    std::unique_ptr<qn::system::System> system = qn::system::System::Create("kauri", options);
    if (system == nullptr)
        std::abort();
    auto reads = std::make_shared<HostileReads>(data, size);
    system->function().SetReadFilter(
        [reads](uint32_t offset, uint32_t value) { return reads->Answer(offset, value); });
    auto source = std::make_shared<qn::sim::TestPatternSource>(qn::sim::SignalTiming::P720(60),
                                                               qn::sim::SignalColour{});
    {
        // Timing, events and transfers as ever, without rendering pixels: many more runs a second.
        std::lock_guard lock(system->board().model().Lock());
        system->function().Video().SetPixelWork(false);
    }
    system->function().ConnectSource(0, source);
    if (NT_SUCCESS(system->Start())) {
        plat::clock::SleepFor(200 * plat::clock::kMillisecond);
        CaptureAFewFrames(*system);
    }
    const std::string left = system->Teardown();
    if (!left.empty()) {
        std::fprintf(stderr, "the driver left behind:\n%s", left.c_str());
        std::abort();
    }
    return 0;
}
