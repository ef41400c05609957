// The front end's registers as the driver writes and reads them: the slicer level, the sampling
// clock and the measurement map's sync report.
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "driver/input/analog/front_end_chip.h"

namespace qn::test {
namespace {

// A bus that records writes and answers reads from a register image.
class RecordingBus : public I2cAccess {
  public:
    using Key = std::pair<UCHAR, UCHAR>;
    bool ReadByte(ULONG, UCHAR address, UCHAR reg, UCHAR* value) override {
        if (dead)
            return false;
        *value = image[{address, reg}];
        return true;
    }
    bool WriteByte(ULONG, UCHAR address, UCHAR reg, UCHAR value) override {
        writes.emplace_back(address, reg, value);
        image[{address, reg}] = value;
        return true;
    }
    bool ReadBytes(ULONG, UCHAR, UCHAR, UCHAR*, ULONG) override { return false; }
    bool WriteBytes(ULONG, UCHAR, UCHAR, const UCHAR*, ULONG) override { return false; }

    std::map<Key, UCHAR> image;
    std::vector<std::tuple<UCHAR, UCHAR, UCHAR>> writes;
    bool dead = false;
};

TEST(FrontEndChipTest, SliceLevelStaysInRangeAtTheTop) {
    EXPECT_EQ(SliceLevelRegister(365), ((600 - 365) * 8 / 75 - 1) | 0x80);  // 0x98
    EXPECT_EQ(SliceLevelRegister(300), 0x80 | 31);
    // 591 to 600 have no step below 600 left: the lowest setting, never a wrap to 0xFF.
    for (ULONG level : {591u, 592u, 599u, 600u})
        EXPECT_EQ(SliceLevelRegister(level), 0x80) << level;
    EXPECT_EQ(SliceLevelRegister(583), 0x80);  // one step
    EXPECT_EQ(SliceLevelRegister(2000), 0x80);
    EXPECT_EQ(SliceLevelRegister(0), SliceLevelRegister(300));
}

TEST(FrontEndChipTest, SamplingClockRegisters) {
    RecordingBus bus;
    FrontEndChip chip;
    chip.Attach(&bus);
    // 1280x1024 at 60 Hz: 1688 pixels, 1066 lines, 16.68 ms.
    chip.ProgramSamplingClock(1688, 1066, 166800, false);
    // Line length 166800 x 28 636 000 / (1066 x 10^7) = 448 ticks.
    using W = std::tuple<UCHAR, UCHAR, UCHAR>;
    const std::vector<W> expected = {
        W{0x40, 0x16, 0xC6}, W{0x40, 0x17, 0x98}, W{0x44, 0x8F, 0x41}, W{0x44, 0x90, 0xC0},
        W{0x44, 0xAB, 0x42}, W{0x44, 0xAC, 0xA0}, W{0x44, 0x91, 0x00},
    };
    EXPECT_EQ(bus.writes, expected);

    // Interlaced, and a frame long enough that its product overflows 32 bits.
    bus.writes.clear();
    chip.ProgramSamplingClock(858, 525, 333667, true);
    ASSERT_EQ(bus.writes.size(), 7u);
    const ULONG length = ULONG{std::get<2>(bus.writes[2]) & 7u} << 8 | std::get<2>(bus.writes[3]);
    EXPECT_EQ(length, 333667ull * 28636000 / (525ull * 10000000));
    EXPECT_EQ(std::get<2>(bus.writes[6]), 0x40);

    bus.writes.clear();
    chip.ProgramSamplingClock(0, 1125, 166667, false);
    chip.ProgramSamplingClock(2200, 0, 166667, false);
    chip.ProgramSamplingClock(2200, 1125, 0, false);
    EXPECT_TRUE(bus.writes.empty());
}

TEST(FrontEndChipTest, MeasurementMapReport) {
    RecordingBus bus;
    FrontEndChip chip;
    chip.Attach(&bus);
    SyncMeasurement m{};
    // Nothing valid, and a dead bus: no signal.
    EXPECT_FALSE(chip.MeasureSync(&m));
    bus.dead = true;
    EXPECT_FALSE(chip.MeasureSync(&m));
    EXPECT_EQ(m.syncType, 0);
    bus.dead = false;

    // 1080i: embedded sync, 5 lines of V sync, 1125 lines, 562.5 lines a field at 33.37 us.
    const ULONG ticks = 1677;  // 16.667 ms at 28.636 MHz / 256, rounded
    bus.image[{0x44, 0xB1}] = 0xC0;
    bus.image[{0x44, 0xB5}] = 0x80 | 0x03;
    bus.image[{0x44, 0xB8}] = static_cast<UCHAR>(ticks >> 8);
    bus.image[{0x44, 0xB9}] = static_cast<UCHAR>(ticks & 0xFF);
    bus.image[{0x44, 0xB3}] = static_cast<UCHAR>(5 << 3 | (561 >> 8));
    bus.image[{0x44, 0xB4}] = static_cast<UCHAR>(561 & 0xFF);
    ASSERT_TRUE(chip.MeasureSync(&m));
    EXPECT_EQ(m.syncType, kSyncEmbedded);
    EXPECT_EQ(m.interlaced, 1);
    EXPECT_EQ(m.vSyncWidth, 5);
    EXPECT_EQ(m.totalLines, 1125);
    EXPECT_EQ(m.frameDuration, 2 * ((ticks * 2560000000ull + 14318000) / 28636000));

    // Separate sync, both positive, progressive.
    bus.image[{0x44, 0xB1}] = 0x80;
    bus.image[{0x44, 0xB5}] = 0x80 | 0x78 | 0x01;
    bus.image[{0x44, 0xB3}] = static_cast<UCHAR>(3 << 3 | (1065 >> 8));
    bus.image[{0x44, 0xB4}] = static_cast<UCHAR>(1065 & 0xFF);
    ASSERT_TRUE(chip.MeasureSync(&m));
    EXPECT_EQ(m.syncType, kSyncSeparate);
    EXPECT_EQ(m.hPolarity, 1);
    EXPECT_EQ(m.vPolarity, 1);
    EXPECT_EQ(m.totalLines, 1066);
}

TEST(FrontEndChipTest, InitialisationTableIsWrittenInOrder) {
    RecordingBus bus;
    FrontEndChip chip;
    chip.Attach(&bus);
    chip.WriteInitTable();
    ASSERT_EQ(bus.writes.size(), kFrontEndInitEntries);
    for (ULONG i = 0; i < kFrontEndInitEntries; ++i) {
        const FrontEndWrite& w = kFrontEndInitTable[i];
        EXPECT_EQ(bus.writes[i], std::make_tuple(w.address, w.reg, w.value)) << i;
    }
}

}  // namespace
}  // namespace qn::test

namespace qn::test {
namespace {

// A caption pair is taken when the chip flags it and the VBI decoder holds a complete one; the
// interrupt status is written back in every case.
TEST(FrontEndChipTest, LineTwentyOneCaptions) {
    struct Case {
        const char* name;
        int pending;  // IO 0x52; -1: the read fails
        UCHAR status, state;
        bool taken;
    };
    const Case cases[] = {
        {"flagged and complete", 1, 0x01, 0x01, true}, {"pending unreadable", -1, 0x01, 0x01, true},
        {"nothing pending", 0, 0x01, 0x01, false},     {"no caption status", 1, 0x00, 0x01, false},
        {"incomplete pair", 1, 0x01, 0x03, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Bus : RecordingBus {
            bool failPending = false;
            bool ReadByte(ULONG port, UCHAR address, UCHAR reg, UCHAR* value) override {
                if (failPending && address == 0x40 && reg == 0x52)
                    return false;
                return RecordingBus::ReadByte(port, address, reg, value);
            }
        } bus;
        bus.failPending = c.pending < 0;
        bus.image[{0x40, 0x52}] = static_cast<UCHAR>(c.pending < 0 ? 0 : c.pending);
        bus.image[{0x40, 0x51}] = c.status;
        bus.image[{0x48, 0x40}] = c.state;
        bus.image[{0x48, 0x41}] = 0x14;
        bus.image[{0x48, 0x42}] = 0x2C;
        FrontEndChip chip;
        chip.Attach(&bus);
        USHORT pair = 0;
        EXPECT_EQ(chip.TakeCaption(&pair), c.taken);
        using W = std::tuple<UCHAR, UCHAR, UCHAR>;
        std::vector<W> expected;
        if (c.taken) {
            EXPECT_EQ(pair, 0x2C14);
            expected.push_back(W{0x48, 0x78, 0x01});
        }
        expected.push_back(W{0x40, 0x53, c.status});
        EXPECT_EQ(bus.writes, expected);
    }
}

}  // namespace
}  // namespace qn::test
