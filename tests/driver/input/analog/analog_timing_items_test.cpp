// The analog timing items of the control protocol as an application uses them: requests on the
// video filter of a board whose VGA input carries a source, and their effect on the front end's
// programming and on the geometry the driver captures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/core/device/capture_device.h"
#include "driver/core/device/device_service_work.h"
#include "shared/control/timing_records.h"
#include "sim/chips/analog_source.h"
#include "tests/driver/control/control_fixture.h"
#include "tests/driver/input/analog/gtf_source.h"

namespace qn::test {
namespace {

// Long enough for the poll to lock, the sampling clock to follow and a phase search to end.
constexpr int64_t kSettle = 1500 * kMillisecond;

template <class T>
T Value(T value) {
    return value;
}

Bytes Join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class AnalogTimingItemsTest : public ControlTest {
  protected:
    // Starts `board` with its VGA input selected (no input scan) and the client filters open.
    void StartVga(std::string_view board) {
        Open(board);
        ASSERT_EQ(Command(kCommandSetInputScan, 0), STATUS_SUCCESS);
        ASSERT_EQ(Command(kCommandSelectVideoInput, kVideoVga), STATUS_SUCCESS);
        Advance(200 * kMillisecond);
    }
    void Connect(const std::string& text) {
        std::string error;
        ASSERT_TRUE(sim::ParseAnalogSource(text, &signal_, &error)) << error;
        ASSERT_TRUE(fn().ConnectAnalogSource(0, &signal_));
        Advance(kSettle);
        ASSERT_EQ(Value(Video().state), kSignalLocked);
    }
    NTSTATUS Command(ULONG code, ULONG64 value) {
        return device().Mailbox().PostCommand(code, nullptr, 0, value);
    }
    VideoSignalStatus Video() {
        VideoSignalStatus status{};
        device().Input(0)->GetVideoSignalStatus(&status);
        return status;
    }
    InputSpecificStatus Specific() {
        InputSpecificStatus status{};
        device().Input(0)->GetInputSpecificStatus(&status);
        return status;
    }
    Bytes Applied() {
        const InputSpecificStatus s = Specific();
        return BytesOf(s.analog.applied);
    }
    UCHAR GetByte(ULONG id) {
        const Reply r = Get(id, 1);
        EXPECT_EQ(r.status, STATUS_SUCCESS) << id;
        EXPECT_EQ(r.returned, 1u) << id;
        return r.data[0];
    }
    void SetByte(ULONG id, UCHAR value) {
        ASSERT_EQ(Set(id, Bytes{value}).status, STATUS_SUCCESS) << id;
    }
    // The preferred timings as the 28-byte records a get of id 67 returns.
    std::vector<control::TimingRecord> Preferred() {
        const Reply r =
            Get(KSPROPERTY_CAPTURE_PREFERRED_TIMINGS, 8 * sizeof(control::TimingRecord));
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(r.returned % sizeof(control::TimingRecord), 0u);
        std::vector<control::TimingRecord> list(r.returned / sizeof(control::TimingRecord));
        std::memcpy(list.data(), r.data.data(), r.returned);
        return list;
    }
    // A custom timing of the measured signal with a window of its own.
    control::CustomTiming CustomForSignal() {
        const InputSpecificStatus s = Specific();
        control::CustomTiming c{};
        c.syncType = s.analog.syncType;
        c.hPolarity = s.analog.hPolarity;
        c.vPolarity = s.analog.vPolarity;
        c.interlaced = s.analog.interlaced;
        c.frameDuration = s.analog.frameDuration;
        c.vSyncWidth = s.analog.vSyncWidth;
        c.totalLines = s.analog.totalLines;
        c.xOffset = 300;
        c.yOffset = 30;
        c.width = 1200;
        c.height = 1000;
        c.totalWidth = 1600;
        c.clampPosition = 7;
        return c;
    }

    sim::AnalogSignal signal_;
};

// The phase set by hand reaches the front end's phase register and reads back; 255 runs one
// search to the model's sharpest phase even while the automatic adjustment is on; any other value
// is ignored then.
TEST_F(AnalogTimingItemsTest, SamplingPhaseItemsProgramTheFrontEnd) {
    StartVga("birch");
    Connect("vga:1280x1024p60,phase=45");
    // The automatic adjustment is on by default: the search found the sharpest phase and stored
    // it.
    EXPECT_EQ(GetByte(KSPROPERTY_CAPTURE_AUTO_SAMPLING_PHASE_ADJUST), 1);
    EXPECT_EQ(fn().AnalogFrontEnd()->SamplingPhase(), 45u);
    EXPECT_EQ(GetByte(KSPROPERTY_CAPTURE_SAMPLING_PHASE), 45);

    SetByte(KSPROPERTY_CAPTURE_AUTO_SAMPLING_PHASE_ADJUST, 0);
    EXPECT_EQ(GetByte(KSPROPERTY_CAPTURE_AUTO_SAMPLING_PHASE_ADJUST), 0);
    SetByte(KSPROPERTY_CAPTURE_SAMPLING_PHASE, 12);
    EXPECT_EQ(fn().AnalogFrontEnd()->SamplingPhase(), 12u);
    EXPECT_EQ(GetByte(KSPROPERTY_CAPTURE_SAMPLING_PHASE), 12);
    Advance(kSettle);  // no search starts by itself
    EXPECT_EQ(fn().AnalogFrontEnd()->SamplingPhase(), 12u);

    SetByte(KSPROPERTY_CAPTURE_AUTO_SAMPLING_PHASE_ADJUST, 1);
    SetByte(KSPROPERTY_CAPTURE_SAMPLING_PHASE, 3);
    EXPECT_EQ(fn().AnalogFrontEnd()->SamplingPhase(), 12u);
    EXPECT_EQ(GetByte(KSPROPERTY_CAPTURE_SAMPLING_PHASE), 12);
    const size_t measured = fn().Detector()->PhasesMeasured().size();
    SetByte(KSPROPERTY_CAPTURE_SAMPLING_PHASE, 255);
    Advance(kSettle);
    EXPECT_EQ(fn().Detector()->PhasesMeasured().size(), measured + 34);
    EXPECT_EQ(fn().AnalogFrontEnd()->SamplingPhase(), 45u);
    EXPECT_EQ(GetByte(KSPROPERTY_CAPTURE_SAMPLING_PHASE), 45);
}

// A picture 20 pixels later in the line than its timing says: with automatic alignment the
// window follows it, switched off through the item the window goes back to the timing's place,
// and on again it follows once more.
TEST_F(AnalogTimingItemsTest, AutoHAlignItemMovesTheWindow) {
    StartVga("birch");
    Connect("vga:1280x1024p60,hshift=20");
    const TimingRecord applied = Specific().analog.applied;
    const LONG timingX = LONG(applied.hBackPorch) + LONG(applied.hSyncWidth);
    EXPECT_EQ(GetByte(KSPROPERTY_CAPTURE_AUTO_H_ALIGN), 1);
    EXPECT_EQ(LONG{Video().xOffset}, timingX + 20);

    SetByte(KSPROPERTY_CAPTURE_AUTO_H_ALIGN, 0);
    Advance(kSettle);
    EXPECT_EQ(GetByte(KSPROPERTY_CAPTURE_AUTO_H_ALIGN), 0);
    EXPECT_EQ(LONG{Video().xOffset}, timingX);

    SetByte(KSPROPERTY_CAPTURE_AUTO_H_ALIGN, 1);
    Advance(kSettle);
    EXPECT_EQ(LONG{Video().xOffset}, timingX + 20);
    EXPECT_EQ(fn().AnalogFrontEnd()->Analog()->SampledLeft(fn().AnalogFrontEnd()->SampledHTotal()),
              ULONG(Video().xOffset));
}

// 640x480 at 60 Hz fits several timings (720x480 among them): they read back as the preferred
// timings, the first one applied; another one selected is applied, an unfitting one is refused and
// changes nothing, an empty record goes back to the first.
TEST_F(AnalogTimingItemsTest, PreferredTimingsReadBackAndSelect) {
    StartVga("birch");
    Connect("vga:640x480p60");
    const std::vector<control::TimingRecord> list = Preferred();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(Applied(), BytesOf(list[0]));
    // The measurement shows lines, not pixels: every candidate has the signal's 480 lines.
    for (const control::TimingRecord& t : list)
        EXPECT_EQ(t.vActive, 480);

    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_SELECT_TIMING, BytesOf(list[1])).status, STATUS_SUCCESS);
    Advance(300 * kMillisecond);
    EXPECT_EQ(Applied(), BytesOf(list[1]));
    EXPECT_EQ(Preferred().size(), list.size());

    control::TimingRecord taller = list[0];
    taller.vActive = 483;  // three lines more than the signal has
    control::TimingRecord slower = list[0];
    slower.pixelClock = slower.pixelClock / 100 * 97;  // 3 % below the measured line rate
    for (const control::TimingRecord& refused : {taller, slower}) {
        EXPECT_EQ(Set(KSPROPERTY_CAPTURE_SELECT_TIMING, BytesOf(refused)).status,
                  STATUS_INVALID_PARAMETER);
        Advance(300 * kMillisecond);
        EXPECT_EQ(Applied(), BytesOf(list[1]));
    }

    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_SELECT_TIMING, BytesOf(control::TimingRecord{})).status,
              STATUS_SUCCESS);
    Advance(300 * kMillisecond);
    EXPECT_EQ(Applied(), BytesOf(list[0]));
}

// A custom timing applied through the item sets the captured window and the sampled line
// length; refused records leave both alone; an empty record restores the timing's window.
TEST_F(AnalogTimingItemsTest, AppliedCustomTimingSetsTheCapturedGeometry) {
    StartVga("birch");
    Connect("vga:1280x1024p60");
    const VideoSignalStatus before = Video();
    const control::CustomTiming custom = CustomForSignal();
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_APPLY_CUSTOM_TIMING, BytesOf(custom)).status, STATUS_SUCCESS);
    Advance(300 * kMillisecond);
    VideoSignalStatus video = Video();
    EXPECT_EQ(Value(video.xOffset), 300);
    EXPECT_EQ(Value(video.yOffset), 30);
    EXPECT_EQ(Value(video.activeWidth), 1200);
    EXPECT_EQ(Value(video.activeHeight), 1000);
    EXPECT_EQ(Value(video.totalWidth), 1600);
    EXPECT_EQ(fn().AnalogFrontEnd()->SampledHTotal(), 1600u);
    EXPECT_EQ(Value(Specific().analog.hAlignment), 7);

    control::CustomTiming otherSignal = custom;
    otherSignal.totalLines += 5;
    control::CustomTiming noDuration = custom;
    noDuration.frameDuration = 0;
    control::CustomTiming tooFast = custom;  // 2700 x 1066 lines at 60 Hz: above 166 MHz
    tooFast.totalWidth = 2700;
    control::CustomTiming tooWide = custom;
    tooWide.totalWidth = 1400;  // does not cover X offset + width
    for (const control::CustomTiming& refused : {otherSignal, noDuration, tooFast, tooWide}) {
        EXPECT_EQ(Set(KSPROPERTY_CAPTURE_APPLY_CUSTOM_TIMING, BytesOf(refused)).status,
                  STATUS_INVALID_PARAMETER);
        Advance(300 * kMillisecond);
        EXPECT_EQ(Value(Video().activeWidth), 1200);
        EXPECT_EQ(Value(Video().totalWidth), 1600);
        EXPECT_EQ(fn().AnalogFrontEnd()->SampledHTotal(), 1600u);
    }

    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_APPLY_CUSTOM_TIMING, BytesOf(control::CustomTiming{})).status,
              STATUS_SUCCESS);
    Advance(kSettle);
    video = Video();
    EXPECT_EQ(Value(video.xOffset), Value(before.xOffset));
    EXPECT_EQ(Value(video.activeWidth), Value(before.activeWidth));
    EXPECT_EQ(Value(video.totalWidth), Value(before.totalWidth));
    EXPECT_EQ(fn().AnalogFrontEnd()->SampledHTotal(), ULONG(before.totalWidth));
}

// The stored custom timings: written, counted and read back; one that matches the signal is
// applied by itself; a list with a bad record is refused and the stored list stays.
TEST_F(AnalogTimingItemsTest, StoredCustomTimingsApplyAndSurviveRefusals) {
    StartVga("birch");
    Connect("vga:1280x1024p60");
    const ULONG timingWidth = Video().totalWidth;
    control::CustomTiming custom = CustomForSignal();
    control::CustomTiming elsewhere = custom;  // another signal's: stored, not applied
    elsewhere.totalLines = 806;
    elsewhere.vSyncWidth = 6;
    elsewhere.frameDuration = 166667;
    elsewhere.width = 1024;
    elsewhere.height = 768;
    elsewhere.totalWidth = 1344;
    const Bytes stored = Join({BytesOf(elsewhere), BytesOf(custom)});
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_CUSTOM_TIMINGS, stored).status, STATUS_SUCCESS);
    EXPECT_EQ(ValueOf<ULONG>(Get(KSPROPERTY_CAPTURE_CUSTOM_TIMING_COUNT, 4).data), 2u);
    Reply r = Get(KSPROPERTY_CAPTURE_CUSTOM_TIMINGS, 3 * sizeof custom);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    ASSERT_EQ(r.returned, stored.size());
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + r.returned), stored);
    Advance(300 * kMillisecond);
    EXPECT_EQ(Value(Video().totalWidth), 1600);
    EXPECT_EQ(Value(Video().activeHeight), 1000);

    control::CustomTiming noSize = custom;
    noSize.height = 0;
    EXPECT_EQ(
        Set(KSPROPERTY_CAPTURE_CUSTOM_TIMINGS, Join({BytesOf(custom), BytesOf(noSize)})).status,
        STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ValueOf<ULONG>(Get(KSPROPERTY_CAPTURE_CUSTOM_TIMING_COUNT, 4).data), 2u);
    r = Get(KSPROPERTY_CAPTURE_CUSTOM_TIMINGS, 3 * sizeof custom);
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + r.returned), stored);

    // Fewer bytes than one record: an empty list. The timing's window comes back once the
    // applied custom geometry is cleared.
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_CUSTOM_TIMINGS, Bytes(26)).status, STATUS_SUCCESS);
    EXPECT_EQ(ValueOf<ULONG>(Get(KSPROPERTY_CAPTURE_CUSTOM_TIMING_COUNT, 4).data), 0u);
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_APPLY_CUSTOM_TIMING, BytesOf(control::CustomTiming{})).status,
              STATUS_SUCCESS);
    Advance(kSettle);
    EXPECT_EQ(ULONG(Video().totalWidth), timingWidth);
}

// A source of a size only the user's resolution list names: the failsafe timing until the list
// written through the item holds it, then a generated timing of that size.
TEST_F(AnalogTimingItemsTest, CustomResolutionsWrittenThroughTheItemJoinTheSearch) {
    MakeGtf1000x700Source(&signal_);
    if (HasFatalFailure())
        return;
    StartVga("birch");
    ASSERT_TRUE(fn().ConnectAnalogSource(0, &signal_));
    Advance(kSettle);
    EXPECT_EQ(Value(Specific().analog.applied.type), kTimingFailsafe);

    const control::CustomResolution sizes[] = {{640, 360}, {1000, 700}};
    Bytes bytes(sizeof sizes);
    std::memcpy(bytes.data(), sizes, sizeof sizes);
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_CUSTOM_RESOLUTIONS, bytes).status, STATUS_SUCCESS);
    EXPECT_EQ(ValueOf<ULONG>(Get(KSPROPERTY_CAPTURE_CUSTOM_RESOLUTION_COUNT, 4).data), 2u);
    // A buffer for one reads the first.
    Reply r = Get(KSPROPERTY_CAPTURE_CUSTOM_RESOLUTIONS, 12);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    ASSERT_EQ(r.returned, 8u);
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 8), Bytes(bytes.begin(), bytes.begin() + 8));
    Advance(kSettle);
    EXPECT_EQ(Value(Specific().analog.applied.type), kTimingGtf);
    EXPECT_EQ(Value(Video().activeWidth), 1000);
    EXPECT_EQ(Value(Video().activeHeight), 700);
    EXPECT_EQ(Value(Video().state), kSignalLocked);
    const std::vector<control::TimingRecord> preferred = Preferred();
    ASSERT_FALSE(preferred.empty());
    EXPECT_EQ(preferred[0].hActive, 1000);

    // A list with a resolution without a width is refused and the stored list stays.
    const control::CustomResolution bad[] = {{0, 700}};
    Bytes badBytes(sizeof bad);
    std::memcpy(badBytes.data(), bad, sizeof bad);
    EXPECT_EQ(Set(KSPROPERTY_CAPTURE_CUSTOM_RESOLUTIONS, badBytes).status,
              STATUS_INVALID_PARAMETER);
    r = Get(KSPROPERTY_CAPTURE_CUSTOM_RESOLUTIONS, 16);
    ASSERT_EQ(r.returned, 16u);
    EXPECT_EQ(r.data, bytes);

    // The list is kept in the channel's key: leave none for later tests in this process.
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_CUSTOM_RESOLUTIONS, Bytes(7)).status, STATUS_SUCCESS);
    EXPECT_EQ(ValueOf<ULONG>(Get(KSPROPERTY_CAPTURE_CUSTOM_RESOLUTION_COUNT, 4).data), 0u);
}

}  // namespace
}  // namespace qn::test
