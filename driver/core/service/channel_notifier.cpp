/*
 * Fans 64-bit notification bits out to a channel's subscribers, which sit in a pool whose spin
 * lock also guards their masks and collected bits. Raising bits merges the wanted ones into each
 * matching subscriber and sets its event; the subscriber later fetches and clears them with
 * TakeBits. The set in the second half holds one notifier per channel slot and forwards calls by
 * channel index. Until Initialize has run, subscribing yields null and raised bits are dropped.
 */
#include "driver/core/service/channel_notifier.h"

#include <cstddef>

NTSTATUS ChannelNotifier::Initialize(ULONG subscriberLimit) {
    return subscribers_.Initialize(sizeof(NotificationSubscriber),
                                   offsetof(NotificationSubscriber, Link), subscriberLimit);
}

void ChannelNotifier::Delete() {
    subscribers_.Delete();
}

NotificationSubscriber* ChannelNotifier::Subscribe(ULONG64 mask, PKEVENT event) {
    if (!subscribers_.IsInitialized())
        return nullptr;
    return subscribers_.Allocate<NotificationSubscriber>([&](NotificationSubscriber& s) {
        s.Mask = mask;
        s.Event = event;
    });
}

void ChannelNotifier::Unsubscribe(NotificationSubscriber* subscriber) {
    subscribers_.Free(subscriber);
}

void ChannelNotifier::SetMask(NotificationSubscriber* subscriber, ULONG64 mask) {
    if (subscriber == nullptr)
        return;
    SpinLockGuard guard(subscribers_.Lock());
    subscriber->Mask = mask;
}

void ChannelNotifier::Notify(ULONG64 bits) {
    if (!subscribers_.IsInitialized())
        return;
    // This form does not raise the IRQL, so a caller below DISPATCH_LEVEL could be preempted while
    // holding the lock; such callers go through NotifyAnyLevel.
    KeAcquireSpinLockAtDpcLevel(&subscribers_.Lock());
    NotifyLocked(bits);
    KeReleaseSpinLockFromDpcLevel(&subscribers_.Lock());
}

void ChannelNotifier::NotifyAnyLevel(ULONG64 bits) {
    if (!subscribers_.IsInitialized())
        return;
    SpinLockGuard guard(subscribers_.Lock());
    NotifyLocked(bits);
}

void ChannelNotifier::NotifyLocked(ULONG64 bits) {
    subscribers_.ForEachLocked<NotificationSubscriber>([bits](NotificationSubscriber& s) {
        // With Mask 0x0C and bits 0x06, wanted is 0x04, so only that bit is added. A bit raised
        // twice before it is taken shows up once.
        const ULONG64 wanted = s.Mask & bits;
        if (wanted == 0)
            return;
        s.Bits |= wanted;
        if (s.Event != nullptr)
            KeSetEvent(s.Event, 0, FALSE);
    });
}

ULONG64 ChannelNotifier::TakeBits(NotificationSubscriber* subscriber) {
    if (subscriber == nullptr)
        return 0;
    // Reading and clearing under one hold of the lock keeps a bit raised in between from being
    // wiped unseen.
    SpinLockGuard guard(subscribers_.Lock());
    const ULONG64 bits = subscriber->Bits;
    subscriber->Bits = 0;
    return bits;
}

NTSTATUS ChannelNotifierSet::Initialize(ULONG subscriberLimit) {
    for (ChannelNotifier& channel : channels_) {
        const NTSTATUS status = channel.Initialize(subscriberLimit);
        // One failing slot undoes the whole set; Delete then also visits the slots not yet
        // initialized.
        if (!NT_SUCCESS(status)) {
            Delete();
            return status;
        }
    }
    return STATUS_SUCCESS;
}

void ChannelNotifierSet::Delete() {
    for (ChannelNotifier& channel : channels_)
        channel.Delete();
}

NotificationSubscriber* ChannelNotifierSet::Subscribe(ULONG channel, ULONG64 mask, PKEVENT event) {
    ChannelNotifier* notifier = Channel(channel);
    return notifier != nullptr ? notifier->Subscribe(mask, event) : nullptr;
}

void ChannelNotifierSet::Unsubscribe(ULONG channel, NotificationSubscriber* subscriber) {
    if (ChannelNotifier* notifier = Channel(channel))
        notifier->Unsubscribe(subscriber);
}

void ChannelNotifierSet::Notify(ULONG channel, ULONG64 bits) {
    if (ChannelNotifier* notifier = Channel(channel))
        notifier->Notify(bits);
}

void ChannelNotifierSet::NotifyAnyLevel(ULONG channel, ULONG64 bits) {
    if (ChannelNotifier* notifier = Channel(channel))
        notifier->NotifyAnyLevel(bits);
}

ULONG64 ChannelNotifierSet::TakeBits(ULONG channel, NotificationSubscriber* subscriber) {
    ChannelNotifier* notifier = Channel(channel);
    return notifier != nullptr ? notifier->TakeBits(subscriber) : 0;
}
