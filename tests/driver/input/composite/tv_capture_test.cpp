// Composite and S-Video sources captured end to end, through the client API, on the boards that
// have them: the decoder locks, the driver places the capture window where the decoder puts the
// picture, and an application gets the pattern's frames with their codes and colours (grey when
// the source sends no colour burst).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "driver/board/video/pixel_formats.h"
#include "driver/core/device/capture_device.h"
#include "sim/signal/tv_signal.h"
#include "tests/driver/input/analog/case_names.h"
#include "tests/driver/input/colour_bars_check.h"
#include "tests/driver/streaming/video/stream_fixture.h"

namespace qn::test {
namespace {

constexpr int kBoardIndex = 1;

struct CaptureCase {
    const char* board;
    const char16_t* model;
    unsigned channel;
    InputSourceCode input;
    const char* source;
};

class TvCaptureTest : public StreamTest, public ::testing::WithParamInterface<CaptureCase> {
  protected:
    void OpenTv(const CaptureCase& c) {
        WriteChannelSetting(c.model, kBoardIndex, u"InputSourceScan", 0);
        WriteChannelSetting(c.model, kBoardIndex, u"VideoInputSource", c.input);
        qn::system::SystemOptions options;
        options.board.boardIndex = kBoardIndex;
        ASSERT_NE(Make(c.board, options), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        std::string error;
        ASSERT_TRUE(sim::ParseTvSource(c.source, &signal_, &error)) << error;
        ASSERT_TRUE(fn().ConnectTvSource(c.channel, &signal_));
        // The six-channel function numbers its filters' reference strings from 1.
        const std::u16string reference =
            std::string(c.board) == "yew" ? u"Video" + std::u16string(1, char16_t(u'1' + c.channel))
                                          : u"Video";
        const auto* entry = FindInterface(KSCATEGORY_VIDEO, reference);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(client().OpenFilter(entry->link, &filter_), STATUS_SUCCESS);
    }
    // Time passes until the channel's input is locked and its engine has completed a frame.
    bool WaitForChannel(unsigned channel) {
        for (int i = 0; i < 500; ++i) {
            CaptureChannel* engine = device().CaptureEngine(channel);
            if (device().TransferPaths().SignalState(channel) == kSignalLocked &&
                engine != nullptr && engine->CompleteFrames() > 0)
                return true;
            Advance(10 * plat::clock::kMillisecond);
        }
        return false;
    }

    sim::TvSignal signal_;
};

TEST_P(TvCaptureTest, FramesCarryTheirCodesAndColours) {
    const CaptureCase& c = GetParam();
    OpenTv(c);
    ASSERT_TRUE(WaitForChannel(c.channel));
    const LONG width = 720;
    const LONG height = signal_.Lines625() ? 576 : 480;
    const LONGLONG interval = signal_.Lines625() ? 400000 : 333667;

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

        ExpectColourBars(bytes, size_t(width), size_t(height), signal_.colourBurst);
        Queue(pin, 1);
    }
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(filter_), STATUS_SUCCESS);
    filter_ = 0;
    Teardown();
}

INSTANTIATE_TEST_SUITE_P(
    Boards, TvCaptureTest,
    ::testing::Values(CaptureCase{"cedar", u"Lumenvector Cedar", 0, kVideoCvbs, "cvbs:pal"},
                      CaptureCase{"cedar", u"Lumenvector Cedar", 0, kVideoSvideo, "svideo:ntsc"},
                      CaptureCase{"cedar", u"Lumenvector Cedar", 0, kVideoCvbs,
                                  "cvbs:secam,noburst"},
                      CaptureCase{"alder", u"Lumenvector Alder", 0, kVideoCvbs, "cvbs:ntsc"},
                      CaptureCase{"alder", u"Lumenvector Alder", 0, kVideoSvideo, "svideo:pal"},
                      CaptureCase{"yew", u"Lumenvector Yew", 0, kVideoCvbs, "cvbs:pal"},
                      CaptureCase{"yew", u"Lumenvector Yew", 4, kVideoCvbs, "cvbs:ntsc"}),
    [](const ::testing::TestParamInfo<CaptureCase>& param) {
        return BoardAndSourceName(param) + "_" + std::to_string(param.param.channel);
    });

}  // namespace
}  // namespace qn::test
