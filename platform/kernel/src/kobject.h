// Reference-counted objects behind handles (threads, registry keys, files, device objects).
#pragma once

#include <atomic>

#include "platform/kernel/object.h"

namespace plat::detail {

enum class ObjectKind { Thread, RegistryKey, File, Device, Event, Other };

class KernelObject {
  public:
    explicit KernelObject(ObjectKind kind) : kind_(kind) {}
    virtual ~KernelObject();
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    ObjectKind Kind() const { return kind_; }
    // The pointer that ObReferenceObjectByHandle gives out for this object.
    virtual void* Body() { return this; }
    // Called when the last handle to the object is closed (the object may live on by reference).
    virtual void OnLastHandleClosed() {}

    void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release();

  private:
    ObjectKind kind_;
    std::atomic<long> refs_{1};
    friend class HandleTable;
    friend void RegisterBody(void* body, KernelObject* object);
    long handles_ = 0;
    void* registeredBody_ = nullptr;
};

// Inserts the object under a new handle; the handle holds one reference of its own.
HANDLE InsertHandle(KernelObject* object);
// The object behind a handle with a new reference, or null when the handle is not open or the
// object is of another kind.
KernelObject* ReferenceHandle(HANDLE handle, ObjectKind kind);
NTSTATUS CloseHandle(HANDLE handle);
size_t OpenHandleCount();

// Bodies handed out by reference calls, so that ObDereferenceObject can find their object.
void RegisterBody(void* body, KernelObject* object);
void UnregisterBody(void* body);
KernelObject* ObjectOfBody(void* body);

}  // namespace plat::detail
