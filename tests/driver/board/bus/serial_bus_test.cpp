/*
 * Exercises the 16-bit serial bus and the start routines built on it, with a deserializer on one
 * board and a receiver processor that takes microcode on another. Bring picks the board and
 * revision and attaches the bus; the start routine then programs the clock and, where the board
 * info asks for it, downloads the image. The model's own records of loads, register writes and bus
 * traffic tell whether the words arrived, or that nothing was sent at all.
 */
#include <gtest/gtest.h>

#include <vector>

#include "driver/board/bus/serial_bus16.h"
#include "driver/board/classes/board_bus_start.h"
#include "tests/driver/board/bus/bus_fixture.h"

namespace qn::board::test {
namespace {

using qn::sim::MicrocodeReceiver;
using qn::sim::SdiDeserializer;
using qn::sim::TraceKind;

class SerialBusTest : public BusTest {
  protected:
    void Bring(std::string_view word, uint32_t revision) {
        qn::sim::BoardOptions options;
        options.revision = revision;
        Build(word, options);
        serial_.Attach(access());
    }
    SerialBus16 serial_;
    I2cBus i2c_;
};

TEST(SerialBusClock, DividesTheCoreClockDownTo12point5MHz) {
    struct Case {
        ULONG coreClockHz;
        ULONG word;
    };
    // The high digit is the divisor less one: 125 MHz / 12.5 MHz = 10 gives 9, and 100 MHz gives 8
    // and so 7. 156.25 MHz would need 12.5, which is rounded up to 13 and gives 0xC, so the bus
    // stays below its limit. A core clock of zero counts as 125 MHz.
    for (const Case& c : {Case{125000000, 0x92}, Case{0, 0x92}, Case{100000000, 0x72},
                          Case{156250000, 0xC2}, Case{12500000, 0x02}}) {
        EXPECT_EQ(SerialBusClockWord(c.coreClockHz), c.word) << c.coreClockHz;
    }
}

TEST_F(SerialBusTest, RegistersOfTheDeserializerAreWrittenAndReadBack) {
    Bring("dogwood", 0x10000);
    BoardInfo info;
    info.hasSdiSerialBus = true;
    StartSerialBus(info, serial_);
    EXPECT_EQ(fn().Serial()->ClockControl(), 0x92u);

    // The first argument is a mask of chips, not an index; bit 0 selects the deserializer.
    serial_.Write16(1, 0x0012, 0xBEEF);
    EXPECT_EQ(fn().Deserializer()->Get(0x12), 0xBEEF);
    EXPECT_EQ(serial_.Read16(1, 0x0012), 0xBEEF);
    EXPECT_EQ(serial_.Read16(1, SdiDeserializer::kIdentity), SdiDeserializer::kIdentityValue);
    // Every chip is deselected again between transactions.
    EXPECT_EQ(R(BlockBase::kSerialBus16 + SerialBusRegister::kChipSelect) & 0xF, 0xFu);

    // A mask that selects nothing reaches no chip.
    const size_t words = board().trace().Entries(TraceKind::Serial16).size();
    serial_.Write16(0, 0x0012, 0x1111);
    // The caller gets all ones, the same value as from a bus without a master, and the trace count
    // below shows that no word was clocked.
    EXPECT_EQ(serial_.Read16(0, 0x0012), 0xFFFF);
    EXPECT_EQ(board().trace().Entries(TraceKind::Serial16).size(), words);
    EXPECT_EQ(fn().Deserializer()->Get(0x12), 0xBEEF);
}

TEST(SerialBusWithoutMaster, ReadsAllOnes) {
    SerialBus16 serial;
    EXPECT_EQ(serial.Read16(1, 0), 0xFFFF);
    // The image has the full length and a valid header, so the refusal comes from the missing
    // master and not from the image check.
    const USHORT image[kReceiverMicrocodeWords] = {kMicrocodeLoadCommand, kMicrocodeStartAddress};
    EXPECT_EQ(serial.DownloadMicrocode({image, kReceiverMicrocodeWords}), STATUS_NO_SUCH_DEVICE);
}

std::vector<USHORT> MicrocodeImage() {
    std::vector<USHORT> image(kReceiverMicrocodeWords);
    image[0] = kMicrocodeLoadCommand;
    image[1] = kMicrocodeStartAddress;
    // The multiplier is odd, so neighbouring words always differ and a lost or shifted word shows
    // in the comparison.
    for (size_t i = 2; i < image.size(); ++i)
        image[i] = static_cast<USHORT>(i * 0x9E37u + 0x1234u);
    return image;
}

TEST_F(SerialBusTest, StartDownloadsTheMicrocodeAndTheProcessorRunsIt) {
    Bring("quince", 0x10000);
    BoardInfo info;
    info.hasSdiSerialBus = true;
    info.loadsReceiverMicrocode = true;
    const std::vector<USHORT> image = MicrocodeImage();
    ASSERT_EQ(StartBoardBuses(info, i2c_, serial_, {image.data(), ULONG(image.size())}),
              STATUS_SUCCESS);

    const MicrocodeReceiver& processor = *fn().ReceiverProcessor();
    EXPECT_EQ(fn().Serial()->ClockControl(), 0x92u);
    ASSERT_EQ(processor.Loads().size(), 1u);
    EXPECT_EQ(processor.Loads()[0].start, kMicrocodeStartAddress);
    // The first two words are the load command and the start address. They steer the download and
    // are not stored, so the loaded words begin at index 2.
    EXPECT_EQ(processor.Loads()[0].words, std::vector<uint16_t>(image.begin() + 2, image.end()));
    std::vector<std::pair<uint16_t, uint16_t>> writes;
    for (const auto& w : processor.RegisterWrites())
        writes.emplace_back(w.reg, w.value);
    // Registers 0x59 and 0x51 are first written with bit 0 set and at the end with it clear, and
    // register 0x02 goes to 1 and back to 0 in between. The pairs are compared in order, so
    // swapping steps fails the test.
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {
        {0x59, 0x501}, {0x51, 0x301}, {0x0D, 0x6480}, {0x02, 1},
        {0x02, 0},     {0x59, 0x500}, {0x51, 0x300}};
    EXPECT_EQ(writes, expected);
    EXPECT_TRUE(processor.Running());
    EXPECT_EQ(processor.RunningFrom(), kMicrocodeStartAddress);
    EXPECT_EQ(board().trace().Entries(TraceKind::Serial16).back().what, "in");
}

TEST_F(SerialBusTest, ImageThatIsNotAWholeMicrocodeIsRefusedBeforeTheBusIsTouched) {
    Bring("quince", 0x10000);
    BoardInfo info;
    info.hasSdiSerialBus = true;
    info.loadsReceiverMicrocode = true;
    std::vector<USHORT> image = MicrocodeImage();
    // Each altered copy differs from the good image in one word, so each refusal can be traced to
    // a single check.
    std::vector<USHORT> wrongStart = image;
    wrongStart[1] = 0x6400;
    std::vector<USHORT> wrongCommand = image;
    wrongCommand[0] = 0x2000;
    const ReceiverMicrocode bad[] = {{nullptr, kReceiverMicrocodeWords},
                                     {image.data(), kReceiverMicrocodeWords - 1},
                                     {wrongStart.data(), kReceiverMicrocodeWords},
                                     {wrongCommand.data(), kReceiverMicrocodeWords}};
    for (const ReceiverMicrocode& m : bad)
        EXPECT_EQ(StartReceiverProcessor(info, serial_, m), STATUS_INVALID_IMAGE_FORMAT);
    // Still empty after four attempts: the image is checked in full before the first word goes
    // out, so a bad one cannot leave the processor half loaded.
    EXPECT_TRUE(board().trace().Entries(TraceKind::Serial16).empty());

    // A board whose processor needs no download is not touched either, image or not.
    info.loadsReceiverMicrocode = false;
    // An empty image is accepted here, since the flag is looked at before the image is.
    EXPECT_EQ(StartReceiverProcessor(info, serial_, {}), STATUS_SUCCESS);
    EXPECT_TRUE(fn().ReceiverProcessor()->Loads().empty());
}

}  // namespace
}  // namespace qn::board::test
