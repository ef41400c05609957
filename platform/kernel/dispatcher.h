// Dispatcher objects (events, mutexes, timers, threads) and waits on them.
//
// Waits block the calling thread on the platform clock: with the virtual clock, time moves only
// when every platform thread is blocked, and then jumps to the earliest deadline.
#pragma once

#include "platform/kernel/irql.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

enum KOBJECTS : UCHAR {
    EventNotificationObject = 0,
    EventSynchronizationObject = 1,
    MutantObject = 2,
    ThreadObject = 6,
    TimerNotificationObject = 8,
    TimerSynchronizationObject = 9,
};

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
enum TIMER_TYPE { NotificationTimer = 0, SynchronizationTimer = 1 };
enum KWAIT_REASON { Executive = 0, Suspended = 5, UserRequest = 6 };
enum KPROCESSOR_MODE : char { KernelMode = 0, UserMode = 1 };
enum WAIT_TYPE { WaitAll = 0, WaitAny = 1 };

inline constexpr ULONG THREAD_WAIT_OBJECTS = 3;  // waits on more objects need a wait block array
inline constexpr ULONG MAXIMUM_WAIT_OBJECTS = 64;

struct KWAIT_BLOCK;

struct DISPATCHER_HEADER {
    UCHAR Type;
    UCHAR Initialized;
    USHORT Reserved;
    LONG SignalState;
    KWAIT_BLOCK* WaitListHead;  // waiting threads, oldest first
    KWAIT_BLOCK* WaitListTail;
};

// One object of a wait; a caller waiting on more than THREAD_WAIT_OBJECTS objects supplies an
// array.
struct KWAIT_BLOCK {
    KWAIT_BLOCK* Next;
    KWAIT_BLOCK* Prev;
    DISPATCHER_HEADER* Object;
    void* Thread;
    ULONG Index;
};
using PKWAIT_BLOCK = KWAIT_BLOCK*;

struct KEVENT {
    DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;
using PRKEVENT = KEVENT*;

struct KMUTEX {
    DISPATCHER_HEADER Header;
    void* OwnerThread;
    LONG Recursion;
};
using PKMUTEX = KMUTEX*;
using PRKMUTEX = KMUTEX*;

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
LONG KeSetEvent(PRKEVENT event, LONG increment, BOOLEAN wait);
LONG KeResetEvent(PRKEVENT event);
void KeClearEvent(PRKEVENT event);
LONG KeReadStateEvent(PRKEVENT event);

// Kernel mutex: recursive and owner-tracked; acquired with a wait, released by its owner only.
void KeInitializeMutex(PRKMUTEX mutex, ULONG level);
LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN wait);
LONG KeReadStateMutex(PRKMUTEX mutex);

// Time-outs: negative = relative, in 100 ns units; positive = absolute system time; zero = poll.
// A null time-out waits for ever. Returns STATUS_WAIT_0 + index or STATUS_TIMEOUT.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                               BOOLEAN alertable, PLARGE_INTEGER timeout);
NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType,
                                  KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                                  PLARGE_INTEGER timeout, PKWAIT_BLOCK waitBlockArray);
#define KeWaitForMutexObject KeWaitForSingleObject

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER interval);
// Busy wait; on the virtual clock the time passes at once.
void KeStallExecutionProcessor(ULONG microseconds);

// Holds a kernel mutex for a scope (PASSIVE_LEVEL or APC_LEVEL only).
class KMutexGuard {
  public:
    explicit KMutexGuard(KMUTEX& mutex) : mutex_(mutex) {
        KeWaitForSingleObject(&mutex_, Executive, KernelMode, FALSE, nullptr);
    }
    ~KMutexGuard() { KeReleaseMutex(&mutex_, FALSE); }
    KMutexGuard(const KMutexGuard&) = delete;
    KMutexGuard& operator=(const KMutexGuard&) = delete;

  private:
    KMUTEX& mutex_;
};
