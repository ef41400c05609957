// Input selection on the board classes: video and audio selection, the combined classes'
// routing to their receivers, the A/V link, line-input volumes and the digital-input settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver/board/classes/board_class_combined.h"
#include "driver/board/classes/board_classes.h"
#include "tests/driver/board/classes/fake_input_host.h"
#include "tests/support/kernel_fixture.h"

namespace qn::test {
namespace {

using Codes = std::vector<InputSourceCode>;
using namespace StatusNotify;

// Tests put one board at a time into slots_, so a test that loops over classes destroys the
// objects before building the next. The host lives for the whole test, and whatever it has counted
// or stored carries over unless the test resets it.
class SelectionTest : public KernelTest {
  protected:
    // The objects were created with a pointer to host_, so they go first. Several tests have
    // already destroyed their last board by then, so this call must also cope with slots that were
    // emptied before.
    void TearDown() override {
        DestroyInputObjects(slots_);
        KernelTest::TearDown();
    }
    // The acknowledge flag has to be set before creation, because the lists of selectable inputs
    // are decided then. Class 17 gets six channels, one object per slot. The caller receives slot
    // 0 and reaches the others through slots_.
    InputObject* Build(ULONG boardClass, bool codecAcknowledges = true) {
        host_.codecsAcknowledge = codecAcknowledges;
        BoardInfo board;
        board.boardClass = boardClass;
        board.channelCount = boardClass == 17 ? 6 : 1;
        EXPECT_EQ(CreateInputObjects(board, &host_, slots_), STATUS_SUCCESS);
        // Creation may raise change bits of its own. Draining them here lets a test compare
        // against exactly the bits its own calls raise.
        host_.TakeBits(0);
        return slots_[0];
    }
    // Copies the list out of the object, so two lists can be compared by value and in order
    // without relying on the object's storage.
    Codes Videos(InputObject* o) {
        ULONG count = 0;
        const InputSourceCode* codes = o->GetVideoInputs(&count);
        return Codes(codes, codes + count);
    }
    Codes Audios(InputObject* o) {
        ULONG count = 0;
        const InputSourceCode* codes = o->GetAudioInputs(&count);
        return Codes(codes, codes + count);
    }

    FakeInputHost host_;
    InputObject* slots_[kInputObjectSlots] = {};
};

// Class 17 is left out here; its six channels are covered by the line-volume and composite-channel
// tests.
constexpr ULONG kAllClasses[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST_F(SelectionTest, VideoSelectionTakesListedCodesOnceAndIgnoresTheRest) {
    for (ULONG boardClass : kAllClasses) {
        SCOPED_TRACE(boardClass);
        InputObject* o = Build(boardClass);
        const Codes list = Videos(o);
        // Every listed code can be selected (the first one is current already), reporting the
        // change once.
        for (size_t i = 1; i < list.size(); ++i) {
            o->SelectVideoInput(list[i]);
            EXPECT_EQ(o->GetVideoInput(), list[i]);
            // Masked, because moving to another receiver can raise record bits as well. The exact
            // sets are checked in the receiver-switching test.
            EXPECT_EQ(host_.TakeBits() & kVideoInputChanged, kVideoInputChanged);
            // Selecting the current code again must raise nothing at all, so this comparison is
            // not masked.
            o->SelectVideoInput(list[i]);
            EXPECT_EQ(host_.TakeBits(), 0u);
        }
        // After the loop this is the last listed code, or the initial one when the list has a
        // single entry.
        const InputSourceCode current = o->GetVideoInput();
        // A mix of codes that some classes list and values such as 0, 0x401 and 0xFFFFFFFF. 0x401
        // combines two single-input codes and must not be taken for either of them.
        for (InputSourceCode code :
             {0u, 0x100u, 0x200u, 0x400u, 0x800u, 0x1000u, 0x2000u, 0x401u, 0x4000u, 0xFFFFFFFFu}) {
            // What this class does list was tested above, and the current code would pass
            // trivially, so only codes that must be refused remain.
            if (code == current || std::find(list.begin(), list.end(), code) != list.end())
                continue;
            o->SelectVideoInput(code);
            EXPECT_EQ(o->GetVideoInput(), current) << std::hex << code;
            EXPECT_EQ(host_.TakeBits(), 0u) << std::hex << code;
        }
        DestroyInputObjects(slots_);
    }
}

// Each step starts from the input the step before it selected. On class 12, going from SDI to
// 0x100 changes the type to 1 and the mode to 3, and going back to 0x400 restores 4 and 1. The
// input type changes too, yet kInputSpecificStatus is not expected: two input-specific records
// without a signal do not count as different.
TEST_F(SelectionTest, SwitchingReceiversReportsTheRecordsThatDiffer) {
    struct Step {
        InputSourceCode code;
        ULONG64 bits;
        LONG type;
        UCHAR mode;
    };
    // The SDI and the HDMI side of a combined board report different capture set-ups even
    // with nothing connected (input mode 1 against 3).
    const ULONG64 switched = kVideoInputChanged | kVideoSignalStatus | kVideoInputFormat;
    const struct {
        ULONG boardClass;
        std::vector<Step> steps;
    } cases[] = {
        {12, {{0x100, switched, 1, 3}, {0x400, switched, 4, 1}}},
        {15, {{0x100, switched, 1, 3}}},
        {10, {{0x100, switched, 1, 3}}},
        // Within the front end the receiver stays the same: only the source changes.
        {1, {{0x100, switched, 1, 3}, {0x200, kVideoInputChanged, 1, 3}, {0x400, switched, 4, 1}}},
        {3, {{0x800, kVideoInputChanged, 1, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boardClass);
        InputObject* o = Build(c.boardClass);
        for (const Step& step : c.steps) {
            o->SelectVideoInput(step.code);
            // The whole set is compared, so an extra notification fails the test just as a missing
            // one does.
            EXPECT_EQ(host_.TakeBits(), step.bits) << std::hex << step.code;
            InputSpecificStatus specific;
            VideoInputFormat format;
            o->GetInputSpecificStatus(&specific);
            o->GetVideoInputFormat(&format);
            EXPECT_EQ(Field(specific.inputType), step.type);
            EXPECT_EQ(format.inputMode, step.mode);
        }
        DestroyInputObjects(slots_);
    }
}

TEST_F(SelectionTest, AudioSelectionOnTheCombinedClasses) {
    // These two bits belong to the audio records, as opposed to kAudioInputChanged, which reports
    // the selection itself.
    const ULONG64 recordChanged = kAudioSignalStatus | kAudioInputFormat;
    for (ULONG boardClass : {1u, 2u, 3u, 10u, 12u, 15u}) {
        SCOPED_TRACE(boardClass);
        InputObject* o = Build(boardClass);
        const Codes list = Audios(o);
        for (InputSourceCode code : list) {
            // The first listed code may already be selected, so the expectation depends on what
            // was current before the call.
            const InputSourceCode before = o->GetAudioInput();
            o->SelectAudioInput(code);
            ULONG64 expected = 0;
            if (code != before) {
                // The line input has audio; the embedded inputs have none with no cable.
                expected = kAudioInputChanged;
                // Only a move onto or off the line input changes the audio records. Between two
                // embedded inputs without a cable both records say no audio, so just
                // kAudioInputChanged is due.
                if ((code == kAudioLine) != (before == kAudioLine))
                    expected |= recordChanged;
            }
            EXPECT_EQ(host_.TakeBits(), expected) << std::hex << code;
            EXPECT_EQ(o->GetAudioInput(), code);
            AudioSignalStatus audio;
            o->GetAudioSignalStatus(&audio);
            // The record must describe the newly selected input straight after the call, without a
            // status poll in between.
            EXPECT_FALSE(AudioSignalStatusDiffers(
                audio, code == kAudioLine ? LineInputAudioStatus() : NoAudioStatus()));
        }
        const InputSourceCode current = o->GetAudioInput();
        // 0x101 has two bits set, which shows that codes are matched as whole values and not as
        // masks.
        for (InputSourceCode code : {0u, 0x800u, 0x101u}) {
            o->SelectAudioInput(code);
            EXPECT_EQ(o->GetAudioInput(), current);
        }
        // Checked once after the loop: the bits gather in the host, so a notification from any of
        // the three refused codes would show here.
        EXPECT_EQ(host_.TakeBits(), 0u);
        DestroyInputObjects(slots_);
    }
    // Single-source classes have nothing to choose.
    for (ULONG boardClass : {0u, 4u, 5u, 7u, 17u}) {
        InputObject* o = Build(boardClass);
        // The fixed source differs between classes, so the test remembers what the object reports
        // instead of naming a code.
        const InputSourceCode audio = o->GetAudioInput();
        for (InputSourceCode code : {0x100u, 0x200u, 0x400u})
            o->SelectAudioInput(code);
        EXPECT_EQ(o->GetAudioInput(), audio);
        EXPECT_EQ(host_.TakeBits(), 0u);
        DestroyInputObjects(slots_);
    }
}

// When the codec does not acknowledge, class 1 offers only SDI, HDMI and one analog code for
// video, and loses the line input for audio. The vectors are compared in order, so the position of
// each code in the list counts too.
TEST_F(SelectionTest, LineCodecDecidesTheInputsOfTheSdiAnalogBoard) {
    InputObject* o = Build(1, false);
    EXPECT_EQ(Videos(o), (Codes{0x400, 0x100, 0x200}));
    EXPECT_EQ(Audios(o), (Codes{0x200, 0x100}));
    // The codec has to be opened before anyone can tell that it does not answer, so the host has
    // recorded one even in this case.
    ASSERT_EQ(host_.CodecCount(), 1u);
    const LineAudioWiring wiring = host_.Codec(0)->wiring;
    EXPECT_EQ(wiring.port, 0);
    EXPECT_FALSE(wiring.addressFlag);
    EXPECT_TRUE(wiring.modeFlag);
}

// Runs a chain of video selections with the link on and checks which audio each one brings along.
// On class 1 with a codec, 0x200 brings 0x400, 0x100 brings 0x100, 0x2000 brings 0x400 again, and
// 0x400 brings 0x200.
TEST_F(SelectionTest, AudioFollowsVideoWhileLinked) {
    struct Step {
        InputSourceCode video;
        InputSourceCode audio;
    };
    const struct {
        ULONG boardClass;
        bool codec;
        std::vector<Step> steps;
    } cases[] = {
        {1, true, {{0x200, 0x400}, {0x100, 0x100}, {0x2000, 0x400}, {0x400, 0x200}}},
        // Without line audio an analog source takes the HDMI audio.
        {1, false, {{0x200, 0x100}, {0x400, 0x200}}},
        {3, true, {{0x800, 0x400}, {0x100, 0x100}}},
        {12, true, {{0x100, 0x100}, {0x400, 0x200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boardClass);
        InputObject* o = Build(c.boardClass, c.codec);
        o->SetAVInputLink(true);
        // Turning the link on can already move the audio, and that notification must not be
        // counted for the first step.
        host_.TakeBits();
        for (const Step& step : c.steps) {
            const InputSourceCode before = o->GetAudioInput();
            o->SelectVideoInput(step.video);
            EXPECT_EQ(o->GetAudioInput(), step.audio) << std::hex << step.video;
            // The bit is due exactly when the audio code really moved. Other bits from the video
            // switch are ignored here.
            EXPECT_EQ((host_.TakeBits() & kAudioInputChanged) != 0, before != step.audio);
            // Audio cannot be chosen apart from video while linked.
            for (InputSourceCode code : Audios(o))
                o->SelectAudioInput(code);
            EXPECT_EQ(o->GetAudioInput(), step.audio);
        }
        // With the link off a direct choice works again. The last listed code is tried because the
        // linked steps refused that same call.
        o->SetAVInputLink(false);
        o->SelectAudioInput(Audios(o).back());
        EXPECT_EQ(o->GetAudioInput(), Audios(o).back());
        DestroyInputObjects(slots_);
    }
}

TEST_F(SelectionTest, LinkingMovesTheAudioAtOnce) {
    InputObject* o = Build(2);
    // The line input is the one choice that cannot match the HDMI video source, so the link has
    // something to correct.
    o->SelectAudioInput(kAudioLine);
    host_.TakeBits();
    o->SetAVInputLink(true);
    EXPECT_EQ(o->GetAudioInput(), kAudioHdmi);
    // The record bits come along because the line input reports audio, while HDMI without a cable
    // reports none.
    EXPECT_EQ(host_.TakeBits(), kAudioInputChanged | kAudioSignalStatus | kAudioInputFormat);
    // Boards with one audio source have no link.
    DestroyInputObjects(slots_);
    o = Build(7);
    o->SetAVInputLink(true);
    o->SelectVideoInput(kVideoVga);
    EXPECT_EQ(o->GetAudioInput(), kAudioHdmi);
}

// Volumes come in as 16.16 fixed-point dB and reach the codec in hundredths: 0x8000 is 0.5 dB, so
// 50, and -0x18000 is -1.5 dB, so -150. The limits are -3450 and 1200. The largest LONG checks
// that scaling by 100 does not overflow before the clamp.
TEST_F(SelectionTest, LineVolumesAreConvertedClampedAndAppliedWhenChanged) {
    const struct {
        LONG volume;  // dB, 16.16
        LONG hundredths;
    } cases[] = {
        {6 << 16, 600},     {0x8000, 50},       {-0x18000, -150},
        {-0x228000, -3450}, {-40 << 16, -3450}, {12 << 16, 1200},
        {20 << 16, 1200},   {-90 << 16, -3450}, {0x7FFFFFFF, 1200},
    };
    InputObject* o = Build(17);
    FakeLineCodec* codec = host_.Codec(0);
    // No volume is stored for this board, so the codec starts at 0 dB.
    LONG previous = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        codec->applied.clear();
        o->SetAudioVolume(1, c.volume);
        // The repeated call must not reach the codec, so at most one entry is recorded per case.
        o->SetAudioVolume(1, c.volume);
        // Neighbouring rows can clamp to the same level: -40 dB follows -34.5 dB and 20 dB follows
        // 12 dB. The requested value differs, but the codec must not be programmed again.
        if (c.hundredths != previous) {
            EXPECT_EQ(codec->applied, (std::vector<std::pair<LONG, LONG>>{{0, c.hundredths}}));
        } else {
            EXPECT_TRUE(codec->applied.empty()) << "applied again without a change";
        }
        previous = c.hundredths;
        // Reading back gives the clamped level, not the request: after 20 dB it returns 1200 *
        // 65536 / 100 = 786432, which is 12 dB.
        EXPECT_EQ(o->GetAudioVolume(1), static_cast<LONG>(LONGLONG{c.hundredths} * 65536 / 100));
    }
    codec->applied.clear();
    // The line input has channels 0 and 1 only. Higher numbers are ignored on writing and read as
    // 0.
    for (ULONG channel = 2; channel < 8; ++channel)
        o->SetAudioVolume(channel, 6 << 16);
    EXPECT_TRUE(codec->applied.empty());
    EXPECT_EQ(o->GetAudioVolume(5), 0);
}

TEST_F(SelectionTest, CompositeChannelsUseTheirOwnCodecAndStoredVolumes) {
    // The first index is the slot and the second the audio channel. They are set before Build
    // because the stored volumes are applied during creation.
    host_.volumes[3][1] = -10 << 16;
    host_.volumes[5][0] = 3 << 16;
    Build(17);
    ASSERT_EQ(host_.CodecCount(), 6u);
    for (ULONG j = 0; j < 6; ++j) {
        const FakeLineCodec* codec = host_.Codec(j);
        // The ports run 3, 4, 5, 3, 4, 5 and the address flag is set for the first three, so each
        // channel ends up with its own pair of port and flag.
        EXPECT_EQ(codec->wiring.port, 3 + j % 3) << j;
        EXPECT_EQ(codec->wiring.addressFlag, j < 3) << j;
        EXPECT_FALSE(codec->wiring.modeFlag);
        EXPECT_EQ(codec->initializations, 1);
    }
    // Slot 0 has nothing stored. Its level equals the 0 dB the codec starts with, so nothing is
    // written.
    EXPECT_TRUE(host_.Codec(0)->applied.empty());
    EXPECT_EQ(host_.Codec(3)->applied, (std::vector<std::pair<LONG, LONG>>{{0, -1000}}));
    EXPECT_EQ(host_.Codec(5)->applied, (std::vector<std::pair<LONG, LONG>>{{300, 0}}));
    EXPECT_EQ(slots_[3]->GetAudioVolume(1), -10 << 16);
}

TEST_F(SelectionTest, ComboVolumeReadsOnlyWhileTheLineInputIsSelected) {
    host_.volumes[0][0] = 6 << 16;
    for (ULONG boardClass : {1u, 2u, 3u}) {
        InputObject* o = Build(boardClass);
        // Looks at the codec opened last, which belongs to this iteration's board even if earlier
        // ones are still in the host's list.
        EXPECT_EQ(host_.Codec(host_.CodecCount() - 1)->applied.back(),
                  std::make_pair(LONG{600}, LONG{0}));
        // The codec already runs at 6 dB, but an embedded input is selected, and the volume reads
        // as 0 until the line input is chosen.
        EXPECT_EQ(o->GetAudioVolume(0), 0);
        o->SelectAudioInput(kAudioLine);
        EXPECT_EQ(o->GetAudioVolume(0), 6 << 16);
        EXPECT_EQ(o->GetAudioVolume(1), 0);
        DestroyInputObjects(slots_);
    }
}

TEST_F(SelectionTest, EdidAndHdcpGoToTheDigitalInput) {
    const struct {
        ULONG boardClass;
        bool inSettings;  // the EDID becomes the stored "EDIDData"
        bool hasDigital;
    } cases[] = {
        {1, true, true},   {2, true, true},   {3, true, true},   {4, true, true},
        {6, true, true},   {7, true, true},   {11, true, true},  {12, true, true},
        {14, true, true},  {15, true, true},  {9, false, true},  {10, false, true},
        {0, false, false}, {5, false, false}, {8, false, false}, {16, false, false},
    };
    // Longer than the 256 bytes that are kept, so the test also shows that the excess is cut off.
    std::vector<UCHAR> edid(300);
    for (size_t i = 0; i < edid.size(); ++i)
        edid[i] = static_cast<UCHAR>(i);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boardClass);
        // The host outlives each board, so the counters start again for every case.
        host_.edidStores = host_.hdcpStores = 0;
        InputObject* o = Build(c.boardClass);
        // Whatever input is current: the combined classes start on SDI.
        o->SetEDID(edid.data(), static_cast<ULONG>(edid.size()));
        o->SetHDCPEnable(true);
        // Classes 9 and 10 have a digital input, yet their EDID does not go to the settings. They
        // still store the HDCP switch.
        EXPECT_EQ(host_.edidStores, c.inSettings ? 1 : 0);
        if (c.inSettings) {
            EXPECT_EQ(host_.storedEdid, std::vector<UCHAR>(edid.begin(), edid.begin() + 256));
        }
        EXPECT_EQ(host_.hdcpStores, c.hasDigital ? 1 : 0);
        // A length without bytes is refused.
        o->SetEDID(nullptr, 128);
        EXPECT_EQ(host_.edidStores, c.inSettings ? 1 : 0);
        DestroyInputObjects(slots_);
    }
}

TEST_F(SelectionTest, SamplingPhaseFollowsTheCurrentVideoReceiver) {
    // Class 1 starts on SDI, whose receiver takes no sampling phase: the first call stores nothing
    // and notifies nobody.
    InputObject* o = Build(1);
    o->SetSamplingPhase(70);
    EXPECT_TRUE(host_.phaseStores.empty());
    EXPECT_EQ(host_.TakeBits(), 0u);
    o->SelectVideoInput(kVideoVga);
    host_.TakeBits();
    o->SetSamplingPhase(70);
    // The same 70 now reaches the VGA receiver and is stored as 6 for slot 0, so the phase is
    // reduced to its range before it is kept.
    EXPECT_EQ(host_.phaseStores, (std::vector<std::pair<ULONG, ULONG>>{{0, 6}}));
    EXPECT_EQ(host_.TakeBits(), kSamplingPhase);
}

TEST_F(SelectionTest, CombinedObjectDropsEventsOfAStranger) {
    // The cast relies on class 12 building a CombinedInputObject.
    auto* o = static_cast<CombinedInputObject*>(Build(12));
    // This address is not an input object. OnChildEvent may compare it with its own children but
    // must not call through it.
    InputObject* stranger = reinterpret_cast<InputObject*>(&host_);
    o->OnChildEvent(~0ull, stranger);
    EXPECT_EQ(host_.TakeBits(), 0u);
}

}  // namespace
}  // namespace qn::test
