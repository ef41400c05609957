// The analog inputs of a whole system: a VGA or component source on the board model's front end,
// measured, matched and refined by the driver through its status poll and the active-area
// detector, on the device's service thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/board/classes/board_class_analog.h"
#include "driver/core/device/device_service_work.h"
#include "sim/chips/analog_source.h"
#include "tests/driver/core/device/device_fixture.h"

namespace qn::test {
namespace {

using sim::AnalogSignal;

// Long enough for the poll to lock, the sampling clock to follow and the phase search (34
// detector measurements, one frame each) to end.
constexpr int64_t kSettle = 1500 * kMillisecond;

template <class T>
T Value(T value) {
    return value;
}

class AnalogSignalTest : public DeviceTest {
  protected:
    void Start(const char* board, InputSourceCode input) {
        ASSERT_NE(Make(board), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        subscriber_ = device().Notifiers().Subscribe(0, ~0ull, nullptr);
        ASSERT_EQ(Command(kCommandSelectVideoInput, nullptr, 0, input), STATUS_SUCCESS);
        Advance(200 * kMillisecond);
    }
    void TearDown() override {
        if (system_ && subscriber_ != nullptr)
            device().Notifiers().Unsubscribe(0, subscriber_);
        DeviceTest::TearDown();
    }
    void Connect(const std::string& text) {
        std::string error;
        ASSERT_TRUE(sim::ParseAnalogSource(text, &signal_, &error)) << error;
        ASSERT_TRUE(fn().ConnectAnalogSource(0, &signal_));
    }
    NTSTATUS Command(ULONG code, PVOID argument, ULONG64 length, ULONG64 value) {
        return device().Mailbox().PostCommand(code, argument, length, value);
    }
    InputObject& input() { return *device().Input(0); }
    VideoSignalStatus Video() {
        VideoSignalStatus status{};
        input().GetVideoSignalStatus(&status);
        return status;
    }
    InputSpecificStatus Specific() {
        InputSpecificStatus status{};
        input().GetInputSpecificStatus(&status);
        return status;
    }
    std::vector<TimingRecord> Candidates() {
        std::vector<TimingRecord> list(8);
        const NTSTATUS status = Command(kCommandGetTimingCandidates, list.data(),
                                        list.size() * sizeof(TimingRecord), 0);
        EXPECT_EQ(status, STATUS_SUCCESS);
        list.resize(input().GetTimingCandidates(list.data(), 8));
        return list;
    }
    uint32_t ChipHTotal() { return fn().AnalogFrontEnd()->SampledHTotal(); }

    AnalogSignal signal_;
    NotificationSubscriber* subscriber_ = nullptr;
};

struct SourceCase {
    const char* board;
    InputSourceCode input;
    const char* source;
    LONG type;  // of the timing applied
    LONG x, y, width, height, totalWidth;
    LONG colourFormat;
    UCHAR triLevel;
};

class AnalogSourceTest : public AnalogSignalTest,
                         public ::testing::WithParamInterface<SourceCase> {};

TEST_P(AnalogSourceTest, LocksWithTheGeometryOfTheSourceOnItsSharpestPhase) {
    const SourceCase& c = GetParam();
    Start(c.board, c.input);
    Connect(c.source);
    Advance(kSettle);

    const VideoSignalStatus video = Video();
    EXPECT_EQ(Value(video.state), kSignalLocked);
    EXPECT_EQ(Value(video.xOffset), c.x);
    EXPECT_EQ(Value(video.yOffset), c.y);
    EXPECT_EQ(Value(video.activeWidth), c.width);
    EXPECT_EQ(Value(video.activeHeight), c.height);
    EXPECT_EQ(Value(video.totalWidth), c.totalWidth);
    EXPECT_EQ(Value(video.totalHeight), LONG(signal_.LinesPerFrame()));
    EXPECT_EQ(Value(video.colourFormat), c.colourFormat);
    EXPECT_EQ(Value(video.conversion2), c.colourFormat == 1 ? 0xFC00 : 0xFE00);

    const InputSpecificStatus specific = Specific();
    EXPECT_EQ(Value(specific.valid), 1);
    EXPECT_EQ(Value(specific.analog.applied.type), c.type);
    EXPECT_EQ(Value(specific.analog.triLevel), c.triLevel);
    EXPECT_EQ(Value(specific.analog.totalLines), signal_.LinesPerFrame());
    const std::vector<TimingRecord> list = Candidates();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].type, c.type);

    // The front end samples the line with the total reported, the detector found the picture
    // where the window is, and the search ended on the source's sharpest phase.
    EXPECT_EQ(ChipHTotal(), ULONG(c.totalWidth));
    EXPECT_EQ(signal_.SampledLeft(ChipHTotal()), ULONG(c.x));
    EXPECT_EQ(signal_.SampledRight(ChipHTotal()), ULONG(c.x + c.width - 1));
    EXPECT_EQ(input().GetSamplingPhase(), signal_.bestPhase);
    EXPECT_EQ(device().Settings().Values().samplingPhase, signal_.bestPhase);
    EXPECT_NE(device().Notifiers().TakeBits(0, subscriber_) & StatusNotify::kSamplingPhase, 0u);
    Teardown();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AnalogSourceTest,
    ::testing::Values(
        // Through the sync meter.
        SourceCase{"fir", kVideoVga, "vga:1280x1024p60", kTimingDmt, 360, 41, 1280, 1024, 1688, 1,
                   0},
        SourceCase{"birch", kVideoVga, "vga:1920x1080p60,cvt-rb", kTimingCvtReducedBlanking, 112,
                   28, 1920, 1080, 2080, 1, 0},
        SourceCase{"fir", kVideoVga, "vga:1600x1200p60", kTimingDmt, 496, 49, 1600, 1200, 2160, 1,
                   0},
        // 193.25 MHz is above what the front end samples: 2206 pixels a line.
        SourceCase{"fir", kVideoVga, "vga:1920x1200p60", kTimingDmt, 456, 42, 1634, 1200, 2206, 1,
                   0},
        // Sync on green does not reach the sync meter: the front end's own measurement serves.
        SourceCase{"birch", kVideoVga, "vga:1024x768p60,sog,phase=5", kTimingDmt, 296, 35, 1024,
                   768, 1344, 1, 0},
        SourceCase{"cedar", kVideoComponent, "component:1920x1080i60", kTimingCea, 236, 40, 1920,
                   1080, 2200, 3, 1},
        SourceCase{"cedar", kVideoComponent, "component:720x480i59.94,phase=60", kTimingCea, 119,
                   36, 720, 480, 858, 2, 0},
        SourceCase{"alder", kVideoComponent, "component:1280x720p60", kTimingCea, 300, 25, 1280,
                   720, 1650, 3, 1}),
    [](const auto& param) {
        std::string name = std::string(param.param.board) + "_" + param.param.source;
        for (char& ch : name) {
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        }
        return name;
    });

}  // namespace
}  // namespace qn::test
