// Channel notification: masks, accumulated bits and events, limits, and notifiers raising bits
// from several threads while a subscriber takes them.
#include "driver/core/service/channel_notifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "driver/core/support/pool_tags.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/kernel/time.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/system_thread.h"

namespace {

class ChannelNotifierTest : public qn::test::KernelTest {
  protected:
    void TearDown() override {
        notifier_.Delete();
        set_.Delete();
        KernelTest::TearDown();
    }
    static void NotifyAtDpcLevel(ChannelNotifier& notifier, ULONG64 bits) {
        KIRQL irql;
        KeRaiseIrql(DISPATCH_LEVEL, &irql);
        notifier.Notify(bits);
        KeLowerIrql(irql);
    }

    ChannelNotifier notifier_;
    ChannelNotifierSet set_;
};

TEST_F(ChannelNotifierTest, EachSubscriberCollectsTheBitsOfItsMask) {
    ASSERT_EQ(notifier_.Initialize(), STATUS_SUCCESS);
    struct Sub {
        ULONG64 mask;
        ULONG64 expected;
        KEVENT event;
        NotificationSubscriber* entry;
    };
    Sub subs[] = {
        {0x80000020, 0x80000020, {}, nullptr},   // signal status and input format
        {0x100, 0x100, {}, nullptr},             // new frames
        {0x1000000000, 0, {}, nullptr},          // InfoFrame slot 4: not raised here
        {0, 0, {}, nullptr},                     // a transfer path between transfers
        {~ULONG64{0}, 0x80000124, {}, nullptr},  // everything
    };
    for (Sub& s : subs) {
        KeInitializeEvent(&s.event, NotificationEvent, FALSE);
        s.entry = notifier_.Subscribe(s.mask, &s.event);
        ASSERT_NE(s.entry, nullptr);
    }
    NotifyAtDpcLevel(notifier_, 0x80000020);
    notifier_.NotifyAnyLevel(0x104);
    for (Sub& s : subs) {
        SCOPED_TRACE(s.mask);
        EXPECT_EQ(KeReadStateEvent(&s.event), s.expected != 0 ? 1 : 0);
        EXPECT_EQ(notifier_.TakeBits(s.entry), s.expected);
        EXPECT_EQ(notifier_.TakeBits(s.entry), 0u) << "taking clears";
    }

    // A new mask applies from now on; bits collected before stay until taken.
    NotifyAtDpcLevel(notifier_, 0x100);
    notifier_.SetMask(subs[1].entry, 0x400);
    NotifyAtDpcLevel(notifier_, 0x500);
    EXPECT_EQ(notifier_.TakeBits(subs[1].entry), 0x500u);
    notifier_.Unsubscribe(subs[4].entry);
    KeClearEvent(&subs[4].event);
    NotifyAtDpcLevel(notifier_, 0x20);
    EXPECT_EQ(KeReadStateEvent(&subs[4].event), 0) << "an unsubscribed entry is not notified";
    EXPECT_EQ(notifier_.TakeBits(subs[0].entry), 0x20u);
}

TEST_F(ChannelNotifierTest, SubscribeReturnsNullWhenExhausted) {
    ASSERT_EQ(notifier_.Initialize(2), STATUS_SUCCESS);
    NotificationSubscriber* a = notifier_.Subscribe(1, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(notifier_.Subscribe(2, nullptr), nullptr);
    EXPECT_EQ(notifier_.Subscribe(4, nullptr), nullptr);
    notifier_.Unsubscribe(a);
    notifier_.Unsubscribe(nullptr);
    EXPECT_NE(notifier_.Subscribe(4, nullptr), nullptr);
    notifier_.Delete();
    ASSERT_EQ(notifier_.Initialize(2), STATUS_SUCCESS);
    plat::faults::Arm(plat::pool::FaultPointForTag(kLookasidePoolTag), 0, 1);
    EXPECT_EQ(notifier_.Subscribe(1, nullptr), nullptr);
    NotifyAtDpcLevel(notifier_, 1);  // nobody to notify
}

TEST_F(ChannelNotifierTest, ChannelsAreSeparateAndIndexesChecked) {
    ASSERT_EQ(set_.Initialize(), STATUS_SUCCESS);
    NotificationSubscriber* two = set_.Subscribe(2, 0xFF, nullptr);
    NotificationSubscriber* three = set_.Subscribe(3, 0xFF, nullptr);
    ASSERT_TRUE(two && three);
    EXPECT_EQ(set_.Subscribe(kChannelSlots, 0xFF, nullptr), nullptr);
    set_.NotifyAnyLevel(2, 0x4);
    set_.NotifyAnyLevel(kChannelSlots, 0x8);
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    set_.Notify(3, 0x40);
    KeLowerIrql(irql);
    EXPECT_EQ(set_.TakeBits(2, two), 0x4u);
    EXPECT_EQ(set_.TakeBits(3, three), 0x40u);
    EXPECT_EQ(set_.TakeBits(kChannelSlots, two), 0u);
    set_.Unsubscribe(2, two);
}

// Four threads raise bits (two of their own and one they share) while a reader takes the bits of
// its mask whenever its event wakes it. Nothing may be lost and nothing outside the mask seen.
TEST_F(ChannelNotifierTest, BitsAccumulateAcrossThreads) {
    ASSERT_EQ(notifier_.Initialize(), STATUS_SUCCESS);
    constexpr ULONG64 kShared = ULONG64{1} << 40;
    constexpr ULONG64 kMask = 0x5555 | kShared;  // the even bits of the threads' own
    KEVENT wake, stop;
    KeInitializeEvent(&wake, SynchronizationEvent, FALSE);
    KeInitializeEvent(&stop, NotificationEvent, FALSE);
    NotificationSubscriber* reader = notifier_.Subscribe(kMask, &wake);
    NotificationSubscriber* all = notifier_.Subscribe(~ULONG64{0}, nullptr);
    ASSERT_TRUE(reader && all);

    std::atomic<ULONG64> taken{0};
    std::atomic<ULONG64> outside{0};
    qn::test::SystemThread readerThread([&] {
        PVOID objects[2] = {&wake, &stop};
        for (;;) {
            const NTSTATUS woke = KeWaitForMultipleObjects(2, objects, WaitAny, Executive,
                                                           KernelMode, FALSE, nullptr, nullptr);
            const ULONG64 bits = notifier_.TakeBits(reader);
            taken |= bits;
            outside |= bits & ~kMask;
            if (woke == STATUS_WAIT_0 + 1)
                return;
        }
    });
    {
        std::vector<std::unique_ptr<qn::test::SystemThread>> raisers;
        for (int t = 0; t < 4; ++t) {
            raisers.push_back(std::make_unique<qn::test::SystemThread>([&, t] {
                for (int i = 0; i < 2000; ++i) {
                    const ULONG64 own = ULONG64{1} << (t * 4 + i % 4);
                    if (i % 2 == 0) {
                        NotifyAtDpcLevel(notifier_, own | (i % 500 == 0 ? kShared : 0));
                    } else {
                        notifier_.NotifyAnyLevel(own);
                    }
                }
            }));
        }
    }  // the raisers have ended
    KeSetEvent(&stop, 0, FALSE);
    readerThread.Join();
    EXPECT_EQ(taken.load(), kMask);
    EXPECT_EQ(outside.load(), 0u);
    EXPECT_EQ(notifier_.TakeBits(all), 0xFFFF | kShared);
}

}  // namespace
