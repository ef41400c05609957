// Board pictures: geometry checks, sizes in 64 bits, and giving blocks back.
#include "driver/core/support/board_picture.h"

#include <gtest/gtest.h>

#include "tests/support/kernel_fixture.h"

namespace {

constexpr ULONG64 kRegion = 1 << 20;

class BoardPictureTest : public qn::test::KernelTest {
  protected:
    KSPIN_LOCK lock_{};
};

TEST_F(BoardPictureTest, GeometryIsCheckedBeforeAnythingIsAllocated) {
    RangeAllocator allocator(lock_);
    ASSERT_EQ(allocator.Init(0, kRegion), STATUS_SUCCESS);
    struct Case {
        const char* what;
        ULONG width, height, stride;
        bool fits;
    };
    const Case cases[] = {
        {"stride of exactly four bytes a pixel", 64, 16, 256, true},
        {"padded stride", 60, 16, 256, true},
        {"stride one byte short", 64, 16, 255, false},
        {"width x 4 beyond 32 bits", 0x40000001, 1, 4, false},
        {"zero width", 0, 16, 256, false},
        {"zero height", 64, 0, 256, false},
        // 65537 x 65536 wraps to 65536 bytes in 32 bits, which the region would hold.
        {"height x stride beyond 32 bits", 16384, 65537, 65536, false},
        {"the whole region", 256, 1024, 1024, true},
        {"one row more than the region", 256, 1025, 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardPicture picture;
        EXPECT_EQ(picture.Allocate(allocator, c.width, c.height, c.stride), c.fits);
        EXPECT_EQ(picture.HasBlock(), c.fits);
        EXPECT_EQ(allocator.FreeBytes(), c.fits ? kRegion - ULONG64{c.height} * c.stride : kRegion);
        picture.Free();
        EXPECT_EQ(allocator.FreeBytes(), kRegion);
    }
}

TEST_F(BoardPictureTest, ReallocatingGivesTheOldBlockBackAndStalePicturesFreeNothing) {
    RangeAllocator allocator(lock_);
    ASSERT_EQ(allocator.Init(0x100000, kRegion), STATUS_SUCCESS);
    BoardPicture picture;
    ASSERT_TRUE(picture.Allocate(allocator, 16, 16, 64));
    EXPECT_EQ(picture.Address(), 0x100000u);
    ASSERT_TRUE(picture.Allocate(allocator, 32, 32, 128));
    EXPECT_EQ(allocator.FreeBytes(), kRegion - 32 * 128);
    EXPECT_EQ(picture.Address(), 0x100000u);  // the first block was merged back in first

    // The owner resets the allocator (a stop) while the picture still thinks it holds a block.
    {
        SpinLockGuard guard(lock_);
        allocator.Reset();
        ASSERT_EQ(allocator.Init(0x100000, kRegion), STATUS_SUCCESS);
    }
    BoardPicture other;
    ASSERT_TRUE(other.Allocate(allocator, 32, 32, 128));
    ASSERT_EQ(other.Address(), picture.Address());
    picture.Free();
    EXPECT_FALSE(picture.HasBlock());
    EXPECT_EQ(allocator.FreeBytes(), kRegion - 32 * 128);
    other.Free();
    EXPECT_EQ(allocator.FreeBytes(), kRegion);
}

}  // namespace
