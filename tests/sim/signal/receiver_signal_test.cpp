// The board model's HDMI receiver chip as its registers show the connected source, and sources at
// the 1000/1001 rates.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "sim/video/frame_code.h"
#include "tests/sim/video_fixture.h"

namespace qn::sim::test {
namespace {

// Plugs test pattern sources into input 0 and checks their timing against the receiver's registers
// or against the frames captured from them. The registers are reached over the chip's bus protocol
// at these two addresses, and the chip answers only once the front end has released its reset. The
// source shows in them only after hot-plug and termination as well.
constexpr uint8_t kIo = 0x98, kHdmi = 0x68;
constexpr uint32_t kFrontEnd = FrontEndControl::kBase;

class ReceiverSignalTest : public VideoTest {
  protected:
    ReceiverChip& chip() { return *fn().HdmiReceiverOf(0); }
    // One register over the chip's own bus protocol (the bus master is tested elsewhere).
    uint8_t Read(uint8_t map, uint8_t reg) {
        chip().Start(map);
        chip().Receive(reg);
        // The register number goes out as a write; starting again with bit 0 of the address set,
        // without a Stop between, reads from that register.
        chip().Start(map | 1);
        const uint8_t value = chip().Transmit();
        chip().Stop();
        return value;
    }
    void Write(uint8_t map, uint8_t reg, uint8_t value) {
        chip().Start(map);
        chip().Receive(reg);
        chip().Receive(value);
        chip().Stop();
    }
    // Offset 12 sets the given bits and offset 16 clears them, so the others keep their state: the
    // first test raises hot-plug without repeating the reset bit.
    void Control(uint32_t bits, bool set) { W(kFrontEnd + (set ? 12 : 16), bits); }
    void Connect(const SignalTiming& timing, const SignalColour& colour = {}) {
        ASSERT_TRUE(fn().ConnectSource(0, std::make_shared<TestPatternSource>(timing, colour)));
    }
    // Reset released, input terminated, hot-plug high.
    void BringUp() {
        Control(FrontEndControl::kReceiverReset | FrontEndControl::kHotPlug, true);
        Write(kHdmi, 0x83, 0xFE);
    }
};

TEST_F(ReceiverSignalTest, ReportsTheSourceOnlyWhileTheLinkIsUp) {
    Connect(SignalTiming::P1080(60));
    EXPECT_FALSE(chip().Answers(kIo)) << "held in reset";

    Control(FrontEndControl::kReceiverReset, true);
    EXPECT_EQ(Read(kIo, 0x6A), 0) << "hot-plug low";
    Control(FrontEndControl::kHotPlug, true);
    EXPECT_EQ(Read(kIo, 0x6A), 0) << "input not terminated";
    Write(kHdmi, 0x83, 0xFE);
    EXPECT_EQ(Read(kIo, 0x6A), 0x53);
    EXPECT_EQ(Read(kIo, 0x42) & 0x04, 0x04);
    // 1920 is 0x780: the high byte 7 joins 0x20 here and the low byte 0x80 is in the next
    // register.
    EXPECT_EQ(Read(kHdmi, 0x07), 0x20 | 1920 >> 8);
    EXPECT_EQ(Read(kHdmi, 0x08), 1920 & 0xFF);

    // The frequency change is latched until cleared.
    EXPECT_EQ(Read(kIo, 0x83) & 0x02, 0x02);
    Write(kIo, 0x85, 0x02);
    EXPECT_EQ(Read(kIo, 0x83) & 0x02, 0);
    // The new source replaces the old one without a disconnect and must set the cleared latch
    // again. 1280 is 0x500, so its low byte is 0 where 1920 gave 0x80.
    Connect(SignalTiming::P720(60));
    EXPECT_EQ(Read(kIo, 0x83) & 0x02, 0x02);
    EXPECT_EQ(Read(kHdmi, 0x08), 1280 & 0xFF);

    ASSERT_TRUE(fn().ConnectSource(0, nullptr));
    EXPECT_EQ(Read(kIo, 0x6A), 0);
    EXPECT_EQ(Read(kHdmi, 0x08), 0);
}

// The TMDS clock (pixel clock x bits / 8) in whole MHz and 1/128 MHz, as the driver decodes it.
TEST_F(ReceiverSignalTest, TmdsClockRegistersCarryThePixelClockTimesTheDepth) {
    struct Case {
        const char* name;
        SignalTiming timing;
        unsigned bits;
        double tmdsKhz;
    };
    const Case cases[] = {
        {"1080p60", SignalTiming::P1080(60), 8, 148500},
        {"720p59.94", SignalTiming::P720(60).Fractional(), 8, 74250 / 1.001},
        {"2160p30 10 bits", SignalTiming::P2160(30), 10, 371250},
        {"480p", SignalTiming::P480(), 8, 27000},
    };
    BringUp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.timing, {ColourFormat::Bt709, QuantRange::Limited, c.bits});
        const uint32_t r51 = Read(kHdmi, 0x51), r52 = Read(kHdmi, 0x52);
        // The whole MHz are nine bits, eight in r51 and the lowest in bit 7 of r52. 371.25 MHz is
        // r51 = 185 and r52 = 0xA0: 185 * 2 + 1 = 371, and 32 / 128 = 0.25.
        const double khz = ((r51 << 1 | r52 >> 7) * 1000.0) + (r52 & 0x7F) * 1000.0 / 128;
        // Half a step of 1/128 MHz is allowed, so the value must be rounded to the nearest step:
        // 74.1758 MHz needs 23/128, as 22/128 would be 3.95 kHz off against a limit of 3.91.
        EXPECT_NEAR(khz, c.tmdsKhz, 1000.0 / 256) << r51 << " " << r52;
        EXPECT_EQ(Read(kHdmi, 0x0B) >> 6, c.bits == 10 ? 1 : 0);
    }
}

// A clock divided by 1.001 stretches every frame by that much, without drift, and the pattern
// still carries its frame code.
TEST_F(ReceiverSignalTest, FractionalRateKeepsItsFramePeriod) {
    const SignalTiming timing = SignalTiming::Small(256, 64, 60).Fractional();
    Capture(timing, {ColourFormat::Bt709, QuantRange::Limited, 8});
    std::vector<uint64_t> starts;
    uint64_t seen = video().Capture(0).FramesCompleted();
    while (starts.size() < 7) {
        // Steps far shorter than a frame of about 16.7 ms let no completed frame go unseen, so the
        // seven starts are consecutive.
        Advance(100 * kMicrosecond);
        const uint64_t done = video().Capture(0).FramesCompleted();
        if (done == seen)
            continue;
        seen = done;
        const RingLayout& layout = video().Capture(0).Layout();
        // Counted from zero, the newest frame is number done - 1; with four stores the fifth frame
        // is back in store 0.
        const unsigned index = static_cast<unsigned>((done - 1) % layout.stores);
        const uint32_t* line = RingLine(index, 0, 256);
        std::vector<uint16_t> luma(256);
        for (uint32_t x = 0; x < 256; ++x)
            luma[x] = static_cast<uint16_t>(StoreComponent(line[x], 1));
        const std::optional<FrameCode> code = DecodeFrameCode(luma.data(), 256, 1, 512);
        ASSERT_TRUE(code.has_value());
        starts.push_back(code->time);
    }
    const double period = double(timing.HTotal()) * timing.VTotal() * kSecond / timing.pixelClockHz;
    EXPECT_NEAR(period / (double(kSecond) / 60), 1.001, 1e-6);
    // Seven starts span six periods. At a plain 60 Hz the span would be 1000 clock units shorter,
    // and a limit of 2 for all of it also catches rounding that adds up by more than a third of a
    // unit per frame.
    EXPECT_NEAR(double(starts[6] - starts[0]), 6 * period, 2.0);
}

}  // namespace
}  // namespace qn::sim::test
