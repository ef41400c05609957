/*
 * Drives the simulated serial flash through its controller's chip-select and data registers and
 * checks what the chip then holds. Each command is one select, bytes, deselect sequence made by
 * Transaction; Program and Erase send a write enable ahead of it and then poll the status while
 * moving simulated time on. A test first builds a board with Make, and announces with
 * ExpectViolations when it is about to break a rule. Results are read back over the same
 * registers, or taken from the flash model and the board's trace.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/chips/firmware_image.h"
#include "tests/sim/sim_fixture.h"

namespace qn::sim::test {
namespace {

constexpr uint32_t kSelect = FlashController::kBase + FlashController::kChipSelect;
constexpr uint32_t kByte = FlashController::kBase + FlashController::kByteData;
constexpr uint32_t kWord = FlashController::kBase + FlashController::kWordData;

class FlashTest : public SimTest {
  protected:
    // Chip select is active low in bit 0. The other bits of the register are written back as they
    // were read.
    void Select() { W(kSelect, R(kSelect) & ~1u); }
    void Deselect() { W(kSelect, R(kSelect) | 1u); }
    // One transaction: command, optional 24-bit address, bytes out; returns `in` bytes read.
    std::vector<uint8_t> Transaction(uint8_t command, int address, const std::vector<uint8_t>& out,
                                     size_t in = 0) {
        Select();
        W(kByte, command);
        // A negative address means that the command has no address phase, as for status and write
        // enable.
        if (address >= 0) {
            // The address goes out highest byte first: 0x20F0 is sent as 00, 20, F0.
            for (int shift : {16, 8, 0})
                W(kByte, (static_cast<uint32_t>(address) >> shift) & 0xFF);
        }
        for (uint8_t b : out)
            W(kByte, b);
        std::vector<uint8_t> got;
        // Each read of the data register clocks one more byte out of the chip, so the number of
        // reads is the length of the transfer.
        for (size_t i = 0; i < in; ++i)
            got.push_back(static_cast<uint8_t>(R(kByte)));
        Deselect();
        return got;
    }
    uint8_t Status() { return Transaction(SpiNorFlash::kReadStatus, -1, {}, 1)[0]; }
    void WaitReady() {
        // A program or erase takes simulated time, so the loop has to advance it between polls.
        while ((Status() & SpiNorFlash::kStatusBusy) != 0)
            Advance(kMillisecond);
    }
    void Program(uint32_t address, const std::vector<uint8_t>& data) {
        // The write enable is a transaction of its own, and the chip drops it when a program
        // completes. Every program or erase therefore needs a new one.
        Transaction(SpiNorFlash::kWriteEnable, -1, {});
        Transaction(SpiNorFlash::kPageProgram, static_cast<int>(address), data);
        WaitReady();
    }
    // The command selects sector or block, and any address inside it will do.
    void Erase(uint8_t command, uint32_t address) {
        Transaction(SpiNorFlash::kWriteEnable, -1, {});
        Transaction(command, static_cast<int>(address), {});
        WaitReady();
    }
    std::vector<uint8_t> Read(uint32_t address, size_t count) {
        return Transaction(SpiNorFlash::kRead, static_cast<int>(address), {}, count);
    }
};

TEST_F(FlashTest, IdentificationGivesTheCapacity) {
    Make("rowan");
    // The third byte is the capacity as a power of two: 2^25 is 0x2000000 bytes, the size checked
    // below.
    EXPECT_EQ(Transaction(SpiNorFlash::kReadId, -1, {}, 3),
              std::vector<uint8_t>({SpiNorFlash::kManufacturer, SpiNorFlash::kType, 25}));
    EXPECT_EQ(board().Flash().Size(), 0x2000000u);
}

TEST_F(FlashTest, ProgramNeedsWriteEnableAndKeepsTheChipBusyUntilDone) {
    Make("birch");
    ExpectViolations();
    const uint32_t at = 0x200000;
    // Without the latch the program is refused, and the cell keeps its erased value 0xFF.
    Transaction(SpiNorFlash::kPageProgram, at, {0x12});
    EXPECT_TRUE(Violated("without write enable"));
    EXPECT_EQ(Read(at, 1)[0], 0xFF);

    Transaction(SpiNorFlash::kWriteEnable, -1, {});
    EXPECT_EQ(Status(), SpiNorFlash::kStatusWriteEnabled);
    Transaction(SpiNorFlash::kWriteDisable, -1, {});
    EXPECT_EQ(Status(), 0);

    Transaction(SpiNorFlash::kWriteEnable, -1, {});
    Transaction(SpiNorFlash::kPageProgram, at, {0x12, 0x34});
    // The latch stays set while the program runs and clears together with the busy bit.
    EXPECT_EQ(Status(), SpiNorFlash::kStatusBusy | SpiNorFlash::kStatusWriteEnabled);
    Read(at, 1);  // refused while busy
    EXPECT_TRUE(Violated("while a program or erase runs"));
    // Advancing by exactly the program time is enough; the next status read must already show the
    // end.
    Advance(SpiNorFlash::Timing{}.pageProgram);
    EXPECT_EQ(Status(), 0);  // done, and the latch is cleared
    EXPECT_EQ(Read(at, 2), std::vector<uint8_t>({0x12, 0x34}));
}

TEST_F(FlashTest, ProgramOnlyClearsBitsAndWrapsInsideItsPage) {
    Make("kauri");
    Program(0x100000, {0xF0, 0x3C});
    // Programming can turn ones into zeros but not back, so the result is the AND of both writes:
    // F0 & 0F = 00 and 3C & FF = 3C.
    Program(0x100000, {0x0F, 0xFF});
    EXPECT_EQ(Read(0x100000, 2), std::vector<uint8_t>({0x00, 0x3C}));

    // 32 bytes from page offset 0xF0: the last 16 land at the start of the same page.
    std::vector<uint8_t> data(32);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    // Byte 16 would fall on 0x2100, but the offset wraps within the 256-byte page and it lands on
    // 0x2000.
    Program(0x20F0, data);
    EXPECT_EQ(Read(0x20F0, 16), std::vector<uint8_t>(data.begin(), data.begin() + 16));
    EXPECT_EQ(Read(0x2000, 16), std::vector<uint8_t>(data.begin() + 16, data.end()));
    EXPECT_EQ(Read(0x2100, 1)[0], 0xFF);  // the next page is untouched
    EXPECT_EQ(board()
                  .trace()
                  .Select([](const TraceEntry& e) {
                      return e.kind == TraceKind::Note &&
                             e.what.find("wrapped") != std::string::npos;
                  })
                  .size(),
              1u);
}

TEST_F(FlashTest, EraseClearsTheWholeSectorOrBlockThatHoldsTheAddress) {
    Make("kauri");
    // One zero byte on each side of every boundary that the two erases below could cross.
    for (uint32_t at : {0x0FFFFu, 0x10000u, 0x11FFFu, 0x12000u, 0x1FFFFu, 0x20000u}) {
        Program(at, {0x00});
    }
    // The address is rounded down to its 4 KiB sector. The neighbours at 0x10000 and 0x12000 keep
    // their zeros.
    Erase(SpiNorFlash::kSectorErase, 0x11234);  // sector 0x11000..0x11FFF
    EXPECT_EQ(Read(0x11FFF, 1)[0], 0xFF);
    EXPECT_EQ(Read(0x10000, 1)[0], 0x00);
    EXPECT_EQ(Read(0x12000, 1)[0], 0x00);
    Erase(SpiNorFlash::kBlockErase, 0x10000);  // block 0x10000..0x1FFFF
    EXPECT_EQ(Read(0x10000, 1)[0], 0xFF);
    EXPECT_EQ(Read(0x1FFFF, 1)[0], 0xFF);
    EXPECT_EQ(Read(0x0FFFF, 1)[0], 0x00);
    EXPECT_EQ(Read(0x20000, 1)[0], 0x00);
    EXPECT_EQ(board().Flash().Operations().sectorErases, 1u);
    EXPECT_EQ(board().Flash().Operations().blockErases, 1u);
}

TEST_F(FlashTest, WordPortMovesFourBytesLowestFirst) {
    Make("kauri");
    // A value above 0x1FFFFFFF in this register goes with a controller that has the word port; the
    // second board below stays at or under it.
    EXPECT_GT(R(FlashController::kBase), 0x1FFFFFFFu);
    Program(0x3000, {0x11, 0x22, 0x33, 0x44, 0x55});
    Select();
    // The lowest byte leaves first, so the wire sees the read command and then 00, 30, 00, which
    // is address 0x3000.
    W(kWord, SpiNorFlash::kRead | 0x00u << 8 | 0x30u << 16 | 0x00u << 24);  // command and address
    EXPECT_EQ(R(kWord), 0x44332211u);
    // Both ports feed the same open transaction: the byte port goes on with the fifth byte.
    EXPECT_EQ(R(kByte), 0x55u);
    Deselect();

    Make("birch");  // a controller without the word port
    ExpectViolations();
    EXPECT_LE(R(FlashController::kBase), 0x1FFFFFFFu);
    Select();
    W(kWord, 0);
    Deselect();
    EXPECT_TRUE(Violated("word data port"));
}

TEST_F(FlashTest, FunctionsShareOneFlashAndMayNotSelectItTogether) {
    Make("elder");
    ExpectViolations();
    Program(0x4000, {0xA5});
    EXPECT_EQ(board().Flash().Byte(0x4000), 0xA5);
    W(kSelect, 0, 0);
    // The last argument is the function. Function 0 has not released the chip when function 1
    // selects it.
    W(kSelect, 0, 1);
    EXPECT_TRUE(Violated("another function"));
}

// What a reader finds for each placement. With both flags false there is no header to parse, and
// versionMatches is not looked at.
struct HeaderCase {
    const char* name;
    FirmwareHeaderPlace place;
    bool atCurrent;  // a header with the right magic at region base + 0x1000
    bool atOlder;    // ... at the region base
    bool versionMatches;
};

class FirmwareHeaderTest : public FlashTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(FirmwareHeaderTest, SitsWhereThePlaceSays) {
    const HeaderCase& c = GetParam();
    Make("maple", {.firmwareVersion = 0x10042, .firmwareSubVersion = 3, .firmwareHeader = c.place});
    // The last 64 KiB below the image limit: 0x7F0000, so the candidates are at 0x7F1000 and
    // 0x7F0000.
    const uint32_t region = 0x800000 - 0x10000;
    ASSERT_EQ(board().FlashImageLimit(), 0x800000u);
    const std::vector<uint8_t> current = Read(region + 0x1000, kFirmwareHeaderSize);
    const std::vector<uint8_t> older = Read(region, kFirmwareHeaderSize);
    auto magic = [](const std::vector<uint8_t>& h) {
        return std::memcmp(h.data(), "QNFH", 4) == 0;
    };
    EXPECT_EQ(magic(current), c.atCurrent);
    EXPECT_EQ(magic(older), c.atOlder);
    // Corrupt and erased headers end here, since the fields of a header without its magic mean
    // nothing.
    if (!c.atCurrent && !c.atOlder)
        return;
    const std::vector<uint8_t>& h = c.atCurrent ? current : older;
    auto u16 = [&h](size_t at) { return static_cast<uint32_t>(h[at] | h[at + 1] << 8); };
    // The length field covers the fixed part plus the entries, whose number is in byte 156.
    EXPECT_EQ(u16(10), kFirmwareHeaderSize + kFirmwareEntrySize * h[156]);
    EXPECT_EQ(u16(12), 0x114u);
    EXPECT_EQ(h[15], 3);
    // The version is split into two little-endian halves: 0x0042 at 16 and 0x0001 at 18 make
    // 0x10042.
    EXPECT_EQ(u16(16) | u16(18) << 16, c.versionMatches ? 0x10042u : 0x10043u);
    // The text spells 0x10042 as 1.0.66, since 0x42 is 66. It is the same even in the case where
    // the number differs.
    EXPECT_STREQ(reinterpret_cast<const char*>(&h[84]), "Maple firmware 1.0.66");
}

INSTANTIATE_TEST_SUITE_P(
    Places, FirmwareHeaderTest,
    ::testing::Values(HeaderCase{"Current", FirmwareHeaderPlace::Current, true, false, true},
                      HeaderCase{"Older", FirmwareHeaderPlace::Older, false, true, true},
                      HeaderCase{"Corrupt", FirmwareHeaderPlace::Corrupt, false, false, false},
                      HeaderCase{"OtherVersion", FirmwareHeaderPlace::OtherVersion, true, false,
                                 false},
                      HeaderCase{"Erased", FirmwareHeaderPlace::Erased, false, false, false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace qn::sim::test
