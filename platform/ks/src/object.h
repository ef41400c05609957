// Reference-counted runtime objects, the directory that maps the structures handed to drivers
// back to them, and the table of handles handed to clients.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

namespace plat::ks::rt {

enum class Kind { Device, Factory, Filter, Pin, Clock };

// Starts with one reference (the creator's). The last Unref runs OnLastUnref, then deletes.
class Object {
  public:
    explicit Object(Kind kind) : kind_(kind) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Kind GetKind() const { return kind_; }
    void Ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Unref();

  protected:
    // Tear-down that must happen while the object is still whole (calls into the driver).
    virtual void OnLastUnref() {}

  private:
    Kind kind_;
    std::atomic<long> refs_{1};
};

// Holds one reference for a scope.
template <typename T>
class RefPtr {
  public:
    RefPtr() = default;
    // Adopts a reference the caller already holds.
    static RefPtr Adopt(T* object) {
        RefPtr r;
        r.object_ = object;
        return r;
    }
    ~RefPtr() { Reset(); }
    RefPtr(const RefPtr&) = delete;
    RefPtr& operator=(const RefPtr&) = delete;
    RefPtr(RefPtr&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    RefPtr& operator=(RefPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }
    void Reset() {
        if (object_ != nullptr)
            object_->Unref();
        object_ = nullptr;
    }
    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    T* object_ = nullptr;
};

// Public structures (KSDEVICE, KSFILTER, ...) handed to drivers, mapped to their objects. A
// pointer the runtime did not hand out stops the system when a driver passes it back.
namespace directory {
void Add(const void* publicStruct, Object* object);
void Remove(const void* publicStruct);
// Null when unknown or of another kind.
Object* Find(const void* publicStruct, Kind kind);
Object* FindAny(const void* publicStruct);
}  // namespace directory

// Looks a driver-supplied structure up, stopping the system when it is not one of ours.
Object* Expect(const void* publicStruct, Kind kind, const char* what);

template <typename T>
T* ExpectAs(const void* publicStruct, Kind kind, const char* what) {
    return static_cast<T*>(Expect(publicStruct, kind, what));
}

// Handles given to clients: opaque ids, never addresses, never reused.
namespace handles {
uint64_t Insert(Object* object);  // the table takes a reference of its own
// The object with a new reference, or null when the id is not open or of another kind.
Object* Reference(uint64_t id, Kind kind);
// Removes the id; returns the table's reference (null when the id was not open).
Object* Remove(uint64_t id);
// Removes every id that names the object and drops the table's references.
void RemoveAllFor(Object* object);
size_t Count();
}  // namespace handles

}  // namespace plat::ks::rt
