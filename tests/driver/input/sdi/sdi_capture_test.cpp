// SDI captures end to end on every board model with an SDI input: the source's pattern reaches
// an application's buffers through the video filter's capture pin, with its frame code and bars.
#include <gtest/gtest.h>

#include "driver/board/video/pixel_formats.h"
#include "platform/ks/media_video.h"
#include "sim/video/frame_code.h"
#include "tests/driver/core/filters/filter_fixture.h"
#include "tests/driver/input/sdi/sdi_fixture.h"

namespace qn::test {
namespace {

using plat::ks::client::CompletedBuffer;
using plat::ks::client::Handle;

constexpr LONG kWidth = 1920, kHeight = 1080;
constexpr LONGLONG k30Fps = 333667;

struct BoardCase {
    const char* board;
    std::optional<uint32_t> revision;
    const char* source;
    const char* name = "";  // tells the board's cases apart
};

class SdiCaptureTest : public SdiTest, public ::testing::WithParamInterface<BoardCase> {
  protected:
    plat::ks::client::Client& client() { return system_->client(); }
    bool WaitForCapture() {
        for (int i = 0; i < 500; ++i) {
            CaptureChannel* engine = device().CaptureEngine(0);
            if (device().TransferPaths().SignalState(0) == kSignalLocked && engine != nullptr &&
                engine->CompleteFrames() > 0)
                return true;
            Advance(10 * kMillisecond);
        }
        return false;
    }
};

TEST_P(SdiCaptureTest, PatternArrivesWithItsFrameCodeAndBars) {
    const BoardCase& c = GetParam();
    Start(c.board, c.revision);
    ASSERT_FALSE(HasFatalFailure());
    Connect(Parse(c.source));
    ASSERT_TRUE(WaitForCapture());

    const auto* entry = FindInterface(KSCATEGORY_VIDEO, u"Video");
    ASSERT_NE(entry, nullptr);
    Handle filter = 0;
    ASSERT_EQ(client().OpenFilter(entry->link, &filter), STATUS_SUCCESS);
    std::vector<std::vector<uint8_t>> ranges;
    ASSERT_EQ(client().DataRanges(filter, 0, &ranges), STATUS_SUCCESS);
    std::vector<uint8_t> format;
    for (const auto& bytes : ranges) {
        const auto& range = *reinterpret_cast<const KS_DATARANGE_VIDEO*>(bytes.data());
        if (range.VideoInfoHeader.bmiHeader.biCompression == Fourcc::YUY2) {
            format = FormatFrom(range, kWidth, kHeight, k30Fps);
            break;
        }
    }
    ASSERT_FALSE(format.empty());
    const ULONG imageSize = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data())
                                ->VideoInfoHeader.bmiHeader.biSizeImage;
    Handle pin = 0;
    ASSERT_EQ(client().CreatePin(filter, 0, format.data(), format.size(), &pin), STATUS_SUCCESS);
    for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE})
        ASSERT_EQ(client().SetState(pin, s), STATUS_SUCCESS);
    for (int i = 0; i < 3; ++i) {
        uint64_t id = 0;
        ASSERT_EQ(client().QueueBuffer(pin, plat::ks::client::BufferKind::ScatteredPages, imageSize,
                                       128, &id),
                  STATUS_SUCCESS);
    }
    ASSERT_EQ(client().SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);

    std::optional<uint32_t> previous;
    for (int i = 0; i < 3; ++i) {
        CompletedBuffer done;
        ASSERT_EQ(client().WaitBuffer(pin, 2 * plat::clock::kSecond, &done), STATUS_SUCCESS);
        const std::vector<uint8_t> bytes = done.Bytes();
        ASSERT_GE(bytes.size(), size_t{2 * kWidth * kHeight});
        const auto code = sim::DecodeFrameCode(bytes.data(), kWidth, 2, 128u);
        ASSERT_TRUE(code.has_value()) << i;
        if (previous) {
            EXPECT_GT(code->counter, *previous);
        }
        previous = code->counter;
        // The 75% bars from white to black, in the picture's upper part: luma falls bar by bar.
        const size_t line = kHeight / 3;
        int last = 256;
        for (int bar = 0; bar < 8; ++bar) {
            const size_t x = (2 * bar + 1) * kWidth / 16;
            const int y = bytes[(line * kWidth + x) * 2];
            EXPECT_LT(y, last) << "bar " << bar;
            last = y;
        }
        EXPECT_NEAR(bytes[(line * kWidth + kWidth / 16) * 2], 180, 4);
        EXPECT_NEAR(last, 16, 4);
    }
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(filter), STATUS_SUCCESS);
}

const BoardCase kBoards[] = {
    {"alder", std::nullopt, "1920x1080p29.97,hd"},
    {"dogwood", std::nullopt, "1920x1080p29.97,hd"},
    {"elder", std::nullopt, "1920x1080p25,hd"},
    {"hazel", std::nullopt, "1920x1080p59.94,3g-a"},
    {"larch", std::nullopt, "1920x1080p29.97,hd"},
    {"maple", std::nullopt, "1920x1080p59.94,3g-a"},
    {"poplar", std::nullopt, "1920x1080p29.97,hd"},
    {"quince", std::nullopt, "1920x1080p59.94,3g-a"},
    {"spruce", std::nullopt, "1920x1080p29.97,hd"},
    {"tamarack", std::nullopt, "1920x1080p29.97,hd"},
    // The older receiver: the deserializer chip on the 16-bit serial bus.
    {"alder", 0x20000, "1920x1080p29.97,hd"},
    {"dogwood", 0x10000, "1920x1080p59.94,3g-a"},
    {"hazel", 0x20000, "1920x1080p25,hd"},
    // Four 12G links, scaled down: the four-link receiver takes one of them as the whole picture.
    {"quince", std::nullopt, "3840x2160p50,quad,12g", "_quad12g"},
    {"spruce", std::nullopt, "3840x2160p50,quad,12g", "_quad12g"},
};

INSTANTIATE_TEST_SUITE_P(SdiBoards, SdiCaptureTest, ::testing::ValuesIn(kBoards),
                         [](const auto& board) {
                             return std::string(board.param.board) +
                                    (board.param.revision ? "_serial" : "") + board.param.name;
                         });

}  // namespace
}  // namespace qn::test
