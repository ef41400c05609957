// A test fixture on the virtual clock that checks that a test leaves nothing behind in the
// platform: no pool blocks, handles, interrupt connections, device objects, IRPs, MDLs, DMA
// adapters or bus mappings, no armed faults, and no DMA fault recorded (a test that provokes
// DMA faults on purpose checks them and calls plat::dma::ClearFaults).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/interrupts.h"
#include "platform/kernel/host/io_stats.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/kernel/src/kobject.h"

namespace qn::test {

class KernelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Death tests start a fresh process: the platform's threads do not survive a fork.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        plat::clock::RegisterThread("test");
        plat::dma::ClearFaults();
        poolBlocks_ = plat::pool::LiveBlocks();
        handles_ = plat::detail::OpenHandleCount();
        interrupts_ = plat::irq::ConnectedCount();
        devices_ = plat::io::LiveDeviceObjects();
        irps_ = plat::io::LiveIrps();
        mdls_ = plat::io::LiveMdls();
        adapters_ = plat::io::LiveDmaAdapters();
        mappings_ = plat::dma::LiveMappings();
    }
    void TearDown() override {
        plat::faults::DisarmAll();
        EXPECT_EQ(plat::pool::LiveBlocks(), poolBlocks_) << plat::pool::LeakReport();
        EXPECT_EQ(plat::detail::OpenHandleCount(), handles_);
        EXPECT_EQ(plat::irq::ConnectedCount(), interrupts_);
        EXPECT_EQ(plat::io::LiveDeviceObjects(), devices_) << "device objects left behind";
        EXPECT_EQ(plat::io::LiveIrps(), irps_) << "IRPs left behind";
        EXPECT_EQ(plat::io::LiveMdls(), mdls_) << "MDLs left behind";
        EXPECT_EQ(plat::io::LiveDmaAdapters(), adapters_) << "DMA adapters left behind";
        EXPECT_EQ(plat::dma::LiveMappings(), mappings_) << "bus mappings left behind";
        EXPECT_EQ(plat::dma::FaultCount(), 0u) << DmaFaultReport();
    }

    static std::string DmaFaultReport() {
        std::string report = "DMA faults:\n";
        for (const auto& f : plat::dma::Faults()) {
            report += "  " + std::string(f.write ? "write" : "read") + " of " +
                      std::to_string(f.bytes) + " bytes at bus address " +
                      std::to_string(f.busAddress) + ": " + f.reason + "\n";
        }
        return report;
    }

  private:
    uint64_t poolBlocks_ = 0;
    size_t handles_ = 0;
    int interrupts_ = 0;
    size_t devices_ = 0;
    size_t irps_ = 0;
    size_t mdls_ = 0;
    size_t adapters_ = 0;
    size_t mappings_ = 0;
};

}  // namespace qn::test
