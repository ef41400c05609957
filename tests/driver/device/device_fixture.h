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

    void ExpectViolations() { violationsExpected_ = true; }
    std::string Violations();

    std::unique_ptr<qn::system::System> system_;
    bool violationsExpected_ = false;
};

}  // namespace qn::test
