// A fixture that assembles a system (simulated board, driver, device) on the virtual clock and
// checks that the test leaves nothing behind in the platform and that the board model saw no
// protocol violation the test did not expect.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/faults.h"
#include "tests/support/kernel_fixture.h"
#include "tools/system/system.h"

namespace qn::test {

using plat::clock::kMillisecond;

// What a device holds while it runs, as the platform counts it.
struct Held {
    uint64_t poolBlocks;
    size_t handles;
    int interrupts;
    size_t mdls;
    size_t adapters;
    size_t mappings;
    bool operator==(const Held&) const = default;
};

Held Now();
std::string Describe(const Held& h);

// Writes a REG_DWORD into a channel key below the driver's service key, as an administrator would
// before the device starts (`channelKey` as "Lumenvector Kauri\\Board 11, Channel 0").
void StoreChannelValue(const char16_t* channelKey, const char16_t* name, ULONG value);

class DeviceTest : public KernelTest {
  protected:
    void TearDown() override;

    // Builds the system (null on failure, which fails the test).
    qn::system::System* Make(std::string_view board, const qn::system::SystemOptions& options = {});
    qn::system::System* Make(const qn::sim::Preset& preset,
                             const qn::system::SystemOptions& options = {});
    // Removes the device and expects nothing left behind.
    void Teardown();

    CaptureDevice& device() { return *system_->Device(); }
    qn::sim::Function& fn() { return system_->function(); }
    // Lets simulated time run.
    static void Advance(int64_t time) { plat::clock::SleepFor(time); }

    // Fails the board's start at each of its allocations in turn, on a device that never ran and
    // on one that has: every failed start reports STATUS_INSUFFICIENT_RESOURCES and leaves what
    // the idle device held; then the device starts again.
    void StartFailsCleanlyAtEveryAllocation(std::string_view board);

    void ExpectViolations() { violationsExpected_ = true; }
    std::string Violations();

    std::unique_ptr<qn::system::System> system_;
    bool violationsExpected_ = false;
};

}  // namespace qn::test
