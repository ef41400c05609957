// The line-input levels of the board classes as the codec chips of a simulated board see them,
// through the I2C master and the bus layer's codec programming.
#include <gtest/gtest.h>

#include "driver/board/classes/board_classes.h"
#include "driver/input/line_audio/line_audio_section.h"
#include "platform/kernel/host/faults.h"
#include "sim/core/fault_points.h"
#include "tests/driver/board/bus/bus_fixture.h"
#include "tests/driver/board/classes/fake_input_host.h"

namespace qn::test {
namespace {

// Settings and timers as the fake keeps them; the codecs are the host's own: ports on the board's
// I2C bus.
class BoardCodecHost final : public FakeInputHost {
  public:
    // Both pointers are borrowed from the fixture and must outlive the host.
    BoardCodecHost(I2cAccess* bus, RegisterAccess* delays) : bus_(bus), delays_(delays) {}

    RegisterAccess* Registers() override { return delays_; }
    I2cAccess* I2c() override { return bus_; }
    // Calls the InputHost version directly and so skips the fake codec of FakeInputHost. The codec
    // is then programmed over the simulated I2C bus.
    LineAudioCodec* OpenLineAudioCodec(const LineAudioWiring& wiring) override {
        ++open;
        return InputHost::OpenLineAudioCodec(wiring);
    }
    void CloseLineAudioCodec(LineAudioCodec* codec) override {
        --open;
        InputHost::CloseLineAudioCodec(codec);
    }

    // Codecs opened and not yet closed. TearDown expects 0 once the input objects are gone.
    int open = 0;

  private:
    I2cAccess* bus_;
    RegisterAccess* delays_;
};

class LineCodecBoardTest : public qn::board::test::BusTest {
  protected:
    // The input objects close their codecs through the host, so they are destroyed before the
    // count is checked and the host released. The host is null if a test stopped before Bring.
    void TearDown() override {
        DestroyInputObjects(slots_);
        if (host_ != nullptr) {
            EXPECT_EQ(host_->open, 0);
        }
        host_.reset();
        BusTest::TearDown();
    }
    // Must run before Create: it builds the simulated board named by the word, starts the I2C bus
    // on it and only then makes the host that hands out that bus.
    BoardCodecHost& Bring(std::string_view word) {
        Build(word);
        bus_.Attach(access());
        EXPECT_EQ(bus_.Initialize(kDefaultCoreClockHz, kI2cBusHz), STATUS_SUCCESS);
        host_ = std::make_unique<BoardCodecHost>(&bus_, access());
        return *host_;
    }
    // Returns the status so that a test can stop on failure before it uses slots_[0].
    NTSTATUS Create(ULONG boardClass, LONG channels = 1) {
        BoardInfo board;
        board.boardClass = boardClass;
        board.channelCount = channels;
        return CreateInputObjects(board, host_.get(), slots_);
    }
    ULONG VideoInputs() {
        ULONG count = 0;
        slots_[0]->GetVideoInputs(&count);
        return count;
    }

    I2cBus bus_;
    std::unique_ptr<BoardCodecHost> host_;
    InputObject* slots_[kInputObjectSlots] = {};
};

// Level index = (hundredths of a dB + 3450) / 150.
TEST_F(LineCodecBoardTest, StoredVolumesReachTheCodecAtStart) {
    BoardCodecHost& host = Bring("birch");
    // 6 dB is 600 hundredths, so the level is (600 + 3450) / 150 = 27. Channel 1 stays at 0 dB,
    // which gives 23.
    host.volumes[0][0] = 6 << 16;
    ASSERT_EQ(Create(2), STATUS_SUCCESS);
    const qn::sim::LineAudioCodec& codec = *fn().LineCodec();
    EXPECT_EQ(codec.LevelIndex(0), 27);
    EXPECT_EQ(codec.LevelIndex(1), 23);
    // -40 dB is clamped to -3450 and gives index 0. The 30 dB below is clamped to 1200 and gives
    // 31.
    slots_[0]->SetAudioVolume(1, -40 << 16);
    EXPECT_EQ(codec.LevelIndex(1), 0);
    slots_[0]->SetAudioVolume(1, 30 << 16);
    EXPECT_EQ(codec.LevelIndex(1), 31);
    EXPECT_FALSE(codec.Muted(0) || codec.Muted(1));
}

// Builds the same board twice, with and without an answering codec, so the drop from six to three
// video inputs can only come from the codec.
TEST_F(LineCodecBoardTest, ACodecThatDoesNotAnswerHidesTheAnalogInputs) {
    Bring("alder");
    ASSERT_EQ(Create(1), STATUS_SUCCESS);
    EXPECT_EQ(VideoInputs(), 6u);
    DestroyInputObjects(slots_);

    plat::faults::Scope faults;
    // The fault sits on the bus at the codec's address, so the missing acknowledge passes through
    // the real I2C path.
    plat::faults::Arm(qn::sim::faults::I2cNackFor(kLineCodecAddress), 0, -1);
    ASSERT_EQ(Create(1), STATUS_SUCCESS);
    EXPECT_EQ(VideoInputs(), 3u);
}

TEST_F(LineCodecBoardTest, EachCompositeChannelDrivesItsOwnCodec) {
    BoardCodecHost& host = Bring("yew");
    // For small j the unsigned 3 * j - 30 wraps, and the cast to LONG brings back the negative
    // value. Slot 0 gets -30 dB: (-3000 + 3450) / 150 = 3. Slot 5 gets -15 dB, index 13.
    for (ULONG j = 0; j < 6; ++j)
        host.volumes[j][0] = static_cast<LONG>(3 * j - 30) << 16;  // index 3 + 2j
    ASSERT_EQ(Create(17, 6), STATUS_SUCCESS);
    for (unsigned j = 0; j < 6; ++j) {
        const qn::sim::LineAudioCodec* codec = fn().ChannelCodec(j);
        ASSERT_NE(codec, nullptr) << j;
        EXPECT_EQ(codec->LevelIndex(0), 3 + 2 * j) << j;
        // Channel 1 has no stored volume, so it sits at 0 dB, index 23.
        EXPECT_EQ(codec->LevelIndex(1), 23) << j;
    }
}

}  // namespace
}  // namespace qn::test
