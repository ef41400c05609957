// Client sessions of a filter: notification subscriptions and board-clock timers, their handles
// (only the filter's own, live ones work) and their release when the filter closes.
#include "platform/ks/media_video.h"
#include "shared/control/property_parameters.h"
#include "shared/control/session_records.h"
#include "tests/driver/control/control_fixture.h"
#include "tests/driver/core/filters/filter_fixture.h"

namespace qn::test {
namespace {

class ControlSessionTest : public ControlTest {
  protected:
    Handle NewEvent() {
        Handle event = 0;
        EXPECT_EQ(user_.CreateEvent(false, &event), STATUS_SUCCESS);
        events_.push_back(event);
        return event;
    }
    void TearDown() override {
        CloseFilters();
        for (Handle e : events_)
            user_.CloseEvent(e);
        ControlTest::TearDown();
    }

    Reply Register(Handle filter, Handle event, ULONG64 mask) {
        return Send(user_, filter, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_NOTIFY_REGISTER,
                    KSPROPERTY_TYPE_GET, BytesOf(control::NotifyRegisterParameters{event, mask}),
                    Bytes(8));
    }
    Reply Status(Handle filter, ULONG64 handle) {
        return Send(user_, filter, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_NOTIFY_STATUS,
                    KSPROPERTY_TYPE_GET, BytesOf(handle), Bytes(8));
    }
    Reply CreateTimer(Handle filter, Handle event) {
        return Send(user_, filter, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_TIMER_CREATE,
                    KSPROPERTY_TYPE_GET, BytesOf(ULONG64{event}), Bytes(8));
    }
    Handle OpenAnotherVideoFilter() {
        Handle filter = 0;
        EXPECT_EQ(user_.OpenFilter(Interfaces(KSCATEGORY_VIDEO)[0].link, &filter), STATUS_SUCCESS);
        return filter;
    }

    std::vector<Handle> events_;
};

TEST_F(ControlSessionTest, NotificationsCarryTheBitsOfTheMask) {
    Open("kauri");
    const Handle event = NewEvent();
    const Reply registered = Register(video_, event, 0x7F);
    ASSERT_EQ(registered.status, STATUS_SUCCESS);
    ASSERT_EQ(registered.returned, 8u);
    const auto handle = ValueOf<ULONG64>(registered.data);
    ValueOf<ULONG64>(Status(video_, handle).data);  // what the start raised

    device().Notify(0, 0x20 | 0x4000 | (1ull << 40));
    EXPECT_EQ(user_.WaitEvent(event, 0), STATUS_SUCCESS);
    const Reply bits = Status(video_, handle);
    ASSERT_EQ(bits.status, STATUS_SUCCESS);
    EXPECT_EQ(ValueOf<ULONG64>(bits.data), 0x20u);
    EXPECT_EQ(ValueOf<ULONG64>(Status(video_, handle).data), 0u);  // taken

    // A new mask applies from now on.
    ASSERT_EQ(Send(user_, video_, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_NOTIFY_MASK,
                   KSPROPERTY_TYPE_SET, BytesOf(handle), BytesOf(ULONG64{0x4000}))
                  .status,
              STATUS_SUCCESS);
    device().Notify(0, 0x4020);
    EXPECT_EQ(ValueOf<ULONG64>(Status(video_, handle).data), 0x4000u);

    // Another channel's bits do not arrive.
    device().Notify(1, 0x4000);
    EXPECT_EQ(ValueOf<ULONG64>(Status(video_, handle).data), 0u);

    // The audio filter subscribes on the same channel.
    const Reply audio = Register(audio_, NewEvent(), 0x40);
    ASSERT_EQ(audio.status, STATUS_SUCCESS);
    device().Notify(0, 0x40);
    EXPECT_EQ(ValueOf<ULONG64>(Status(audio_, ValueOf<ULONG64>(audio.data)).data), 0x40u);
}

// A real input change reaches a page's subscription: selecting the other input of a board with
// two raises "video input changed" to a page that asked for it.
TEST_F(ControlSessionTest, InputChangesAreNotified) {
    Open("birch");
    // Without a signal the board scans its inputs; stop that so only this test selects.
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_INPUT_SOURCE_SCAN, Bytes{0}).status, STATUS_SUCCESS);
    Advance(200 * kMillisecond);
    const auto handle = ValueOf<ULONG64>(Register(video_, NewEvent(), 0x7F).data);
    const ULONG current = ValueOf<ULONG>(Get(KSPROPERTY_CAPTURE_VIDEO_INPUT_SOURCE, 4).data);
    const Reply inputs = Get(KSPROPERTY_CAPTURE_VIDEO_INPUTS, 64);
    ASSERT_GE(inputs.returned, 8u);
    ULONG other = ValueOf<ULONG>(inputs.data);
    if (other == current)
        other = ValueOf<ULONG>(Bytes(inputs.data.begin() + 4, inputs.data.begin() + 8));
    Status(video_, handle);
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_VIDEO_INPUT_SOURCE, BytesOf(other)).status, STATUS_SUCCESS);
    EXPECT_EQ(ValueOf<ULONG>(Get(KSPROPERTY_CAPTURE_VIDEO_INPUT_SOURCE, 4).data), other);
    const Reply bits = Status(video_, handle);
    EXPECT_EQ(bits.status, STATUS_SUCCESS);
    EXPECT_NE(ValueOf<ULONG64>(bits.data) & 0x4, 0u);
}

TEST_F(ControlSessionTest, HandlesAreTheFiltersOwnAndLive) {
    Open("kauri");
    const Handle other = OpenAnotherVideoFilter();
    const auto mine = ValueOf<ULONG64>(Register(video_, NewEvent(), 0x20).data);
    const auto theirs = ValueOf<ULONG64>(Register(other, NewEvent(), 0x20).data);
    const auto timer = ValueOf<ULONG64>(CreateTimer(video_, NewEvent()).data);
    ASSERT_NE(mine, 0u);
    ASSERT_NE(theirs, 0u);
    ASSERT_NE(timer, 0u);

    // Another filter's handle, a forged one, a timer's in place of a subscription's.
    for (const ULONG64 handle : {theirs, mine + 1000, ULONG64{0}, ~ULONG64{0}, timer}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(Status(video_, handle).status, STATUS_INVALID_HANDLE);
        EXPECT_EQ(
            Send(user_, video_, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_NOTIFY_UNREGISTER,
                 KSPROPERTY_TYPE_SET, {}, BytesOf(handle))
                .status,
            STATUS_INVALID_HANDLE);
    }
    EXPECT_EQ(Send(user_, video_, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_TIMER_DELETE,
                   KSPROPERTY_TYPE_SET, {}, BytesOf(mine))
                  .status,
              STATUS_INVALID_HANDLE);
    // Nothing of the other filter was touched.
    device().Notify(0, 0x20);
    EXPECT_EQ(ValueOf<ULONG64>(Status(other, theirs).data) & 0x20, 0x20u);

    // A handle closed is stale.
    ASSERT_EQ(Send(user_, video_, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_NOTIFY_UNREGISTER,
                   KSPROPERTY_TYPE_SET, {}, BytesOf(mine))
                  .status,
              STATUS_SUCCESS);
    EXPECT_EQ(Status(video_, mine).status, STATUS_INVALID_HANDLE);

    // An event handle that names no event.
    EXPECT_EQ(Register(video_, 0x7777, 0x20).status, STATUS_INVALID_HANDLE);
    EXPECT_EQ(user_.Close(other), STATUS_SUCCESS);
}

TEST_F(ControlSessionTest, TimersSignalOnTheBoardClock) {
    Open("kauri");
    const Handle event = NewEvent();
    const Reply created = CreateTimer(video_, event);
    ASSERT_EQ(created.status, STATUS_SUCCESS);
    const auto timer = ValueOf<ULONG64>(created.data);
    const auto now = ValueOf<ULONG64>(Get(KSPROPERTY_CAPTURE_DEVICE_CLOCK, 8).data);
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_TIMER_SCHEDULE,
                  BytesOf(control::TimerSchedule{timer, now + 100'000}))
                  .status,
              STATUS_SUCCESS);
    EXPECT_EQ(user_.WaitEvent(event, 0), STATUS_TIMEOUT);
    EXPECT_EQ(user_.WaitEvent(event, 50 * 10'000), STATUS_SUCCESS);

    // A due value outside the clock's range is refused.
    EXPECT_EQ(
        Set(KSPROPERTY_CAPTURE_TIMER_SCHEDULE, BytesOf(control::TimerSchedule{timer, ~ULONG64{0}}))
            .status,
        STATUS_INVALID_PARAMETER);

    // A filter holds a bounded number of timers.
    for (ULONG i = 1; i < 16; ++i)
        ASSERT_EQ(CreateTimer(video_, event).status, STATUS_SUCCESS) << i;
    EXPECT_EQ(CreateTimer(video_, event).status, STATUS_INSUFFICIENT_RESOURCES);
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_TIMER_DELETE, BytesOf(timer)).status, STATUS_SUCCESS);
    EXPECT_EQ(Set(KSPROPERTY_CAPTURE_TIMER_DELETE, BytesOf(timer)).status, STATUS_INVALID_HANDLE);
    EXPECT_EQ(CreateTimer(video_, event).status, STATUS_SUCCESS);
}

// Closing a filter with timers scheduled and subscriptions open gives everything back.
TEST_F(ControlSessionTest, ClosingTheFilterReleasesEverything) {
    Open("kauri");
    const Handle event = NewEvent();
    const auto openUseAndClose = [&] {
        const Handle filter = OpenAnotherVideoFilter();
        for (int i = 0; i < 4; ++i) {
            const auto timer = ValueOf<ULONG64>(CreateTimer(filter, event).data);
            EXPECT_EQ(Send(user_, filter, PROPSETID_CAPTURE_DEVICE,
                           KSPROPERTY_CAPTURE_TIMER_SCHEDULE, KSPROPERTY_TYPE_SET, {},
                           BytesOf(control::TimerSchedule{timer, 0x7FFFFFFFFFFFull}))
                          .status,
                      STATUS_SUCCESS);
            EXPECT_EQ(Register(filter, event, 0x7F).status, STATUS_SUCCESS);
        }
        EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
    };
    // The clock queue and the notifier keep freed entries for reuse: after one round they hold
    // what four timers and four subscriptions need, and every later round must give all back.
    openUseAndClose();
    const Held before = Now();
    for (int round = 0; round < 3; ++round)
        openUseAndClose();
    EXPECT_EQ(Now(), before) << Describe(Now()) << " against " << Describe(before);
    // The subscriptions are gone from the notifier: a notification signals nothing.
    EXPECT_EQ(user_.ResetEvent(event), STATUS_SUCCESS);
    device().Notify(0, 0x7F);
    EXPECT_EQ(user_.WaitEvent(event, 0), STATUS_TIMEOUT);
}

// A device that stops under open filters closes them, and their sessions give back their timers
// and subscriptions before the clock queue and the notifiers go (the teardown finds nothing
// left behind); the old handles are dead after the device starts again.
TEST_F(ControlSessionTest, StoppingTheDeviceClosesItsSessions) {
    Open("kauri");
    const Handle event = NewEvent();
    ASSERT_EQ(CreateTimer(video_, event).status, STATUS_SUCCESS);
    ASSERT_EQ(Register(video_, event, 0x20).status, STATUS_SUCCESS);
    ASSERT_EQ(Register(audio_, event, 0x20).status, STATUS_SUCCESS);
    ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
    EXPECT_EQ(CreateTimer(video_, event).status, STATUS_INVALID_HANDLE);
    for (Handle* filter : {&video_, &audio_, &adminVideo_}) {
        EXPECT_EQ(user_.Close(*filter), STATUS_INVALID_HANDLE);
        *filter = 0;
    }
    OpenFilters();
    EXPECT_EQ(CreateTimer(video_, event).status, STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test
