// The board's input objects in the running device: every board model the presets cover starts
// with the objects of its class, answers for inputs with nothing connected, and stops leaving
// nothing behind; the stored volumes reach the line codec; the receiver microcode is downloaded
// where the board needs it; and the interrupt routine never reaches an object that is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "driver/input/sdi/receiver_microcode_standin.h"
#include "driver/input/status/input_object.h"
#include "tests/driver/core/device/device_fixture.h"
#include "tests/driver/core/device/recording_hooks.h"

namespace qn::test {
namespace {

using Codes = std::vector<InputSourceCode>;

struct Row {
    const char* board;
    ULONG revision;
    ULONG boardClass;
    LONG channels;
    bool i2c, serialBus, microcode, fan, multiDevice, multiChannel;
    Codes video;
    Codes audio;
};

const Codes kHdmi{0x100};
const Codes kSdiVideo{0x400}, kSdiAudio{0x200};
const Codes kSdiHdmiVideo{0x400, 0x100}, kSdiHdmiAudio{0x200, 0x100};

// From the model table and the input lists of the board classes. Rows at either side of each
// revision boundary that the presets' boards have.
// clang-format off
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        // board      revision cls ch i2c    serial mcode  fan    multiD multiC
        {"alder",    0x20000,  1, 1, true,  true,  false, false, false, false,
         {0x400, 0x100, 0x200, 0x800, 0x2000, 0x1000}, {0x200, 0x100, 0x400}},
        {"alder",    0x30000,  1, 1, true,  false, false, false, false, false,
         {0x400, 0x100, 0x200, 0x800, 0x2000, 0x1000}, {0x200, 0x100, 0x400}},
        {"birch",    0x10000,  2, 1, true,  false, false, false, false, false, {0x100, 0x200}, {0x100, 0x400}},
        {"cedar",    0x10000,  3, 1, true,  false, false, false, false, false,
         {0x100, 0x800, 0x2000, 0x1000}, {0x100, 0x400}},
        {"dogwood",  0x10000,  5, 1, false, true,  false, false, false, false, kSdiVideo, kSdiAudio},
        {"dogwood",  0x10001,  8, 1, false, false, false, false, false, false, kSdiVideo, kSdiAudio},
        {"elder",    0x10000,  5, 1, false, true,  false, false, true,  false, kSdiVideo, kSdiAudio},
        {"elder",    0x20000,  8, 1, false, false, false, false, true,  false, kSdiVideo, kSdiAudio},
        {"fir",      0x10000,  4, 1, true,  false, false, false, true,  false, {0x100, 0x200}, kHdmi},
        {"ginkgo",   0x10000,  6, 1, true,  false, false, false, true,  false, kHdmi, kHdmi},
        {"hazel",    0x20000,  5, 1, false, true,  false, false, true,  false, kSdiVideo, kSdiAudio},
        {"hazel",    0x20001,  8, 1, false, false, false, false, true,  false, kSdiVideo, kSdiAudio},
        {"hazel",    0x30000,  8, 1, false, false, false, true,  true,  false, kSdiVideo, kSdiAudio},
        {"ilex",     0x10000,  6, 1, true,  false, false, false, true,  false, kHdmi, kHdmi},
        {"ilex",     0x20000,  6, 1, true,  false, false, true,  true,  false, kHdmi, kHdmi},
        {"juniper",  0x10000,  6, 1, true,  false, false, false, false, false, kHdmi, kHdmi},
        {"kauri",    0x10000,  6, 1, true,  false, false, false, false, false, kHdmi, kHdmi},
        {"larch",    0x10000,  8, 1, false, false, false, false, false, false, kSdiVideo, kSdiAudio},
        {"maple",    0x10000, 10, 1, true,  false, false, false, false, false, kSdiHdmiVideo, kSdiHdmiAudio},
        {"nutmeg",   0x10000,  9, 1, true,  false, false, true,  false, false, kHdmi, kHdmi},
        {"nutmeg",   0x20000,  9, 1, true,  false, false, false, false, false, kHdmi, kHdmi},
        {"olive",    0x10000, 11, 1, true,  false, false, false, false, false, kHdmi, kHdmi},
        {"poplar",   0x10000, 12, 1, true,  false, false, false, false, false, kSdiHdmiVideo, kSdiHdmiAudio},
        {"quince",   0x10000, 13, 1, false, true,  true,  false, false, false, kSdiVideo, kSdiAudio},
        {"quince",   0x40000, 13, 1, false, true,  false, true,  false, false, kSdiVideo, kSdiAudio},
        {"rowan",    0x10000, 14, 1, true,  false, false, true,  false, false, kHdmi, kHdmi},
        {"spruce",   0x10000, 13, 1, false, false, false, true,  false, false, kSdiVideo, kSdiAudio},
        {"tamarack", 0x10000, 15, 1, true,  false, false, false, true,  false, kSdiHdmiVideo, kSdiHdmiAudio},
        {"walnut",   0x10000, 16, 1, false, false, false, false, false, false, kHdmi, kHdmi},
        {"yew",      0x10000, 17, 6, true,  false, false, false, false, true,  {0x1000}, {0x400}},
    };
    return rows;
}
// clang-format on

Codes VideoInputs(InputObject& input) {
    ULONG count = 0;
    const InputSourceCode* codes = input.GetVideoInputs(&count);
    return codes == nullptr ? Codes{} : Codes(codes, codes + count);
}

Codes AudioInputs(InputObject& input) {
    ULONG count = 0;
    const InputSourceCode* codes = input.GetAudioInputs(&count);
    return codes == nullptr ? Codes{} : Codes(codes, codes + count);
}

class DeviceInputsTest : public DeviceTest {};

TEST_F(DeviceInputsTest, EveryBoardModelStartsWithTheInputObjectsOfItsClass) {
    // Every preset has a row.
    for (const qn::sim::Preset& preset : qn::sim::AllPresets()) {
        bool found = false;
        for (const Row& row : Rows())
            found = found || qn::sim::FindPreset(row.board) == &preset;
        EXPECT_TRUE(found) << preset.word;
    }
    for (const Row& row : Rows()) {
        SCOPED_TRACE(testing::Message() << row.board << " revision 0x" << std::hex << row.revision);
        const qn::sim::Preset* preset = qn::sim::FindPreset(row.board);
        ASSERT_NE(preset, nullptr);
        qn::system::SystemOptions options;
        options.board.revision = row.revision;
        ASSERT_NE(Make(row.board, options), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);

        const BoardInfo& board = device().Board();
        EXPECT_EQ(board.boardId, preset->boardId);
        EXPECT_EQ(board.hardwareRevision, row.revision);
        EXPECT_EQ(std::string(board.modelName), std::string("Lumenvector ") + preset->name);
        EXPECT_EQ(board.boardClass, row.boardClass);
        EXPECT_EQ(board.channelCount, row.channels);
        EXPECT_EQ(board.hasI2cBus, row.i2c);
        EXPECT_EQ(board.hasSdiSerialBus, row.serialBus);
        EXPECT_EQ(board.loadsReceiverMicrocode, row.microcode);
        EXPECT_EQ(board.hasFan, row.fan);
        EXPECT_EQ(board.multiDeviceBoard, row.multiDevice);
        EXPECT_EQ(board.multiChannelDevice, row.multiChannel);

        for (ULONG c = 0; c < kInputObjectSlots; ++c) {
            SCOPED_TRACE(testing::Message() << "channel " << c);
            InputObject* input = device().Input(c);
            if (LONG(c) >= row.channels) {
                EXPECT_EQ(input, nullptr);
                continue;
            }
            ASSERT_NE(input, nullptr);
            EXPECT_EQ(input->Channel(), c);
            EXPECT_EQ(VideoInputs(*input), row.video);
            EXPECT_EQ(AudioInputs(*input), row.audio);
            EXPECT_EQ(input->MaxInputWidth(), board.maxInputWidth);
            EXPECT_EQ(input->MaxInputHeight(), board.maxInputHeight);
            // Nothing is connected to the board's inputs; the DisplayPort input reports its fixed
            // format regardless.
            input->UpdateStatus();
            VideoSignalStatus video{};
            input->GetVideoSignalStatus(&video);
            EXPECT_EQ(video.state, board.boardClass == 16 ? kSignalLocked : kSignalNone);
        }
        // The input sources are enabled once the objects exist.
        EXPECT_EQ(fn().Interrupts().Mask() & 0xFE008u, 0xFE008u);

        ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
        for (ULONG c = 0; c < kInputObjectSlots; ++c)
            EXPECT_EQ(device().Input(c), nullptr);
        Teardown();
    }
}

TEST_F(DeviceInputsTest, ReceiverMicrocodeIsDownloadedAndStarted) {
    const ReceiverMicrocode image = StandInReceiverMicrocode();
    ASSERT_EQ(image.count, kReceiverMicrocodeWords);
    for (const ULONG revision : {0x10000u, 0x40000u}) {
        SCOPED_TRACE(testing::Message() << "revision 0x" << std::hex << revision);
        qn::system::SystemOptions options;
        options.board.revision = revision;
        ASSERT_NE(Make("quince", options), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        qn::sim::MicrocodeReceiver* processor = fn().ReceiverProcessor();
        if (revision != 0x10000) {
            // Later boards' processors run without a download.
            EXPECT_TRUE(processor == nullptr || processor->Loads().empty());
            Teardown();
            continue;
        }
        ASSERT_NE(processor, nullptr);
        ASSERT_EQ(processor->Loads().size(), 1u);
        const auto& load = processor->Loads()[0];
        EXPECT_EQ(load.start, kMicrocodeStartAddress);
        EXPECT_EQ(load.words, std::vector<uint16_t>(image.words + 2, image.words + image.count));
        EXPECT_TRUE(processor->Running());
        EXPECT_EQ(processor->RunningFrom(), kMicrocodeStartAddress);
        Teardown();
    }
}

// The stored "AudioVolumeDB%d" of the line inputs reach the codec at start: -6 dB and +3 dB are
// level indexes 19 and 25 in 1.5 dB steps from -34.5 dB.
TEST_F(DeviceInputsTest, StoredVolumesReachTheLineCodec) {
    StoreChannelValue(u"Lumenvector Birch\\Board 12, Channel 0", u"AudioVolumeDB0",
                      static_cast<ULONG>(-6 * 65536));
    StoreChannelValue(u"Lumenvector Birch\\Board 12, Channel 0", u"AudioVolumeDB1", 3 * 65536);
    qn::system::SystemOptions options;
    options.board.boardIndex = 12;
    ASSERT_NE(Make("birch", options), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    ASSERT_NE(fn().LineCodec(), nullptr);
    EXPECT_EQ(fn().LineCodec()->LevelIndex(0), 19);
    EXPECT_EQ(fn().LineCodec()->LevelIndex(1), 25);
    EXPECT_FALSE(fn().LineCodec()->Muted(0));
    EXPECT_FALSE(fn().LineCodec()->Muted(1));
}

// Six input objects, each taken from the pool: a start that fails at any allocation, including
// between two of them, destroys the ones that exist and leaves nothing behind.
TEST_F(DeviceInputsTest, FailureAtEveryAllocationOfTheSixChannelBoard) {
    StartFailsCleanlyAtEveryAllocation("yew");
}

// Stop while the receivers keep raising their interrupt sources (a short pulse on each input
// source every 100 us): the interrupt routine hands every acknowledge to channel 0's input object
// until the stop waits it out, and never after the object is gone.
TEST_F(DeviceInputsTest, StopWhileReceiverInterruptsArrive) {
    constexpr unsigned kInputSources[] = {3, 13, 14, 15, 17, 18};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Make("maple");
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        RecordingHooks hooks;
        std::atomic<int> acks{0};
        std::atomic<bool> objectPresent{true};
        std::atomic<int> acksWithoutObject{0};
        hooks.onAck = [&](ULONG) {
            ++acks;
            if (!objectPresent)
                ++acksWithoutObject;
        };
        device().SetInterruptHooks(&hooks);

        std::atomic<bool> running{true};
        auto* board = &system_->board();
        std::function<void()> tick;
        unsigned next = 0;
        tick = [&, board] {
            if (!running)
                return;
            const unsigned bit = kInputSources[next++ % std::size(kInputSources)];
            {
                std::lock_guard lock(board->model().Lock());
                board->function(0).Interrupts().SetSource(bit, true);
            }
            plat::clock::ScheduleAt(plat::clock::Now() + 300, [board, bit] {
                std::lock_guard lock(board->model().Lock());
                board->function(0).Interrupts().SetSource(bit, false);
            });
            plat::clock::ScheduleAt(plat::clock::Now() + 1000, tick);
        };
        plat::clock::ScheduleAt(plat::clock::Now() + 1000, tick);
        Advance(10 * kMillisecond + round * kMillisecond / 7);
        ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
        objectPresent = false;
        EXPECT_EQ(device().Input(0), nullptr);
        Advance(2 * kMillisecond);
        running = false;
        Advance(kMillisecond);
        EXPECT_GT(acks.load(), 10);
        EXPECT_EQ(acksWithoutObject.load(), 0);
        device().SetInterruptHooks(nullptr);
        Teardown();
    }
}

}  // namespace
}  // namespace qn::test
