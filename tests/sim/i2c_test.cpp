/*
 * Drives the simulated I2C master through its registers and checks both the answers on the bus and
 * the state of the chips behind it. Bring prepares a board, its reset, clock and port; Run then
 * writes one command word, advances simulated time until the master is idle and returns the
 * status, from which Acked takes the acknowledge bit. A bus transaction may span several commands,
 * so the order of the Run calls matters. Misuse of the bus is looked up in the board's trace after
 * ExpectViolations.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/host/faults.h"
#include "sim/core/fault_points.h"
#include "tests/sim/sim_fixture.h"

namespace qn::sim::test {
namespace {

constexpr uint32_t kPort = I2cMaster::kBase + I2cMaster::kPortSelect;
constexpr uint32_t kCommand = I2cMaster::kBase + I2cMaster::kCommand;
constexpr uint32_t kStatus = I2cMaster::kBase + I2cMaster::kStatus;
constexpr uint32_t kDivider = I2cMaster::kBase + I2cMaster::kDivider;
constexpr uint32_t kBusy = I2cMaster::kStatusBusy, kAck = I2cMaster::kStatusAck;

// Packs a command word: Combined(0xC5000000, 0x68, 0x83, 0xFE) is 0xC56883FE. Device addresses are
// in 8-bit form, with bit 0 left for the direction.
uint32_t Combined(uint32_t opcode, uint8_t address, uint8_t reg, uint8_t byte = 0) {
    return opcode | uint32_t{address} << 16 | uint32_t{reg} << 8 | byte;
}

class I2cTest : public SimTest {
  protected:
    // Releases the receivers' reset, selects a port and programs a 100 kHz bus.
    void Bring(std::string_view word, unsigned port = 0) {
        Make(word);
        // Receivers do not answer while they are held in reset, so this has to come before the
        // first command.
        W(FrontEndControl::kBase + FrontEndControl::kSet, FrontEndControl::kReceiverReset);
        W(kDivider, 624);
        // Ports are selected by bit, not by number: port 0 is 1 and port 3 is 8.
        W(kPort, 1u << port);
    }
    // Issues one command and waits for it; returns the status with the interrupt acknowledged.
    uint32_t Run(uint32_t command) {
        W(kCommand, command);
        // Up to 100000 steps of 10 us, one simulated second. A command still busy after that
        // returns with the busy bit set.
        for (int i = 0; i < 100000 && (R(kStatus) & kBusy) != 0; ++i)
            Advance(10 * kMicrosecond);
        // Clears the interrupt bit and leaves the acknowledge bit and the data byte for the read
        // that follows.
        W(kStatus, I2cMaster::kStatusInterrupt);
        return R(kStatus);
    }
    bool Acked(uint32_t command) { return (Run(command) & kAck) != 0; }
};

TEST_F(I2cTest, ByteCommandsWriteAndReadRegisterMaps) {
    Bring("birch");  // an engine without combined commands; the front end's IO map is at 0x40
    ReceiverChip* chip = fn().Receivers().at(0);

    // The low byte is what goes on the wire. 0x81 puts a start in front of it, 0x80 sends it alone
    // and 0x82 adds a stop after it.
    EXPECT_TRUE(Acked(0x81000068));  // start, HDMI map, write
    EXPECT_TRUE(Acked(0x80000010));  // register 0x10
    EXPECT_TRUE(Acked(0x80000055));
    EXPECT_TRUE(Acked(0x82000066));  // auto-increment, then stop
    EXPECT_EQ(chip->Get("hdmi", 0x10), 0x55);
    EXPECT_EQ(chip->Get("hdmi", 0x11), 0x66);

    // A register read needs a write first, to set the register pointer to 0xEA. The bus is then
    // restarted with bit 0 of the address set, for reading.
    EXPECT_TRUE(Acked(0x81000040));
    EXPECT_TRUE(Acked(0x800000EA));
    EXPECT_TRUE(Acked(0x81000041));  // repeated start for reading
    // 0x88 receives a byte and keeps the transaction open; 0x8E receives the last one and stops.
    // The pointer moves on by itself, so the second byte comes from 0xEB.
    const uint32_t first = Run(0x88000000);
    const uint32_t second = Run(0x8E000000);
    EXPECT_EQ(first & 0xFF, ReceiverChip::kFamilyFrontEnd);
    EXPECT_EQ(second & 0xFF, ReceiverChip::kVariantA);
    EXPECT_TRUE((second & kAck) != 0);

    // The line codec shares the segment; the trace shows the bus phases in order.
    EXPECT_TRUE(Acked(0x81000034));
    EXPECT_TRUE(Acked(0x80000003));
    // 0x85 is the mute bit 0x80 with level 5, which are the two values checked below.
    EXPECT_TRUE(Acked(0x82000085));
    EXPECT_EQ(fn().LineCodec()->LevelIndex(1), 5);
    EXPECT_TRUE(fn().LineCodec()->Muted(1));
    // rfind with position 0 tests for a prefix. A start counts as a restart when no stop came
    // before it, which happened once, at the turn to reading.
    const auto restarts = board().trace().Select([](const TraceEntry& e) {
        return e.kind == TraceKind::I2c && e.what.rfind("restart", 0) == 0;
    });
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0].address, 0x41u);
    EXPECT_TRUE(restarts[0].ack);
    EXPECT_EQ(board().trace().Entries(TraceKind::I2c).back().what.rfind("stop", 0), 0u);
}

TEST_F(I2cTest, CombinedCommandsReadAndWriteSeveralBytes) {
    Bring("kauri");
    ReceiverChip* chip = fn().Receivers().at(0);
    EXPECT_EQ(R(I2cMaster::kBase + I2cMaster::kCapability) >> 28, 2u);

    // The mask leaves out the other status bits, so one comparison covers the acknowledge and the
    // data.
    const uint32_t id = Run(Combined(0xC4000000, 0x98, ReceiverChip::kVariant));
    EXPECT_EQ(id & (kAck | 0xFF), kAck | ReceiverChip::kVariantA);

    // Three bytes into the EDID RAM: first with the combined write, the rest as plain bytes.
    EXPECT_TRUE(Acked(Combined(0x85000000, 0x6C, 0x00, 0x00)));
    // The 0x85 command left the transaction open, so plain bytes can follow it. The 0xC5 form used
    // further down is complete in itself.
    EXPECT_TRUE(Acked(0x800000FF));
    EXPECT_TRUE(Acked(0x820000FE));
    EXPECT_EQ(chip->Get("edid", 1), 0xFF);
    EXPECT_EQ(chip->Get("edid", 2), 0xFE);

    EXPECT_TRUE(Acked(Combined(0xC5000000, 0x68, 0x83, 0xFE)));
    EXPECT_EQ(chip->Get("hdmi", 0x83), 0xFE);

    // The read mirrors the write: 0x84 addresses the device and fetches the first byte, 0x88
    // continues and 0x8E ends it.
    const uint32_t b0 = Run(Combined(0x84000000, 0x6C, 0x00));
    const uint32_t b1 = Run(0x88000000);
    const uint32_t b2 = Run(0x8E000000);
    EXPECT_EQ(std::vector<uint32_t>({b0 & 0xFF, b1 & 0xFF, b2 & 0xFF}),
              std::vector<uint32_t>({0x00, 0xFF, 0xFE}));
}

// Wire time is 11 bus clocks for one byte and 9 more for each further one, eight bits and an
// acknowledge. Four bytes take 11 + 27 = 38 clocks, 380 us at 100 kHz.
TEST_F(I2cTest, CommandKeepsTheMasterBusyForItsWireTimeAndThenInterrupts) {
    Bring("kauri");
    InterruptController& irq = fn().Interrupts();
    // 100 kHz: a one-byte command is 11 bus clocks, 110 us.
    const int64_t oneByte = fn().I2c()->WireTime(1);
    ASSERT_EQ(oneByte, 110 * kMicrosecond);

    W(kCommand, 0x81000098);
    EXPECT_EQ(R(kStatus) & (kBusy | kAck), kBusy);
    EXPECT_EQ(irq.Pending() & 1, 0u);
    // One unit short of the wire time the command must still be running, and the next unit must
    // finish it. This pins the duration exactly.
    Advance(oneByte - 1);
    EXPECT_NE(R(kStatus) & kBusy, 0u);
    Advance(1);
    EXPECT_EQ(R(kStatus), I2cMaster::kStatusInterrupt | kAck);
    EXPECT_EQ(irq.Pending() & 1, 1u);
    // Writing the bit back clears it and also drops the pending bit in the interrupt controller,
    // while the acknowledge of the command remains.
    W(kStatus, I2cMaster::kStatusInterrupt);
    EXPECT_EQ(irq.Pending() & 1, 0u);
    EXPECT_EQ(R(kStatus), kAck);

    // A combined read moves four bytes; a fixed busy time replaces the wire time.
    EXPECT_EQ(fn().I2c()->WireTime(4), 380 * kMicrosecond);
    fn().I2c()->SetBusyTime(3 * kMillisecond);
    // Continues the transaction that the first command opened, so no new start is needed.
    W(kCommand, 0x800000EB);
    Advance(3 * kMillisecond - 1);
    EXPECT_NE(R(kStatus) & kBusy, 0u);
    Advance(1);
    EXPECT_EQ(R(kStatus) & kBusy, 0u);
}

TEST_F(I2cTest, StallFaultHoldsTheCommandLongerThanTheDriverWaits) {
    Bring("kauri");
    plat::faults::Arm(faults::kI2cStall, 0, 1);
    W(kCommand, Combined(0xC4000000, 0x98, 0xEB));
    // Still busy after 500 ms and finished after 600 ms with the right data: the fault delays the
    // command and does not lose it.
    Advance(500 * kMillisecond);
    EXPECT_NE(R(kStatus) & kBusy, 0u);
    Advance(100 * kMillisecond);
    EXPECT_EQ(R(kStatus) & (kBusy | kAck | 0xFF), kAck | ReceiverChip::kVariantA);
}

TEST_F(I2cTest, AbsentAndRefusingDevicesAreNotAcknowledged) {
    Bring("kauri");
    EXPECT_FALSE(Acked(Combined(0xC4000000, 0x22, 0x00)));  // nobody at 0x22

    // Any device, once.
    plat::faults::Arm(faults::kI2cNack, 0, 1);
    // The fault was armed for one failure, so the identical command on the next line succeeds.
    EXPECT_FALSE(Acked(Combined(0xC5000000, 0x68, 0x00, 0x01)));
    EXPECT_TRUE(Acked(Combined(0xC5000000, 0x68, 0x00, 0x01)));

    // One address only: the HDMI map refuses, the IO map of the same chip still answers.
    plat::faults::Arm(faults::I2cNackFor(0x68), 0, -1);
    // Armed with -1, the fault does not run out, as the second refusal of 0x68 below shows.
    EXPECT_FALSE(Acked(Combined(0xC4000000, 0x68, 0x00)));
    EXPECT_TRUE(Acked(Combined(0xC4000000, 0x98, 0x00)));
    EXPECT_FALSE(Acked(0x81000068));
    // The combined read and the plain start at 0x68 count; the answer from 0x98 in between does
    // not.
    EXPECT_EQ(plat::faults::Failures(faults::I2cNackFor(0x68)), 2u);
}

TEST_F(I2cTest, ReceiverAnswersOnlyOutOfResetAndItsMapsMoveWhereTheyArePlaced) {
    // Uses Make and not Bring, because Bring would already release the reset whose effect is
    // tested first.
    Make("kauri");
    W(kDivider, 624);
    W(kPort, 1);
    ReceiverChip* chip = fn().Receivers().at(0);
    EXPECT_FALSE(Acked(Combined(0xC4000000, 0x98, 0xEB)));  // held in reset at power-up

    W(FrontEndControl::kBase + FrontEndControl::kSet, FrontEndControl::kReceiverReset);
    // Register 0xFB of the IO map holds the HDMI map's own address. The map leaves 0x68 at once,
    // so the old address goes unanswered.
    EXPECT_TRUE(Acked(Combined(0xC5000000, 0x98, 0xFB, 0x70)));  // HDMI map to 0x70
    EXPECT_FALSE(Acked(Combined(0xC4000000, 0x68, 0x00)));
    EXPECT_TRUE(Acked(Combined(0xC5000000, 0x70, 0x00, 0x08)));
    EXPECT_EQ(chip->Get("hdmi", 0x00), 0x08);

    // A reset pulse brings back every reset value, map addresses included.
    W(FrontEndControl::kBase + FrontEndControl::kClear, FrontEndControl::kReceiverReset);
    // Setting the bit again ends the reset. The map is back at 0x68 and the value written at 0x70
    // is lost.
    W(FrontEndControl::kBase + FrontEndControl::kSet, FrontEndControl::kReceiverReset);
    EXPECT_EQ(chip->Get("hdmi", 0x00), 0x00);
    EXPECT_TRUE(Acked(Combined(0xC4000000, 0x68, 0x00)));
}

TEST_F(I2cTest, PairOfReceiversNeedsDistinctMapAddresses) {
    Bring("olive");
    ExpectViolations();
    ASSERT_EQ(fn().Receivers().size(), 2u);
    ReceiverChip* second = fn().Receivers()[1];  // IO map 0x98, other maps not yet placed
    // The first receiver's HDMI map is at 0x68, so 0x6A keeps the two apart, and the count below
    // shows no violation up to here.
    EXPECT_TRUE(Acked(Combined(0xC5000000, 0x98, 0xFB, 0x6A)));
    EXPECT_TRUE(Acked(Combined(0xC5000000, 0x6A, 0x07, 0x21)));
    EXPECT_EQ(second->Get("hdmi", 0x07), 0x21);
    EXPECT_EQ(board().trace().ViolationCount(), 0u);

    EXPECT_TRUE(Acked(Combined(0xC5000000, 0x98, 0xFB, 0x68)));  // same address as the first
    // The result is ignored: with two devices answering, it is the entry in the trace that
    // matters.
    Run(Combined(0xC4000000, 0x68, 0x07));
    EXPECT_TRUE(Violated("two I2C devices answer the same address"));
}

// The last command of each list is the offending one; those before it bring the bus into the state
// where it is wrong.
struct ViolationCase {
    const char* name;
    const char* board;
    std::vector<uint32_t> commands;
    const char* expected;
};

class I2cViolationTest : public I2cTest, public ::testing::WithParamInterface<ViolationCase> {};

TEST_P(I2cViolationTest, IsRecordedInTheTrace) {
    const ViolationCase& c = GetParam();
    Bring(c.board);
    ExpectViolations();
    for (uint32_t command : c.commands)
        Run(command);
    EXPECT_TRUE(Violated(c.expected)) << board().trace().Describe(board().trace().Violations());
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, I2cViolationTest,
    ::testing::Values(
        ViolationCase{"ByteWithoutStart", "birch", {0x80000012}, "byte sent without a start"},
        ViolationCase{"ReceiveWhileWriting", "birch", {0x81000040, 0x88000000}, "while writing"},
        ViolationCase{"SendWhileReading", "birch", {0x81000041, 0x80000001}, "while reading"},
        ViolationCase{"ByteAfterNack", "birch", {0x81000022, 0x80000001}, "after a no-acknowledge"},
        ViolationCase{"CombinedOnByteEngine", "birch", {0xC4400000}, "without combined commands"},
        ViolationCase{"UnknownOpcode", "kauri", {0x8F000000}, "unknown I2C command"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(I2cTest, CommandWhileBusyAndStartWithoutPortAreViolations) {
    Bring("kauri");
    ExpectViolations();
    W(kCommand, 0x81000098);
    // No simulated time passes between the two writes, so the first command is still on the wire.
    W(kCommand, 0x81000098);
    EXPECT_TRUE(Violated("while the master is busy"));
    // One millisecond is well beyond the 110 us of a one-byte command, so the next violation is
    // due to the missing port alone.
    Advance(kMillisecond);
    W(kPort, 0);
    Run(0x81000098);
    EXPECT_TRUE(Violated("no port selected"));
}

TEST_F(I2cTest, SixChannelBoardHasDecoderAndCodecPerChannelOnItsPort) {
    Bring("yew");
    for (unsigned c = 0; c < 6; ++c) {
        // Two channels share each of the ports 3 to 5 and differ by address. Channel 1 is on port
        // 4 with decoder 0x42, and channel 4 is on the same port with decoder 0x40.
        W(kPort, 1u << (3 + c % 3));
        const uint8_t decoder = c < 3 ? 0x42 : 0x40;
        const uint8_t codec = c < 3 ? 0x36 : 0x34;
        const uint32_t id = Run(Combined(0xC4000000, decoder, CompositeDecoder::kIdentity));
        EXPECT_EQ(id & 0xFF, CompositeDecoder::kIdentityValue) << c;
        // The soft reset of the decoder restores its registers.
        EXPECT_TRUE(Acked(Combined(0xC5000000, decoder, 0x04, 0xC4)));
        EXPECT_EQ(fn().Decoder(c)->Get(0, 0x04), 0xC4);
        EXPECT_TRUE(Acked(Combined(0xC5000000, decoder, CompositeDecoder::kControl, 0x80)));
        EXPECT_EQ(fn().Decoder(c)->Get(0, 0x04), 0x00);
        // A different level for every channel, 10 to 15. If a write reached the wrong codec, the
        // loop at the end would find a wrong level.
        EXPECT_TRUE(Acked(Combined(0xC5000000, codec, 0x00, static_cast<uint8_t>(10 + c))));
    }
    // Each channel's codec got its own level: the segments keep equal addresses apart.
    for (unsigned c = 0; c < 6; ++c)
        EXPECT_EQ(fn().ChannelCodec(c)->LevelIndex(0), 10 + c);
}

// The loop-through monitor's EDID, read over the bus as a driver reads it, passes edid-decode's
// conformity check; SCDC takes the source's TMDS configuration.
TEST_F(I2cTest, LoopThroughMonitorEdidPassesAnIndependentCheck) {
    Bring("rowan", Function::kLoopThroughPort);
    std::vector<uint8_t> edid;
    edid.push_back(static_cast<uint8_t>(Run(Combined(0x84000000, 0xA0, 0x00))));
    // The first byte came with the combined read. Then 126 bytes follow with the transaction kept
    // open, and byte 127 is read with the command that stops it.
    for (int i = 1; i < 128; ++i)
        edid.push_back(static_cast<uint8_t>(Run(i < 127 ? 0x88000000 : 0x8E000000)));
    EXPECT_EQ(edid, DdcSink::DefaultEdid());
    EXPECT_FALSE(Acked(Combined(0xC5000000, 0xA0, 0x00, 0x00)));  // the EDID is read only
    EXPECT_TRUE(Acked(Combined(0xC5000000, 0xA8, DdcSink::kTmdsConfig, 0x03)));
    EXPECT_EQ(fn().LoopThrough()->TmdsConfig(), 0x03);

    const std::string path = ::testing::TempDir() + "loop_through_edid.bin";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the tool opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(edid.data()),
               static_cast<std::streamsize>(edid.size()));
    // Standard error is merged into the output so that the shell's message about a missing command
    // also lands in the report.
    FILE* tool = popen(("edid-decode --check " + path + " 2>&1").c_str(), "r");
    ASSERT_NE(tool, nullptr);
    std::string report;
    char line[256];
    while (fgets(line, sizeof line, tool) != nullptr)
        report += line;
    // The pipe is closed before the skip below, which returns from the test.
    const int status = pclose(tool);
    if (report.find("not found") != std::string::npos)
        GTEST_SKIP() << "edid-decode is not installed";
    // Both the exit status and the verdict in the text are required.
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("EDID conformity: PASS"), std::string::npos) << report;
}

}  // namespace
}  // namespace qn::sim::test
