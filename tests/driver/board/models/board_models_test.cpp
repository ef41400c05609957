// The model table row by row, its revision boundaries, and the identity read from a simulated
// board's global block.
#include "driver/board/models/board_models.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/board/board_model.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/sim_register_access.h"

namespace {

// One row of the table test: id and revision go into the selection, everything after them is the
// expected result. Rows in kRows are filled by position, so a member added or moved here means
// editing every row to match.
struct Expected {
    USHORT id;
    ULONG revision;
    // Holds the name without the "Lumenvector " prefix, which the test puts in front before
    // comparing.
    const char* name;
    ULONG boardClass;
    LONG channels;
    // There is no maximum output height column because the test expects 2880 for every row, even
    // those whose input height stops at 1080.
    LONG maxInW, maxInH, maxOutW;
    // Nine neighbouring flags of the same type: two values swapped in a row still compile and only
    // show up as failed expectations.
    bool i2c, sdiSerial, pcieSwitch, boardIndexSwitch, microcode, fan, multiDevice, multiChannel,
        wideAudio;
    LONG edid;
    ULONG inputConfig, alignment, flashLimit;
};

// Written from the model table; the revision is the board's usual one unless a row depends on it.
// clang-format off
constexpr Expected kRows[] = {
    // id   rev      name        cls ch  inW   inH   outW  i2c    sdi    sw     idx    mc     fan    md     mch    wa   edid cfg      al flash
    {0x102, 0x10000, "Alder", 1, 1, 2048, 2880, 2048, true, true, false, true, false, false, false, false, false, 0, 0x20001, 1, 0x400000},
    {0x103, 0x10000, "Birch", 2, 1, 2048, 2880, 2048, true, false, false, true, false, false, false, false, false, 0, 0x20000, 1, 0x400000},
    {0x104, 0x10000, "Cedar", 3, 1, 2048, 2880, 2048, true, false, false, true, false, false, false, false, false, 0, 0x20000, 1, 0x400000},
    {0x105, 0x10000, "Dogwood", 5, 1, 2048, 1080, 2048, false, true, false, true, false, false, false, false, false, 0, 1, 1, 0x400000},
    {0x106, 0x20000, "Elder", 8, 1, 2048, 1080, 2048, false, false, true, true, false, false, true, false, false, 0, 0, 1, 0x400000},
    {0x107, 0x10000, "Fir", 4, 1, 2048, 2880, 2048, true, false, true, true, false, false, true, false, false, 0, 0x20000, 1, 0x400000},
    {0x108, 0x10000, "Ginkgo", 6, 1, 2048, 2880, 2048, true, false, true, true, false, false, true, false, false, 0, 0x20000, 1, 0x400000},
    {0x109, 0x30000, "Hazel", 8, 1, 2048, 1080, 2048, false, false, true, true, false, true, true, false, false, 0, 0, 1, 0x400000},
    {0x110, 0x20000, "Ilex", 6, 1, 2048, 2880, 2048, true, false, true, true, false, true, true, false, false, 0, 0x20000, 1, 0x400000},
    {0x111, 0x10000, "Juniper", 6, 1, 2048, 2880, 2048, true, false, false, false, false, false, false, false, false, 0, 0x20000, 1, 0x400000},
    {0x112, 0x10000, "Kauri", 6, 1, 4096, 2880, 4096, true, false, false, true, false, false, false, false, false, 1, 0x20000, 2, 0x400000},
    {0x113, 0x10000, "Larch", 8, 1, 2048, 1080, 2048, false, false, false, false, false, false, false, false, false, 0, 0, 1, 0x400000},
    {0x114, 0x10000, "Maple", 10, 1, 4096, 2880, 4096, true, false, false, true, false, false, false, false, false, 2, 0, 4, 0x800000},
    {0x115, 0x10000, "Nutmeg", 9, 1, 4096, 2880, 4096, true, false, false, true, false, true, false, false, false, 2, 0x80000, 4, 0x800000},
    {0x116, 0x10000, "Olive", 11, 1, 4096, 2880, 4096, true, false, false, true, false, false, false, false, false, 3, 0x20000, 2, 0x400000},
    {0x117, 0x10000, "Poplar", 12, 1, 4096, 2880, 4096, true, false, false, true, false, false, false, false, false, 1, 0x20000, 2, 0x400000},
    {0x118, 0x10000, "Quince", 13, 1, 4096, 2880, 4096, false, true, false, true, true, false, false, false, false, 0, 0, 4, 0x1000000},
    {0x119, 0x10000, "Rowan", 14, 1, 4096, 2880, 4096, true, false, false, true, false, true, false, false, false, 2, 0, 4, 0x2000000},
    {0x120, 0x10000, "Spruce", 13, 1, 4096, 2880, 4096, false, false, false, true, false, true, false, false, false, 0, 0, 4, 0x1000000},
    {0x123, 0x10000, "Tamarack", 15, 1, 2048, 2880, 2048, true, false, false, true, false, false, true, false, false, 0, 0x20000, 1, 0x400000},
    {0x124, 0x10000, "Walnut", 16, 1, 4096, 2880, 4096, false, false, false, true, false, false, false, false, false, 2, 0, 4, 0x800000},
    {0x125, 0x10000, "Yew", 17, 6, 720, 576, 2048, true, false, false, true, false, false, false, true, true, 0, 0, 1, 0x400000},
};
// clang-format on
static_assert(sizeof(kRows) / sizeof(kRows[0]) == kKnownBoardModels);

// Runs the selection on a record that holds an id, a revision and deliberately stale results. It
// uses EXPECT because ASSERT needs a function returning void, so after a failed selection the
// caller still gets the record and its own checks run on it.
BoardInfo Identified(USHORT id, ULONG revision) {
    BoardInfo info;
    info.boardId = id;
    info.hardwareRevision = revision;
    info.boardClass = 99;  // anything left from before must be reset
    // Together with the class of 99, which no row uses, this catches a selection that only sets
    // values and never clears them: every row without a fan would then report one.
    info.hasFan = true;
    EXPECT_EQ(SelectBoardModel(&info), STATUS_SUCCESS) << std::hex << id;
    return info;
}

TEST(BoardModels, EveryRowSetsItsColumns) {
    for (const Expected& e : kRows) {
        // The checks below don't name the row, so the trace adds its id to each failure; a failed
        // EXPECT lets the loop go on to the remaining rows.
        SCOPED_TRACE(testing::Message() << "board id 0x" << std::hex << e.id);
        const BoardInfo info = Identified(e.id, e.revision);
        const std::string name = std::string("Lumenvector ") + e.name;
        EXPECT_STREQ(info.modelName, name.c_str());
        // The expected wide name is made by widening each char on its own, which is right only
        // while the model names stay plain ASCII.
        EXPECT_EQ(std::u16string(info.modelNameWide), std::u16string(name.begin(), name.end()));
        EXPECT_EQ(info.boardClass, e.boardClass);
        EXPECT_EQ(info.channelCount, e.channels);
        EXPECT_EQ(info.maxInputWidth, e.maxInW);
        EXPECT_EQ(info.maxInputHeight, e.maxInH);
        EXPECT_EQ(info.maxOutputWidth, e.maxOutW);
        EXPECT_EQ(info.maxOutputHeight, 2880);
        EXPECT_EQ(info.hasI2cBus, e.i2c);
        EXPECT_EQ(info.hasSdiSerialBus, e.sdiSerial);
        EXPECT_EQ(info.hasPcieSwitch, e.pcieSwitch);
        EXPECT_EQ(info.hasBoardIndexSwitch, e.boardIndexSwitch);
        EXPECT_EQ(info.loadsReceiverMicrocode, e.microcode);
        EXPECT_EQ(info.hasFan, e.fan);
        EXPECT_EQ(info.multiDeviceBoard, e.multiDevice);
        EXPECT_EQ(info.multiChannelDevice, e.multiChannel);
        EXPECT_EQ(info.wideAudioEngine, e.wideAudio);
        EXPECT_EQ(info.defaultEdidSet, e.edid);
        EXPECT_EQ(info.inputConfigWord, e.inputConfig);
        EXPECT_EQ(info.pixelAlignment, e.alignment);
        EXPECT_EQ(info.flashImageLimit, e.flashLimit);
    }
}

// Each revision condition just below, at and just above its boundary.
TEST(BoardModels, RevisionBoundaries) {
    // Holds the outputs that move with the revision. Board 0x105, for instance, is class 5 with
    // the SDI serial bus and input word 1 at 0x10000, but class 8 with neither at 0x10001.
    struct Case {
        USHORT id;
        ULONG revision;
        ULONG boardClass;
        bool sdiSerial, fan, microcode;
        ULONG inputConfig;
    };
    // The conditions come in three shapes. Some hold up to and including a revision (0x102 keeps
    // its SDI bus at 0x20000 and loses it at 0x20001), some hold from one upwards (0x109 has no
    // fan at 0x2FFFF and gains it at 0x30000), and some show up at a single revision between its
    // neighbours (0x115 has its fan at 0x10000, but not at 0x0FFFF or 0x10001).
    const Case cases[] = {
        {0x102, 0x20000, 1, true, false, false, 0x20001},
        {0x102, 0x20001, 1, false, false, false, 0x20000},
        {0x105, 0x10000, 5, true, false, false, 1},
        {0x105, 0x10001, 8, false, false, false, 0},
        {0x106, 0x10000, 5, true, false, false, 1},
        {0x106, 0x10001, 8, false, false, false, 0},
        {0x109, 0x20000, 5, true, false, false, 1},
        {0x109, 0x20001, 8, false, false, false, 0},
        {0x109, 0x2FFFF, 8, false, false, false, 0},
        {0x109, 0x30000, 8, false, true, false, 0},
        {0x110, 0x1FFFF, 6, false, false, false, 0x20000},
        {0x110, 0x20000, 6, false, true, false, 0x20000},
        {0x115, 0x0FFFF, 9, false, false, false, 0},
        {0x115, 0x10000, 9, false, true, false, 0x80000},
        {0x115, 0x10001, 9, false, false, false, 0},
        {0x118, 0x10000, 13, true, false, true, 0},
        {0x118, 0x10001, 13, true, false, false, 0},
        {0x118, 0x3FFFF, 13, true, false, false, 0},
        {0x118, 0x40000, 13, true, true, false, 0},
    };
    for (const Case& c : cases) {
        // An id appears in several cases, so the trace needs the revision too to tell them apart.
        SCOPED_TRACE(testing::Message()
                     << std::hex << "board id 0x" << c.id << " revision 0x" << c.revision);
        const BoardInfo info = Identified(c.id, c.revision);
        EXPECT_EQ(info.boardClass, c.boardClass);
        EXPECT_EQ(info.hasSdiSerialBus, c.sdiSerial);
        EXPECT_EQ(info.hasFan, c.fan);
        EXPECT_EQ(info.loadsReceiverMicrocode, c.microcode);
        EXPECT_EQ(info.inputConfigWord, c.inputConfig);
    }
}

// A failed selection must still leave the record in a defined state: class zero and a name made of
// the prefix alone, not whatever was there before.
TEST(BoardModels, UnknownIdsFail) {
    // The values lie just outside the table (0x101, 0x126) and in its gaps: 0x10A because the ids
    // jump from 0x109 to 0x110, and 0x121 and 0x122 between 0x120 and 0x123.
    for (USHORT id : {0x000, 0x101, 0x10A, 0x121, 0x122, 0x126, 0xFFFF}) {
        BoardInfo info;
        info.boardId = id;
        // A nonzero class set beforehand, so that the zero expected below proves a reset and not
        // just an untouched field.
        info.boardClass = 7;
        EXPECT_EQ(SelectBoardModel(&info), STATUS_INTERNAL_ERROR) << std::hex << id;
        EXPECT_EQ(info.boardClass, 0u);
        EXPECT_STREQ(info.modelName, "Lumenvector ");
    }
}

// GoogleTest wants one fixture class per suite, so the tests on this fixture can't share a suite
// name with the plain TEST cases.
class BoardIdentityTest : public qn::test::KernelTest {};

// Every preset of the board model is a row the driver knows, under the same name.
TEST_F(BoardIdentityTest, EveryPresetIsKnown) {
    // This checks one direction only: each simulated preset must have a driver row. A driver row
    // without a preset goes unnoticed here.
    for (const qn::sim::Preset& preset : qn::sim::AllPresets()) {
        BoardInfo info;
        info.boardId = preset.boardId;
        info.hardwareRevision = preset.defaultRevision;
        // ASSERT ends the whole test at the first unknown preset, as the name and channel count
        // mean nothing after a failed selection.
        ASSERT_EQ(SelectBoardModel(&info), STATUS_SUCCESS) << preset.name;
        EXPECT_EQ(std::string(info.modelName), std::string("Lumenvector ") + preset.name);
        EXPECT_EQ(info.channelCount, preset.channels) << preset.name;
    }
}

TEST_F(BoardIdentityTest, ReadsTheGlobalBlock) {
    qn::sim::BoardOptions options;
    // The lowest revision at which this board has a fan, so the fan and class 8 expected at the
    // end also show that the revision read from the registers reached the model selection.
    options.revision = 0x30000;
    options.firmwareVersion = 0x10021;
    options.firmwareSubVersion = 7;  // bits 23..16 of the id register are not part of the id
    // With a clock of zero reported by the board, the driver is expected to fall back to
    // kDefaultCoreClockHz, checked below.
    options.coreClockHz = 0;
    options.boardIndex = 5;
    qn::sim::BoardModel board(*qn::sim::FindPreset("hazel"), options);
    // Must stop the test here, because function(1) below needs a second function to exist.
    ASSERT_GE(board.FunctionCount(), 2u);
    qn::sim::Function& second = board.function(1);
    // The register block is given a pointer to this accessor, which in turn works on the board's
    // function, so board and accessor both have to stay alive until the identity has been read.
    qn::test::SimRegisterAccess access(second);

    BoardInfo info;
    ASSERT_EQ(IdentifyBoard(RegisterBlock(&access, 0), &info), STATUS_SUCCESS);
    EXPECT_EQ(info.boardId, 0x109);
    EXPECT_EQ(info.hardwareRevision, 0x30000u);
    EXPECT_EQ(info.firmwareVersion, 0x10021u);
    EXPECT_EQ(info.coreClockHz, kDefaultCoreClockHz);
    EXPECT_EQ(info.boardIndex, 5);
    // Index, bus and device are compared with the placement of the function being read, not with
    // fixed numbers, so the test doesn't depend on how the simulator lays out the board.
    EXPECT_EQ(info.channelIndex, second.Placement().channelIndex);
    EXPECT_EQ(info.pcieBus, second.Placement().bus);
    EXPECT_EQ(info.pcieDevice, second.Placement().device);
    EXPECT_EQ(info.boardClass, 8u);
    EXPECT_TRUE(info.hasFan);
}

// A default-constructed block has no accessor behind it. The expected values are fields with every
// bit set, 16 bits for the id and 5 for the device number, as reads from a missing PCI device
// give. Since 0xFFFF is no known id, selection fails, yet the fields read before it stay filled
// in.
TEST(BoardIdentity, AbsentBlockReadsAsUnknownBoard) {
    BoardInfo info;
    EXPECT_EQ(IdentifyBoard(RegisterBlock(), &info), STATUS_INTERNAL_ERROR);
    EXPECT_EQ(info.boardId, 0xFFFF);
    EXPECT_EQ(info.pcieDevice, 0x1F);
}

}  // namespace
