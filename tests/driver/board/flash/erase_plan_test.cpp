// Erase planning on its own: which units an erase of a range takes.
#include "driver/board/flash/erase_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PlanCase {
    ULONG offset;
    ULONG length;
    std::vector<EraseStep> steps;
};

std::vector<EraseStep> Plan(ULONG offset, ULONG length) {
    std::vector<EraseStep> steps;
    ErasePlan plan(offset, length);
    EraseStep step{};
    while (plan.Next(&step) && steps.size() < 70000)
        steps.push_back(step);
    return steps;
}

std::vector<EraseStep> Sectors(ULONG from, ULONG count) {
    std::vector<EraseStep> steps;
    for (ULONG i = 0; i < count; ++i)
        steps.push_back({from + i * kFlashSectorBytes, false});
    return steps;
}

TEST(ErasePlanTest, CutsRangesIntoBlocksAndSectors) {
    const PlanCase cases[] = {
        // A block where one starts and fits, then the sector left.
        {0x10000, 0x11000, {{0x10000, true}, {0x20000, false}}},
        // Not block aligned: sixteen sectors, never a block.
        {0x1000, 0x10000, Sectors(0x1000, 16)},
        // Widened to whole sectors at both ends.
        {0x0FFF, 2, Sectors(0, 2)},
        {0x10800, 0x10000, {{0x10000, true}, {0x20000, false}}},
        {0x10800, 0xE000, Sectors(0x10000, 15)},
        // Sectors up to the next block, then blocks.
        {0xF000, 0x21000, {{0xF000, false}, {0x10000, true}, {0x20000, true}}},
        {0x4000, 0, {}},
        {0x4800, 0, {}},
    };
    for (const PlanCase& c : cases) {
        const std::vector<EraseStep> steps = Plan(c.offset, c.length);
        ASSERT_EQ(steps.size(), c.steps.size()) << std::hex << c.offset << " + " << c.length;
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].address, c.steps[i].address) << std::hex << c.offset << " #" << i;
            EXPECT_EQ(steps[i].block, c.steps[i].block) << std::hex << c.offset << " #" << i;
        }
    }
}

TEST(ErasePlanTest, RangeAtTheTopOfTheAddressSpaceEnds) {
    const std::vector<EraseStep> steps = Plan(0xFFFFF800, 0x1000);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].address, 0xFFFFF000u);
}

TEST(ErasePlanTest, ProgramPiecesStopAtPageBoundaries) {
    EXPECT_EQ(ProgramPieceBytes(0x80, 512), 0x80u);
    EXPECT_EQ(ProgramPieceBytes(0x100, 512), 0x100u);
    EXPECT_EQ(ProgramPieceBytes(0x1FF, 1), 1u);
    EXPECT_EQ(ProgramPieceBytes(0x1FF, 2), 1u);
}

}  // namespace
