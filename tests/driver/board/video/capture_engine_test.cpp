// The capture engine as programmed into a board model's register window, and the frame ring kept
// from its events for progressive and interlaced inputs.
#include <gtest/gtest.h>

#include <memory>

#include "driver/board/video/capture_engine.h"
#include "tests/driver/board/video/recording_registers.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/sim_register_access.h"

namespace qn::test::engines {
namespace {

using qn::sim::test::SimTest;

using namespace CaptureRegister;
// Every Initialize call in the file gets this table; no test reads the addresses back, so a change
// here is not caught by the register checks.
constexpr RingStoreSet kStores[kRingStoreSets] = {{0x100000, 0x800000}, {0x4000000, 0x800000}};

// Sets only what the tests vary plus a fixed colour format and range. The frame-packing and split
// fields keep their defaults, so a test that needs them sets them on the returned copy.
CaptureFormat Format(LONG x, LONG y, LONG w, LONG h, bool interlaced = false) {
    CaptureFormat f;
    f.xOffset = x;
    f.yOffset = y;
    f.width = w;
    f.height = h;
    f.interlaced = interlaced;
    f.colourFormat = 3;
    f.quantizationRange = 2;
    return f;
}

// Runs the channel against a simulated board, so the expectations read what reached the register
// window and not what the channel remembers.
class CaptureConfigTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        Make("kauri");
        // Needs the board from Make, because fn() belongs to it.
        access_ = std::make_unique<SimRegisterAccess>(fn());
    }
    void TearDown() override {
        // The register access goes before the board that it reaches is torn down.
        access_.reset();
        SimTest::TearDown();
    }
    // An ASSERT in a helper leaves only the helper: after a failed Initialize the calling test
    // still runs on, and its later failures are consequences.
    void Init(ULONG channel, ULONG alignment, ULONG frames = 4) {
        ASSERT_EQ(channel_.Initialize(access_.get(), channel, alignment, frames, kStores),
                  STATUS_SUCCESS);
    }
    uint32_t Reg(ULONG r, ULONG channel = 0) { return R(CaptureChannelBase(channel) + r); }

    std::unique_ptr<SimRegisterAccess> access_;
    CaptureChannel channel_;
};

TEST_F(CaptureConfigTest, ProgressiveWindowAndLayout) {
    Init(0, 4);
    ASSERT_EQ(channel_.ConfigureCapture(Format(2, 41, 1920, 1080), true, 16, 2), STATUS_SUCCESS);
    // The start is rounded down to the granule of 4, so 2 becomes 0. The width 1920 is already a
    // multiple, and the last column is 0 + 1920 - 1 = 1919.
    EXPECT_EQ(Reg(kHorizontalWindow), 0u | 1919u << 16);
    // First line in the low half, last line in the upper half: 41 + 1080 - 1 = 1120. A progressive
    // picture has the same window in both field registers.
    EXPECT_EQ(Reg(kFirstFieldLines), 41u | 1120u << 16);
    EXPECT_EQ(Reg(kSecondFieldLines), 41u | 1120u << 16);
    // Four bytes per stored pixel, 4 * 1920 = 7680, with the stripe height from bit 20 up. Chroma
    // halves both: 960 pixels give 3840 bytes, and the stripe height is 8.
    EXPECT_EQ(Reg(kLumaLayout), 16u << 20 | 7680u);
    EXPECT_EQ(Reg(kFieldLineCounts), 1079u | 1079u << 16);
    EXPECT_EQ(Reg(kChromaLayout), 8u << 20 | 3840u);
    // Even a progressive picture is stored as two halves of 540 lines. The register takes the last
    // line of the first half, and the second half starts 540 luma or 270 chroma lines into the
    // store.
    EXPECT_EQ(Reg(kFirstFieldLastLine), 539u);
    EXPECT_EQ(Reg(kSecondFieldOffset), 540u * 7680u);
    EXPECT_EQ(Reg(kSecondFieldChromaOffset), 270u * 3840u);
    // The 2 at bit 8 is the starting ring index passed as the last argument. It is not the
    // quantization range, which is also 2 in Format but leaves no such bit in the frame-packed
    // test, where the index is 0.
    EXPECT_EQ(Reg(kControl), CaptureControl::kEnable | CaptureControl::kTopFieldFirst | 2u << 8);
    const CaptureGeometry g = channel_.Geometry();
    EXPECT_EQ(g.width, 1920u);
    EXPECT_EQ(g.chromaWidth, 960u);
    EXPECT_EQ(g.lineBytes, 7680u);
    EXPECT_FALSE(g.interlaced);
}

TEST_F(CaptureConfigTest, OddSizesAreWidenedToTheAlignmentGranule) {
    struct Case {
        ULONG alignment;
        LONG x, width;
        ULONG window;
        ULONG storedWidth;
    };
    // Position and width are rounded separately, the first down and the second up. In the second
    // row 6 becomes 4 and 1366 becomes 1368, so the last column is 4 + 1368 - 1 = 1371.
    const Case cases[] = {
        {4, 3, 1366, 0u | 1367u << 16, 1368},
        {4, 6, 1366, 4u | 1371u << 16, 1368},
        {2, 5, 1365, 4u | 1369u << 16, 1366},
        {1, 5, 1365, 5u | 1369u << 16, 1365},
    };
    for (const Case& c : cases) {
        Init(1, c.alignment);
        ASSERT_EQ(channel_.ConfigureCapture(Format(c.x, 0, c.width, 768), false, 0, 0),
                  STATUS_SUCCESS);
        EXPECT_EQ(Reg(kHorizontalWindow, 1), c.window) << c.alignment << " " << c.x;
        // The stripe height is 0 here, so the layout registers hold the line bytes alone.
        EXPECT_EQ(Reg(kLumaLayout, 1), 4 * c.storedWidth);
        // An odd stored width rounds its chroma up: 1365 pixels need 683 chroma samples, 2732
        // bytes.
        EXPECT_EQ(Reg(kChromaLayout, 1), 4 * ((c.storedWidth + 1) / 2));
    }
    // Channel 1's window is at 0x2280.
    EXPECT_EQ(CaptureChannelBase(1), 0x2280u);
}

TEST_F(CaptureConfigTest, InterlacedFieldsAndFieldOrder) {
    struct Case {
        LONG y, height;
        bool topFieldFirst;
        // The field windows pack first line and last line, low half first. The counts and
        // firstLast are numbers of lines less one, and firstLast belongs to whichever field comes
        // first in time.
        ULONG field1, field2, counts, firstLast;
        bool effectiveTopFirst;
    };
    const Case cases[] = {
        // Both fields start on line 20 (1080i).
        {40, 1080, true, 20u | 559u << 16, 20u | 559u << 16, 539u | 539u << 16, 539, true},
        // An odd first line: fields start on 11 and 10, so the order flips; 243 lines each.
        {21, 486, true, 11u | 253u << 16, 10u | 252u << 16, 242u | 242u << 16, 242, false},
        // An odd height: field 1 one line longer (288 and 287); bottom field first uses field 2.
        {44, 575, false, 22u | 309u << 16, 22u | 308u << 16, 287u | 286u << 16, 286, false},
    };
    Init(0, 4);
    // The channel is not initialized again between cases, so each configuration must overwrite all
    // field registers of the one before.
    for (const Case& c : cases) {
        ASSERT_EQ(
            channel_.ConfigureCapture(Format(0, c.y, 720, c.height, true), c.topFieldFirst, 0, 1),
            STATUS_SUCCESS);
        EXPECT_EQ(Reg(kFirstFieldLines), c.field1) << c.y;
        EXPECT_EQ(Reg(kSecondFieldLines), c.field2) << c.y;
        EXPECT_EQ(Reg(kFieldLineCounts), c.counts) << c.y;
        EXPECT_EQ(Reg(kFirstFieldLastLine), c.firstLast) << c.y;
        // Masked, because the ring index and the field order bit share this register and the order
        // differs between cases.
        EXPECT_EQ(Reg(kControl) & CaptureControl::kInterlaced, CaptureControl::kInterlaced);
        // Geometry reports the order after any flip, which can differ from the topFieldFirst
        // passed in.
        EXPECT_EQ(channel_.Geometry().topFieldFirst, c.effectiveTopFirst) << c.y;
    }
}

TEST_F(CaptureConfigTest, FramePackedInputProgramsBothEyes) {
    Init(0, 4);
    // The height counts the active lines of both eyes, 1080 each, without the 45 lines between
    // them.
    CaptureFormat f = Format(0, 41, 1920, 2160);
    f.packedLinesPresent = true;
    f.packedLines = 45;
    f.splitPresent = true;
    f.splitLine = 0x1FF;  // beyond its 8-bit field: must not reach the neighbouring bits
    ASSERT_EQ(channel_.ConfigureCapture(f, false, 0, 0), STATUS_SUCCESS);
    EXPECT_EQ(Reg(kPackedLeftEye), 41u | 1120u << 16);
    EXPECT_EQ(Reg(kPackedRightEye), 1166u | 2245u << 16);
    EXPECT_EQ(Reg(kFirstFieldLines), 41u | 1120u << 16);
    // The two eyes also take the places of the two fields, which is why an interlaced packed
    // picture is refused below.
    EXPECT_EQ(Reg(kSecondFieldLines), 1166u | 2245u << 16);
    EXPECT_EQ(Reg(kControl), CaptureControl::kEnable | CaptureControl::kSplitPresent | 0xFFu << 16);
    f.interlaced = true;
    EXPECT_EQ(channel_.ConfigureCapture(f, false, 0, 0), STATUS_NOT_SUPPORTED);
}

TEST_F(CaptureConfigTest, UnusablePicturesLeaveTheEngineUntouched) {
    Init(0, 4);
    // Marker values that no valid configuration here would produce: a refusal that came after a
    // first register write would show as a changed marker.
    W(CaptureChannelBase(0) + kControl, 0x5A5A);
    W(CaptureChannelBase(0) + kHorizontalWindow, 0x1234);
    // A width of 60 is already a multiple of 4, so rounding does not help it. The last two fail on
    // their far edge: 65000 + 1920 and 65000 + 1080 do not fit the 16-bit halves of the window
    // registers.
    const CaptureFormat bad[] = {Format(0, 0, 60, 480),       Format(0, 0, 640, 63),
                                 Format(-4, 0, 640, 480),     Format(0, -1, 640, 480),
                                 Format(65000, 0, 1920, 480), Format(0, 65000, 640, 1080)};
    for (const CaptureFormat& f : bad)
        EXPECT_EQ(channel_.ConfigureCapture(f, false, 0, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(channel_.ConfigureCapture(Format(0, 0, 640, 480), false, 0, 4),
              STATUS_INVALID_PARAMETER);  // ring index beyond the ring
    EXPECT_EQ(channel_.ConfigureCapture(Format(0, 0, 640, 480), false, 0x1000, 0),
              STATUS_INVALID_PARAMETER);  // stripe height beyond 12 bits
    EXPECT_EQ(Reg(kControl), 0x5A5Au);
    EXPECT_EQ(Reg(kHorizontalWindow), 0x1234u);
    // A refused picture must not reach the software copy of the geometry either.
    EXPECT_EQ(channel_.Geometry().width, 720u);  // the defaults
    // 62 pixels are stored as 64 with a granule of 4, which is enough.
    EXPECT_EQ(channel_.ConfigureCapture(Format(0, 0, 62, 480), false, 0, 0), STATUS_SUCCESS);
    EXPECT_EQ(Reg(kHorizontalWindow), 0u | 63u << 16);
}

TEST(CaptureInputMode, ZeroIsWrittenBeforeTheValue) {
    RecordingRegisters regs;
    SetCaptureInputMode(regs, 3);
    // Compares the whole sequence of writes, since the final register value alone would not show a
    // missing zero.
    EXPECT_EQ(regs.WritesTo(0x2014), (std::vector<ULONG>{0, 3}));
}

TEST(CaptureChannelSetup, RefusesChannelsRingsAndAlignmentsOutOfRange) {
    RecordingRegisters regs;
    CaptureChannel c;
    // Each call spoils one argument of an otherwise acceptable set, so a refusal points to that
    // argument.
    EXPECT_EQ(c.Initialize(&regs, 8, 4, 4, kStores), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(c.Initialize(&regs, 0, 3, 4, kStores), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(c.Initialize(&regs, 0, 4, 0, kStores), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(c.Initialize(&regs, 0, 4, 9, kStores), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(c.Initialize(nullptr, 0, 4, 4, kStores), STATUS_INVALID_PARAMETER);
}

// ---- The ring ----

constexpr ULONG kValid = 1u << 31;
// Marks the second field in the frame start and frame end registers only. In the line progress
// register bit 29 means paired, and the second field is bit 30.
constexpr ULONG kSecond = 1u << 29;

// Plays the engine by hand on recorded registers: each helper latches an event's registers, then
// calls the handler and returns its flags.
class RingTest : public ::testing::Test {
  protected:
    void Start(bool interlaced, ULONG frames = 4, LONG height = 1080) {
        ASSERT_EQ(channel_.Initialize(&regs_, 0, 4, frames, kStores), STATUS_SUCCESS);
        ASSERT_EQ(channel_.ConfigureCapture(Format(0, 0, 1920, height, interlaced), true, 0, 0),
                  STATUS_SUCCESS);
    }
    // The registers are set before the handler runs because it reads them during the call. The
    // 64-bit time is split over two registers.
    ULONG64 FrameStart(ULONG index, bool second = false, ULONG64 time = 0) {
        regs_.Set(0x2000 + kFrameStart, kValid | (second ? kSecond : 0) | index << 16);
        regs_.Set(0x2000 + kFrameStartTimeLow, static_cast<ULONG>(time));
        regs_.Set(0x2000 + kFrameStartTimeHigh, static_cast<ULONG>(time >> 32));
        return channel_.HandleChannelEvents(CaptureEvent::kFrameStart);
    }
    ULONG64 FrameEnd(ULONG index, bool second = false, ULONG64 time = 0) {
        regs_.Set(0x2000 + kFrameEnd, kValid | (second ? kSecond : 0) | index << 16);
        regs_.Set(0x2000 + kFrameEndTimeLow, static_cast<ULONG>(time));
        regs_.Set(0x2000 + kFrameEndTimeHigh, static_cast<ULONG>(time >> 32));
        return channel_.HandleChannelEvents(CaptureEvent::kFrameEnd);
    }
    // The register holds the last line written, counted from zero, so lines must be at least 1: a
    // 0 would wrap to all ones and overwrite the index and flag bits.
    ULONG64 Progress(ULONG index, ULONG lines, bool secondField = false, bool paired = false) {
        regs_.Set(0x2000 + kLineProgress, kValid | (secondField ? 1u << 30 : 0) |
                                              (paired ? 1u << 29 : 0) | index << 16 | (lines - 1));
        return channel_.HandleChannelEvents(CaptureEvent::kLineProgress);
    }
    // Returns a snapshot, which later events do not update; tests read the entry again after each
    // step. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
    RingFrame Frame(ULONG index) {
        RingFrame f;
        EXPECT_EQ(channel_.ReadRingFrame(index, &f), STATUS_SUCCESS);
        return f;
    }

    // Declared before the channel, so it is destroyed after the channel that was given its
    // address.
    RecordingRegisters regs_;
    CaptureChannel channel_;
};

TEST_F(RingTest, ProgressiveFramesCycleThroughTheRing) {
    Start(false);
    ULONG64 t = 1000;
    for (ULONG n = 0; n < 6; ++n) {
        const ULONG i = n % 4;
        // Bit 20 + i names the ring entry: entry 2 gives 0x400000. Of the low bits, 0x80 reports a
        // field start and 0x100 a new frame.
        EXPECT_EQ(FrameStart(i, false, t), 0x180u | 0x100000ull << i);
        EXPECT_EQ(Frame(i).state, RingState::kFirstField);
        EXPECT_EQ(Frame(i).startTime[0], t);
        EXPECT_EQ(channel_.CurrentRingIndex(), i);
        EXPECT_EQ(Progress(i, 540), 0x100000ull << i);
        EXPECT_EQ(Frame(i).totalLines, 540u);
        // 0x200 reports a field end and 0x400 a finished frame; a progressive frame gives both at
        // once.
        EXPECT_EQ(FrameEnd(i, false, t + 500), 0x600u | 0x100000ull << i);
        const RingFrame f = Frame(i);
        EXPECT_EQ(f.state, RingState::kComplete);
        EXPECT_EQ(f.endTime[0], t + 500);
        // The end event sets the line counts from the configured height, 1080 split in two, and no
        // longer from the 540 lines last reported.
        EXPECT_EQ(f.fieldLines[0], 540u);
        EXPECT_EQ(f.fieldLines[1], 540u);
        EXPECT_EQ(f.totalLines, 1080u);
        EXPECT_EQ(f.geometry.width, 1920u);
        EXPECT_EQ(channel_.NewestCompleteIndex(), i);
        // The entry just completed is not the one being written any more.
        EXPECT_EQ(channel_.CurrentRingIndex(), (i + 1) % 4);
        // After four steps the time is 2^32 + 1000, so the fifth and sixth frames need the high
        // time register.
        t += 1 << 30;
    }
    // Reusing entries 0 and 1 took them out of the count before completing them again.
    EXPECT_EQ(channel_.CompleteFrames(), 4u);
    EXPECT_EQ(Frame(1).startTime[0], 1000 + 5ull * (1 << 30));  // 64-bit time kept whole
}

TEST_F(RingTest, InterlacedFramesPassThroughBothFields) {
    Start(true, 3, 487);  // 244 + 243 lines
    // The ring was configured to start at index 0, but the entry follows the index that the event
    // reports.
    EXPECT_EQ(FrameStart(1, false, 10), 0x180u | 0x200000u);
    EXPECT_EQ(Progress(1, 100, false, false), 0x200000u);
    EXPECT_EQ(Frame(1).fieldLines[0], 100u);
    EXPECT_EQ(Frame(1).totalLines, 0u);  // not paired yet
    EXPECT_EQ(FrameEnd(1, false, 20), 0x200u | 0x200000u);
    EXPECT_EQ(Frame(1).state, RingState::kSecondField);
    EXPECT_EQ(Frame(1).endTime[0], 20u);

    EXPECT_EQ(FrameStart(1, true, 30), 0x80u | 0x200000u);  // no new frame
    RingFrame f = Frame(1);
    EXPECT_EQ(f.state, RingState::kSecondField);
    EXPECT_EQ(f.startTime[0], 10u);
    EXPECT_EQ(f.startTime[1], 30u);
    EXPECT_EQ(f.fieldLines[0], 100u);  // kept from the first field

    Progress(1, 244, false, true);                 // first field all written
    EXPECT_EQ(Frame(1).totalLines, 2 * 244u - 1);  // the second field is still shorter
    Progress(1, 120, true, true);  // second field: 120 lines, pair complete up to there
    // The first 120 lines of each field interleave to 240, and the first field's next line follows
    // directly, which makes 241. The total is worked out afresh from each report and may go down.
    EXPECT_EQ(Frame(1).totalLines, 2 * 120u + 1);
    Progress(1, 244, false, true);
    EXPECT_EQ(Frame(1).totalLines, 2 * 244u - 1);

    EXPECT_EQ(FrameEnd(1, true, 40), 0x600u | 0x200000u);
    f = Frame(1);
    EXPECT_EQ(f.state, RingState::kComplete);
    EXPECT_EQ(f.endTime[1], 40u);
    EXPECT_EQ(f.fieldLines[0], 244u);
    // The last second-field report said 120 lines; completion replaces it with the configured 243.
    EXPECT_EQ(f.fieldLines[1], 243u);
    EXPECT_EQ(f.totalLines, 487u);
    EXPECT_TRUE(f.geometry.interlaced);
    EXPECT_EQ(channel_.CompleteFrames(), 1u);
}

TEST_F(RingTest, EventsOutsideTheRingOrNotValidChangeNothing) {
    Start(false);
    FrameStart(2);
    FrameEnd(2);
    // 4 is the first index beyond this ring, and 255 fills the index field without touching the
    // flag bits.
    for (ULONG bad : {4u, 8u, 255u}) {
        EXPECT_EQ(FrameStart(bad), 0u);
        EXPECT_EQ(FrameEnd(bad), 0u);
        EXPECT_EQ(Progress(bad, 10), 0u);
        regs_.Set(0x2000 + kAuxiliaryB, kValid | bad << 16 | 5);
        EXPECT_EQ(channel_.HandleChannelEvents(CaptureEvent::kAuxiliaryB), 0u);
    }
    // Index 2 is inside the ring, so only the missing valid bit can stop this event from reopening
    // the completed entry.
    regs_.Set(0x2000 + kFrameStart, 2u << 16);  // not valid
    EXPECT_EQ(channel_.HandleChannelEvents(CaptureEvent::kFrameStart), 0u);
    EXPECT_EQ(Frame(2).state, RingState::kComplete);
    EXPECT_EQ(channel_.CompleteFrames(), 1u);
    EXPECT_EQ(channel_.CurrentRingIndex(), 3u);
    RingFrame f;
    EXPECT_EQ(channel_.ReadRingFrame(4, &f), STATUS_INVALID_PARAMETER);
}

TEST_F(RingTest, OneInterruptRunsTheHandlersInOrder) {
    Start(false);
    // Start, progress and end of entry 3 latched together: the frame must end complete.
    regs_.Set(0x2000 + kFrameStart, kValid | 3u << 16);
    regs_.Set(0x2000 + kLineProgress, kValid | 3u << 16 | 99);
    regs_.Set(0x2000 + kFrameEnd, kValid | 3u << 16);
    regs_.Set(0x2000 + kAuxiliaryB, kValid | 3u << 16 | 6);
    regs_.Set(0x2000 + kAuxiliaryA, kValid | 3u << 16);
    // 0x79 has five bits set, one for each register latched above.
    const ULONG64 flags = channel_.HandleChannelEvents(0x79);
    // Start gives 0x180 and end 0x600, together 0x780; entry 3 is 0x800000.
    EXPECT_EQ(flags, 0x780u | 0x800000u);
    const RingFrame f = Frame(3);
    EXPECT_EQ(f.state, RingState::kComplete);
    // Progress reported 100 lines. Had it run after the end handler, the total would not be 1080.
    EXPECT_EQ(f.totalLines, 1080u);
    // The 6 latched in kAuxiliaryB is read back as 7.
    EXPECT_EQ(f.counter, 7u);
    // Bits the engine does not define run nothing.
    EXPECT_EQ(channel_.HandleChannelEvents(0x6), 0u);
}

TEST_F(RingTest, StopEmptiesTheEntryBeingWrittenUnlessComplete) {
    Start(false);
    FrameStart(0);
    FrameEnd(0);
    FrameStart(1);
    channel_.StopCapture();
    EXPECT_EQ(regs_.Get(0x2000 + kControl), 0u);
    EXPECT_EQ(Frame(1).state, RingState::kEmpty);
    // An emptied entry goes back to the default geometry, 720 pixels at 4 bytes each, and not to
    // the configured 1920.
    EXPECT_EQ(Frame(1).geometry.width, 720u);
    EXPECT_EQ(Frame(1).geometry.lineBytes, 2880u);
    EXPECT_EQ(Frame(0).state, RingState::kComplete);
    // Stopping right after a frame completed keeps it.
    FrameStart(2);
    FrameEnd(2);
    channel_.StopCapture();
    EXPECT_EQ(Frame(2).state, RingState::kComplete);
    // The channel was not configured again after the first stop, yet the new frame is 1920 wide:
    // stopping resets the ring entry but keeps the channel's own geometry.
    EXPECT_EQ(Frame(2).geometry.width, 1920u);
}

}  // namespace
}  // namespace qn::test::engines
