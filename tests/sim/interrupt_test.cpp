/*
 * Checks the simulated interrupt controller through register reads and writes. A block raises a
 * source bit, the status register shows it if the masks allow, and a write to the raising block's
 * own acknowledge register drops it. Delivery is checked apart from status, through a running
 * count and the trace, because a bit can be visible without being sent. The fixture opens the mask
 * before the test body runs, so a source can be raised at once; the global enable stays off until
 * a test writes it. The last tests cover a dead line, a late acknowledge and a lost interrupt.
 */
#include <gtest/gtest.h>

#include "platform/kernel/host/faults.h"
#include "sim/core/fault_points.h"
#include "tests/sim/sim_fixture.h"

namespace qn::sim::test {
namespace {

constexpr uint32_t kIrq = InterruptController::kBase;
constexpr uint32_t kStatus = kIrq + InterruptController::kStatus;
constexpr uint32_t kEnable = kIrq + InterruptController::kEnable;
constexpr uint32_t kMask = kIrq + InterruptController::kMask;
// Writes to these two registers add the named bits to the visible set or take them out and leave
// the others as they were, whereas a write to kMask sets the whole set.
constexpr uint32_t kReEnable = kIrq + InterruptController::kSourceEnable;
constexpr uint32_t kHoldOff = kIrq + InterruptController::kSourceHoldOff;
constexpr uint32_t kTransfer0 = 1u << 7, kTransfer1 = 1u << 8, kFrontEnd = 1u << 1;

class InterruptTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        Make("kauri");
        // 0x1FF3 has bits 0, 1 and 4 to 12 set, so sources 1, 7 and 8 show at once while 13 and 19
        // stay hidden until a test widens the mask.
        W(kMask, 0x1FF3);
    }
    InterruptController& irq() { return fn().Interrupts(); }
    uint64_t Delivered() { return irq().DeliveredCount(); }
};

TEST_F(InterruptTest, PendingBitStaysUntilItsSourceBlockAcknowledges) {
    ExpectViolations();
    fn().TransferEngine(0).Signal(7);
    EXPECT_EQ(R(kStatus), kTransfer0);
    EXPECT_EQ(R(kStatus), kTransfer0);  // reading does not clear
    W(kStatus, kTransfer0);             // nor does writing the status
    EXPECT_TRUE(Violated("write to the interrupt status"));
    EXPECT_EQ(R(kStatus), kTransfer0);
    W(0x340 + 8, 4);  // another value to the acknowledge register
    EXPECT_EQ(R(kStatus), kTransfer0);
    W(0x340 + 8, 2);
    EXPECT_EQ(R(kStatus), 0u);
}

TEST_F(InterruptTest, SourcesAcknowledgeInTheirOwnBlocks) {
    struct Case {
        unsigned bit;
        std::function<void(Function&)> raise;
        uint32_t ackOffset;
        uint32_t ackValue;
    };
    // The offsets are absolute, and the value differs by block: the transfer engines and pattern
    // writers take 2, the audio engine takes 2 for bit 5 but 0 at another register for bit 4, and
    // the channel and front-end blocks take back the event bits that were raised.
    const Case cases[] = {
        {5, [](Function& f) { f.AudioEngine().Signal(5); }, 0x280 + 8, 2},
        {4, [](Function& f) { f.AudioEngine().Signal(4); }, 0x280 + 4, 0},
        {8, [](Function& f) { f.TransferEngine(1).Signal(8); }, 0x380 + 8, 2},
        {10, [](Function& f) { f.TransferEngine(2).Signal(10); }, 0x3C0 + 8, 2},
        {11, [](Function& f) { f.PatternWriter(0).Signal(11); }, 0x400 + 4, 2},
        {12, [](Function& f) { f.PatternWriter(1).Signal(12); }, 0x440 + 4, 2},
        {6, [](Function& f) { f.Channels().RaiseEvents(2, 0x9); },
         ChannelCaptureBlock::kBase + ChannelCaptureBlock::ChannelOffset(2, 12), 0x9},
        {1, [](Function& f) { f.FrontEnd().RaiseEvent(1u << 19); },
         FrontEndControl::kBase + FrontEndControl::kInterruptStatus, 1u << 19},
    };
    // Bit 19, used after the loop, lies outside the fixture's mask. The loop compares the whole
    // status word, so each case has to leave it at zero for the next.
    W(kMask, InterruptController::kAllSources);
    for (const Case& c : cases) {
        c.raise(fn());
        EXPECT_EQ(R(kStatus), 1u << c.bit) << c.bit;
        W(c.ackOffset, c.ackValue);
        EXPECT_EQ(R(kStatus), 0u) << c.bit;
    }
    // The auxiliary FIFO raises bit 19 for a packet its filters take; writing 10 acknowledges.
    const uint32_t aux = AncillaryFifo::kAuxiliaryBase;
    // The filter word has the SDID 0x01 in its high byte and the DID 0x41 in its low byte, so the
    // packet with DID 0x42 is refused and raises nothing.
    W(aux + AncillaryFifo::kFilter0, 0x0141);
    W(aux + AncillaryFifo::kControl, AncillaryFifo::kEnable);
    EXPECT_FALSE(fn().AuxiliaryFifo().Push(0x42, 0x01, {1}));
    EXPECT_TRUE(fn().AuxiliaryFifo().Push(0x41, 0x01, {1, 2, 3, 4, 5}));
    EXPECT_EQ(R(kStatus), 1u << 19);
    W(aux + AncillaryFifo::kStatus, 10);
    EXPECT_EQ(R(kStatus), 0u);
    // The entry itself: header with DID, SDID, count and the first byte, then the rest.
    const uint32_t slot = R(aux + AncillaryFifo::kStatus) >> 28;
    // The top four status bits give the slot, and slot times kSlotWords is its first word. Writing
    // the window sets the read position, and the two reads that follow return consecutive words.
    W(aux + AncillaryFifo::kDataWindow, slot * AncillaryFifo::kSlotWords);
    // From the low byte up: DID 0x41, SDID 0x01, count 5, first data byte 1. The next word packs
    // bytes 2 to 5 in the same order.
    EXPECT_EQ(R(aux + AncillaryFifo::kDataWindow), 0x01050141u);
    EXPECT_EQ(R(aux + AncillaryFifo::kDataWindow), 0x05040302u);
    W(aux + AncillaryFifo::kControl, AncillaryFifo::kPop);
    EXPECT_EQ(R(aux + AncillaryFifo::kStatus), AncillaryFifo::kStatusEmpty);
}

TEST_F(InterruptTest, MaskHoldOffAndReEnableDecideWhatTheStatusShows) {
    fn().FrontEnd().RaiseEvent(1);
    fn().TransferEngine(0).Signal(7);
    EXPECT_EQ(R(kStatus), kFrontEnd | kTransfer0);
    W(kHoldOff, kFrontEnd);
    EXPECT_EQ(R(kStatus), kTransfer0);
    EXPECT_EQ(irq().Pending(), kFrontEnd | kTransfer0);  // still pending behind the mask
    W(kReEnable, kFrontEnd);
    EXPECT_EQ(R(kStatus), kFrontEnd | kTransfer0);
    W(kMask, 0);
    EXPECT_EQ(R(kStatus), 0u);
    // Receiver sources are outside the start mask until the re-enable word adds them.
    W(kMask, 0x1FF3);
    // Drives bit 13 directly, with no block to acknowledge it, so the test has to drop it by hand
    // at the end.
    irq().SetSource(13, true);
    EXPECT_EQ(R(kStatus), kFrontEnd | kTransfer0);
    // 0xFE008 is bits 3 and 13 to 19. Source 13 was already pending, so it shows without being
    // raised again.
    W(kReEnable, 0xFE008);
    EXPECT_EQ(R(kStatus), kFrontEnd | kTransfer0 | 1u << 13);
    irq().SetSource(13, false);
    W(FrontEndControl::kBase + FrontEndControl::kInterruptStatus, 1);
    W(0x340 + 8, 2);
}

TEST_F(InterruptTest, NewlyVisibleBitsAreDeliveredWhileEnabled) {
    fn().TransferEngine(0).Signal(7);
    EXPECT_EQ(Delivered(), 0u);  // global enable off: visible but not sent
    W(kEnable, 1);
    EXPECT_EQ(Delivered(), 1u);  // switching on announces what is pending
    fn().TransferEngine(1).Signal(8);
    EXPECT_EQ(Delivered(), 2u);  // a new bit
    fn().TransferEngine(1).Signal(8);
    EXPECT_EQ(Delivered(), 2u);  // the same bit, still pending
    W(0x380 + 8, 2);
    fn().TransferEngine(1).Signal(8);
    EXPECT_EQ(Delivered(), 3u);  // acknowledged and raised again
    // Hiding and showing bit 7 makes it newly visible again, which counts as a fresh delivery
    // although the transfer engine signalled just once.
    W(kHoldOff, kTransfer0);
    W(kReEnable, kTransfer0);
    EXPECT_EQ(Delivered(), 4u);  // re-enabling a source that is still pending
    W(0x340 + 8, 2);
    W(0x380 + 8, 2);
    const auto sent = board().trace().Entries(TraceKind::Interrupt);
    ASSERT_EQ(sent.size(), 4u);
    // The four entries are bit 7, bit 8, bit 8 again and bit 7 again. The second holds bit 8 alone
    // although bit 7 was pending too, so an entry records the newly visible bits and not the whole
    // status.
    EXPECT_EQ(sent[1].value, kTransfer1);
}

TEST_F(InterruptTest, DeadLineFlagsItselfAndDeliversNothing) {
    W(kEnable, 1);
    irq().SetLineDead(true);
    fn().TransferEngine(0).Signal(7);
    EXPECT_EQ(Delivered(), 0u);
    EXPECT_EQ(R(kEnable), InterruptController::kEnableOn | InterruptController::kEnableLineDead);
    EXPECT_EQ(R(kStatus), kTransfer0);  // a poll still finds the work
    // With the enable bit cleared the register reads 0, although the line has not been repaired.
    W(kEnable, 0);
    EXPECT_EQ(R(kEnable), 0u);
    W(0x340 + 8, 2);
}

TEST_F(InterruptTest, DeliveredBitLeftUnacknowledgedIsAViolation) {
    ExpectViolations();
    W(kEnable, 1);
    fn().TransferEngine(0).Signal(7);
    Advance(50 * kMillisecond);
    W(0x340 + 8, 2);  // acknowledged in time
    fn().TransferEngine(1).Signal(8);
    // The wait is timed from delivery. Source 8 is still within its limit after 99 ms and over it
    // after 101 ms.
    Advance(99 * kMillisecond);
    EXPECT_EQ(board().trace().ViolationCount(), 0u);
    Advance(2 * kMillisecond);
    ASSERT_EQ(board().trace().ViolationCount(), 1u);
    EXPECT_TRUE(Violated("interrupt source 8 was delivered and never acknowledged"));
    Advance(kSecond);
    EXPECT_EQ(board().trace().ViolationCount(), 1u);  // reported once
}

TEST_F(InterruptTest, LostInterruptIsNeitherDeliveredNorHeldAgainstTheDriver) {
    W(kEnable, 1);
    // The last argument is how many times the fault fires, so the first delivery is swallowed and
    // the second signal gets through.
    plat::faults::Arm(faults::kInterruptLost, 0, 1);
    fn().TransferEngine(0).Signal(7);
    EXPECT_EQ(Delivered(), 0u);
    // One second is far beyond the limit for a delivered bit, yet the status still shows the
    // source for a driver that polls.
    Advance(kSecond);
    EXPECT_EQ(R(kStatus), kTransfer0);
    W(0x340 + 8, 2);
    fn().TransferEngine(0).Signal(7);
    EXPECT_EQ(Delivered(), 1u);
    W(0x340 + 8, 2);
}

}  // namespace
}  // namespace qn::sim::test
