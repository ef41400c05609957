// A test fixture on the virtual clock that checks that a test leaves nothing behind in the
// platform: no pool blocks, handles or interrupt connections, and no armed faults.
#pragma once

#include <gtest/gtest.h>

#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/interrupts.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/kernel/src/kobject.h"

namespace qn::test {

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Death tests start a fresh process: the platform's threads do not survive a fork.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        plat::clock::RegisterThread("test");
        poolBlocks_ = plat::pool::LiveBlocks();
        handles_ = plat::detail::OpenHandleCount();
        interrupts_ = plat::irq::ConnectedCount();
    }
    void TearDown() override {
        plat::faults::DisarmAll();
        EXPECT_EQ(plat::pool::LiveBlocks(), poolBlocks_) << plat::pool::LeakReport();
        EXPECT_EQ(plat::detail::OpenHandleCount(), handles_);
        EXPECT_EQ(plat::irq::ConnectedCount(), interrupts_);
    }

private:
    uint64_t poolBlocks_ = 0;
    size_t handles_ = 0;
    int interrupts_ = 0;
};

}  // namespace qn::test
