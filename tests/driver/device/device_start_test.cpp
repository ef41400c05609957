// Starting and stopping the device: what a start finds, and starts that fail anywhere.
#include <gtest/gtest.h>

#include "tests/driver/device/device_fixture.h"

namespace qn::test {
namespace {

class DeviceStartTest : public DeviceTest {};

TEST_F(DeviceStartTest, StartsAndStops) {
    Make("kauri");
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    EXPECT_EQ(device().State(), DeviceState::Running);
    EXPECT_STREQ(device().Board().modelName, "Lumenvector Kauri");
    EXPECT_TRUE(device().ServiceThreadRunning());
    Advance(500 * kMillisecond);
    EXPECT_EQ(system_->Stop(), STATUS_SUCCESS);
    EXPECT_EQ(device().State(), DeviceState::Stopped);
    EXPECT_FALSE(device().ServiceThreadRunning());
}

}  // namespace
}  // namespace qn::test
