// Every board class: what it builds, its input lists, what it reports with nothing connected,
// and that closing (twice) and destroying it leaves nothing behind.
#include <gtest/gtest.h>

#include <vector>

#include "driver/board/classes/board_classes.h"
#include "platform/kernel/host/faults.h"
#include "tests/driver/board/classes/fake_input_host.h"
#include "tests/support/kernel_fixture.h"

namespace qn::test {
namespace {

using Codes = std::vector<InputSourceCode>;

// One row of expected values per board class. The order within a list matters: element 0 is the
// input that must be selected straight after construction, and the last video entry is the one
// picked after Close.
struct ClassCase {
    ULONG boardClass;
    Codes video;  // with an acknowledging line codec
    Codes audio;
    UCHAR inputMode;
    // True in exactly the rows that list more than one video input, since a scan needs somewhere
    // to step to.
    bool scans;
    // Decides how many codecs the host must have opened: one per channel when true, none
    // otherwise.
    bool lineAudio;
    // Decides whether clearing a forced timing succeeds and whether the sampling phase reads 63 or
    // 0 without a signal.
    bool analogControls;
    ULONG tableVariant;
    // The object's own and one per embedded receiver, per channel; the I2C HDMI receiver takes a
    // second for presenting its port (so does the analog/HDMI front end), the board-register
    // receiver three more (presenting its
    // port, re-checking its link, re-reading the loop-through monitor).
    int timerItems;
};

// The failure test takes timerItems as the total for the whole board, not for one channel: class
// 17 has six channels with one item each, so its row says 6.
const ClassCase kClasses[] = {
    {0, {0x100}, {0x100}, 3, false, false, false, 0, 1},
    {1,
     {0x400, 0x100, 0x200, 0x800, 0x2000, 0x1000},
     {0x200, 0x100, 0x400},
     1,
     true,
     true,
     false,
     1,
     5},
    {2, {0x100, 0x200}, {0x100, 0x400}, 3, true, true, true, 1, 3},
    {3, {0x100, 0x800, 0x2000, 0x1000}, {0x100, 0x400}, 3, true, true, true, 2, 3},
    {4, {0x100, 0x200}, {0x100}, 3, true, false, true, 1, 2},
    {5, {0x400}, {0x200}, 1, false, false, false, 0, 1},
    {6, {0x100}, {0x100}, 3, false, false, false, 2, 2},
    {7, {0x100, 0x200, 0x800, 0x2000, 0x1000}, {0x100}, 3, true, false, true, 1, 2},
    {8, {0x400}, {0x200}, 1, false, false, false, 0, 1},
    {9, {0x100}, {0x100}, 3, false, false, false, 2, 4},
    {10, {0x400, 0x100}, {0x200, 0x100}, 1, true, false, false, 2, 6},
    {11, {0x100}, {0x100}, 3, false, false, false, 2, 2},
    {12, {0x400, 0x100}, {0x200, 0x100}, 1, true, false, false, 2, 4},
    {13, {0x400}, {0x200}, 1, false, false, false, 0, 1},
    {14, {0x100}, {0x100}, 3, false, false, false, 2, 4},
    {15, {0x400, 0x100}, {0x200, 0x100}, 1, true, false, false, 2, 4},
    {16, {0x100}, {0x100}, 1, false, false, false, 0, 1},
    {17, {0x1000}, {0x400}, 1, false, true, false, 0, 6},
};

// Class 17 is the only one built here with several channels, and a channel count of 0 is refused
// for it, so the count has to be filled in. The other classes keep the defaults of BoardInfo.
BoardInfo BoardOf(ULONG boardClass) {
    BoardInfo board;
    board.boardClass = boardClass;
    if (boardClass == 17) {
        board.channelCount = 6;
        board.maxInputWidth = 720;
        board.maxInputHeight = 576;
    }
    return board;
}

// Copies the object's list into a vector, so that a comparison covers the length and the order as
// well as the codes.
Codes ListOf(InputObject* object, bool video) {
    ULONG count = 0;
    const InputSourceCode* codes =
        video ? object->GetVideoInputs(&count) : object->GetAudioInputs(&count);
    return Codes(codes, codes + count);
}

// Runs each test once per row of kClasses. The slots start out null, so TearDown can also run
// after a test that returned before building anything, or that already destroyed its objects.
class BoardClassTest : public KernelTest, public ::testing::WithParamInterface<ClassCase> {
  protected:
    void TearDown() override {
        // The objects must go while host_ is still alive: its destructor expects all timer items
        // freed and all codecs closed.
        DestroyInputObjects(slots_);
        KernelTest::TearDown();
    }
    ULONG Channels() const { return GetParam().boardClass == 17 ? 6 : 1; }

    FakeInputHost host_;
    InputObject* slots_[kInputObjectSlots] = {};
};

TEST_P(BoardClassTest, BuildsItsObjectsWithTheirInputLists) {
    const ClassCase& c = GetParam();
    ASSERT_EQ(CreateInputObjects(BoardOf(c.boardClass), &host_, slots_), STATUS_SUCCESS);
    EXPECT_EQ(PropertyTableVariant(c.boardClass), c.tableVariant);
    for (ULONG j = 0; j < kInputObjectSlots; ++j) {
        // Channels fill the slots from 0 upwards without a gap, and the slots above them stay
        // null. Class 17 uses 0 to 5, the other classes slot 0 alone.
        ASSERT_EQ(slots_[j] != nullptr, j < Channels()) << "slot " << j;
        if (slots_[j] == nullptr)
            continue;
        InputObject* o = slots_[j];
        EXPECT_EQ(o->Channel(), j);
        EXPECT_EQ(ListOf(o, true), c.video);
        EXPECT_EQ(ListOf(o, false), c.audio);
        // The first entries are selected at construction.
        EXPECT_EQ(o->GetVideoInput(), c.video[0]);
        EXPECT_EQ(o->GetAudioInput(), c.audio[0]);
        for (InputSourceCode code : c.video)
            EXPECT_TRUE(o->IsVideoInputSupported(code)) << std::hex << code;
        for (InputSourceCode code : c.audio)
            EXPECT_TRUE(o->IsAudioInputSupported(code)) << std::hex << code;
        // 0x101 shares a bit with the valid code 0x100, so a support check that only tested for
        // common bits would fail here. Codes have to match exactly.
        for (InputSourceCode code : {0u, 0x101u, 0x4000u, 0x8000u})
            EXPECT_FALSE(o->IsVideoInputSupported(code) || o->IsAudioInputSupported(code));
    }
    EXPECT_EQ(host_.CodecCount(), c.lineAudio ? Channels() : 0u);
}

TEST_P(BoardClassTest, ReportsNothingConnected) {
    const ClassCase& c = GetParam();
    // The DisplayPort input reports its fixed format whatever is connected.
    if (c.boardClass == 16)
        return;
    ASSERT_EQ(CreateInputObjects(BoardOf(c.boardClass), &host_, slots_), STATUS_SUCCESS);
    for (ULONG j = 0; j < Channels(); ++j) {
        InputObject* o = slots_[j];
        // Drops what construction raised, so that the zero checks further down see only what the
        // queries and the poll cause.
        host_.TakeBits(j);

        InputSpecificStatus specific;
        o->GetInputSpecificStatus(&specific);
        EXPECT_EQ(specific.valid, 0);
        // The record names the selected input even though it is marked as not valid.
        EXPECT_EQ(Field(specific.inputType), InputTypeOf(c.video[0]));

        VideoSignalStatus video;
        o->GetVideoSignalStatus(&video);
        EXPECT_EQ(Field(video.state), kSignalNone);
        EXPECT_EQ(Field(video.activeWidth), 0);
        EXPECT_EQ(video.inputMode, c.inputMode);
        EXPECT_EQ(Field(video.conversion1), 1);
        EXPECT_EQ(Field(video.conversion2), 0);

        VideoInputFormat format;
        o->GetVideoInputFormat(&format);
        EXPECT_EQ(format.valid, 0);
        EXPECT_EQ(format.inputMode, c.inputMode);

        AudioSignalStatus audio;
        o->GetAudioSignalStatus(&audio);
        AudioInputFormat audioFormat;
        o->GetAudioInputFormat(&audioFormat);
        if (c.boardClass == 17) {
            // The channel's line input is always there.
            EXPECT_EQ(Field(audio.channelPairs), 1);
            EXPECT_EQ(audio.bitsPerSample, 16);
            EXPECT_EQ(audio.localClock, 0);
            EXPECT_EQ(audio.sourceSelector, 2);
            EXPECT_EQ(Field(audio.formatCode), 4);
            EXPECT_EQ(audio.parameters[3], 1);
            // The trailer carries the channel number, which tells the records of the six channels
            // apart.
            EXPECT_EQ(Field(audio.trailer), j);
        } else {
            EXPECT_EQ(Field(audio.channelPairs), 0);
            EXPECT_EQ(audio.linearPcm, 1);
            EXPECT_EQ(audio.bitsPerSample, 24);
            EXPECT_EQ(Field(audio.sampleRate), 48000u);
            EXPECT_EQ(audio.localClock, 1);
            EXPECT_EQ(audio.parameters[2], 0x1F);
        }
        // The object's audio format must agree with the one derived from its own signal status, so
        // the two records cannot drift apart.
        EXPECT_FALSE(AudioInputFormatDiffers(audioFormat, DeriveAudioInputFormat(audio)));

        // A poll finds nothing new; the records equal themselves.
        o->UpdateStatus();
        EXPECT_EQ(host_.TakeBits(j), 0u);
        EXPECT_FALSE(o->IsInputSpecificStatusChanged(specific, 0));
        EXPECT_FALSE(o->IsVideoSignalStatusChanged(video, 0));
        EXPECT_FALSE(o->IsAudioSignalStatusChanged(audio));
        EXPECT_FALSE(o->IsVideoInputFormatChanged(format));
        EXPECT_FALSE(o->IsAudioInputFormatChanged(audioFormat));

        // Nothing received, nothing to read.
        UCHAR packet[kInfoFrameBytes] = {};
        UCHAR caption[kCaption708MaxBytes] = {};
        UCHAR edid[256];
        // Starts at a value no failed read should leave behind, which proves that the call itself
        // sets the length to 0. It is set to 99 again before the second read for the same reason.
        ULONG length = 99;
        EXPECT_EQ(o->GetInfoFrameMask(), 0u);
        for (ULONG kind = 0; kind < 12; ++kind)
            EXPECT_FALSE(o->GetInfoFrame(kind, packet));
        EXPECT_FALSE(o->GetLoopThroughEdid(edid, sizeof(edid), &length));
        EXPECT_EQ(length, 0u);
        EXPECT_FALSE(o->IsLoopThroughConnected());
        EXPECT_EQ(o->ReadCaption608(), 0);
        length = 99;
        EXPECT_FALSE(o->ReadCaption708(caption, &length));
        EXPECT_EQ(length, 0u);

        // Analog controls without a signal.
        TimingRecord candidates[8];
        TimingRecord timing{};
        timing.type = kTimingDmt;
        timing.syncTypes = kSyncAny;
        EXPECT_EQ(o->GetTimingCandidates(candidates, 8), 0u);
        EXPECT_EQ(o->IsTimingCompatible(timing), 0);
        EXPECT_FALSE(o->SelectTiming(timing));
        // Clearing a forced timing needs no signal, on the inputs that have one.
        EXPECT_EQ(o->SelectTiming(TimingRecord{}), c.analogControls);
        EXPECT_EQ(o->GetSamplingPhase(), c.analogControls ? 63u : 0u);
        // Starting the phase adjustment without a signal, and taking an interrupt with nothing
        // behind it, must both pass without raising a status bit.
        o->StartAutoSamplingPhase();
        o->OnInputInterrupt(2);
        o->AckInterrupt(2);
        EXPECT_EQ(host_.TakeBits(j), 0u);
    }
}

TEST_P(BoardClassTest, ScansOnlyWhenItHasSeveralVideoInputs) {
    const ClassCase& c = GetParam();
    ASSERT_EQ(CreateInputObjects(BoardOf(c.boardClass), &host_, slots_), STATUS_SUCCESS);
    slots_[0]->SetInputScan(true);
    EXPECT_EQ(slots_[0]->Scanning(), c.scans);
    // Only the scan bit is looked at, because construction bits have not been cleared in this
    // test.
    EXPECT_EQ((host_.TakeBits(0) & StatusNotify::kScanStarted) != 0, c.scans);
    // NextDue gives -1 when no item is armed, so this checks that a timer runs exactly when a scan
    // does.
    EXPECT_EQ(host_.NextDue() >= 0, c.scans);
}

// The second Close is checked by the fake host: it reports a codec that is closed twice and a
// timer item that is freed twice.
TEST_P(BoardClassTest, CloseTwiceThenDestroyLeavesNothing) {
    const ClassCase& c = GetParam();
    ASSERT_EQ(CreateInputObjects(BoardOf(c.boardClass), &host_, slots_), STATUS_SUCCESS);
    // On boards that scan, Close then meets an armed timer item rather than an idle one.
    slots_[0]->SetInputScan(true);
    host_.TakeBits(0);
    for (ULONG j = 0; j < Channels(); ++j) {
        slots_[j]->Close();
        slots_[j]->Close();
        // After Close the object still answers, and raises nothing.
        slots_[j]->UpdateStatus();
        // On a board with several inputs the last entry differs from the first, so this is a real
        // change of input and would raise a bit on an open object.
        slots_[j]->SelectVideoInput(c.video.back());
        EXPECT_EQ(host_.TakeBits(j), 0u);
    }
    // Class 0 keeps its timer item until it is destroyed; all others release it on Close.
    EXPECT_EQ(host_.LiveTimers() == 0, c.boardClass != 0);
    EXPECT_EQ(host_.OpenCodecs(), 0u);
    // Clears the slots as well, which makes the second call from TearDown harmless.
    DestroyInputObjects(slots_);
    for (InputObject* slot : slots_)
        EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(host_.LiveTimers(), 0u);
}

// Starts the board with a limited supply of timer items. Class 9 needs 4: with 0 the first request
// fails, with 3 the fourth fails, and with 4 the start succeeds.
TEST_P(BoardClassTest, FailedTimerItemFailsTheStartAndLeavesNothing) {
    const ClassCase& c = GetParam();
    // Refuse the first item, the last one, or none.
    for (int granted : {0, c.timerItems - 1, c.timerItems}) {
        // A host of its own for each round, so that its destructor checks for leftover timer items
        // before the next round begins.
        FakeInputHost host;
        host.timersBeforeFailure = granted;
        InputObject* slots[kInputObjectSlots] = {};
        const NTSTATUS status = CreateInputObjects(BoardOf(c.boardClass), &host, slots);
        EXPECT_EQ(status, granted >= c.timerItems ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES)
            << granted << " items";
        // Channels built before the failure stay in their slots for the stop path.
        DestroyInputObjects(slots);
        EXPECT_EQ(host.OpenCodecs(), 0u);
    }
}

TEST_P(BoardClassTest, FailedAllocationFailsTheStartAndLeavesNothing) {
    const ClassCase& c = GetParam();
    plat::faults::Scope faults;
    // Armed before the build. The refused allocation must come back as the same status as a
    // refused timer item, and slot 0 must stay null.
    plat::faults::Arm("pool:QUEN", 0);
    EXPECT_EQ(CreateInputObjects(BoardOf(c.boardClass), &host_, slots_),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(slots_[0], nullptr);
}

INSTANTIATE_TEST_SUITE_P(AllClasses, BoardClassTest, ::testing::ValuesIn(kClasses),
                         [](const ::testing::TestParamInfo<ClassCase>& param) {
                             // Names each run after its board class, so a failure reads as Class10
                             // rather than as a row index.
                             return "Class" + std::to_string(param.param.boardClass);
                         });

TEST(BoardClassesTest, RefusesAClassOrChannelCountOutsideTheFamily) {
    FakeInputHost host;
    InputObject* slots[kInputObjectSlots] = {};
    // 18 is the first number past the last class in the table.
    EXPECT_EQ(CreateInputObjects(BoardOf(18), &host, slots), STATUS_INVALID_PARAMETER);
    BoardInfo board = BoardOf(17);
    // Both sides of the accepted range for class 17: none, one more than the six channels, and a
    // negative count, which the signed field allows.
    for (LONG count : {0, 7, -1}) {
        board.channelCount = count;
        EXPECT_EQ(CreateInputObjects(board, &host, slots), STATUS_INVALID_PARAMETER);
    }
    // A missing host is refused up front, even for class 0. None of the refused calls may leave an
    // object in a slot.
    EXPECT_EQ(CreateInputObjects(BoardOf(0), nullptr, slots), STATUS_INVALID_PARAMETER);
    for (InputObject* slot : slots)
        EXPECT_EQ(slot, nullptr);
}

}  // namespace
}  // namespace qn::test
