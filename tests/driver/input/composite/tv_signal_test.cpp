// Composite and S-Video sources on a whole system: the front end's decoder (boards with the
// combined analog/HDMI front end) and the six-channel board's decoders, read by the driver's
// status poll on the device's service thread, on the virtual clock.
#include <gtest/gtest.h>

#include <string>

#include "driver/core/device/device_service_work.h"
#include "driver/input/composite/tv_standard.h"
#include "sim/core/fault_points.h"
#include "sim/signal/tv_signal.h"
#include "tests/driver/core/device/device_fixture.h"

namespace qn::test {
namespace {

// Long enough for a decoder to lock and the poll to see it.
constexpr int64_t kSettle = 300 * kMillisecond;

template <class T>
T Value(T value) {
    return value;
}

class TvSignalTest : public DeviceTest {
  protected:
    // Starts the board; on a board with a choice of inputs, `input` is selected.
    void Start(const char* board, InputSourceCode input) {
        ASSERT_NE(Make(board), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        ULONG count = 0;
        device().Input(0)->GetVideoInputs(&count);
        if (count > 1) {
            ASSERT_EQ(Command(kCommandSetInputScan, 0), STATUS_SUCCESS);
            ASSERT_EQ(Command(kCommandSelectVideoInput, input), STATUS_SUCCESS);
        }
        Advance(100 * kMillisecond);
    }
    NTSTATUS Command(ULONG code, ULONG64 value) {
        return device().Mailbox().PostCommand(code, nullptr, 0, value);
    }
    void Connect(unsigned channel, const std::string& text) {
        std::string error;
        sim::TvSignal signal;
        ASSERT_TRUE(sim::ParseTvSource(text, &signal, &error)) << error;
        ASSERT_TRUE(fn().ConnectTvSource(channel, &signal));
    }
    VideoSignalStatus Video(unsigned channel = 0) {
        VideoSignalStatus status{};
        device().Input(channel)->GetVideoSignalStatus(&status);
        return status;
    }
    InputSpecificStatus Specific(unsigned channel = 0) {
        InputSpecificStatus status{};
        device().Input(channel)->GetInputSpecificStatus(&status);
        return status;
    }
};

struct StandardCase {
    const char* board;
    unsigned channel;
    InputSourceCode input;
    const char* source;
    LONG standard;
    bool fiftyHz;
    LONG x, y;
};

std::string CaseName(const ::testing::TestParamInfo<StandardCase>& info) {
    std::string name = std::string(info.param.board) + std::to_string(info.param.channel) + "_" +
                       info.param.source;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

class TvStandardTest : public TvSignalTest, public ::testing::WithParamInterface<StandardCase> {};

TEST_P(TvStandardTest, ReportsTheStandardWithItsFieldRatesGeometry) {
    const StandardCase& c = GetParam();
    Start(c.board, c.input);
    Connect(c.channel, c.source);
    Advance(kSettle);

    const VideoSignalStatus video = Video(c.channel);
    EXPECT_EQ(Value(video.state), kSignalLocked);
    EXPECT_EQ(Value(video.xOffset), c.x);
    EXPECT_EQ(Value(video.yOffset), c.y);
    EXPECT_EQ(Value(video.activeWidth), 720);
    EXPECT_EQ(Value(video.activeHeight), c.fiftyHz ? 576 : 480);
    EXPECT_EQ(Value(video.totalWidth), c.fiftyHz ? 864 : 858);
    EXPECT_EQ(Value(video.totalHeight), c.fiftyHz ? 625 : 525);
    EXPECT_EQ(Value(video.frameDuration), c.fiftyHz ? 400000u : 333667u);
    EXPECT_EQ(Value(video.interlaced), 1);
    EXPECT_EQ(Value(video.aspectX), 4);
    EXPECT_EQ(Value(video.aspectY), 3);
    EXPECT_EQ(Value(video.colourFormat), 2);  // BT.601
    EXPECT_EQ(Value(video.quantization), 2);  // limited
    // The front end feeds the capture engine as its other inputs do; the decoders directly.
    EXPECT_EQ(Value(video.inputMode), std::string(c.board) == "yew" ? 1 : 3);

    const InputSpecificStatus specific = Specific(c.channel);
    EXPECT_EQ(Value(specific.valid), 1);
    EXPECT_EQ(Value(specific.inputType), static_cast<LONG>(c.input >> 8));
    EXPECT_EQ(Value(specific.tv.standard), c.standard);
    EXPECT_EQ(Value(specific.tv.fieldRate50), c.fiftyHz ? 1 : 0);

    VideoInputFormat format{};
    device().Input(c.channel)->GetVideoInputFormat(&format);
    EXPECT_EQ(Value(format.valid), 1);
    EXPECT_EQ(Value(format.activeHeight), c.fiftyHz ? 576 : 480);
    Teardown();
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, TvStandardTest,
    ::testing::Values(
        // The front end: the picture 138 / 126 samples in, 38 / 30 lines down.
        StandardCase{"cedar", 0, kVideoCvbs, "cvbs:pal", kTvPalBghid, true, 138, 38},
        StandardCase{"cedar", 0, kVideoSvideo, "svideo:ntsc", kTvNtscM, false, 126, 30},
        StandardCase{"cedar", 0, kVideoCvbs, "cvbs:secam-60", kTvSecam60, false, 126, 30},
        StandardCase{"cedar", 0, kVideoCvbs, "cvbs:secam", kTvSecam, true, 138, 38},
        StandardCase{"cedar", 0, kVideoCvbs, "cvbs:pal-m", kTvPalM, false, 126, 30},
        StandardCase{"cedar", 0, kVideoCvbs, "cvbs:pal-n", kTvPalN, true, 138, 38},
        StandardCase{"cedar", 0, kVideoSvideo, "svideo:pal-60", kTvPal60, false, 126, 30},
        StandardCase{"cedar", 0, kVideoCvbs, "cvbs:ntsc-443", kTvNtsc443, false, 126, 30},
        // Without a burst the decoder tells the field rate, not the colour standard.
        StandardCase{"cedar", 0, kVideoCvbs, "cvbs:pal,noburst", kTvUnknown, true, 138, 38},
        StandardCase{"alder", 0, kVideoSvideo, "svideo:pal", kTvPalBghid, true, 138, 38},
        // The six-channel board's decoders: 2 samples in, on the first or second line.
        StandardCase{"yew", 0, kVideoCvbs, "cvbs:pal", kTvPalBghid, true, 2, 0},
        StandardCase{"yew", 4, kVideoCvbs, "cvbs:ntsc", kTvNtscM, false, 2, 2},
        StandardCase{"yew", 2, kVideoCvbs, "cvbs:secam", kTvSecam, true, 2, 0},
        StandardCase{"yew", 5, kVideoCvbs, "cvbs:secam-60", kTvSecam60, false, 2, 2},
        StandardCase{"yew", 3, kVideoCvbs, "cvbs:pal-n", kTvPalN, true, 2, 0},
        StandardCase{"yew", 1, kVideoCvbs, "cvbs:pal-60", kTvPal60, false, 2, 2},
        StandardCase{"yew", 1, kVideoCvbs, "cvbs:pal-m", kTvPalM, false, 2, 2},
        StandardCase{"yew", 3, kVideoCvbs, "cvbs:ntsc-443", kTvNtsc443, false, 2, 2}),
    CaseName);

TEST_F(TvSignalTest, FrontEndGoesFromUnlockedToLockedAndFollowsTheFieldRate) {
    Start("cedar", kVideoCvbs);
    EXPECT_EQ(Value(Video().state), kSignalNone);
    // S-Video is plugged in, but the composite connector is the one selected.
    Connect(0, "svideo:pal");
    Advance(kSettle);
    EXPECT_EQ(Value(Video().state), kSignalNone);

    Connect(0, "cvbs:pal");
    // A poll sees the signal before the decoder has locked to it.
    Advance(60 * kMillisecond);
    EXPECT_EQ(Value(Video().state), kSignalUnsupported);
    Advance(kSettle);
    EXPECT_EQ(Value(Video().state), kSignalLocked);
    sim::AnalogFrontEndChip& chip = *fn().AnalogFrontEnd();
    constexpr int kDecoder = sim::AnalogFrontEndChip::kDecoderMap;
    // Tuned for 50 Hz after the lock, the output set for BT.601 limited range.
    EXPECT_EQ(chip.Get(kDecoder, 0x03), 0xE3);
    EXPECT_EQ(chip.Get(kDecoder, 0x06), 0x11);
    EXPECT_EQ(chip.Get(sim::ReceiverChip::kIoMap, 0x02), 0x25);

    Connect(0, "cvbs:ntsc");
    Advance(kSettle);
    EXPECT_EQ(Value(Video().activeHeight), 480);
    EXPECT_EQ(Value(Specific().tv.standard), kTvNtscM);
    EXPECT_EQ(chip.Get(kDecoder, 0x03), 0xE4);
    EXPECT_EQ(chip.Get(kDecoder, 0x06), 0xFE);

    fn().ConnectTvSource(0, nullptr);
    Advance(kSettle);
    EXPECT_EQ(Value(Video().state), kSignalNone);
    EXPECT_EQ(Value(Specific().valid), 0);
    Teardown();
}

TEST_F(TvSignalTest, SixChannelBoardNoticesLockLossAndAChangeOfStandardAlone) {
    Start("yew", kVideoCvbs);
    Connect(1, "cvbs:pal");
    // Until the decoder locks the channel has nothing.
    Advance(40 * kMillisecond);
    EXPECT_EQ(Value(Video(1).state), kSignalNone);
    Advance(kSettle);
    EXPECT_EQ(Value(Video(1).state), kSignalLocked);
    EXPECT_EQ(Value(Specific(1).tv.standard), kTvPalBghid);
    // The other channels have no source.
    EXPECT_EQ(Value(Video(0).state), kSignalNone);
    EXPECT_EQ(Value(Video(2).state), kSignalNone);

    // SECAM has PAL's geometry: only the input-specific record tells them apart, and it is
    // compared only for the input type it reports.
    Connect(1, "cvbs:secam");
    Advance(kSettle);
    EXPECT_EQ(Value(Video(1).state), kSignalLocked);
    EXPECT_EQ(Value(Specific(1).tv.standard), kTvSecam);
    EXPECT_EQ(Value(Specific(1).inputType), kInputTypeCvbs);

    fn().ConnectTvSource(1, nullptr);
    Advance(kSettle);
    EXPECT_EQ(Value(Video(1).state), kSignalNone);
    EXPECT_EQ(Value(Specific(1).valid), 0);
    Teardown();
}

TEST_F(TvSignalTest, SixChannelBoardReadsADeadDecoderAsNoSignal) {
    Start("yew", kVideoCvbs);
    Connect(0, "cvbs:pal");
    Connect(3, "cvbs:ntsc");
    Advance(kSettle);
    ASSERT_EQ(Value(Video(0).state), kSignalLocked);
    // Channels 0 to 2 have their decoders at 0x42: their bus reads now fail (all ones).
    plat::faults::Arm(sim::faults::I2cNackFor(0x42), 0, -1);
    Advance(kSettle);
    EXPECT_EQ(Value(Video(0).state), kSignalNone);
    EXPECT_EQ(Value(Specific(0).valid), 0);
    EXPECT_EQ(Value(Video(1).state), kSignalNone);
    // Channel 3's decoder still answers.
    EXPECT_EQ(Value(Video(3).state), kSignalLocked);
    plat::faults::DisarmAll();
    Advance(kSettle);
    EXPECT_EQ(Value(Video(0).state), kSignalLocked);
    Teardown();
}

}  // namespace
}  // namespace qn::test
