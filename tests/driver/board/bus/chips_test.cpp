/*
 * Runs the composite decoder and line audio drivers over the simulated I2C bus and compares what
 * the chip models received. Bring builds the board, attaches the bus to its accessor and starts
 * the master, and has to run before a section or decoder is used. The checks look at the ordered
 * list of register writes, at the chips' final state, and at what the drivers report when a chip
 * stops acknowledging.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "driver/input/composite/composite_decoder.h"
#include "driver/input/line_audio/line_audio_section.h"
#include "platform/kernel/host/faults.h"
#include "sim/core/fault_points.h"
#include "tests/driver/board/bus/bus_fixture.h"

namespace qn::board::test {
namespace {

using Writes = std::vector<std::pair<int, int>>;

// Keeps order and repeats, so comparing with a literal list checks the whole sequence and not just
// the final register values.
Writes WritesOf(const qn::sim::RegisterMapDevice& chip) {
    Writes writes;
    for (const auto& w : chip.Writes())
        writes.emplace_back(w.reg, w.value);
    return writes;
}

class ChipTest : public BusTest {
  protected:
    void Bring(std::string_view word) {
        Build(word);
        bus_.Attach(access());
        ASSERT_EQ(bus_.Initialize(kDefaultCoreClockHz, kI2cBusHz), STATUS_SUCCESS);
    }
    I2cBus bus_;
};

TEST_F(ChipTest, LineCodecIsWokenConfiguredAndSetToZeroDecibels) {
    Bring("birch");  // port 0, address 0x34, the combined classes' mode
    LineAudioSection section(&bus_, access(), 0, false, true);
    const int64_t begin = plat::clock::Now();
    EXPECT_TRUE(section.Initialize());
    // Initialize waits at least 90 ms in total, so it belongs where the caller may block.
    EXPECT_GE(plat::clock::Now() - begin, 90 * kMillisecond);
    const Writes expected = {{30, 0}, {12, 26}, {14, 73}, {16, 1}, {18, 1}, {0, 23}, {3, 23}};
    EXPECT_EQ(WritesOf(*fn().LineCodec()), expected);

    // A codec that does not answer: line audio is not offered.
    plat::faults::Arm(qn::sim::faults::I2cNackFor(kLineCodecAddress), 0, -1);
    EXPECT_FALSE(section.Initialize());
}

TEST_F(ChipTest, VolumesMapToLevelIndicesInStepsOfOneAndAHalfDecibels) {
    Bring("birch");
    LineAudioSection section(&bus_, access(), 0, false, true);
    ASSERT_TRUE(section.Initialize());
    const qn::sim::LineAudioCodec& codec = *fn().LineCodec();
    // Volumes are in hundredths of a decibel, and the index is volume / 150 rounded down, plus 23,
    // held within 0 to 31. So -3300 gives -22 + 23 = 1, -3301 rounds down to -23 and gives 0, and
    // 1199 gives 7 + 23 = 30.
    const std::pair<LONG, int> cases[] = {{-4000, 0}, {-3450, 0}, {-3301, 0}, {-3300, 1},
                                          {0, 23},    {1199, 30}, {1200, 31}, {5000, 31}};
    for (const auto& [volume, index] : cases) {
        EXPECT_TRUE(section.SetVolume(1, volume));
        EXPECT_EQ(codec.LevelIndex(1), index) << volume;
        EXPECT_EQ(LineLevelValue(volume, false), index) << volume;
    }
    EXPECT_EQ(section.Volume(1), 1200);  // stored clamped

    // One step below 0 dB is index 22. Muting has to leave that index in place, so that the level
    // is still there after the mute, and must not affect channel 1.
    EXPECT_TRUE(section.SetVolume(0, -150));
    EXPECT_TRUE(section.SetMute(0, true));
    EXPECT_TRUE(codec.Muted(0));
    EXPECT_EQ(codec.LevelIndex(0), 22);
    EXPECT_FALSE(codec.Muted(1));
    EXPECT_FALSE(section.SetVolume(2, 0));
}

TEST_F(ChipTest, EachCompositeChannelProgramsItsOwnDecoderAndCodec) {
    Bring("yew");
    for (ULONG c = 0; c < kCompositeChannels; ++c) {
        const CompositeChannelWiring w = CompositeWiring(c);
        // The port and address flag from the wiring together pick the chip; the flag alone only
        // chooses between the two addresses a chip type can have.
        CompositeDecoder decoder(&bus_, access(), w.port, w.addressFlag);
        EXPECT_EQ(decoder.Address(), c < 3 ? 0x42 : 0x40);
        EXPECT_TRUE(decoder.Program()) << c;
        LineAudioSection codec(&bus_, access(), w.port, w.addressFlag, false);
        EXPECT_EQ(codec.Address(), c < 3 ? 0x36 : 0x34);
        EXPECT_TRUE(codec.Initialize()) << c;
        EXPECT_EQ(w.decoderInput, c % 3);

        // Channels not yet programmed are untouched.
        for (ULONG other = c + 1; other < kCompositeChannels; ++other)
            EXPECT_TRUE(fn().Decoder(other)->Writes().empty()) << c << " reached " << other;
    }
    // Registers 15 and 14 are written more than once with different values, so the order is part
    // of what is checked.
    const Writes expected = {{15, 128}, {15, 4},   {0, 0},    {4, 196},  {49, 2},
                             {61, 162}, {62, 106}, {63, 160}, {14, 128}, {85, 129},
                             {14, 0},   {80, 0},   {252, 0},  {15, 4}};
    for (ULONG c = 0; c < kCompositeChannels; ++c) {
        EXPECT_EQ(WritesOf(*fn().Decoder(c)), expected) << c;
        EXPECT_EQ(fn().Decoder(c)->Resets(), 1u);
        EXPECT_EQ(fn().Decoder(c)->Get(0, 61), 162);
        // These differ from the 26 and 1 the line codec gets in the same registers, because this
        // section is built with false as its last argument.
        EXPECT_EQ(fn().ChannelCodec(c)->Get(0, 12), 58);
        EXPECT_EQ(fn().ChannelCodec(c)->Get(0, 16), 32);
    }
}

TEST_F(ChipTest, DecoderStatusAndItsFailedRead) {
    Bring("yew");
    CompositeDecoder decoder(&bus_, access(), 3, true);
    qn::sim::CompositeDecoder& chip = *fn().Decoder(0);
    CompositeDecoder::Status status{};
    ASSERT_TRUE(decoder.ReadStatus(&status));
    EXPECT_FALSE(status.locked);

    qn::sim::TvSignal signal;
    signal.standard = qn::sim::TvStandard::Secam;
    chip.ConnectSignal(&signal);
    // The model locks only after this delay, so a status read sooner could still say unlocked.
    plat::clock::SleepFor(qn::sim::kTvLockDelay);
    ASSERT_TRUE(decoder.ReadStatus(&status));
    EXPECT_TRUE(status.locked);
    EXPECT_TRUE(status.fiftyHz);
    EXPECT_EQ(status.standard, kTvSecam);

    // A decoder that does not answer reads as all ones: that is no status, not a locked picture.
    plat::faults::Arm(qn::sim::faults::I2cNackFor(0x42), 0, -1);
    EXPECT_FALSE(decoder.ReadStatus(&status));
    // The status still said locked from the successful read before, so this shows that a failed
    // read overwrites the caller's old result.
    EXPECT_FALSE(status.locked);
}

}  // namespace
}  // namespace qn::board::test
