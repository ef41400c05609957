/*
 * Keeps the process-wide table that turns handles into reference-counted kernel objects, and a
 * second map that turns the body pointers given to drivers back into those objects. Each map has
 * its own mutex. ObReferenceObjectByHandle looks up a handle of the wanted kind, takes a reference
 * and records the body; ObReferenceObject and ObDereferenceObject then work from the body alone,
 * so a body must have been recorded before either is called. Closing a handle gives up the table's
 * reference, and the destructor of an object takes its body out of the map again.
 */
#include <mutex>
#include <unordered_map>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/src/kobject.h"

namespace plat::detail {

KernelObject::~KernelObject() {
    if (registeredBody_ != nullptr)
        UnregisterBody(registeredBody_);
}

void KernelObject::Release() {
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference. The acquire-release order makes writes by former holders visible to the
    // destructor.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

class HandleTable {
  public:
    static HandleTable& Get() {
        static auto* table = new HandleTable;
        return *table;
    }

    // Takes over one reference from the caller: nothing is added here, and Close releases it. The
    // step comes before the use, so the first handle is 0x104 and the next 0x108.
    HANDLE Insert(KernelObject* object) {
        std::lock_guard lock(lock_);
        next_ += 4;
        handles_.emplace(next_, object);
        ++object->handles_;
        return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(next_));
    }

    // A handle of another kind looks the same as an unknown one. The reference is added under the
    // lock, so a concurrent Close cannot free the object first; the caller must release it.
    KernelObject* Reference(HANDLE handle, ObjectKind kind) {
        std::lock_guard lock(lock_);
        auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
        if (it == handles_.end() || it->second->Kind() != kind)
            return nullptr;
        it->second->AddRef();
        return it->second;
    }

    NTSTATUS Close(HANDLE handle) {
        KernelObject* object;
        bool last;
        {
            std::lock_guard lock(lock_);
            auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
            if (it == handles_.end())
                return STATUS_INVALID_HANDLE;
            object = it->second;
            handles_.erase(it);
            last = --object->handles_ == 0;
        }
        // Both calls run after the lock is dropped, because the mutex is not recursive and they
        // may lead back into the table. The callback comes first, while the table's reference
        // still keeps the object alive.
        if (last)
            object->OnLastHandleClosed();
        object->Release();
        return STATUS_SUCCESS;
    }

    size_t Count() {
        std::lock_guard lock(lock_);
        return handles_.size();
    }

    std::mutex bodiesLock;
    std::unordered_map<void*, KernelObject*> bodies;

  private:
    std::mutex lock_;
    uintptr_t next_ = 0x100;
    std::unordered_map<uintptr_t, KernelObject*> handles_;
};

HANDLE InsertHandle(KernelObject* object) {
    return HandleTable::Get().Insert(object);
}
KernelObject* ReferenceHandle(HANDLE handle, ObjectKind kind) {
    return HandleTable::Get().Reference(handle, kind);
}
NTSTATUS CloseHandle(HANDLE handle) {
    return HandleTable::Get().Close(handle);
}
size_t OpenHandleCount() {
    return HandleTable::Get().Count();
}

void RegisterBody(void* body, KernelObject* object) {
    auto& t = HandleTable::Get();
    std::lock_guard lock(t.bodiesLock);
    // The map holds a plain pointer without a reference. Recording the same body again only
    // rewrites its entry.
    t.bodies[body] = object;
    object->registeredBody_ = body;
}
void UnregisterBody(void* body) {
    auto& t = HandleTable::Get();
    std::lock_guard lock(t.bodiesLock);
    t.bodies.erase(body);
}
KernelObject* ObjectOfBody(void* body) {
    auto& t = HandleTable::Get();
    std::lock_guard lock(t.bodiesLock);
    auto it = t.bodies.find(body);
    return it == t.bodies.end() ? nullptr : it->second;
}

}  // namespace plat::detail

using plat::detail::KernelObject;
using plat::detail::ObjectKind;

struct OBJECT_TYPE {
    ObjectKind kind;
};

namespace {
OBJECT_TYPE g_threadType{ObjectKind::Thread};
OBJECT_TYPE g_fileType{ObjectKind::File};
OBJECT_TYPE g_eventType{ObjectKind::Event};
POBJECT_TYPE g_threadTypePtr = &g_threadType;
POBJECT_TYPE g_fileTypePtr = &g_fileType;
POBJECT_TYPE g_eventTypePtr = &g_eventType;
}  // namespace

POBJECT_TYPE* PsThreadType = &g_threadTypePtr;
POBJECT_TYPE* IoFileObjectType = &g_fileTypePtr;
POBJECT_TYPE* ExEventObjectType = &g_eventTypePtr;

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess,
                                   POBJECT_TYPE objectType, char accessMode, PVOID* object,
                                   POBJECT_HANDLE_INFORMATION handleInformation) {
    UNREFERENCED_PARAMETER(desiredAccess);
    UNREFERENCED_PARAMETER(accessMode);
    if (object == nullptr || objectType == nullptr)
        return STATUS_INVALID_PARAMETER;
    *object = nullptr;
    KernelObject* o = plat::detail::ReferenceHandle(handle, objectType->kind);
    if (o == nullptr)
        return STATUS_INVALID_HANDLE;
    void* body = o->Body();
    plat::detail::RegisterBody(body, o);
    *object = body;
    if (handleInformation != nullptr) {
        handleInformation->HandleAttributes = 0;
        handleInformation->GrantedAccess = 0x1FFFFF;
    }
    return STATUS_SUCCESS;
}

void ObReferenceObject(PVOID object) {
    KernelObject* o = plat::detail::ObjectOfBody(object);
    if (o == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, "ObReferenceObject on an unknown object");
    o->AddRef();
}

void ObDereferenceObject(PVOID object) {
    KernelObject* o = plat::detail::ObjectOfBody(object);
    if (o == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, "ObDereferenceObject on an unknown object");
    o->Release();
}

NTSTATUS ZwClose(HANDLE handle) {
    return plat::detail::CloseHandle(handle);
}
