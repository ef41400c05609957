/*
 * Holds the driver's choice of receiver blocks against the simulated boards. For each row,
 * ReceiverBlocksOf turns the board class and serial bus flag into a set, PopulationOf tells what
 * the model carries at that revision, and the two have to agree block by block.
 */
#include <gtest/gtest.h>

#include "driver/board/blocks/receiver_blocks.h"
#include "sim/presets/presets.h"

namespace qn::board::test {
namespace {

// The class alone does not settle the blocks: id 0x102 is class 1 at both revisions listed, but
// has the serial bus only at 0x20000.
struct BoardCase {
    uint16_t boardId;
    uint32_t revision;
    ULONG boardClass;
    bool hasSdiSerialBus;
};

// Board classes of the models, at both sides of their revision conditions.
constexpr BoardCase kBoards[] = {
    {0x102, 0x20000, 1, true},   {0x102, 0x30000, 1, false},  {0x103, 0x10000, 2, false},
    {0x104, 0x10000, 3, false},  {0x105, 0x10000, 5, true},   {0x105, 0x20000, 8, false},
    {0x106, 0x10000, 5, true},   {0x106, 0x20000, 8, false},  {0x107, 0x10000, 4, false},
    {0x108, 0x10000, 6, false},  {0x109, 0x20000, 5, true},   {0x109, 0x30000, 8, false},
    {0x110, 0x20000, 6, false},  {0x111, 0x10000, 6, false},  {0x112, 0x10000, 6, false},
    {0x113, 0x10000, 8, false},  {0x114, 0x10000, 10, false}, {0x115, 0x10000, 9, false},
    {0x116, 0x10000, 11, false}, {0x117, 0x10000, 12, false}, {0x118, 0x10000, 13, true},
    {0x119, 0x10000, 14, false}, {0x120, 0x10000, 13, false}, {0x123, 0x10000, 15, false},
    {0x124, 0x10000, 16, false}, {0x125, 0x10000, 17, false},
};

// The blocks a class uses are the blocks the board model carries for that board.
TEST(ReceiverBlocks, MatchWhatEachBoardCarries) {
    for (const BoardCase& b : kBoards) {
        const qn::sim::Preset* preset = qn::sim::FindPreset(b.boardId);
        ASSERT_NE(preset, nullptr) << b.boardId;
        const qn::sim::Population p = qn::sim::PopulationOf(*preset, b.revision);
        const ReceiverBlockSet set = ReceiverBlocksOf(b.boardClass, b.hasSdiSerialBus);
        // Names the row in hexadecimal in every failure below, since the expectations themselves
        // do not show which board they belong to.
        SCOPED_TRACE(::testing::Message() << std::hex << b.boardId << " revision " << b.revision);
        EXPECT_EQ(set.analog, p.analogBlocks);
        // Four-link boards have an SDI FIFO as well, so they are excluded here and matched by
        // fourLinkSdi instead.
        EXPECT_EQ(set.sdi, p.sdiReceiver && p.sdiFifo && !p.fourLinkSdi);
        EXPECT_EQ(set.sdiLegacy, p.deserializer);
        // A second description of the same boards: a receiver on the serial bus with no FIFO has
        // to coincide with having a deserializer.
        EXPECT_EQ(set.sdiLegacy, p.sdiReceiver && p.serialBus && !p.sdiFifo);
        EXPECT_EQ(set.fourLinkSdi, p.fourLinkSdi && p.sdiFifo);
        EXPECT_EQ(set.hdmi4k, p.hdmi4k);
        EXPECT_EQ(set.dualHdmi4k, p.dualHdmi4k);
        EXPECT_EQ(set.displayPort, p.displayPort);
    }
    // Class 18 lies one above the highest class in the table. An unknown class gets no blocks, not
    // those of some default board.
    const ReceiverBlockSet none = ReceiverBlocksOf(18, false);
    EXPECT_FALSE(none.analog || none.sdi || none.sdiLegacy || none.fourLinkSdi || none.hdmi4k ||
                 none.dualHdmi4k || none.displayPort);
}

}  // namespace
}  // namespace qn::board::test
