/*
 * Runs the device's service loop on a system thread of its own. Start subscribes to the channels,
 * opens the mailbox and creates the thread; Stop posts the end command, waits for the thread and
 * then drops the subscriptions. Each pass of the loop waits for an event or a timeout, then
 * handles a command, the work's events, the collected notification bits and the periodic work, in
 * that order.
 */
#include "driver/core/service/device_service_thread.h"

#include "platform/kernel/object.h"
#include "platform/kernel/time.h"

NTSTATUS DeviceServiceThread::Start(DeviceCommandMailbox& mailbox, ChannelNotifierSet& notifiers,
                                    ULONG channels, ServiceWork* work) {
    if (thread_ != nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    if (channels > kChannelSlots)
        return STATUS_INVALID_PARAMETER;
    mailbox_ = &mailbox;
    notifiers_ = &notifiers;
    work_ = work;
    channels_ = channels;
    // All channels share this one auto-reset event, so a wake does not tell which channel raised
    // bits.
    KeInitializeEvent(&notified_, SynchronizationEvent, FALSE);
    for (ULONG c = 0; c < channels; ++c) {
        subscribers_[c] = notifiers.Subscribe(c, kServiceNotifyMask, &notified_);
        if (subscribers_[c] == nullptr) {
            Unsubscribe();
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    // Serving starts before the thread exists, so a command posted right after the start waits
    // for the thread rather than failing; a thread that cannot be created answers it.
    mailbox.StartServing();
    HANDLE handle = nullptr;
    NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                           &ThreadMain, this);
    if (NT_SUCCESS(status)) {
        // The handle is traded for an object reference, which keeps the thread object valid for
        // the wait in Stop after the handle is closed.
        status = ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode,
                                           reinterpret_cast<PVOID*>(&thread_), nullptr);
        ZwClose(handle);
        if (!NT_SUCCESS(status)) {
            // The thread runs but cannot be waited for: end it through the mailbox, which it
            // answers before it stops serving.
            mailbox.PostCommand(kCommandEndThread);
        }
    }
    if (!NT_SUCCESS(status)) {
        thread_ = nullptr;
        mailbox.StopServing();
        Unsubscribe();
    }
    return status;
}

void DeviceServiceThread::Stop() {
    if (thread_ == nullptr)
        return;
    mailbox_->PostCommand(kCommandEndThread);
    KeWaitForSingleObject(thread_, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(thread_);
    thread_ = nullptr;
    // Comes after the wait because the loop reads the subscribers until it returns.
    Unsubscribe();
}

void DeviceServiceThread::Unsubscribe() {
    // Covers every slot and skips nulls, so it also serves a Start that failed partway: if channel
    // 2 gets no subscriber, channels 0 and 1 are released.
    for (ULONG c = 0; c < kChannelSlots; ++c) {
        if (subscribers_[c] != nullptr)
            notifiers_->Unsubscribe(c, subscribers_[c]);
        subscribers_[c] = nullptr;
    }
}

void DeviceServiceThread::ThreadMain(PVOID context) {
    static_cast<DeviceServiceThread*>(context)->Run();
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void DeviceServiceThread::Run() {
    PVOID objects[2 + ServiceWork::kMaxWaitObjects] = {mailbox_->RequestEvent(), &notified_};
    ULONG count = 2;
    if (work_ != nullptr) {
        work_->OnStart();
        const ULONG extra = work_->WaitObjects(objects + 2, ServiceWork::kMaxWaitObjects);
        // A count above the limit is treated as zero, leaving just the mailbox and notification
        // events to wait on.
        count += extra <= ServiceWork::kMaxWaitObjects ? extra : 0;
    }
    for (;;) {
        LARGE_INTEGER timeout;
        timeout.QuadPart = RelativeMilliseconds(kPassMilliseconds);
        // Waiting on more than three objects requires caller-supplied wait blocks, hence the
        // member array.
        const NTSTATUS woke = KeWaitForMultipleObjects(count, objects, WaitAny, Executive,
                                                       KernelMode, FALSE, &timeout, waitBlocks_);
        MailboxCommand command;
        // Tried on every pass, whatever ended the wait.
        if (mailbox_->TakeCommand(&command)) {
            if (command.Code == kCommandEndThread) {
                // OnExit runs before the command is completed, so the poster is not released until
                // that cleanup is done.
                if (work_ != nullptr)
                    work_->OnExit();
                mailbox_->CompleteCommand(command, STATUS_SUCCESS);
                mailbox_->StopServing();
                return;
            }
            const NTSTATUS result =
                work_ != nullptr ? work_->RunCommand(command) : STATUS_INVALID_DEVICE_REQUEST;
            mailbox_->CompleteCommand(command, result);
        }
        if (work_ != nullptr) {
            // The work's objects start at position 2. With five objects, a wake by position 3
            // gives index 1; positions 0 and 1 give a negative index, and a timeout (0x102) gives
            // 256, so these are reported as -1.
            const LONG index = static_cast<LONG>(woke) - static_cast<LONG>(STATUS_WAIT_0) - 2;
            work_->OnEvents(index >= 0 && static_cast<ULONG>(index) < count - 2 ? index : -1);
        }
        for (ULONG c = 0; c < channels_; ++c) {
            const ULONG64 bits = notifiers_->TakeBits(c, subscribers_[c]);
            if (bits != 0 && work_ != nullptr)
                work_->OnNotifications(c, bits);
        }
        if (work_ != nullptr)
            work_->OnPass();
    }
}
