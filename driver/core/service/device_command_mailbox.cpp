/*
 * Passes one command at a time from a poster to the serving thread and brings its result back. The
 * slot goes from Empty to Posted, Taken, Done and back to Empty, with each change made under the
 * spin lock. The request event wakes the server and the done event wakes the poster, who holds the
 * mutex for the whole round trip.
 */
#include "driver/core/service/device_command_mailbox.h"

void DeviceCommandMailbox::Initialize() {
    KeInitializeMutex(&posters_, 0);
    KeInitializeSpinLock(&lock_);
    KeInitializeEvent(&request_, SynchronizationEvent, FALSE);
    KeInitializeEvent(&done_, SynchronizationEvent, FALSE);
    serving_ = false;
    slot_ = Slot::Empty;
    command_ = {};
    result_ = STATUS_SUCCESS;
}

NTSTATUS DeviceCommandMailbox::PostCommand(MailboxCommand& command) {
    KMutexGuard turn(posters_);
    {
        SpinLockGuard guard(lock_);
        if (!serving_)
            return STATUS_DEVICE_NOT_READY;
        command_ = command;
        slot_ = Slot::Posted;
        KeSetEvent(&request_, 0, FALSE);
    }
    // There is no timeout, so the serving thread must not post here itself: it would wait for its
    // own answer.
    KeWaitForSingleObject(&done_, Executive, KernelMode, FALSE, nullptr);
    SpinLockGuard guard(lock_);
    command.Length = command_.Length;
    slot_ = Slot::Empty;
    return result_;
}

NTSTATUS DeviceCommandMailbox::PostCommand(ULONG code, PVOID argument, ULONG64 length,
                                           ULONG64 value) {
    MailboxCommand command{code, argument, length, value};
    return PostCommand(command);
}

void DeviceCommandMailbox::StartServing() {
    SpinLockGuard guard(lock_);
    serving_ = true;
}

void DeviceCommandMailbox::StopServing() {
    SpinLockGuard guard(lock_);
    serving_ = false;
    // A command already Taken is left alone, since its poster is still released by
    // CompleteCommand.
    if (slot_ == Slot::Posted) {
        result_ = STATUS_DEVICE_NOT_READY;
        slot_ = Slot::Done;
        // Otherwise the next thread to serve would wake for a command already answered.
        KeClearEvent(&request_);
        KeSetEvent(&done_, 0, FALSE);
    }
}

bool DeviceCommandMailbox::IsServing() {
    SpinLockGuard guard(lock_);
    return serving_;
}

bool DeviceCommandMailbox::TakeCommand(MailboxCommand* command) {
    if (command == nullptr)
        return false;
    SpinLockGuard guard(lock_);
    if (slot_ != Slot::Posted)
        return false;
    *command = command_;
    slot_ = Slot::Taken;
    return true;
}

void DeviceCommandMailbox::CompleteCommand(const MailboxCommand& command, NTSTATUS result) {
    SpinLockGuard guard(lock_);
    if (slot_ != Slot::Taken)
        return;
    command_.Length = command.Length;
    result_ = result;
    slot_ = Slot::Done;
    KeSetEvent(&done_, 0, FALSE);
}
