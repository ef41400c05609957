// A started board with whole simulated digital sources plugged into channel 0's input, and the
// status records the driver reports for them.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "driver/input/status/input_status.h"
#include "sim/signal/hdmi_source.h"
#include "tests/driver/core/device/device_fixture.h"

namespace qn::test {

// Long enough for the interrupt service and a few status polls.
inline constexpr int64_t kSourceSettle = 300 * kMillisecond;

class DigitalSourceTest : public DeviceTest {
  protected:
    // Starts the board and subscribes to every bit of channel 0.
    void Start(const char* board) {
        ASSERT_NE(Make(board), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        subscriber_ = device().Notifiers().Subscribe(0, ~0ull, nullptr);
        ASSERT_NE(subscriber_, nullptr);
        Advance(kSourceSettle);
    }
    // Removes the system (a test that goes through several boards).
    void Stop() {
        Unsubscribe();
        Teardown();
        system_.reset();
    }
    void TearDown() override {
        Unsubscribe();
        DeviceTest::TearDown();
    }
    std::shared_ptr<sim::HdmiSource> Connect(const sim::SignalTiming& t,
                                             const sim::SignalColour& colour,
                                             const sim::HdmiLink& link) {
        auto source = std::make_shared<sim::HdmiSource>(t, colour, link);
        EXPECT_TRUE(fn().ConnectHdmi(0, source));
        Advance(kSourceSettle);
        return source;
    }
    InputObject& input() { return *device().Input(0); }
    InputStatusSet Records() {
        InputStatusSet r{};
        input().GetInputSpecificStatus(&r.specific);
        input().GetVideoSignalStatus(&r.video);
        input().GetAudioSignalStatus(&r.audio);
        return r;
    }
    ULONG64 TakeBits() { return device().Notifiers().TakeBits(0, subscriber_); }

  private:
    void Unsubscribe() {
        if (system_ && subscriber_ != nullptr)
            device().Notifiers().Unsubscribe(0, subscriber_);
        subscriber_ = nullptr;
    }
    NotificationSubscriber* subscriber_ = nullptr;
};

}  // namespace qn::test
