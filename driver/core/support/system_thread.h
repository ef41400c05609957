// A worker thread that its owner waits for: started with a reference kept, joined by waiting for
// it and dropping the reference.
#pragma once

#include "platform/kernel/thread.h"

// Starts `routine(context)` and keeps a reference in `*thread`. When the thread runs but no
// reference can be had, `*thread` stays null and the failure is returned: the caller must then
// tell the thread to end on its own.
NTSTATUS StartSystemThread(PKSTART_ROUTINE routine, PVOID context, PKTHREAD* thread);
// Waits for the thread to end and drops the reference; nothing for a null thread.
void JoinSystemThread(PKTHREAD* thread);
