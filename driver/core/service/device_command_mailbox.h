// The mailbox through which property handlers (and Stop) hand commands to the device's service
// thread and wait for their results.
//
// The mailbox knows whether a thread is serving it. Posting while none is fails at once with
// STATUS_DEVICE_NOT_READY, checked under the mailbox's lock, so a poster never waits for a
// thread that is not there; a command still waiting when the thread stops serving is answered
// with the same status.
#pragma once

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/status.h"

struct MailboxCommand {
    ULONG Code = 0;
    PVOID Argument = nullptr;  // the command's data, when it has any
    ULONG64 Length = 0;        // bytes at Argument; commands may report a count back in it
    ULONG64 Value = 0;
};

class DeviceCommandMailbox {
  public:
    DeviceCommandMailbox() = default;
    DeviceCommandMailbox(const DeviceCommandMailbox&) = delete;
    DeviceCommandMailbox& operator=(const DeviceCommandMailbox&) = delete;

    void Initialize();

    // ---- posters (PASSIVE_LEVEL) ----

    // Hands the command to the service thread and waits until it has run; returns its result,
    // with the Length the thread reported copied back into `command`. Posters take turns.
    // STATUS_DEVICE_NOT_READY when no thread serves the mailbox.
    NTSTATUS PostCommand(MailboxCommand& command);
    NTSTATUS PostCommand(ULONG code, PVOID argument = nullptr, ULONG64 length = 0,
                         ULONG64 value = 0);

    // ---- the service thread ----

    // Called as the thread starts serving (or by its creator just before it starts).
    void StartServing();
    // Called as the thread stops serving (or by its creator when it never started). A command
    // posted and not yet taken is answered with STATUS_DEVICE_NOT_READY.
    void StopServing();
    bool IsServing();
    // Set when a command is waiting.
    PKEVENT RequestEvent() { return &request_; }
    // Takes the waiting command; false when there is none.
    bool TakeCommand(MailboxCommand* command);
    // Answers the command taken last, with its (possibly changed) Length.
    void CompleteCommand(const MailboxCommand& command, NTSTATUS result);

  private:
    enum class Slot { Empty, Posted, Taken, Done };

    KMUTEX posters_{};
    KSPIN_LOCK lock_{};
    KEVENT request_{};  // auto-reset
    KEVENT done_{};     // auto-reset
    bool serving_ = false;
    Slot slot_ = Slot::Empty;
    MailboxCommand command_;
    NTSTATUS result_ = STATUS_SUCCESS;
};
