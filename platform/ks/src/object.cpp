/*
 * Provides the lifetime and lookup services that the runtime objects share. Two global tables,
 * each behind its own mutex, lead back to an Object: the directory from a public structure's
 * address, without holding a reference, and the handle table from an id, with one reference per
 * entry. An object must therefore leave the directory before it is deleted, whereas an open handle
 * keeps it alive.
 */
#include "platform/ks/src/object.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/kernel/bugcheck.h"

namespace plat::ks::rt {

void Object::Unref() {
    // fetch_sub returns the old count, so 1 means this was the last reference. Acquire-release
    // ordering makes other threads' writes before their own Unref visible to the tear-down.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        OnLastUnref();
        delete this;
    }
}

namespace {

struct Directory {
    std::mutex lock;
    std::unordered_map<const void*, Object*> objects;
};

Directory& Dir() {
    static auto* d = new Directory;  // outlives every thread
    return *d;
}

struct HandleTable {
    std::mutex lock;
    uint64_t next = 0x5A000;
    std::unordered_map<uint64_t, Object*> entries;
};

HandleTable& Table() {
    static auto* t = new HandleTable;
    return *t;
}

}  // namespace

namespace directory {

void Add(const void* publicStruct, Object* object) {
    Directory& d = Dir();
    std::lock_guard lock(d.lock);
    // Adding the same address again replaces the earlier entry.
    d.objects[publicStruct] = object;
}

void Remove(const void* publicStruct) {
    Directory& d = Dir();
    std::lock_guard lock(d.lock);
    d.objects.erase(publicStruct);
}

Object* FindAny(const void* publicStruct) {
    Directory& d = Dir();
    std::lock_guard lock(d.lock);
    auto it = d.objects.find(publicStruct);
    return it == d.objects.end() ? nullptr : it->second;
}

Object* Find(const void* publicStruct, Kind kind) {
    Object* o = FindAny(publicStruct);
    return o != nullptr && o->GetKind() == kind ? o : nullptr;
}

}  // namespace directory

Object* Expect(const void* publicStruct, Kind kind, const char* what) {
    Object* o = directory::Find(publicStruct, kind);
    if (o == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, what, reinterpret_cast<ULONG_PTR>(publicStruct));
    return o;
}

namespace handles {

uint64_t Insert(Object* object) {
    HandleTable& t = Table();
    object->Ref();
    std::lock_guard lock(t.lock);
    // The first id is 0x5A004 and the next 0x5A008; the counter only grows, so a closed id does
    // not come back.
    t.next += 4;
    t.entries.emplace(t.next, object);
    return t.next;
}

Object* Reference(uint64_t id, Kind kind) {
    HandleTable& t = Table();
    std::lock_guard lock(t.lock);
    auto it = t.entries.find(id);
    if (it == t.entries.end() || it->second->GetKind() != kind)
        return nullptr;
    // Taken under the lock, so a concurrent Remove cannot lead to the table's reference being
    // dropped first.
    it->second->Ref();
    return it->second;
}

Object* Remove(uint64_t id) {
    HandleTable& t = Table();
    std::lock_guard lock(t.lock);
    auto it = t.entries.find(id);
    if (it == t.entries.end())
        return nullptr;
    Object* o = it->second;
    t.entries.erase(it);
    return o;
}

void RemoveAllFor(Object* object) {
    std::vector<Object*> dropped;
    {
        HandleTable& t = Table();
        std::lock_guard lock(t.lock);
        for (auto it = t.entries.begin(); it != t.entries.end();) {
            if (it->second == object) {
                dropped.push_back(it->second);
                it = t.entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Released outside the lock: the last Unref runs tear-down code, and a call from there into
    // this table would deadlock on the mutex.
    for (Object* o : dropped)
        o->Unref();
}

size_t Count() {
    HandleTable& t = Table();
    std::lock_guard lock(t.lock);
    return t.entries.size();
}

}  // namespace handles

}  // namespace plat::ks::rt
