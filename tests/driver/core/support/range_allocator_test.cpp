// The range allocator against a model that tracks every 4-byte unit of the range, on random
// sequences of allocations, frees, stale frees and resets.
#include "driver/core/support/range_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "driver/core/support/pool_tags.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/pool_stats.h"
#include "tests/support/kernel_fixture.h"

namespace {

// First fit over a map of units: the lowest unit at which the request fits in free units. With
// free neighbours always merged this is exactly what a first-fit walk over blocks finds.
class UnitModel {
  public:
    // The division drops a partial unit: 8195 bytes give 2048 units, or 8192 bytes. Clearing live_
    // lets the same call serve after a reset.
    void Init(uint64_t base, uint64_t size) {
        base_ = base;
        used_.assign(size / 4, false);
        freeUnits_ = used_.size();
        live_.clear();
    }
    // Changes nothing on refusal, since units are marked only once a whole run has been found.
    std::optional<uint64_t> Allocate(uint64_t bytes) {
        if (bytes == 0)
            return std::nullopt;
        const uint64_t units = (bytes + 3) / 4;
        size_t run = 0;
        for (size_t i = 0; i < used_.size(); ++i) {
            // Length of the free run ending at unit i. With unit 0 used and 3 units wanted, it
            // goes 0, 1, 2, 3 and stops at i = 3, so start is 3 + 1 - 3 = 1. Stopping at the first
            // match makes this the lowest fit.
            run = used_[i] ? 0 : run + 1;
            if (run == units) {
                const size_t start = i + 1 - units;
                for (size_t u = start; u <= i; ++u)
                    used_[u] = true;
                freeUnits_ -= units;
                live_[base_ + start * 4] = units;
                return base_ + start * 4;
            }
        }
        return std::nullopt;
    }
    // Takes only the start address of a live block, so the test must not pass stale allocations
    // here. Clearing the units is enough to merge the block with free neighbours, because runs are
    // found by scanning.
    void Free(uint64_t address) {
        auto it = live_.find(address);
        ASSERT_NE(it, live_.end());
        const size_t start = (address - base_) / 4;
        for (size_t u = start; u < start + it->second; ++u)
            used_[u] = false;
        freeUnits_ += it->second;
        live_.erase(it);
    }
    uint64_t FreeBytes() const { return freeUnits_ * 4; }
    // Blocks in use plus maximal free runs.
    uint32_t Blocks() const {
        // A free run is counted at its first unit: index 0, or one whose predecessor is used.
        // Free, free, used, free gives 2 runs, plus 1 live block makes 3. Touching live blocks
        // still count separately through live_.
        uint32_t runs = 0;
        for (size_t i = 0; i < used_.size(); ++i)
            runs += !used_[i] && (i == 0 || used_[i - 1]) ? 1 : 0;
        return static_cast<uint32_t>(live_.size()) + runs;
    }

  private:
    uint64_t base_ = 0;
    std::vector<uint8_t> used_;
    uint64_t freeUnits_ = 0;
    // Start address of each live block, mapped to its length in units rather than bytes.
    std::map<uint64_t, uint64_t> live_;
};

class RangeAllocatorTest : public qn::test::KernelTest {
  protected:
    KSPIN_LOCK lock_{};
};

TEST_F(RangeAllocatorTest, MatchesTheUnitModelOnRandomSequences) {
    constexpr uint64_t kBase = 0x40000;
    constexpr uint64_t kSize = 8 * 1024 + 3;  // rounded down to a multiple of 4
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        // The generator's sequence is fixed by its seed, so a failing seed and step can be
        // replayed exactly.
        std::mt19937 random(seed);
        RangeAllocator allocator(lock_);
        UnitModel model;
        ASSERT_EQ(allocator.Init(kBase, kSize), STATUS_SUCCESS);
        model.Init(kBase, kSize);
        std::vector<RangeAllocation> live;
        std::vector<RangeAllocation> stale;  // freed already, or taken before a reset
        for (int step = 0; step < 3000; ++step) {
            const uint32_t op = random() % 100;
            // Allocates in 55 of 100 draws, and also whenever nothing is live, so the branches
            // below can index live without a check. A draw of 93 to 98 with nothing stale does
            // nothing but still reaches the comparisons at the end.
            if (op < 55 || live.empty()) {
                // Mostly small requests, now and then a large one that may not fit.
                const uint64_t bytes = random() % 8 == 0 ? random() % 4096 : random() % 200;
                RangeAllocation a;
                // Sizes of zero can be drawn here, and both sides must then refuse.
                const bool taken = allocator.Allocate(bytes, &a);
                const auto expected = model.Allocate(bytes);
                ASSERT_EQ(taken, expected.has_value()) << "step " << step << " bytes " << bytes;
                if (taken) {
                    EXPECT_EQ(a.Address, *expected);
                    // Sizes are rounded up to a multiple of 4: 5 becomes 8, and 8 stays 8.
                    EXPECT_EQ(a.Size, (bytes + 3) & ~uint64_t{3});
                    live.push_back(a);
                } else {
                    EXPECT_FALSE(a.Held());
                }
            } else if (op < 93) {
                const size_t i = random() % live.size();
                RangeAllocation a = live[i];
                live.erase(live.begin() + i);
                // Saved before the free, which empties the handle it is given; the copy still
                // looks held and can be freed again later.
                stale.push_back(a);
                model.Free(a.Address);
                allocator.Free(&a);
                EXPECT_FALSE(a.Held());
            } else if (op < 99 && !stale.empty()) {
                // A second free of the same allocation, or one from before a reset: no effect.
                RangeAllocation a = stale[random() % stale.size()];
                // The model is not told about this free. The comparison below therefore fails if
                // it releases anything, even when a newer allocation now sits at the same address.
                allocator.Free(&a);
            } else if (op == 99) {
                allocator.Reset();
                EXPECT_EQ(allocator.FreeBytes(), 0u);
                EXPECT_EQ(allocator.BlockCount(), 0u);
                // Allocations still live at the reset become stale: their handles look held, but
                // the blocks behind them are gone.
                stale.insert(stale.end(), live.begin(), live.end());
                live.clear();
                ASSERT_EQ(allocator.Init(kBase, kSize), STATUS_SUCCESS);
                model.Init(kBase, kSize);
            }
            // Free bytes reveal lost or doubly freed space. The block count also reveals
            // neighbours left unmerged, which would not change the byte total.
            ASSERT_EQ(allocator.FreeBytes(), model.FreeBytes()) << "step " << step;
            ASSERT_EQ(allocator.BlockCount(), model.Blocks()) << "step " << step;
        }
    }
}

TEST_F(RangeAllocatorTest, FreeAfterResetLeavesTheNewBlocksAlone) {
    RangeAllocator allocator(lock_);
    ASSERT_EQ(allocator.Init(0x1000, 0x1000), STATUS_SUCCESS);
    RangeAllocation old;
    ASSERT_TRUE(allocator.Allocate(256, &old));
    allocator.Reset();
    ASSERT_EQ(allocator.Init(0x1000, 0x1000), STATUS_SUCCESS);
    RangeAllocation fresh;
    ASSERT_TRUE(allocator.Allocate(256, &fresh));
    // With equal addresses and sizes, the allocator has to tell the two handles apart by something
    // other than their place.
    ASSERT_EQ(fresh.Address, old.Address);  // same place, different owner

    allocator.Free(&old);
    EXPECT_FALSE(old.Held());
    EXPECT_EQ(allocator.FreeBytes(), 0x1000u - 256);
    // The fresh block and the free rest.
    EXPECT_EQ(allocator.BlockCount(), 2u);
    RangeAllocation next;
    ASSERT_TRUE(allocator.Allocate(4, &next));
    // First fit would return 0x1000 if the stale free had released the fresh block; 0x1100 shows
    // that it is still taken.
    EXPECT_EQ(next.Address, 0x1000u + 256) << "the fresh block was given away";
}

TEST_F(RangeAllocatorTest, RequestsAreSizedIn64Bits) {
    RangeAllocator allocator(lock_);
    ASSERT_EQ(allocator.Init(0, 0x10000), STATUS_SUCCESS);
    struct Case {
        const char* what;
        uint64_t bytes;
    };
    // Cut to 32 bits, the second request would be 16 bytes. UINT64_MAX - 1 plus 3 wraps to 1,
    // which rounds down to 0. 0x10001 rounds up to 0x10004, one unit too many.
    const Case refused[] = {
        {"zero bytes", 0},
        {"low 32 bits fit, the request does not", (uint64_t{1} << 32) + 16},
        {"rounding up would wrap", UINT64_MAX - 1},
        {"one unit more than the range", 0x10001},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // Starts non-zero, so the check below shows that a refusal clears the handle.
        RangeAllocation a{1, 1, 1};
        EXPECT_FALSE(allocator.Allocate(c.bytes, &a));
        EXPECT_FALSE(a.Held());
        EXPECT_EQ(allocator.FreeBytes(), 0x10000u);
    }
    RangeAllocation all;
    EXPECT_TRUE(allocator.Allocate(0x10000, &all));
    EXPECT_EQ(allocator.BlockCount(), 1u);
}

TEST_F(RangeAllocatorTest, InitRefusesBadRangesAndFailsCleanlyWithoutMemory) {
    RangeAllocator allocator(lock_);
    // The base 2 is not a multiple of 4, and a size of 3 rounds down to nothing. The last base is
    // aligned, but adding 0x100 wraps to 0xF8.
    EXPECT_EQ(allocator.Init(2, 0x100), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(allocator.Init(0x100, 3), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(allocator.Init(UINT64_MAX - 7, 0x100), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(allocator.FreeBytes(), 0u);

    // Stays armed until DisarmAll. Init needs a record for its first free block, so it fails and
    // must leave no block behind.
    plat::faults::Arm(plat::pool::FaultPointForTag(kLookasidePoolTag), 0, -1);
    EXPECT_EQ(allocator.Init(0, 0x100), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(allocator.BlockCount(), 0u);
    plat::faults::DisarmAll();

    // The same allocator is used again, so the failed Init must not have left it looking
    // initialized.
    ASSERT_EQ(allocator.Init(0, 0x100), STATUS_SUCCESS);
    // A split needs a record for the rest: without one the allocation fails and changes nothing.
    plat::faults::Arm(plat::pool::FaultPointForTag(kLookasidePoolTag), 0, -1);
    RangeAllocation a;
    EXPECT_FALSE(allocator.Allocate(16, &a));
    EXPECT_EQ(allocator.FreeBytes(), 0x100u);
    EXPECT_TRUE(allocator.Allocate(0x100, &a));  // an exact fit needs no record
}

}  // namespace
