// The flash object against the flash model: identification and geometry, program pieces, erase
// units, and both data ports of the controller.
#include "driver/board/flash/spi_flash.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/driver/board/flash/flash_fixture.h"

namespace qn::board::test {
namespace {

std::vector<UCHAR> Pattern(size_t count, UCHAR seed) {
    std::vector<UCHAR> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<UCHAR>(seed + i * 7);
    return bytes;
}

// Both data ports of the controller move the same bytes.
class SpiFlashPortTest : public FlashTest, public ::testing::WithParamInterface<bool> {
  protected:
    qn::sim::SpiNorFlash& BuildWithPort() {
        qn::sim::BoardOptions options;
        options.flashWordPort = GetParam();
        qn::sim::SpiNorFlash& flash = Build("kauri", options);
        EXPECT_EQ(flash_.WideDataPort(), GetParam());
        return flash;
    }
};

TEST_P(SpiFlashPortTest, ProgramsInPagePiecesAndReadsBack) {
    qn::sim::SpiNorFlash& flash = BuildWithPort();
    const ULONG at = 0x100000;
    ASSERT_EQ(flash_.Erase(at, 0x1000), STATUS_SUCCESS);
    // 512 bytes at 0x80 into a page: 0x80, 256 and 0x80 bytes; odd lengths use the byte port.
    std::vector<UCHAR> data = Pattern(512, 3);
    const unsigned before = flash.Operations().pagePrograms;
    ASSERT_EQ(flash_.Program(at + 0x80, data.data(), 512), STATUS_SUCCESS);
    EXPECT_EQ(flash.Operations().pagePrograms - before, 3u);
    EXPECT_EQ(flash.Bytes(at + 0x80, 512), data);
    std::vector<UCHAR> back(515);
    ASSERT_EQ(flash_.Read(at + 0x7F, back.data(), 515), STATUS_SUCCESS);
    EXPECT_EQ(back[0], 0xFF);
    EXPECT_EQ(std::vector<UCHAR>(back.begin() + 1, back.begin() + 513), data);
    EXPECT_EQ(back[513], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Ports, SpiFlashPortTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& port) {
                             return port.param ? "Word" : "Byte";
                         });

TEST_F(FlashTest, PieceOfErasedBytesIsNotProgrammed) {
    qn::sim::SpiNorFlash& flash = Build("kauri");
    const ULONG at = 0x200000;
    ASSERT_EQ(flash_.Erase(at, 0x1000), STATUS_SUCCESS);
    std::vector<UCHAR> data = Pattern(512, 9);
    std::fill(data.begin() + 0x80, data.begin() + 0x180, 0xFF);  // the whole middle page
    const unsigned before = flash.Operations().pagePrograms;
    ASSERT_EQ(flash_.Program(at + 0x80, data.data(), 512), STATUS_SUCCESS);
    EXPECT_EQ(flash.Operations().pagePrograms - before, 2u);
    EXPECT_EQ(flash.Bytes(at + 0x80, 512), data);
}

TEST_F(FlashTest, EraseUsesBlocksWhereTheyFitAndLeavesTheRest) {
    struct Case {
        ULONG offset, length;
        unsigned blocks, sectors;
        ULONG first, end;  // what is erased
    };
    const Case cases[] = {
        {0x10000, 0x11000, 1, 1, 0x10000, 0x21000},
        {0x1000, 0x10000, 0, 16, 0x1000, 0x11000},
        {0x30800, 0x100, 0, 1, 0x30000, 0x31000},
    };
    for (const Case& c : cases) {
        qn::sim::SpiNorFlash& flash = Build("kauri");
        flash.Store(0, std::vector<uint8_t>(0x40000, 0x5A));
        ASSERT_EQ(flash_.Erase(c.offset, c.length), STATUS_SUCCESS);
        EXPECT_EQ(flash.Operations().blockErases, c.blocks) << std::hex << c.offset;
        EXPECT_EQ(flash.Operations().sectorErases, c.sectors) << std::hex << c.offset;
        EXPECT_EQ(flash.Byte(c.first - 1), 0x5A) << std::hex << c.offset;
        EXPECT_EQ(flash.Byte(c.first), 0xFF) << std::hex << c.offset;
        EXPECT_EQ(flash.Byte(c.end - 1), 0xFF) << std::hex << c.offset;
        EXPECT_EQ(flash.Byte(c.end), 0x5A) << std::hex << c.offset;
    }
}

TEST_F(FlashTest, GeometryFollowsTheCapacityByte) {
    struct Case {
        uint8_t capacity;
        bool known;
        ULONG size;
    };
    const Case cases[] = {{21, true, 0x200000},  {22, true, 0x400000},  {23, true, 0x800000},
                          {24, true, 0x1000000}, {25, true, 0x2000000}, {20, false, 0x400000},
                          {26, false, 0x400000}};
    for (const Case& c : cases) {
        qn::sim::SpiNorFlash& flash = Build("rowan");  // declares 32 MiB
        flash.SetIdentification(qn::sim::SpiNorFlash::kManufacturer, qn::sim::SpiNorFlash::kType,
                                c.capacity);
        FlashGeometry geometry;
        EXPECT_EQ(flash_.GetInfo(&geometry), c.known) << int(c.capacity);
        EXPECT_EQ(geometry.flashSize, c.size) << int(c.capacity);
        EXPECT_EQ(geometry.usableSize, c.size) << int(c.capacity);
        EXPECT_EQ(geometry.informationBase, c.size - 0x10000) << int(c.capacity);
        EXPECT_EQ(geometry.sectorSize, 4096u);
        EXPECT_EQ(geometry.pageSize, 256u);
    }
    // The board's declared size bounds the usable area of a larger part.
    Build("kauri", {.flashCapacity = 24});
    FlashGeometry geometry;
    EXPECT_TRUE(flash_.GetInfo(&geometry));
    EXPECT_EQ(geometry.flashSize, 0x1000000u);
    EXPECT_EQ(geometry.usableSize, 0x400000u);
    EXPECT_EQ(geometry.informationBase, 0x3F0000u);
}

TEST_F(FlashTest, AbortStopsWorkAtTheNextPageAndDetachClearsIt) {
    qn::sim::SpiNorFlash& flash = Build("kauri");
    ASSERT_EQ(flash_.Erase(0x100000, 0x1000), STATUS_SUCCESS);
    const std::vector<UCHAR> data = Pattern(1024, 1);
    flash_.Abort();
    const unsigned before = flash.Operations().pagePrograms;
    EXPECT_EQ(flash_.Program(0x100000, data.data(), 1024), STATUS_CANCELLED);
    EXPECT_EQ(flash_.Erase(0x100000, 0x1000), STATUS_CANCELLED);
    EXPECT_EQ(flash.Operations().pagePrograms, before);
    EXPECT_FALSE(flash.Selected());
    flash_.Detach();
    EXPECT_EQ(flash_.Program(0x100000, data.data(), 1024), STATUS_DEVICE_NOT_READY);
    flash_.Attach(access_.get(), board().FlashImageLimit());
    EXPECT_EQ(flash_.Program(0x100000, data.data(), 1024), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::board::test
