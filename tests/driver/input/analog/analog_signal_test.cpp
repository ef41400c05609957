// The analog inputs of a whole system: a VGA or component source on the board model's front end,
// measured, matched and refined by the driver through its status poll and the active-area
// detector, on the device's service thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/board/classes/board_class_analog.h"
#include "driver/core/device/device_service_work.h"
#include "driver/input/timing/custom_resolution.h"
#include "driver/input/timing/timing_generators.h"
#include "sim/chips/analog_source.h"
#include "tests/driver/core/device/device_fixture.h"
#include "tests/driver/input/analog/case_names.h"
#include "tests/driver/input/analog/gtf_source.h"

namespace qn::test {
namespace {

using sim::AnalogSignal;

// Long enough for the poll to lock, the sampling clock to follow and the phase search (34
// detector measurements, one frame each) to end.
constexpr int64_t kSettle = 1500 * kMillisecond;
constexpr const char16_t* kFirChannel = u"Lumenvector Fir\\Board 0, Channel 0";

template <class T>
T Value(T value) {
    return value;
}

class AnalogSignalTest : public DeviceTest {
  protected:
    void Start(const char* board, InputSourceCode input) {
        ASSERT_NE(Make(board), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        ASSERT_EQ(Command(kCommandSetInputScan, nullptr, 0, 0), STATUS_SUCCESS);
        ASSERT_EQ(Command(kCommandSelectVideoInput, nullptr, 0, input), STATUS_SUCCESS);
        Advance(200 * kMillisecond);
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
    TimingRecord Applied() {
        const InputSpecificStatus s = Specific();
        return s.analog.applied;
    }
    static int Differs(const TimingRecord& a, const TimingRecord& b) {
        return std::memcmp(&a, &b, sizeof a);
    }

    AnalogSignal signal_;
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
    Teardown();
}

INSTANTIATE_TEST_SUITE_P(Sources, AnalogSourceTest,
                         ::testing::Values(
                             // Through the sync meter.
                             SourceCase{"fir", kVideoVga, "vga:1280x1024p60", kTimingDmt, 360, 41,
                                        1280, 1024, 1688, 1, 0},
                             SourceCase{"birch", kVideoVga, "vga:1920x1080p60,cvt-rb",
                                        kTimingCvtReducedBlanking, 112, 28, 1920, 1080, 2080, 1, 0},
                             SourceCase{"fir", kVideoVga, "vga:1600x1200p60", kTimingDmt, 496, 49,
                                        1600, 1200, 2160, 1, 0},
                             // 193.25 MHz is above what the front end samples: 2206 pixels a line.
                             SourceCase{"fir", kVideoVga, "vga:1920x1200p60", kTimingDmt, 456, 42,
                                        1634, 1200, 2206, 1, 0},
                             // Composite sync and sync on green do not reach the sync meter: the
                             // front end's own measurement serves.
                             SourceCase{"fir", kVideoVga, "vga:1280x1024p60,composite", kTimingDmt,
                                        360, 41, 1280, 1024, 1688, 1, 0},
                             SourceCase{"birch", kVideoVga, "vga:1024x768p60,sog,phase=5",
                                        kTimingDmt, 296, 35, 1024, 768, 1344, 1, 0},
                             SourceCase{"cedar", kVideoComponent, "component:1920x1080i60",
                                        kTimingCea, 236, 40, 1920, 1080, 2200, 3, 1},
                             SourceCase{"cedar", kVideoComponent,
                                        "component:720x480i59.94,phase=60", kTimingCea, 119, 36,
                                        720, 480, 858, 2, 0},
                             SourceCase{"alder", kVideoComponent, "component:1280x720p60",
                                        kTimingCea, 300, 25, 1280, 720, 1650, 3, 1},
                             // The timing allows tri-level sync, but the detector finds bi-level:
                             // one sync width less once locked.
                             SourceCase{"cedar", kVideoComponent, "component:1280x720p60,sog",
                                        kTimingCea, 260, 25, 1280, 720, 1650, 3, 0}),
                         BoardAndSourceName);

}  // namespace
}  // namespace qn::test

namespace qn::test {
namespace {

// The search measures 0, 2, ... 62, then one either side of the best of those, and ends on the
// model's sharpest phase.
TEST_F(AnalogSignalTest, PhaseSearchPathEndsOnTheModelsBest) {
    Start("fir", kVideoVga);
    Connect("vga:1280x1024p60,phase=21");
    Advance(kSettle);
    const std::vector<unsigned>& visited = fn().Detector()->PhasesMeasured();
    ASSERT_EQ(visited.size(), 34u);
    for (unsigned i = 0; i < 32; ++i)
        EXPECT_EQ(visited[i], 2 * i);
    // 20 and 22 are as sharp: the first stays the best of the coarse steps.
    EXPECT_EQ(visited[32], 19u);
    EXPECT_EQ(visited[33], 21u);
    EXPECT_EQ(input().GetSamplingPhase(), 21u);
    EXPECT_EQ(fn().AnalogFrontEnd()->SamplingPhase(), 21u);

    // Asked again (255 through the property): one more search, to the same end.
    UCHAR again = 255;
    ASSERT_EQ(Command(kCommandSetSamplingPhase, &again, 1, 0), STATUS_SUCCESS);
    Advance(kSettle);
    EXPECT_EQ(fn().Detector()->PhasesMeasured().size(), 68u);
    EXPECT_EQ(input().GetSamplingPhase(), 21u);
    Teardown();
}

// With the automatic adjustment off the stored phase is applied and nothing searches.
TEST_F(AnalogSignalTest, StoredPhaseWithoutAutomaticAdjustment) {
    StoreChannelValue(kFirChannel, u"AutoSamplingPhaseAdjust", 0);
    StoreChannelValue(kFirChannel, u"SamplingPhase", 9);
    Start("fir", kVideoVga);
    Connect("vga:1280x1024p60,phase=40");
    Advance(kSettle);
    EXPECT_EQ(Value(Video().state), kSignalLocked);
    EXPECT_TRUE(fn().Detector()->PhasesMeasured().empty());
    EXPECT_EQ(input().GetSamplingPhase(), 9u);
    // A phase set by hand goes to the front end and the settings.
    UCHAR phase = 12;
    ASSERT_EQ(Command(kCommandSetSamplingPhase, &phase, 1, 0), STATUS_SUCCESS);
    EXPECT_EQ(fn().AnalogFrontEnd()->SamplingPhase(), 12u);
    EXPECT_EQ(device().Settings().Values().samplingPhase, 12u);
    Teardown();
    StoreChannelValue(kFirChannel, u"AutoSamplingPhaseAdjust", 1);
}

// A source whose picture sits later (or earlier) in the line than its timing says: automatic
// alignment moves the window onto it, at most 64 pixels a detection.
TEST_F(AnalogSignalTest, HorizontalAlignmentFollowsThePicture) {
    for (const int shift : {20, -90}) {
        SCOPED_TRACE(shift);
        Start("fir", kVideoVga);
        Connect("vga:1280x1024p60,hshift=" + std::to_string(shift));
        Advance(kSettle);
        EXPECT_EQ(Value(Video().xOffset), 360 + shift);
        EXPECT_EQ(Value(Video().activeWidth), 1280);
        EXPECT_EQ(signal_.SampledLeft(ChipHTotal()), ULONG(360 + shift));
        Teardown();
    }
}

TEST_F(AnalogSignalTest, NoAlignmentWhenSwitchedOff) {
    StoreChannelValue(kFirChannel, u"AutoHAlign", 0);
    Start("fir", kVideoVga);
    Connect("vga:1280x1024p60,hshift=20");
    Advance(kSettle);
    EXPECT_EQ(Value(Video().xOffset), 360);
    Teardown();
    StoreChannelValue(kFirChannel, u"AutoHAlign", 1);
}

CustomTiming CustomFor(const InputSpecificStatus& s) {
    CustomTiming c{};
    c.signal = SyncMeasurement{s.analog.syncType,   s.analog.hPolarity,     s.analog.vPolarity,
                               s.analog.interlaced, s.analog.frameDuration, s.analog.vSyncWidth,
                               s.analog.totalLines};
    c.aspectX = 0;  // the picture's own ratio
    c.aspectY = 0;
    c.xOffset = 300;
    c.yOffset = 30;
    c.width = 1200;
    c.height = 1000;
    c.totalWidth = 1600;
    c.horizontalAlignment = 7;
    return c;
}

// 640x480 at 60 Hz fits several timings, the legacy one first.
TEST_F(AnalogSignalTest, ForcedTimingsAcceptedOrRefused) {
    Start("fir", kVideoVga);
    Connect("vga:640x480p60");
    Advance(kSettle);
    const std::vector<TimingRecord> list = Candidates();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].type, kTimingLegacy);

    // Another candidate forced: it is applied; one that does not fit is refused.
    TimingRecord second = list[1];
    ASSERT_EQ(Command(kCommandSelectTiming, &second, sizeof second, 0), STATUS_SUCCESS);
    Advance(300 * kMillisecond);
    EXPECT_EQ(Differs(Applied(), list[1]), 0);
    TimingRecord other = list[0];
    other.vActive = 483;  // 3 lines more than the signal has
    EXPECT_EQ(Command(kCommandSelectTiming, &other, sizeof other, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Differs(Applied(), list[1]), 0);
    TimingRecord none{};
    ASSERT_EQ(Command(kCommandSelectTiming, &none, sizeof none, 0), STATUS_SUCCESS);
    Advance(300 * kMillisecond);
    EXPECT_EQ(Differs(Applied(), list[0]), 0);
    Teardown();
}

TEST_F(AnalogSignalTest, CustomTimingsAcceptedOrRefused) {
    Start("fir", kVideoVga);
    Connect("vga:1280x1024p60");
    Advance(kSettle);

    // A custom geometry made for the signal is applied (its ratio from its size); the forced
    // timing and the timing record go.
    CustomTiming custom = CustomFor(Specific());
    ASSERT_EQ(Command(kCommandApplyCustomTiming, &custom, sizeof custom, 0), STATUS_SUCCESS);
    Advance(300 * kMillisecond);
    VideoSignalStatus video = Video();
    EXPECT_EQ(Value(video.xOffset), 300);
    EXPECT_EQ(Value(video.activeWidth), 1200);
    EXPECT_EQ(Value(video.totalWidth), 1600);
    EXPECT_EQ(Value(video.aspectX), 6);
    EXPECT_EQ(Value(video.aspectY), 5);
    EXPECT_EQ(Value(Specific().analog.applied.type), kTimingNone);
    EXPECT_EQ(Value(Specific().analog.hAlignment), 7);
    EXPECT_EQ(ChipHTotal(), 1600u);

    // Refused, changing nothing: another signal's, one without a duration, one above 166 MHz.
    CustomTiming wrong = custom;
    wrong.signal.totalLines += 5;
    CustomTiming zero = custom;
    zero.signal.frameDuration = 0;
    CustomTiming fast = custom;
    fast.totalWidth = 2700;
    for (CustomTiming* refused : {&wrong, &zero, &fast}) {
        EXPECT_EQ(Command(kCommandApplyCustomTiming, refused, sizeof *refused, 0),
                  STATUS_INVALID_PARAMETER);
    }
    EXPECT_EQ(Value(Video().totalWidth), 1600);

    // A record without a size clears the custom geometry.
    CustomTiming clear{};
    ASSERT_EQ(Command(kCommandApplyCustomTiming, &clear, sizeof clear, 0), STATUS_SUCCESS);
    Advance(kSettle);
    EXPECT_EQ(Value(Video().totalWidth), 1688);
    EXPECT_EQ(Value(Specific().analog.applied.type), kTimingDmt);

    // Stored custom timings apply by themselves to a signal they match.
    ASSERT_EQ(Command(kCommandSetCustomTimings, &custom, sizeof custom, 0), STATUS_SUCCESS);
    Advance(300 * kMillisecond);
    EXPECT_EQ(Value(Video().totalWidth), 1600);
    // The list is kept in the channel's key: leave none for later tests in this process.
    ASSERT_EQ(Command(kCommandSetCustomTimings, nullptr, 0, 0), STATUS_SUCCESS);
    Teardown();
}

// A size only the user's resolution list names: matched once the list holds it.
TEST_F(AnalogSignalTest, CustomResolutionsJoinTheSearch) {
    MakeGtf1000x700Source(&signal_);
    if (HasFatalFailure())
        return;
    Start("fir", kVideoVga);
    ASSERT_TRUE(fn().ConnectAnalogSource(0, &signal_));
    Advance(kSettle);
    EXPECT_EQ(Value(Specific().analog.applied.type), kTimingFailsafe);

    CustomResolution sizes[] = {{640, 360}, {1000, 700}};
    ASSERT_EQ(Command(kCommandSetCustomResolutions, sizes, sizeof sizes, 0), STATUS_SUCCESS);
    Advance(kSettle);
    EXPECT_EQ(Value(Specific().analog.applied.type), kTimingGtf);
    EXPECT_EQ(Value(Video().activeWidth), 1000);
    EXPECT_EQ(Value(Video().activeHeight), 700);
    EXPECT_EQ(Value(Video().state), kSignalLocked);
    ASSERT_EQ(Command(kCommandSetCustomResolutions, nullptr, 0, 0), STATUS_SUCCESS);
    Teardown();
}

// A line-21 caption pair the front end's VBI decoder catches reaches the input object through
// the chip's interrupt and the service thread, once.
TEST_F(AnalogSignalTest, LineTwentyOneCaptionsThroughTheChipsInterrupt) {
    Start("fir", kVideoVga);
    Connect("vga:1280x1024p60");
    Advance(kSettle);
    for (USHORT pair : {USHORT{0x2C94}, USHORT{0x1520}}) {
        {
            std::lock_guard lock(system_->board().model().Lock());
            fn().AnalogFrontEnd()->SendCaption(pair);
        }
        Advance(50 * kMillisecond);
        EXPECT_EQ(input().ReadCaption608(), pair);
        EXPECT_EQ(input().ReadCaption608(), 0);
        // Taken and acknowledged: the interrupt output is idle again.
        EXPECT_NE(fn().FrontEnd().StatusBits() & (1u << 17), 0u);
    }
    Teardown();
}

// Nothing on the input, and an input without analog sampling: no timing operation does anything.
TEST_F(AnalogSignalTest, TimingOperationsNeedAnAnalogSignal) {
    Start("fir", kVideoVga);
    Advance(kSettle);
    EXPECT_EQ(Value(Video().state), kSignalNone);
    EXPECT_TRUE(Candidates().empty());
    TimingRecord timing{kTimingDmt, 108000000, 0,   kSyncAny, 1, 1, 1280,
                        48,         112,       248, 1024,     1, 3, 38};
    EXPECT_EQ(Command(kCommandSelectTiming, &timing, sizeof timing, 0), STATUS_INVALID_PARAMETER);
    CustomTiming custom{};
    custom.width = 100;
    custom.height = 100;
    EXPECT_EQ(Command(kCommandApplyCustomTiming, &custom, sizeof custom, 0),
              STATUS_INVALID_PARAMETER);
    Teardown();
}

}  // namespace
}  // namespace qn::test
