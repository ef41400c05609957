/*
 * Checks how interrupt service routines are connected, called and disconnected through line-based,
 * message-based and fully specified requests. The fixture hangs an interrupt description on a
 * device object, and the tests connect a routine, signal vector 0x51, and let the clock run until
 * the routine's IsrState shows the call. That state is a local of each test, so the routine has to
 * be disconnected before the test returns. Connect policy and armed faults live outside the
 * fixture and affect later calls until they are reset or used up.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/kernel.h"
#include "platform/kernel/src/physical_device.h"
#include "tests/support/kernel_fixture.h"

namespace {

using plat::clock::kMillisecond;

// Shared between a service routine and the test that polls it, hence the atomics. The initial
// values of irql and lastMessage mark that no routine has written them yet.
struct IsrState {
    std::atomic<int> calls{0};
    std::atomic<int> irql{-1};
    std::atomic<ULONG> lastMessage{~0u};
    // Set while a routine is running. Whoever finds it already set records an overlap.
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
};

BOOLEAN LineIsr(PKINTERRUPT, PVOID context) {
    auto* s = static_cast<IsrState*>(context);
    s->irql = KeGetCurrentIrql();
    // exchange returns the old value, so checking and entering are one step and two simultaneous
    // entries cannot both miss each other. The 50-microsecond stall widens the window in which an
    // overlap would show.
    if (s->inside.exchange(true))
        s->overlapped = true;
    KeStallExecutionProcessor(50);
    s->inside = false;
    // Counted after the other fields are written, so a test that has seen the count can read them.
    ++s->calls;
    return TRUE;
}

BOOLEAN MessageIsr(PKINTERRUPT, PVOID context, ULONG messageId) {
    auto* s = static_cast<IsrState*>(context);
    s->lastMessage = messageId;
    ++s->calls;
    return TRUE;
}

class InterruptTest : public qn::test::KernelTest {
  protected:
    // The device object points at a fixture member, which lives as long as the object does. Tests
    // that need message support change info_ before they connect.
    void SetUp() override {
        KernelTest::SetUp();
        pdo_.PlatformExtra = &info_;
        info_.interrupt.present = true;
        info_.interrupt.vector = 0x51;
    }
    // Restores the default policy even when a test stopped early at an ASSERT, so a narrowed
    // policy does not leak into the next test.
    void TearDown() override {
        plat::irq::SetConnectPolicy({});
        KernelTest::TearDown();
    }
    // Gives up after 1000 steps of one millisecond without reporting it, so callers check the
    // count themselves.
    void WaitForCalls(const IsrState& s, int n) {
        for (int i = 0; i < 1000 && s.calls.load() < n; ++i)
            plat::clock::SleepFor(kMillisecond);
    }

    DEVICE_OBJECT pdo_{};
    plat::detail::PhysicalDeviceInfo info_;
};

TEST_F(InterruptTest, LineBasedRoutineRunsAtDeviceLevel) {
    IsrState state;
    PKINTERRUPT interrupt = nullptr;
    IO_CONNECT_INTERRUPT_PARAMETERS p{};
    p.Version = CONNECT_LINE_BASED;
    p.LineBased.PhysicalDeviceObject = &pdo_;
    p.LineBased.InterruptObject = &interrupt;
    p.LineBased.ServiceRoutine = LineIsr;
    p.LineBased.ServiceContext = &state;
    ASSERT_EQ(IoConnectInterruptEx(&p), STATUS_SUCCESS);
    plat::irq::RaiseLine(0x51);
    WaitForCalls(state, 1);
    EXPECT_EQ(state.calls.load(), 1);
    EXPECT_EQ(state.irql.load(), DEVICE_LEVEL);

    IO_DISCONNECT_INTERRUPT_PARAMETERS d{};
    d.Version = CONNECT_LINE_BASED;
    d.ConnectionContext.InterruptObject = interrupt;
    IoDisconnectInterruptEx(&d);
    // The line is raised again after disconnecting, and the sleep leaves time for a stray call to
    // show up in the count.
    plat::irq::RaiseLine(0x51);
    plat::clock::SleepFor(10 * kMillisecond);
    EXPECT_EQ(state.calls.load(), 1);
}

TEST_F(InterruptTest, SynchronizedRoutineNeverOverlapsTheServiceRoutine) {
    IsrState state;
    PKINTERRUPT interrupt = nullptr;
    ASSERT_EQ(IoConnectInterrupt(&interrupt, LineIsr, &state, nullptr, 0x51, DEVICE_LEVEL,
                                 DEVICE_LEVEL, LevelSensitive, FALSE, 1, FALSE),
              STATUS_SUCCESS);
    for (int i = 0; i < 50; ++i) {
        plat::irq::RaiseLine(0x51);
        // KeSynchronizeExecution holds the interrupt's lock while it runs the routine. Both
        // routines use the same inside flag, so a missing lock shows up as overlapped.
        KeSynchronizeExecution(
            interrupt,
            [](PVOID context) -> BOOLEAN {
                auto* s = static_cast<IsrState*>(context);
                if (s->inside.exchange(true))
                    s->overlapped = true;
                KeStallExecutionProcessor(30);
                s->inside = false;
                return TRUE;
            },
            &state);
    }
    // One call is enough here, so the test does not depend on how many of the 50 signals are
    // delivered separately.
    WaitForCalls(state, 1);
    IoDisconnectInterrupt(interrupt);
    EXPECT_FALSE(state.overlapped.load());
    EXPECT_GE(state.calls.load(), 1);
}

TEST_F(InterruptTest, MessageBasedConnectsOneRoutinePerMessage) {
    info_.interrupt.messageCapable = true;
    info_.interrupt.messageCount = 2;
    IsrState state;
    PIO_INTERRUPT_MESSAGE_INFO table = nullptr;
    IO_CONNECT_INTERRUPT_PARAMETERS p{};
    p.Version = CONNECT_MESSAGE_BASED;
    p.MessageBased.PhysicalDeviceObject = &pdo_;
    p.MessageBased.ConnectionContext.InterruptMessageTable = &table;
    p.MessageBased.MessageServiceRoutine = MessageIsr;
    p.MessageBased.FallBackServiceRoutine = LineIsr;
    p.MessageBased.ServiceContext = &state;
    ASSERT_EQ(IoConnectInterruptEx(&p), STATUS_SUCCESS);
    // Version is also an output: it tells which kind of connection was made, and the disconnect
    // request must name that kind.
    EXPECT_EQ(p.Version, CONNECT_MESSAGE_BASED);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->MessageCount, 2u);
    // With two messages the valid ids are 0 and 1. Sending 1 shows that the id reaches the
    // routine, which a 0 could hide.
    plat::irq::SendMessage(0x51, 1);
    WaitForCalls(state, 1);
    EXPECT_EQ(state.lastMessage.load(), 1u);
    plat::irq::RaiseLine(0x51);  // nothing listens to the line
    plat::clock::SleepFor(5 * kMillisecond);
    EXPECT_EQ(state.calls.load(), 1);
    IO_DISCONNECT_INTERRUPT_PARAMETERS d{};
    d.Version = CONNECT_MESSAGE_BASED;
    d.ConnectionContext.InterruptMessageTable = table;
    IoDisconnectInterruptEx(&d);
}

TEST_F(InterruptTest, MessageBasedFallsBackToTheLineWithoutMessageSupport) {
    IsrState state;
    PKINTERRUPT interrupt = nullptr;
    IO_CONNECT_INTERRUPT_PARAMETERS p{};
    p.Version = CONNECT_MESSAGE_BASED;
    p.MessageBased.PhysicalDeviceObject = &pdo_;
    // The connection context is a union. This request expects the fallback, so it passes room for
    // an interrupt object rather than a message table.
    p.MessageBased.ConnectionContext.InterruptObject = &interrupt;
    p.MessageBased.MessageServiceRoutine = MessageIsr;
    p.MessageBased.FallBackServiceRoutine = LineIsr;
    p.MessageBased.ServiceContext = &state;
    ASSERT_EQ(IoConnectInterruptEx(&p), STATUS_SUCCESS);
    EXPECT_EQ(p.Version, CONNECT_LINE_BASED);
    plat::irq::RaiseLine(0x51);
    WaitForCalls(state, 1);
    EXPECT_EQ(state.lastMessage.load(), ~0u);  // the line routine ran
    EXPECT_EQ(state.calls.load(), 1);
    IO_DISCONNECT_INTERRUPT_PARAMETERS d{};
    // Names the kind that was actually connected, not the message-based kind that was asked for.
    d.Version = CONNECT_LINE_BASED;
    d.ConnectionContext.InterruptObject = interrupt;
    IoDisconnectInterruptEx(&d);
}

TEST_F(InterruptTest, RefusedKindsAskForAFullySpecifiedConnection) {
    // Both automatic kinds are refused. connectExAvailable governs the lookup by name further
    // down; the direct calls in between still reach the function.
    plat::irq::SetConnectPolicy(
        {.lineBased = false, .messageBased = false, .connectExAvailable = false});
    IsrState state;
    PKINTERRUPT interrupt = nullptr;
    IO_CONNECT_INTERRUPT_PARAMETERS p{};
    p.Version = CONNECT_LINE_BASED;
    p.LineBased.PhysicalDeviceObject = &pdo_;
    p.LineBased.InterruptObject = &interrupt;
    p.LineBased.ServiceRoutine = LineIsr;
    // The call fails but rewrites Version to the kind the caller should use instead.
    EXPECT_EQ(IoConnectInterruptEx(&p), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(p.Version, CONNECT_FULLY_SPECIFIED);

    IO_CONNECT_INTERRUPT_PARAMETERS f{};
    // This kind names the vector itself, so no physical device object is supplied.
    f.Version = CONNECT_FULLY_SPECIFIED;
    f.FullySpecified.InterruptObject = &interrupt;
    f.FullySpecified.ServiceRoutine = LineIsr;
    f.FullySpecified.ServiceContext = &state;
    f.FullySpecified.Vector = 0x51;
    ASSERT_EQ(IoConnectInterruptEx(&f), STATUS_SUCCESS);
    plat::irq::RaiseLine(0x51);
    WaitForCalls(state, 1);
    EXPECT_EQ(state.calls.load(), 1);
    IoDisconnectInterrupt(interrupt);

    WCHAR name[] = u"IoConnectInterruptEx";
    // Length leaves out the terminator and MaximumLength includes it: 20 characters of two bytes
    // give 40 and 42.
    UNICODE_STRING us{static_cast<USHORT>(sizeof(name) - 2), sizeof(name), name};
    EXPECT_EQ(MmGetSystemRoutineAddress(&us), nullptr);
    plat::irq::SetConnectPolicy({});
    EXPECT_EQ(MmGetSystemRoutineAddress(&us), reinterpret_cast<PVOID>(&IoConnectInterruptEx));
}

TEST_F(InterruptTest, InjectedDeliveryFaultDropsTheSignal) {
    IsrState state;
    PKINTERRUPT interrupt = nullptr;
    ASSERT_EQ(IoConnectInterrupt(&interrupt, LineIsr, &state, nullptr, 0x51, DEVICE_LEVEL,
                                 DEVICE_LEVEL, LevelSensitive, FALSE, 1, FALSE),
              STATUS_SUCCESS);
    // Taken as a baseline, because the counter may already include earlier drops.
    const uint64_t dropped = plat::irq::DroppedCount();
    // Skips no deliveries and fails one, so the first raise is lost and the second gets through.
    plat::faults::Arm(plat::irq::kFaultDeliver, 0, 1);
    plat::irq::RaiseLine(0x51);
    plat::clock::SleepFor(5 * kMillisecond);
    EXPECT_EQ(state.calls.load(), 0);
    EXPECT_EQ(plat::irq::DroppedCount(), dropped + 1);
    plat::irq::RaiseLine(0x51);
    WaitForCalls(state, 1);
    EXPECT_EQ(state.calls.load(), 1);
    IoDisconnectInterrupt(interrupt);
}

}  // namespace
