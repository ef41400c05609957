// Temperature conversion and the fan duty that follows it, on the fan block of the board model.
#include <gtest/gtest.h>

#include <memory>

#include "driver/board/housekeeping/board_temperature.h"
#include "driver/board/housekeeping/fan_control.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/sim_register_access.h"

namespace qn::board::test {
namespace {

TEST(TemperatureTest, RawReadingsInTenthsOfADegree) {
    const struct {
        LONG raw;
        LONG tenths;
    } cases[] = {
        {0, -2730},      // the bottom of the positive scale
        {2585, 450},     // 2585 x 5040 / 4096 = 3180.7
        {4096, 2310},    // 5040 - 2730
        {-1, -2657},     // a board without the sensor: -6930 >> 10 rounds down to -7
        {-1024, -9580},  // -6930 - 2650
        {0x7FFFFFFF, static_cast<LONG>((0x7FFFFFFFll * 5040 >> 12) - 2730)},  // no overflow
    };
    for (const auto& c : cases)
        EXPECT_EQ(TemperatureTenths(c.raw), c.tenths) << c.raw;
}

TEST(TemperatureTest, FanDutyTable) {
    const struct {
        LONG tenths;
        ULONG duty;
    } cases[] = {
        {-2730, 40}, {449, 40}, {450, 45}, {549, 50}, {550, 55}, {600, 60},  {650, 65},
        {699, 65},   {700, 70}, {750, 80}, {800, 90}, {849, 90}, {850, 100}, {1500, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FanDutyForTemperature(c.tenths), c.duty) << c.tenths;
}

class FanTest : public qn::sim::test::SimTest {
  protected:
    void SetUpFan(qn::sim::BoardOptions options = {}) {
        Make("nutmeg", options);  // a board with a fan
        ASSERT_NE(fn().Fan(), nullptr);
        access_ = std::make_unique<qn::test::SimRegisterAccess>(fn());
        fan_.SetUp(access_.get(), options.coreClockHz.value_or(125000000));
    }
    void TearDown() override {
        access_.reset();
        SimTest::TearDown();
    }
    FanControl fan_;
    std::unique_ptr<qn::test::SimRegisterAccess> access_;
};

TEST_F(FanTest, DutyFromTheSettingOrTheTemperature) {
    SetUpFan();
    EXPECT_TRUE(fan_.Present());
    EXPECT_EQ(fan_.PeriodClocks(), 5000u);  // 125 MHz / 25 kHz
    EXPECT_TRUE(fn().Fan()->Running());
    EXPECT_EQ(fn().Fan()->PeriodClocks(), 5000u);
    const struct {
        int32_t raw;
        ULONG setting;
        unsigned duty;
    } cases[] = {
        {0, 0, 40},      // -273.0 degrees
        {2585, 0, 45},   // 45.0 degrees
        {6000, 0, 100},  // 465.2 degrees
        {0, 75, 75},     // the setting wins
        {0, 150, 100},   // and is limited
    };
    for (const auto& c : cases) {
        board().SetTemperatureRaw(c.raw);
        EXPECT_EQ(fan_.Update(c.setting), c.duty) << c.raw << " " << c.setting;
        EXPECT_EQ(fn().Fan()->DutyPercent(), c.duty) << c.raw << " " << c.setting;
        EXPECT_EQ(fn().Fan()->CompareClocks(), c.duty * 50) << c.raw << " " << c.setting;
    }
}

TEST_F(FanTest, CoreClockOfZeroGivesAnEmptyPeriod) {
    SetUpFan({.coreClockHz = 0});
    EXPECT_EQ(fan_.PeriodClocks(), 0u);
    EXPECT_EQ(fan_.Update(0), 45u);
    EXPECT_EQ(fn().Fan()->CompareClocks(), 0u);
}

}  // namespace
}  // namespace qn::board::test
