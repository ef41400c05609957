// A started system on an SDI board with an SDI source on channel 0 and the driver's records of
// it after a few status polls.
#pragma once

#include <memory>
#include <string_view>

#include "driver/core/device/capture_device.h"
#include "driver/input/status/input_status.h"
#include "sim/video/sdi_signal.h"
#include "sim/video/signal_source.h"
#include "tests/driver/core/device/device_fixture.h"

namespace qn::test {

// Long enough for a few status polls (every 50 ms, or 100 ms while locked).
inline constexpr int64_t kSdiSettle = 300 * kMillisecond;

class SdiTest : public DeviceTest {
  protected:
    void Start(std::string_view board, std::optional<uint32_t> revision = std::nullopt) {
        qn::system::SystemOptions options;
        options.board.revision = revision;
        ASSERT_NE(Make(board, options), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    }
    // Connects `signal` with the test pattern in its colour form.
    void Connect(const sim::SdiSignal& signal) {
        const sim::SignalColour colour{
            signal.rgb444                     ? sim::ColourFormat::Rgb
            : signal.rate == sim::SdiRate::Sd ? sim::ColourFormat::Bt601
                                              : sim::ColourFormat::Bt709,
            signal.rgb444 ? sim::QuantRange::Full : sim::QuantRange::Limited, 10};
        ASSERT_TRUE(fn().ConnectSdiSource(
            0, std::make_shared<sim::TestPatternSource>(signal.timing, colour), signal));
    }
    static sim::SdiSignal Parse(const char* text) {
        sim::SdiSignal s;
        EXPECT_TRUE(sim::SdiSignal::Parse(text, &s)) << text;
        return s;
    }
    InputObject& input() { return *device().Input(0); }
    InputStatusSet Poll() {
        Advance(kSdiSettle);
        InputStatusSet r{};
        input().GetInputSpecificStatus(&r.specific);
        input().GetVideoSignalStatus(&r.video);
        input().GetAudioSignalStatus(&r.audio);
        return r;
    }
};

}  // namespace qn::test
