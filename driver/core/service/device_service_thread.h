// The device's service thread: one system thread per device that runs the commands posted to the
// device's mailbox and, as the rest of the device grows, the input objects' deferred interrupt
// work, polls and timers, capture reconfiguration and settings saves. It lives between a start
// (or wake) and the next stop (or sleep).
#pragma once

#include "driver/core/service/channel_notifier.h"
#include "driver/core/service/device_command_mailbox.h"
#include "platform/kernel/thread.h"

// Mailbox command that ends the thread.
inline constexpr ULONG kCommandEndThread = 0;
// Notification bits the thread acts on (input and audio source, signal and format changes,
// capture resets, the loop-through EDID and InfoFrame slot 4).
inline constexpr ULONG64 kServiceNotifyMask = 0x10E001002Cull;

// What the thread does with commands, events and notifications. Until the input objects exist
// the device has no handler: every command but kCommandEndThread is then refused with
// STATUS_INVALID_DEVICE_REQUEST and notifications are only collected.
class ServiceWork {
  public:
    static constexpr ULONG kMaxWaitObjects = 16;

    virtual ~ServiceWork() = default;
    // First thing on the thread, before the first wait.
    virtual void OnStart() {}
    // The objects the thread waits on besides the mailbox and its notifications (at most
    // kMaxWaitObjects); asked once, at the thread's start.
    virtual ULONG WaitObjects(PVOID* objects, ULONG capacity) {
        (void)objects;
        (void)capacity;
        return 0;
    }
    // Runs one mailbox command (never kCommandEndThread) and returns its result.
    virtual NTSTATUS RunCommand(MailboxCommand& command) = 0;
    // After the mailbox: `woken` is the index among WaitObjects of the object that ended the
    // wait, or -1 (the others may be signalled too: poll them).
    virtual void OnEvents(LONG woken) { (void)woken; }
    // The bits collected for one channel since the last pass.
    virtual void OnNotifications(ULONG channel, ULONG64 bits) = 0;
    // Called on every pass of the loop (at least every 50 ms).
    virtual void OnPass() = 0;
    // Last thing on the thread, after the command that ends it.
    virtual void OnExit() {}
};

class DeviceServiceThread {
  public:
    static constexpr LONGLONG kPassMilliseconds = 50;

    DeviceServiceThread() = default;
    ~DeviceServiceThread() { Stop(); }
    DeviceServiceThread(const DeviceServiceThread&) = delete;
    DeviceServiceThread& operator=(const DeviceServiceThread&) = delete;

    // Subscribes the thread to `channels` channel notifiers and starts it serving `mailbox`.
    // STATUS_INSUFFICIENT_RESOURCES when a subscription cannot be had; otherwise the status of
    // the thread's creation. A failure leaves nothing behind. STATUS_INVALID_DEVICE_STATE when it
    // runs already. PASSIVE_LEVEL.
    NTSTATUS Start(DeviceCommandMailbox& mailbox, ChannelNotifierSet& notifiers, ULONG channels,
                   ServiceWork* work);
    // Ends the thread through the mailbox, waits for it and drops its subscriptions. Nothing
    // when it does not run. PASSIVE_LEVEL.
    void Stop();
    bool IsRunning() const { return thread_ != nullptr; }

  private:
    static void ThreadMain(PVOID context);
    void Run();
    void Unsubscribe();

    DeviceCommandMailbox* mailbox_ = nullptr;
    ChannelNotifierSet* notifiers_ = nullptr;
    ServiceWork* work_ = nullptr;
    ULONG channels_ = 0;
    NotificationSubscriber* subscribers_[kChannelSlots] = {};
    KEVENT notified_{};  // set when a subscription collects bits
    KWAIT_BLOCK waitBlocks_[2 + ServiceWork::kMaxWaitObjects]{};
    PKTHREAD thread_ = nullptr;
};
