/*
 * Brings up a simulated board with its video filter open and gives tests short helpers to create,
 * run and drain pins. Opening stores the channel settings, starts the system and keeps the filter
 * handle; a pin is then built from one of the ranges the filter reports, fed with buffers and read
 * back. CreatePin leaves the image size in a shared member that Queue reads, so a pin has to be
 * created before buffers are queued.
 */
#include "tests/driver/streaming/video/stream_fixture.h"

#include <cstring>

#include "driver/board/video/pixel_formats.h"
#include "driver/core/device/capture_device.h"
#include "driver/core/service/hardware_clock_queue.h"
#include "platform/ks/standard_sets.h"

namespace qn::test {

namespace {
constexpr ULONG kCapturePinId = 0;
constexpr ULONG kPreviewPinId = 1;
constexpr int kBoardIndex = 1;
}  // namespace

void StreamTest::Open(const sim::SignalTiming& timing,
                      const std::vector<std::pair<const char16_t*, ULONG>>& settings) {
    OpenWithoutSource(settings);
    // A failed ASSERT leaves just the function it is in, so the outcome of the call above is
    // checked before a source is connected to a system that may not have started.
    if (HasFatalFailure())
        return;
    source_ = std::make_shared<sim::TestPatternSource>(
        timing, sim::SignalColour{sim::ColourFormat::Bt709, sim::QuantRange::Limited, 8});
    ASSERT_TRUE(fn().ConnectSource(0, source_));
}

void StreamTest::OpenWithoutSource(const std::vector<std::pair<const char16_t*, ULONG>>& settings) {
    // Written before the system is made, so that the settings are in place when the driver starts.
    for (const auto& [name, value] : settings)
        WriteChannelSetting(u"Lumenvector Kauri", kBoardIndex, name, value);
    qn::system::SystemOptions options;
    options.board.boardIndex = kBoardIndex;
    ASSERT_NE(Make("kauri", options), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    const auto* entry = FindInterface(KSCATEGORY_VIDEO, u"Video");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(client().OpenFilter(entry->link, &filter_), STATUS_SUCCESS);
}

bool StreamTest::WaitForCapture() {
    // At most 500 steps of 10 ms, which is 5 s of the test's clock.
    for (int i = 0; i < 500; ++i) {
        CaptureChannel* engine = device().CaptureEngine(0);
        if (device().TransferPaths().SignalState(0) == 3 && engine != nullptr &&
            engine->CompleteFrames() > 0)
            return true;
        Advance(10 * plat::clock::kMillisecond);
    }
    return false;
}

std::optional<sim::FrameCode> StreamTest::CodeOfYuy2(const std::vector<uint8_t>& bytes,
                                                     size_t width) {
    if (bytes.size() < 2 * width)
        return std::nullopt;
    return sim::DecodeFrameCode(bytes.data(), width, 2, 128u);
}

ULONG64 StreamTest::HardwareClock() {
    return HardwareClockQueue::ReadCounter(RegisterBlock(&device(), BlockBase::kTimeBase));
}

Handle StreamTest::CreatePin(ULONG compression, LONG width, LONG height, LONGLONG interval,
                             bool preview, USHORT bitCount) {
    const ULONG pinId = preview ? kPreviewPinId : kCapturePinId;
    std::vector<std::vector<uint8_t>> ranges;
    EXPECT_EQ(client().DataRanges(filter_, pinId, &ranges), STATUS_SUCCESS);
    // The first range that fits is used, so with bitCount 0 the filter's order decides among
    // ranges of one compression.
    for (const auto& bytes : ranges) {
        const auto& range = *reinterpret_cast<const KS_DATARANGE_VIDEO*>(bytes.data());
        if (range.VideoInfoHeader.bmiHeader.biCompression != compression ||
            (bitCount != 0 && range.VideoInfoHeader.bmiHeader.biBitCount != bitCount))
            continue;
        const std::vector<uint8_t> format = FormatFrom(range, width, height, interval);
        // One value serves the whole fixture: after a second CreatePin, Queue uses the newer pin's
        // size for both pins.
        imageSize_ = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data())
                         ->VideoInfoHeader.bmiHeader.biSizeImage;
        Handle pin = 0;
        EXPECT_EQ(client().CreatePin(filter_, pinId, format.data(), format.size(), &pin),
                  STATUS_SUCCESS);
        return pin;
    }
    ADD_FAILURE() << "no range of that compression";
    return 0;
}

void StreamTest::Run(Handle pin, int buffers) {
    for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE})
        ASSERT_EQ(client().SetState(pin, s), STATUS_SUCCESS) << s;
    // Queued while paused, so that the first frame after the change to run finds a buffer.
    Queue(pin, buffers);
    ASSERT_EQ(client().SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
}

void StreamTest::Queue(Handle pin, int count, ULONG headerSize) {
    for (int i = 0; i < count; ++i) {
        uint64_t id = 0;
        ASSERT_EQ(client().QueueBuffer(pin, plat::ks::client::BufferKind::ScatteredPages,
                                       imageSize_, headerSize, &id),
                  STATUS_SUCCESS);
    }
}

CompletedBuffer StreamTest::Take(Handle pin, LONGLONG timeout) {
    CompletedBuffer done;
    // EXPECT, because ASSERT cannot be used in a function that returns a value; the caller still
    // gets a result object after a time-out.
    EXPECT_EQ(client().WaitBuffer(pin, timeout, &done), STATUS_SUCCESS);
    return done;
}

KSPROPERTY_DROPPEDFRAMES_CURRENT_S StreamTest::Dropped(Handle pin) {
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S value{};
    ULONG returned = 0;
    EXPECT_EQ(client().Get(pin, PROPSETID_VIDCAP_DROPPEDFRAMES, KSPROPERTY_DROPPEDFRAMES_CURRENT,
                           &value, sizeof value, &returned),
              STATUS_SUCCESS);
    return value;
}

}  // namespace qn::test
