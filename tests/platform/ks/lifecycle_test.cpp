// The device's life: add, start, stop, power and removal, the device lock, object bags and the
// object hierarchy.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/host/faults.h"
#include "platform/kernel/pool.h"
#include "tests/platform/ks/ks_fixture.h"

namespace qn::test::ks {
namespace {

using plat::ks::client::BufferKind;
using plat::ks::client::CompletedBuffer;

// Drives the device through the host calls that a PnP and power manager would make, and compares
// the order of the driver's callbacks with the event log. Some tests leave the device stopped or
// removed; TearDown copes with both, provided that a test which removes the device also sets
// device_ to 0.
class LifecycleTest : public KsTest {};

TEST_F(LifecycleTest, StartReachesTheDriverAfterAddAndRemovalStopsItAndEmptiesTheBag) {
    EXPECT_EQ(Log().Events(), (std::vector<std::string>{"add", "start"}));
    EXPECT_TRUE(Device()->Started);
    EXPECT_EQ(plat::ks::host::RemoveDevice(device_), STATUS_SUCCESS);
    // TearDown copies this into the system before removing it, so 0 tells it that the device is
    // already gone.
    device_ = 0;
    EXPECT_EQ(Log().Events(), (std::vector<std::string>{"add", "start", "stop"}));
    // The fixture's check that no pool block is left covers the driver's bagged context.
}

TEST_F(LifecycleTest, ASecondStartOfAStartedDeviceChangesNothing) {
    EXPECT_EQ(plat::ks::host::StartDevice(device_, lists_.Translated(), lists_.Raw()),
              STATUS_SUCCESS);
    // The driver is called for the second start too, but the single interface below shows that its
    // factories were not created twice.
    EXPECT_EQ(Log().Events().back(), "start again");
    EXPECT_EQ(plat::ks::client::EnumerateInterfaces(KSCATEGORY_VIDEO).size(), 1u);
}

TEST_F(LifecycleTest, ConfigurationReadsSentToTheTopOfTheStackReachTheBus) {
    // The same vendor as VEN_1CD7 in the device's link, which the driver read through the stack
    // while starting.
    EXPECT_EQ(Log().configVendorId, 0x1CD7u);
}

TEST_F(LifecycleTest, AStartThatFailsAtTheSecondFactoryLeavesNoneAndCanBeRepeated) {
    // SetUp has already started the device, so it must be stopped before a first-time start can be
    // made to fail.
    ASSERT_EQ(plat::ks::host::StopDevice(device_), STATUS_SUCCESS);
    // The count starts at zero: the first factory is created and the second fails, which gives the
    // failed start something to undo.
    plat::faults::Arm("ks.factory", 1);
    EXPECT_EQ(plat::ks::host::StartDevice(device_, lists_.Translated(), lists_.Raw()),
              STATUS_INSUFFICIENT_RESOURCES);
    // Without this the repeated start below could hit the fault again.
    plat::faults::DisarmAll();
    EXPECT_FALSE(Device()->Started);
    // The child walk may only be made with the device lock held.
    KsAcquireDevice(Device());
    EXPECT_EQ(KsGetFirstChild(Device()), nullptr);
    KsReleaseDevice(Device());
    EXPECT_TRUE(plat::ks::client::EnumerateInterfaces(KSCATEGORY_VIDEO).empty());
    EXPECT_EQ(plat::ks::host::StartDevice(device_, lists_.Translated(), lists_.Raw()),
              STATUS_SUCCESS);
    EXPECT_EQ(plat::ks::client::EnumerateInterfaces(KSCATEGORY_VIDEO).size(), 1u);
}

TEST_F(LifecycleTest, StopClosesEveryClientObjectFirstAndCancelsItsBuffers) {
    const Handle filter = OpenVideoFilter(user_);
    const Handle pin = CreateCapturePin(user_, filter);
    // Pause is state 2, so the stop has two steps to take the pin down, 2->1 and 1->0, before it
    // can close it.
    ASSERT_EQ(user_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    uint64_t id = 0;
    ASSERT_EQ(user_.QueueBuffer(pin, BufferKind::ScatteredPages, 640 * 480 * 2,
                                sizeof(KSSTREAM_HEADER), &id),
              STATUS_SUCCESS);
    ASSERT_EQ(plat::ks::host::StopDevice(device_), STATUS_SUCCESS);
    const auto events = Log().Events();
    ASSERT_GE(events.size(), 5u);
    // Only the tail is compared, as the log also holds the events of the start and of the pin
    // being set up. Children go before parents: the pin is stopped and closed, then its filter,
    // and the driver's stop comes last.
    EXPECT_EQ(std::vector<std::string>(events.end() - 5, events.end()),
              (std::vector<std::string>{"state 2->1", "state 1->0", "pin close", "filter close",
                                        "stop"}));
    ULONG count = 0;
    // The stop closed the handles itself, so every later use of them, closing included, finds no
    // object.
    EXPECT_EQ(user_.PinFactoryCount(filter, &count), STATUS_INVALID_HANDLE);
    CompletedBuffer done;
    EXPECT_EQ(user_.WaitBuffer(pin, 0, &done), STATUS_INVALID_HANDLE);
    EXPECT_EQ(user_.Close(pin), STATUS_INVALID_HANDLE);
    EXPECT_EQ(user_.Close(filter), STATUS_INVALID_HANDLE);
}

TEST_F(LifecycleTest, SleepStopsPinsBeforeTheDeviceAndWakeRestartsThemAfter) {
    const Handle filter = OpenVideoFilter(user_);
    const Handle pin = CreateCapturePin(user_, filter);
    ASSERT_EQ(user_.SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(plat::ks::host::SetDevicePower(device_, PowerDeviceD3), STATUS_SUCCESS);
    ASSERT_EQ(plat::ks::host::SetDevicePower(device_, PowerDeviceD3), STATUS_SUCCESS);  // no change
    EXPECT_EQ(Device()->DevicePowerState, PowerDeviceD3);
    // Asleep, the engine fills nothing even with a buffer queued.
    uint64_t id = 0;
    ASSERT_EQ(user_.QueueBuffer(pin, BufferKind::ScatteredPages, 640 * 480 * 2,
                                sizeof(KSSTREAM_HEADER), &id),
              STATUS_SUCCESS);
    CompletedBuffer done;
    // The wait ends on its timeout and the buffer stays queued.
    EXPECT_EQ(user_.WaitBuffer(pin, plat::clock::kSecond, &done), STATUS_TIMEOUT);
    ASSERT_EQ(plat::ks::host::SetDevicePower(device_, PowerDeviceD0), STATUS_SUCCESS);
    // No new buffer is queued: the one handed over during sleep is filled once the device is
    // awake.
    EXPECT_EQ(user_.WaitBuffer(pin, plat::clock::kSecond, &done), STATUS_SUCCESS);
    EXPECT_EQ(done.header.DataUsed, 640u * 480 * 2);
    // The prefix "p" picks out the pin and power events and leaves out state, filter and start.
    // PowerDeviceD0 is 1 and PowerDeviceD3 is 4, so the pin sleeps before "power 1->4" and wakes
    // after "power 4->1". The repeated request for D3 adds no event.
    EXPECT_EQ(Log().EventsStartingWith("p"),
              (std::vector<std::string>{"pin create", "pin sleep 4", "power 1->4", "power 4->1",
                                        "pin wake 1"}));
    EXPECT_EQ(user_.Close(pin), STATUS_SUCCESS);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(LifecycleTest, TheDeviceLockIsNotReentrant) {
    KSDEVICE* device = Device();
    KsAcquireDevice(device);
    KsReleaseDevice(device);
    // The death test runs its block in a child process, so the lock is not left held in this one.
    EXPECT_DEATH(
        {
            KsAcquireDevice(device);
            KsAcquireDevice(device);
        },
        "already held");
}

// The bag's free callback receives nothing but the item, so the list to record into has to be
// reachable through a global. It points at a local of the test and must not be used after that
// test ends.
std::vector<int>* g_freed = nullptr;

// The value is read before the block is freed, and the tag must be the one it was allocated with.
void RecordFree(PVOID item) {
    g_freed->push_back(*static_cast<int*>(item));
    ExFreePoolWithTag(item, PoolTag("TBAG"));
}

TEST_F(LifecycleTest, BagsFreeTheirItemsNewestFirstWhenTheDeviceGoesAway) {
    std::vector<int> freed;
    g_freed = &freed;
    KSDEVICE* device = Device();
    int* items[3];
    for (int i = 0; i < 3; ++i) {
        items[i] =
            static_cast<int*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(int), PoolTag("TBAG")));
        *items[i] = i;
        ASSERT_EQ(KsAddItemToObjectBag(device->Bag, items[i], RecordFree), STATUS_SUCCESS);
    }
    // The bag now counts two references to item 0, yet it is freed once: 0 appears a single time
    // in the final list.
    ASSERT_EQ(KsAddItemToObjectBag(device->Bag, items[0], RecordFree),
              STATUS_SUCCESS);  // counted again
    // The result is the number of references before the removal: 1 for an item added once, then 0
    // because it is no longer in the bag. The second call frees nothing.
    EXPECT_EQ(KsRemoveItemFromObjectBag(device->Bag, items[1], TRUE), 1u);
    EXPECT_EQ(KsRemoveItemFromObjectBag(device->Bag, items[1], TRUE), 0u);
    EXPECT_EQ(freed, std::vector<int>{1});
    // An edited copy replaces the bag's old item.
    PVOID edited = items[2];
    // Grows the item from one int to two: the old value is copied, the added part is zeroed and
    // the pointer is changed to the new block. The old block is freed through RecordFree, which
    // logs the 2, so items[2] must not be used from here on.
    ASSERT_EQ(_KsEdit(device->Bag, &edited, 2 * sizeof(int), sizeof(int), PoolTag("TBAG")),
              STATUS_SUCCESS);
    EXPECT_EQ(*static_cast<int*>(edited), 2);
    EXPECT_EQ(static_cast<int*>(edited)[1], 0);
    EXPECT_EQ(freed, (std::vector<int>{1, 2}));
    ASSERT_EQ(plat::ks::host::RemoveDevice(device_), STATUS_SUCCESS);
    device_ = 0;
    // Removal adds only item 0. The edited copy belongs to the bag as well but was not added with
    // RecordFree, so it leaves no second 2 in the list.
    EXPECT_EQ(freed, (std::vector<int>{1, 2, 0}));
}

TEST_F(LifecycleTest, ChildrenAreWalkedUnderTheDeviceLock) {
    // Two filters from the same factory, so that the walk below has siblings to follow.
    const Handle a = OpenVideoFilter(user_);
    const Handle b = OpenVideoFilter(user_);
    KSDEVICE* device = Device();
    KsAcquireDevice(device);
    auto* factory = static_cast<KSFILTERFACTORY*>(KsGetFirstChild(device));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->FilterDescriptor->PinDescriptorsCount, 1u);  // the video factory comes first
    int filters = 0;
    for (PVOID f = KsGetFirstChild(factory); f != nullptr; f = KsGetNextSibling(f)) {
        EXPECT_EQ(KsFilterGetParentFilterFactory(static_cast<KSFILTER*>(f)), factory);
        ++filters;
    }
    EXPECT_EQ(filters, 2);
    auto* second = static_cast<KSFILTERFACTORY*>(KsGetNextSibling(factory));
    ASSERT_NE(second, nullptr);
    // No filter was opened on the second factory, so it has no children, and it is the last one on
    // the device.
    EXPECT_EQ(KsGetFirstChild(second), nullptr);
    EXPECT_EQ(KsGetNextSibling(second), nullptr);
    KsReleaseDevice(device);
    // The same call that worked above now ends the process, because the lock has just been
    // released.
    EXPECT_DEATH(KsGetFirstChild(device), "without the device lock");
    EXPECT_EQ(user_.Close(a), STATUS_SUCCESS);
    EXPECT_EQ(user_.Close(b), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test::ks
