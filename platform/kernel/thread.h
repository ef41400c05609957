// System threads.
#pragma once

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/object.h"

struct KTHREAD {
    DISPATCHER_HEADER Header;  // signalled when the thread has ended
};
using PKTHREAD = KTHREAD*;
using PETHREAD = KTHREAD*;
using PRKTHREAD = KTHREAD*;

using KPRIORITY = LONG;
inline constexpr KPRIORITY LOW_REALTIME_PRIORITY = 16;
inline constexpr ULONG THREAD_ALL_ACCESS = 0x1FFFFF;

using PKSTART_ROUTINE = void (*)(PVOID startContext);

struct CLIENT_ID {
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
};
using PCLIENT_ID = CLIENT_ID*;

NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ULONG desiredAccess,
                              POBJECT_ATTRIBUTES objectAttributes, HANDLE processHandle,
                              PCLIENT_ID clientId, PKSTART_ROUTINE startRoutine,
                              PVOID startContext);
// Records the exit status; the thread ends when its start routine returns, so callers return
// right after this call.
NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus);
PKTHREAD KeGetCurrentThread();
#define PsGetCurrentThread KeGetCurrentThread
KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority);
KPRIORITY KeQueryPriorityThread(PKTHREAD thread);

extern POBJECT_TYPE* PsThreadType;
