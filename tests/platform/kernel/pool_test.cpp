/*
 * Exercises the tagged pool allocator: zero filling, counts per tag, leak reports, injected
 * failures, placement new and lookaside lists. Tests allocate under a tag, compare the live
 * counters before and after, and free with the same tag, since a wrong one stops the process.
 * Faults are armed just before the allocations they should hit, because the counting starts there.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/kernel.h"
#include "tests/support/kernel_fixture.h"

namespace {

constexpr ULONG kTag = PoolTag("QUEN");
constexpr ULONG kOtherTag = PoolTag("NPBP");

class PoolTest : public qn::test::KernelTest {};

TEST_F(PoolTest, TagIsStoredInMemoryOrder) {
    const ULONG tag = PoolTag("QUEN");
    char bytes[4];
    // Copies the tag's bytes as they lie in memory, so the check is about storage order and not
    // the numeric value.
    std::memcpy(bytes, &tag, 4);
    EXPECT_EQ(std::string(bytes, 4), "QUEN");
}

TEST_F(PoolTest, BlocksAreZeroFilledAndCountedPerTag) {
    const uint64_t before = plat::pool::LiveBytes(kTag);
    auto* a = static_cast<unsigned char*>(ExAllocatePoolWithTag(NonPagedPoolNx, 100, kTag));
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a[i], 0) << i;
    // Dirties the block before it is freed, so a reused block that was not cleared would show 0x5A
    // below.
    std::memset(a, 0x5A, 100);
    ExFreePoolWithTag(a, kTag);
    // A new block of the same size is zero again even if the allocator hands back the same memory.
    auto* b = static_cast<unsigned char*>(ExAllocatePoolWithTag(NonPagedPoolNx, 100, kTag));
    auto* c = static_cast<unsigned char*>(ExAllocatePoolWithTag(NonPagedPoolNx, 28, kOtherTag));
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(b[i], 0) << i;
    // The counter goes by requested bytes. The 28 bytes under the other tag must not appear in it.
    EXPECT_EQ(plat::pool::LiveBytes(kTag), before + 100);
    EXPECT_EQ(plat::pool::LiveBlocks(kOtherTag), 1u);
    ExFreePoolWithTag(b, kTag);
    ExFreePoolWithTag(c, kOtherTag);
    EXPECT_EQ(plat::pool::LiveBytes(kTag), before);
}

TEST_F(PoolTest, PlantedLeakIsReportedWithItsTagAndSize) {
    void* leak = ExAllocatePoolWithTag(NonPagedPoolNx, 77, PoolTag("LEAK"));
    ASSERT_NE(leak, nullptr);
    EXPECT_EQ(plat::pool::LiveBlocks(PoolTag("LEAK")), 1u);
    const std::string report = plat::pool::LeakReport();
    EXPECT_NE(report.find("tag LEAK, 77 bytes"), std::string::npos) << report;
    // Freed within the test, so that the planted leak disappears from the report again.
    ExFreePoolWithTag(leak, PoolTag("LEAK"));
    EXPECT_EQ(plat::pool::LeakReport().find("LEAK"), std::string::npos);
}

TEST_F(PoolTest, InjectedFailureOfTheNthAllocation) {
    plat::faults::Arm(plat::pool::kFaultAny, 2, 1);  // the third allocation fails
    void* a = ExAllocatePoolWithTag(NonPagedPoolNx, 8, kTag);
    void* b = ExAllocatePoolWithTag(NonPagedPoolNx, 8, kTag);
    void* c = ExAllocatePoolWithTag(NonPagedPoolNx, 8, kTag);
    // Succeeds because the armed fault covered a single failure and is used up.
    void* d = ExAllocatePoolWithTag(NonPagedPoolNx, 8, kTag);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(plat::faults::Failures(plat::pool::kFaultAny), 1u);
    ExFreePoolWithTag(a, kTag);
    ExFreePoolWithTag(b, kTag);
    ExFreePoolWithTag(d, kTag);
}

TEST_F(PoolTest, InjectedFailureOfEveryAllocationOfOneTag) {
    // Skips none and, with -1, keeps failing without a limit, but only for this tag: b in between
    // succeeds.
    plat::faults::Arm(plat::pool::FaultPointForTag(kOtherTag), 0, -1);
    void* a = ExAllocatePoolWithTag(NonPagedPoolNx, 8, kOtherTag);
    void* b = ExAllocatePoolWithTag(NonPagedPoolNx, 8, kTag);
    void* c = ExAllocatePoolWithTag(NonPagedPoolNx, 8, kOtherTag);
    EXPECT_EQ(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    ExFreePoolWithTag(b, kTag);
}

TEST_F(PoolTest, PlacementNewReportsFailureAsNull) {
    struct Object {
        int value = 7;
    };
    auto* o = new (NonPagedPoolNx, kTag) Object;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->value, 7);
    PoolDelete(o, kTag);
    plat::faults::Arm(plat::pool::kFaultAny, 0, 1);
    // A null result has to make the new expression skip the constructor; otherwise the initialiser
    // of value would write through a null pointer.
    EXPECT_EQ(new (NonPagedPoolNx, kTag) Object, nullptr);
}

TEST_F(PoolTest, LookasideListReusesEntriesUpToItsDepth) {
    NPAGED_LOOKASIDE_LIST list;
    // The last argument is the depth: at most two freed entries are kept for reuse.
    ExInitializeNPagedLookasideList(&list, nullptr, nullptr, 0, 48, kOtherTag, 2);
    void* e[3];
    for (auto& p : e)
        p = ExAllocateFromNPagedLookasideList(&list);
    EXPECT_EQ(plat::pool::LiveBlocks(kOtherTag), 3u);
    for (auto* p : e)
        ExFreeToNPagedLookasideList(&list, p);
    // Of three frees, two fill the list and one counts as a miss. The pool still sees the two
    // cached blocks as live.
    EXPECT_EQ(list.Count, 2);  // the third free went back to the pool
    EXPECT_EQ(list.FreeMisses, 1u);
    EXPECT_EQ(plat::pool::LiveBlocks(kOtherTag), 2u);
    void* again = ExAllocateFromNPagedLookasideList(&list);
    // Either cached entry may come back, so the test does not fix the order of reuse.
    EXPECT_TRUE(again == e[0] || again == e[1]);
    // Returned before the list is deleted, because deleting frees just the entries the list holds
    // at that time.
    ExFreeToNPagedLookasideList(&list, again);
    ExDeleteNPagedLookasideList(&list);
    EXPECT_EQ(plat::pool::LiveBlocks(kOtherTag), 0u);
}

using PoolDeathTest = PoolTest;

// The statement runs in a child process, so the block left allocated there does not touch this
// process's counters.
TEST_F(PoolDeathTest, FreeWithTheWrongTagStopsTheSystem) {
    EXPECT_DEATH(
        {
            void* p = ExAllocatePoolWithTag(NonPagedPoolNx, 8, kTag);
            ExFreePoolWithTag(p, kOtherTag);
        },
        "wrong tag");
}

TEST_F(PoolDeathTest, DoubleFreeStopsTheSystem) {
    EXPECT_DEATH(
        {
            void* p = ExAllocatePoolWithTag(NonPagedPoolNx, 8, kTag);
            ExFreePoolWithTag(p, kTag);
            ExFreePoolWithTag(p, kTag);
        },
        "not live");
}

}  // namespace
