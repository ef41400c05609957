#include "tests/driver/input/input_capture_fixture.h"

#include <optional>

#include "driver/board/video/pixel_formats.h"
#include "driver/core/device/capture_device.h"

namespace qn::test {

namespace {

constexpr int kBoardIndex = 1;

// Sign of a colour-difference sample against the middle, with a margin.
int ChromaSide(uint8_t value) {
    return value > 132 ? 1 : value < 124 ? -1 : 0;
}

// The eight bars, white to black, a third of the way down: brightness falls bar by bar and the
// colour differences have the bars' signs, or none at all for a picture without colour.
void ExpectColourBars(const std::vector<uint8_t>& yuy2, size_t width, size_t height, bool colour) {
    static constexpr int kU[8] = {0, -1, 1, -1, 1, -1, 1, 0};
    static constexpr int kV[8] = {0, 1, -1, -1, 1, 1, -1, 0};
    const size_t row = height / 3 * width * 2;
    int lastY = 256;
    for (int bar = 0; bar < 8; ++bar) {
        SCOPED_TRACE(bar);
        const size_t x = (static_cast<size_t>(2 * bar + 1) * width / 16) & ~size_t{1};
        const uint8_t* pair = yuy2.data() + row + 2 * x;  // Y0 U Y1 V
        EXPECT_LT(int{pair[0]}, lastY);
        lastY = pair[0];
        EXPECT_EQ(ChromaSide(pair[1]), colour ? kU[bar] : 0);
        EXPECT_EQ(ChromaSide(pair[3]), colour ? kV[bar] : 0);
    }
}

}  // namespace

void InputCaptureTest::StartWithInput(const char* board, const char16_t* model,
                                      InputSourceCode input) {
    WriteChannelSetting(model, kBoardIndex, u"InputSourceScan", 0);
    WriteChannelSetting(model, kBoardIndex, u"VideoInputSource", input);
    qn::system::SystemOptions options;
    options.board.boardIndex = kBoardIndex;
    ASSERT_NE(Make(board, options), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
}

void InputCaptureTest::OpenVideoFilter(const std::u16string& reference) {
    const auto* entry = FindInterface(KSCATEGORY_VIDEO, reference);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(client().OpenFilter(entry->link, &filter_), STATUS_SUCCESS);
}

bool InputCaptureTest::WaitForChannel(unsigned channel) {
    for (int i = 0; i < 500; ++i) {
        CaptureChannel* engine = device().CaptureEngine(channel);
        if (device().TransferPaths().SignalState(channel) == kSignalLocked && engine != nullptr &&
            engine->CompleteFrames() > 0)
            return true;
        Advance(10 * plat::clock::kMillisecond);
    }
    return false;
}

void InputCaptureTest::ExpectCodedBarFrames(LONG width, LONG height, LONGLONG interval,
                                            bool colour) {
    const Handle pin = CreatePin(Fourcc::YUY2, width, height, interval);
    Run(pin, 4);
    std::optional<uint32_t> previous;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const CompletedBuffer done = Take(pin);
        const std::vector<uint8_t> bytes = done.Bytes();
        ASSERT_EQ(bytes.size(), size_t(width) * size_t(height) * 2);
        const auto code = CodeOfYuy2(bytes, static_cast<size_t>(width));
        ASSERT_TRUE(code.has_value());
        if (previous) {
            EXPECT_GT(code->counter, *previous);
        }
        previous = code->counter;
        ExpectColourBars(bytes, size_t(width), size_t(height), colour);
        Queue(pin, 1);
    }
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(filter_), STATUS_SUCCESS);
    filter_ = 0;
}

}  // namespace qn::test
