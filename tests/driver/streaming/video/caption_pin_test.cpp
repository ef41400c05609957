// The closed-caption pin on an SDI board, as an application runs it: Line 21 byte pairs and
// caption packets from the input's ancillary data, one sample per buffer.
#include <gtest/gtest.h>

#include "driver/streaming/video/caption_pin.h"
#include "platform/ks/media_video.h"
#include "sim/video/sdi_signal.h"
#include "sim/video/signal_source.h"
#include "tests/driver/core/filters/filter_fixture.h"

namespace qn::test {
namespace {

using plat::ks::client::CompletedBuffer;
using plat::ks::client::Handle;

// Each test gets an SDI input with a running signal and an open filter, then runs the caption pin
// in one of its two formats, injects ancillary packets into input 0 and compares the bytes of the
// completed buffers. SetUp has to succeed first, because finding and creating the pin both go
// through filter_. Buffers are queued once and not requeued, so a test asks RunPin for at least as
// many as it will take.
class CaptionPinTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_NE(Make("dogwood"), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        const auto* entry = FindInterface(KSCATEGORY_VIDEO, u"Video");
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(client().OpenFilter(entry->link, &filter_), STATUS_SUCCESS);
        sim::SdiSignal signal;
        ASSERT_TRUE(sim::SdiSignal::Parse("1920x1080i59.94", &signal));
        ASSERT_TRUE(fn().ConnectSdiSource(
            0, std::make_shared<sim::TestPatternSource>(signal.timing, sim::SignalColour{}),
            signal));
        Advance(300 * kMillisecond);
    }
    plat::ks::client::Client& client() { return system_->client(); }

    // The caption pin's factory: the one whose first range is Line 21 data.
    ULONG CaptionPinId() {
        ULONG count = 0;
        EXPECT_EQ(client().PinFactoryCount(filter_, &count), STATUS_SUCCESS);
        for (ULONG id = 0; id < count; ++id) {
            std::vector<std::vector<uint8_t>> ranges;
            // Skipping factories without ranges keeps the ranges[0] access below valid.
            if (client().DataRanges(filter_, id, &ranges) != STATUS_SUCCESS || ranges.empty())
                continue;
            const auto& range = *reinterpret_cast<const KSDATARANGE*>(ranges[0].data());
            if (range.MajorFormat == KSDATAFORMAT_TYPE_AUXLine21Data)
                return id;
        }
        // This failure does not end the test: the caller carries on with factory 0.
        ADD_FAILURE() << "no caption pin";
        return 0;
    }
    Handle RunPin(bool line21, int buffers) {
        KSDATAFORMAT format{sizeof(KSDATAFORMAT),
                            0,
                            2,
                            0,
                            line21 ? KSDATAFORMAT_TYPE_AUXLine21Data : kCaptionPacketFormat,
                            line21 ? KSDATAFORMAT_SUBTYPE_Line21_BytePair : kCaptionPacketSubtype,
                            KSDATAFORMAT_SPECIFIER_NONE};
        Handle pin = 0;
        EXPECT_EQ(client().CreatePin(filter_, CaptionPinId(), &format, sizeof(format), &pin),
                  STATUS_SUCCESS);
        for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE})
            EXPECT_EQ(client().SetState(pin, s), STATUS_SUCCESS);
        // Queued while paused, so the buffers are already waiting when the pin enters the run
        // state and the first packet has somewhere to go.
        for (int i = 0; i < buffers; ++i) {
            uint64_t id = 0;
            EXPECT_EQ(client().QueueBuffer(pin, plat::ks::client::BufferKind::ScatteredPages,
                                           kCaptionFrameBytes, sizeof(KSSTREAM_HEADER), &id),
                      STATUS_SUCCESS);
        }
        EXPECT_EQ(client().SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
        return pin;
    }
    // A timeout or error is recorded without stopping the test, so the caller's comparison still
    // runs, on a default-constructed buffer.
    std::vector<uint8_t> Take(Handle pin) {
        CompletedBuffer done;
        EXPECT_EQ(client().WaitBuffer(pin, plat::clock::kSecond, &done), STATUS_SUCCESS);
        return done.Bytes();
    }
    void Stop(Handle pin) {
        EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
    }

    Handle filter_ = 0;
};

TEST_F(CaptionPinTest, LineTwentyOnePairsArriveInOrder) {
    // Waiting before the pin ran: not delivered.
    ASSERT_TRUE(fn().SendAncillary(0, 0x61, 0x02, {0x80, 0x11, 0x22}));
    // Lets the early packet reach the device before the pin exists. Had it been kept, the first
    // Take would return {0x11, 0x22} instead of {0x94, 0x2C}.
    Advance(200 * kMillisecond);
    const Handle pin = RunPin(true, 4);
    Advance(50 * kMillisecond);
    const std::vector<std::vector<uint8_t>> pairs = {{0x94, 0x2C}, {0xC8, 0x49}, {0x80, 0x80}};
    // The payload's leading 0x80 is not part of the sample: 0x80, 0x94, 0x2C arrives as the two
    // bytes 0x94, 0x2C.
    for (const auto& p : pairs)
        ASSERT_TRUE(fn().SendAncillary(0, 0x61, 0x02, {0x80, p[0], p[1]}));
    // All three packets are sent before the first is taken, so this checks both their order and
    // that pairs are not merged into one buffer.
    for (const auto& p : pairs)
        EXPECT_EQ(Take(pin), p);
    Stop(pin);
}

TEST_F(CaptionPinTest, CaptionPacketsArriveWholeWithTheirHeader) {
    const Handle pin = RunPin(false, 2);
    Advance(50 * kMillisecond);
    const std::vector<uint8_t> cdp = {0x96, 0x69, 0x08, 0x4F, 0x43, 0xE1, 0x00, 0x72};
    ASSERT_TRUE(fn().SendAncillary(0, 0x61, 0x01, cdp));
    // Identifier, secondary identifier and byte count precede the payload: 3 + 8 = 11 bytes here.
    std::vector<uint8_t> expected = {0x61, 0x01, static_cast<uint8_t>(cdp.size())};
    expected.insert(expected.end(), cdp.begin(), cdp.end());
    EXPECT_EQ(Take(pin), expected);
    // The longest packet (258 bytes) fits the pin's 260-byte frame.
    ASSERT_TRUE(fn().SendAncillary(0, 0x61, 0x01, std::vector<uint8_t>(255, 0x5A)));
    // 3 header bytes plus 255, the largest count one byte can hold.
    EXPECT_EQ(Take(pin).size(), 258u);
    Stop(pin);
}

}  // namespace
}  // namespace qn::test
