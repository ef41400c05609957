// Deferred procedure calls: run in order on the platform's DPC thread at DISPATCH_LEVEL.
#pragma once

#include "platform/kernel/types.h"

struct KDPC;
using PKDPC = KDPC*;
using PRKDPC = KDPC*;
using PKDEFERRED_ROUTINE = void (*)(PKDPC dpc, PVOID deferredContext, PVOID systemArgument1,
                                    PVOID systemArgument2);

struct KDPC {
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    KDPC* Next;
    ULONG Inserted;
    ULONG Initialized;
};

void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID deferredContext);
// False when the DPC is already queued (it then runs once, with the arguments of the first call).
BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2);
BOOLEAN KeRemoveQueueDpc(PRKDPC dpc);
// Returns when every DPC queued before the call has run (PASSIVE_LEVEL).
void KeFlushQueuedDpcs();
