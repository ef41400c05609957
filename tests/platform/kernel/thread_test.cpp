/*
 * Checks the lifetime of system threads and their handles. A thread object can be waited on and is
 * signalled when the thread ends, while a handle is a separate name for it that can be closed
 * earlier. Values stored by a thread are read after a wait on it has succeeded.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/kernel.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/system_thread.h"

namespace {

using plat::clock::kMillisecond;

class ThreadTest : public qn::test::KernelTest {};

TEST_F(ThreadTest, ThreadObjectIsSignalledWhenTheThreadEnds) {
    std::atomic<int> irql{-1};
    std::atomic<PKTHREAD> self{nullptr};
    qn::test::SystemThread t([&] {
        irql = KeGetCurrentIrql();
        self = KeGetCurrentThread();
        plat::clock::SleepFor(30 * kMillisecond);
        PsTerminateSystemThread(STATUS_SUCCESS);
    });
    LARGE_INTEGER shortWait = MakeLargeInteger(-10 * kMillisecond);
    // The thread sleeps for 30 ms, so a 10 ms wait must time out.
    EXPECT_EQ(KeWaitForSingleObject(t.Thread(), Executive, KernelMode, FALSE, &shortWait),
              STATUS_TIMEOUT);
    EXPECT_EQ(KeWaitForSingleObject(t.Thread(), Executive, KernelMode, FALSE, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(irql.load(), PASSIVE_LEVEL);
    EXPECT_EQ(self.load(), t.Thread());
    // Returns the previous priority, here 8. The thread has ended, but its object can still be
    // queried.
    EXPECT_EQ(KeSetPriorityThread(t.Thread(), LOW_REALTIME_PRIORITY), 8);
    EXPECT_EQ(KeQueryPriorityThread(t.Thread()), LOW_REALTIME_PRIORITY);
}

TEST_F(ThreadTest, HandlesAreIdsNotAddressesAndCloseOnce) {
    HANDLE h = nullptr;
    ASSERT_EQ(PsCreateSystemThread(
                  &h, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, [](PVOID) {}, nullptr),
              STATUS_SUCCESS);
    EXPECT_LT(reinterpret_cast<uintptr_t>(h), uintptr_t{1} << 32);
    PKTHREAD thread = nullptr;
    // Takes a reference of its own, so the thread object remains usable once the handle is closed.
    ASSERT_EQ(ObReferenceObjectByHandle(h, 0, *PsThreadType, KernelMode,
                                        reinterpret_cast<PVOID*>(&thread), nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(h), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(h), STATUS_INVALID_HANDLE);
    PVOID again = nullptr;
    EXPECT_EQ(ObReferenceObjectByHandle(h, 0, *PsThreadType, KernelMode, &again, nullptr),
              STATUS_INVALID_HANDLE);
    KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
    // Gives back the reference taken above, after its last use.
    ObDereferenceObject(thread);
}

}  // namespace
