/*
 * Reserves a function's memory as one anonymous mapping, released by the destructor, and hands out
 * bounds-checked pointers into it.
 */
#include "sim/video/board_memory.h"

#include <sys/mman.h>

#include <new>

namespace qn::sim {

BoardMemory::BoardMemory(uint64_t bytes) : size_(bytes) {
    // mmap rejects a zero length, so an empty memory keeps a null base.
    if (size_ == 0)
        return;
    // Anonymous pages read as zero and are only backed once touched.
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    base_ = static_cast<uint8_t*>(p);
}

BoardMemory::~BoardMemory() {
    if (base_ != nullptr)
        munmap(base_, size_);
}

uint8_t* BoardMemory::Span(int64_t address, uint64_t bytes) {
    // Comparing with the room left avoids address + bytes, which could wrap.
    if (address < 0 || static_cast<uint64_t>(address) > size_ ||
        bytes > size_ - static_cast<uint64_t>(address)) {
        return nullptr;
    }
    return base_ + address;
}

}  // namespace qn::sim
