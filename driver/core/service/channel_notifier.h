// Publish and subscribe for one channel slot: the DPC, the board layer and the input objects
// raise 64-bit notification bits; each subscriber has a mask, collects the bits of its mask
// that were raised since it last took them, and has its event set when any arrive.
#pragma once

#include "driver/core/support/object_pool.h"
#include "platform/kernel/dispatcher.h"

struct NotificationSubscriber {
    LIST_ENTRY Link;
    ULONG64 Mask;  // the bits it wants
    ULONG64 Bits;  // raised and not yet taken
    PKEVENT Event;
};

class ChannelNotifier {
  public:
    // Subscribers one channel may have at once (the service thread, the transfer paths, pins
    // and clients).
    static constexpr ULONG kDefaultSubscriberLimit = 64;

    ChannelNotifier() = default;
    ChannelNotifier(const ChannelNotifier&) = delete;
    ChannelNotifier& operator=(const ChannelNotifier&) = delete;

    NTSTATUS Initialize(ULONG subscriberLimit = kDefaultSubscriberLimit);
    // Drops every subscriber.
    void Delete();

    // A new subscriber whose event is set when bits of `mask` are raised; null when the limit is
    // reached or no memory can be had. The event may be null (the subscriber then only collects).
    NotificationSubscriber* Subscribe(ULONG64 mask, PKEVENT event);
    // Null is ignored.
    void Unsubscribe(NotificationSubscriber* subscriber);
    // Changes what a subscriber wants from now on; bits collected already stay.
    void SetMask(NotificationSubscriber* subscriber, ULONG64 mask);

    // For every subscriber whose mask meets `bits`: adds those bits to its collected bits and
    // sets its event. Notify runs at DISPATCH_LEVEL (the DPC); NotifyAnyLevel raises to it.
    void Notify(ULONG64 bits);
    void NotifyAnyLevel(ULONG64 bits);

    // The bits collected since the last call, cleared.
    ULONG64 TakeBits(NotificationSubscriber* subscriber);

  private:
    void NotifyLocked(ULONG64 bits);

    ObjectPool subscribers_;
};

// Per-channel arrays of the device have this many slots.
inline constexpr ULONG kChannelSlots = 8;

// The notifiers of a device's channel slots, addressed by channel index. A channel index out of
// range does nothing (Subscribe gives null, TakeBits 0).
class ChannelNotifierSet {
  public:
    NTSTATUS Initialize(ULONG subscriberLimit = ChannelNotifier::kDefaultSubscriberLimit);
    void Delete();

    ChannelNotifier* Channel(ULONG channel) {
        return channel < kChannelSlots ? &channels_[channel] : nullptr;
    }
    NotificationSubscriber* Subscribe(ULONG channel, ULONG64 mask, PKEVENT event);
    void Unsubscribe(ULONG channel, NotificationSubscriber* subscriber);
    void Notify(ULONG channel, ULONG64 bits);
    void NotifyAnyLevel(ULONG channel, ULONG64 bits);
    ULONG64 TakeBits(ULONG channel, NotificationSubscriber* subscriber);

  private:
    ChannelNotifier channels_[kChannelSlots];
};
