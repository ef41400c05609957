/*
 * Builds one simulated system at a time for a test, removes it with leak and protocol checks, and
 * sweeps injected allocation failures through the device's start. Both ways of building remove the
 * previous system first, so pointers from an earlier build are dead afterwards. The sweep compares
 * snapshots of the platform's counters taken while the device is stopped.
 */
#include "tests/driver/core/device/device_fixture.h"

#include "driver/core/support/pool_tags.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/host/interrupts.h"
#include "platform/kernel/host/io_stats.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/src/kobject.h"
#include "platform/kernel/ustring.h"

namespace qn::test {

Held Now() {
    // The values must follow the field order of Held; several fields share a type, so a swap would
    // compile and only mislabel the counts.
    return {plat::pool::LiveBlocks(), plat::detail::OpenHandleCount(), plat::irq::ConnectedCount(),
            plat::io::LiveMdls(),     plat::io::LiveDmaAdapters(),     plat::dma::LiveMappings()};
}

std::string Describe(const Held& h) {
    return "pool " + std::to_string(h.poolBlocks) + ", handles " + std::to_string(h.handles) +
           ", interrupts " + std::to_string(h.interrupts) + ", MDLs " + std::to_string(h.mdls) +
           ", adapters " + std::to_string(h.adapters) + ", mappings " + std::to_string(h.mappings);
}

void StoreChannelValue(const char16_t* channelKey, const char16_t* name, ULONG value) {
    HANDLE key = nullptr;
    const std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" +
                                std::u16string(qn::system::kServiceName) + u"\\" + channelKey;
    // A failed assertion returns from this helper only, before there is a key to close; the
    // calling test carries on.
    ASSERT_EQ(plat::registry::CreateKeyPath(path, KEY_ALL_ACCESS, &key), STATUS_SUCCESS);
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    EXPECT_EQ(ZwSetValueKey(key, &valueName, 0, REG_DWORD, &value, sizeof value), STATUS_SUCCESS);
    ZwClose(key);
}

qn::system::System* DeviceTest::Make(std::string_view board,
                                     const qn::system::SystemOptions& options) {
    Teardown();
    system_ = qn::system::System::Create(board, options);
    EXPECT_NE(system_, nullptr) << board;
    return system_.get();
}

qn::system::System* DeviceTest::Make(const qn::sim::Preset& preset,
                                     const qn::system::SystemOptions& options) {
    Teardown();
    system_ = qn::system::System::Create(preset, options);
    EXPECT_NE(system_, nullptr) << preset.name;
    return system_.get();
}

std::string DeviceTest::Violations() {
    // Needs a live system, since the trace belongs to its board.
    return system_->board().trace().Describe(system_->board().trace().Violations());
}

void DeviceTest::Teardown() {
    // Lets a test remove the system itself and the fixture call this again at the end.
    if (!system_)
        return;
    // The trace goes away with the system, so it is checked first. The flag is not cleared here
    // and also covers systems built later in the same test.
    if (!violationsExpected_) {
        EXPECT_EQ(system_->board().trace().ViolationCount(), 0u) << Violations();
    }
    EXPECT_EQ(system_->Teardown(), "");
    system_.reset();
}

// Pass n lets n allocations succeed and fails the next one. If a start makes 40 allocations,
// passes 0 to 39 hit the fault and pass 40 does not, which ends the sweep.
void DeviceTest::StartFailsCleanlyAtEveryAllocation(std::string_view board) {
    for (const bool warm : {false, true}) {
        SCOPED_TRACE(warm ? "device that has run" : "device that never ran");
        qn::system::SystemOptions options;
        options.start = false;
        ASSERT_NE(Make(board, options), nullptr);
        if (warm) {
            ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
            ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
        }
        const Held idle = Now();
        const uint64_t idleDriverBlocks = plat::pool::LiveBlocks(kDriverPoolTag);
        unsigned failedStarts = 0;
        for (uint64_t n = 0;; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n);
            plat::faults::Arm(plat::pool::kFaultAny, n, 1);
            const NTSTATUS status = system_->Start();
            const bool hit = plat::faults::Failures(plat::pool::kFaultAny) > 0;
            plat::faults::DisarmAll();
            if (!hit) {
                ASSERT_EQ(status, STATUS_SUCCESS);
                ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
                break;
            }
            // A start may survive a failed allocation; it must then be fully running, and is
            // stopped so that the counts compare with the idle ones.
            if (NT_SUCCESS(status)) {
                EXPECT_EQ(device().State(), DeviceState::Running);
                ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
            } else {
                ++failedStarts;
                EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
                EXPECT_EQ(device().State(), DeviceState::Stopped);
                EXPECT_FALSE(device().ServiceThreadRunning());
                EXPECT_EQ(device().Input(0), nullptr);
            }
            Held now = Now();
            // Driver-tagged blocks are compared on cold and warm devices alike, which still
            // catches a driver leak when the total is overwritten below.
            ASSERT_EQ(plat::pool::LiveBlocks(kDriverPoolTag), idleDriverBlocks)
                << plat::pool::LeakReport();
            // A device that never ran fills the lookaside caches of its pools on the way.
            if (!warm)
                now.poolBlocks = idle.poolBlocks;
            ASSERT_EQ(now, idle) << Describe(Now()) << "\n" << plat::pool::LeakReport();
            // Bounds the sweep in case every pass keeps hitting the fault.
            ASSERT_LT(n, 10000u);
        }
        // The allocations whose failure fails the start: queues, registry name, scratch frames,
        // their lists, the board memory records, the input objects...
        EXPECT_GE(failedStarts, 5u);
        // And it starts again after all that.
        ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
        ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
        Teardown();
    }
}

void DeviceTest::TearDown() {
    // A fault left armed by the test could otherwise fire during the removal below.
    plat::faults::DisarmAll();
    Teardown();
    KernelTest::TearDown();
}

}  // namespace qn::test
