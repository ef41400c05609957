/*
 * Runs each system thread as a detached host thread and represents it by a reference-counted
 * object whose header is signalled once the start routine has returned. The creator prepares the
 * scheduler record and then starts the host thread, which adopts that record, sets t_current and
 * runs the routine. Later calls find the thread's object through t_current, which stays null on
 * threads that were not started here.
 */
#include "platform/kernel/thread.h"

#include <thread>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/src/kobject.h"
#include "platform/kernel/src/scheduler.h"

namespace {

using plat::detail::KernelObject;
using plat::detail::ObjectKind;
using plat::detail::ThreadRecord;

class SystemThread final : public KernelObject {
  public:
    SystemThread() : KernelObject(ObjectKind::Thread) {
        // The state starts at 0, not signalled, so a wait on the thread lasts until it ends.
        plat::detail::InitializeHeader(&kthread.Header, ThreadObject, 0);
    }
    void* Body() override { return &kthread; }

    KTHREAD kthread{};
    KPRIORITY priority = 8;
    NTSTATUS exitStatus = STATUS_SUCCESS;
};

thread_local SystemThread* t_current = nullptr;

}  // namespace

NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ULONG desiredAccess,
                              POBJECT_ATTRIBUTES objectAttributes, HANDLE processHandle,
                              PCLIENT_ID clientId, PKSTART_ROUTINE startRoutine,
                              PVOID startContext) {
    UNREFERENCED_PARAMETER(desiredAccess);
    UNREFERENCED_PARAMETER(objectAttributes);
    UNREFERENCED_PARAMETER(processHandle);
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "PsCreateSystemThread");
    if (threadHandle == nullptr || startRoutine == nullptr)
        return STATUS_INVALID_PARAMETER;
    *threadHandle = nullptr;
    auto* object = new SystemThread;
    object->AddRef();  // the running thread holds one reference
    ThreadRecord* record = plat::detail::PrepareThread("system thread");
    // Set before the host thread starts, so the routine never runs with a record that lacks its
    // KTHREAD.
    record->kthread = &object->kthread;
    std::thread([object, record, startRoutine, startContext] {
        plat::detail::AdoptThread(record);
        t_current = object;
        startRoutine(startContext);
        if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
            plat::BugCheck(IRQL_NOT_LESS_OR_EQUAL, "system thread ended above PASSIVE_LEVEL");
        }
        t_current = nullptr;
        // Signalling uses the header inside the object, so the thread's own reference is dropped
        // last.
        plat::detail::SignalObject(&object->kthread.Header);
        plat::detail::ExitThread();
        object->Release();
    }).detach();
    *threadHandle = plat::detail::InsertHandle(object);
    if (clientId != nullptr) {
        clientId->UniqueProcess = nullptr;
        clientId->UniqueThread = *threadHandle;
    }
    return STATUS_SUCCESS;
}

// Records the status and returns to the caller; the thread runs on until its start routine
// returns.
NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus) {
    if (t_current == nullptr)
        return STATUS_INVALID_PARAMETER;
    t_current->exitStatus = exitStatus;
    return STATUS_SUCCESS;
}

PKTHREAD KeGetCurrentThread() {
    if (t_current != nullptr)
        return &t_current->kthread;
    return nullptr;
}

KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority) {
    auto* object = static_cast<SystemThread*>(plat::detail::ObjectOfBody(thread));
    // When the lookup finds nothing, the calling thread can still be recognised by its own
    // KTHREAD.
    if (object == nullptr && t_current != nullptr && thread == &t_current->kthread)
        object = t_current;
    if (object == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, "KeSetPriorityThread on an unknown thread");
    KPRIORITY old = object->priority;
    object->priority = priority;
    return old;
}

KPRIORITY KeQueryPriorityThread(PKTHREAD thread) {
    auto* object = static_cast<SystemThread*>(plat::detail::ObjectOfBody(thread));
    if (object == nullptr && t_current != nullptr && thread == &t_current->kthread)
        object = t_current;
    // An unknown thread reads as priority 0, where the setter stops with a bug check.
    return object == nullptr ? 0 : object->priority;
}
