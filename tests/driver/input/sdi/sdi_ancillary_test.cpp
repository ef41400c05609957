// The SDI ancillary data in a whole system: caption packets and pairs queued for the caption pin,
// time code kept with the frame being captured, malformed packets dropped; and the drain of a
// FIFO that never says empty stays bounded.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/input/sdi/ancillary_data.h"
#include "tests/driver/input/sdi/sdi_fixture.h"

namespace qn::test {
namespace {

// The 16 user words of an ancillary time code: the time's BCD digits in bits 7..4 of the odd
// words (units, then tens), flag bits set above the tens digits where they have them.
std::vector<uint8_t> TimeCodeWords(int hours, int minutes, int seconds, int frames) {
    const int values[4] = {frames, seconds, minutes, hours};
    std::vector<uint8_t> words(16, 0);
    for (int i = 0; i < 4; ++i) {
        words[4 * i] = static_cast<uint8_t>((values[i] % 10) << 4);
        words[4 * i + 2] = static_cast<uint8_t>((values[i] / 10) << 4);
    }
    words[2] |= 0x40;  // drop-frame flag beside the frame tens
    return words;
}

class SdiAncillaryTest : public SdiTest {
  protected:
    void SetUp() override {
        SdiTest::SetUp();
        Start("dogwood");
        subscriber_ = device().Notifiers().Subscribe(0, ~0ull, nullptr);
        ASSERT_NE(subscriber_, nullptr);
        Connect(Parse("1920x1080p29.97,hd"));
        Poll();
        device().Notifiers().TakeBits(0, subscriber_);
    }
    void TearDown() override {
        if (system_ && subscriber_ != nullptr)
            device().Notifiers().Unsubscribe(0, subscriber_);
        SdiTest::TearDown();
    }
    bool Send(uint8_t did, uint8_t sdid, const std::vector<uint8_t>& words) {
        return fn().SendAncillary(0, did, sdid, words);
    }
    std::vector<uint8_t> Next708() {
        UCHAR packet[kCaption708MaxBytes];
        ULONG length = 0;
        if (!input().ReadCaption708(packet, &length))
            return {};
        return std::vector<uint8_t>(packet, packet + length);
    }
    ULONG64 TakeBits() { return device().Notifiers().TakeBits(0, subscriber_); }

    NotificationSubscriber* subscriber_ = nullptr;
};

TEST_F(SdiAncillaryTest, CaptionsReachTheQueuesAndMalformedOnesAreDropped) {
    const std::vector<uint8_t> cdp = {0x96, 0x69, 0x10, 0x4F, 0x43, 0x01, 0x02, 0x03};
    ASSERT_TRUE(Send(0x61, 0x01, cdp));
    ASSERT_TRUE(Send(0x61, 0x02, {0x80, 0x94, 0x2C}));
    // Malformed pairs: another count, no marker.
    ASSERT_TRUE(Send(0x61, 0x02, {0x80, 0x94, 0x2C, 0x00}));
    ASSERT_TRUE(Send(0x61, 0x02, {0x00, 0x94, 0x2C}));
    // A pair cut short (zero bytes) would read as an empty queue: dropped.
    ASSERT_TRUE(Send(0x61, 0x02, {0x80, 0x00, 0x00}));
    ASSERT_TRUE(Send(0x61, 0x02, {0x80, 0x20, 0xA1}));
    // The longest packet the header can describe (255 user words) still fits an entry.
    std::vector<uint8_t> longest(255);
    for (size_t i = 0; i < longest.size(); ++i)
        longest[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(Send(0x61, 0x01, longest));
    // Time code with a wrong count is ignored.
    std::vector<uint8_t> shortCode = TimeCodeWords(1, 2, 3, 4);
    shortCode.pop_back();
    ASSERT_TRUE(Send(0x60, 0x60, shortCode));
    // A packet with a bad checksum never reaches the FIFO.
    EXPECT_FALSE(fn().SendAncillary(0, 0x61, 0x01, cdp, /*badChecksum=*/true));
    Poll();
    EXPECT_NE(TakeBits() & StatusNotify::kCaptions, 0u);

    std::vector<uint8_t> expected = {0x61, 0x01, static_cast<uint8_t>(cdp.size())};
    expected.insert(expected.end(), cdp.begin(), cdp.end());
    EXPECT_EQ(Next708(), expected);
    const std::vector<uint8_t> big = Next708();
    ASSERT_EQ(big.size(), 258u);
    EXPECT_EQ(big[2], 255);
    EXPECT_EQ(std::memcmp(big.data() + 3, longest.data(), 255), 0);
    EXPECT_TRUE(Next708().empty());
    EXPECT_EQ(input().ReadCaption608(), 0x2C94);
    EXPECT_EQ(input().ReadCaption608(), 0xA120);
    EXPECT_EQ(input().ReadCaption608(), 0);
}

TEST_F(SdiAncillaryTest, TimeCodeIsKeptWithTheFrameBeingCaptured) {
    ASSERT_TRUE(Send(0x60, 0x60, TimeCodeWords(12, 34, 56, 21)));
    // The next poll takes it; the ring then holds it until the ring comes round.
    bool stored = false;
    for (int i = 0; i < 30 && !stored; ++i) {
        Advance(5 * kMillisecond);
        stored = (TakeBits() & RingNotify::kTimeCodeStored) != 0;
    }
    ASSERT_TRUE(stored);
    CaptureChannel* engine = device().CaptureEngine(0);
    ASSERT_NE(engine, nullptr);
    int found = 0;
    for (ULONG i = 0; i < engine->RingFrames(); ++i) {
        RingFrame frame{};
        ASSERT_EQ(engine->ReadRingFrame(i, &frame), STATUS_SUCCESS);
        if (!frame.timeCodePresent)
            continue;
        ++found;
        EXPECT_EQ(frame.timeCode[0], 21);  // frames: the drop-frame flag is not a digit
        EXPECT_EQ(frame.timeCode[1], 56);
        EXPECT_EQ(frame.timeCode[2], 34);
        EXPECT_EQ(frame.timeCode[3], 12);
    }
    // The entry that carried it is rewritten, with no time code, when the ring comes round.
    EXPECT_EQ(found, 1);
    Advance(200 * kMillisecond);
    for (ULONG i = 0; i < engine->RingFrames(); ++i) {
        RingFrame frame{};
        ASSERT_EQ(engine->ReadRingFrame(i, &frame), STATUS_SUCCESS);
        EXPECT_FALSE(frame.timeCodePresent) << i;
    }
}

// A FIFO whose status never says empty: one drain reads at most its 16 slots.
class StuckFifo final : public RegisterAccess {
  public:
    ULONG ReadRegister(ULONG offset) override {
        ++reads;
        return offset == BlockBase::kSdiAncillaryFifo + AncillaryFifoRegister::kStatus
                   ? 0x30000000u
                   : 0x00030161u;  // a caption packet header with 3 user words
    }
    void WriteRegister(ULONG, ULONG) override {}
    void SleepMilliseconds(ULONG) override {}
    void WaitMicroseconds(ULONG) override {}
    void DelayMicroseconds(ULONG) override {}
    ULONG reads = 0;
};

TEST(SdiAncillaryDrainTest, AFifoThatNeverEmptiesIsReadAtMostOnceRound) {
    StuckFifo registers;
    const AncillaryFifo fifo(&registers, BlockBase::kSdiAncillaryFifo);
    CaptionRings rings;
    const AncillaryDrainResult result = DrainSdiAncillary(fifo, rings);
    EXPECT_EQ(result.entries, kAncillaryDrainLimit);
    EXPECT_TRUE(result.captions);
    EXPECT_LT(registers.reads, 100u);
}

}  // namespace
}  // namespace qn::test
