#include "driver/core/support/system_thread.h"

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/object.h"

NTSTATUS StartSystemThread(PKSTART_ROUTINE routine, PVOID context, PKTHREAD* thread) {
    *thread = nullptr;
    HANDLE handle = nullptr;
    NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                           routine, context);
    if (!NT_SUCCESS(status))
        return status;
    PKTHREAD referenced = nullptr;
    status = ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode,
                                       reinterpret_cast<PVOID*>(&referenced), nullptr);
    ZwClose(handle);
    if (NT_SUCCESS(status))
        *thread = referenced;
    return status;
}

void JoinSystemThread(PKTHREAD* thread) {
    if (*thread == nullptr)
        return;
    KeWaitForSingleObject(*thread, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(*thread);
    *thread = nullptr;
}
