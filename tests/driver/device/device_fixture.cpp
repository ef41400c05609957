/*
 * Builds the simulated system for a test and takes it down again with checks. Both ways of
 * building first tear down the system before, so a test can build several in turn and each is
 * checked.
 */
#include "tests/driver/device/device_fixture.h"

namespace qn::test {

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
    return system_->board().trace().Describe(system_->board().trace().Violations());
}

// Does nothing without a system, so a test may call it early and TearDown can repeat it. The trace
// is read first because it belongs to the system.
void DeviceTest::Teardown() {
    if (!system_)
        return;
    if (!violationsExpected_) {
        EXPECT_EQ(system_->board().trace().ViolationCount(), 0u) << Violations();
    }
    EXPECT_EQ(system_->Teardown(), "");
    system_.reset();
}

void DeviceTest::TearDown() {
    plat::faults::DisarmAll();
    Teardown();
    KernelTest::TearDown();
}

}  // namespace qn::test
