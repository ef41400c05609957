// Host memory as a device sees it: page-aligned, described by an MDL whose pages the platform
// scatters over the bus address space, so a transfer that assumes contiguity shows it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/kernel/memory.h"

namespace qn::test {

class HostPages {
  public:
    // `bytes` is rounded up to whole pages; the memory starts filled with `fill`.
    explicit HostPages(size_t bytes, uint8_t fill = 0xEE)
        : bytes_((bytes + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE) {
        memory_.reset(static_cast<uint8_t*>(std::aligned_alloc(PAGE_SIZE, bytes_)));
        std::memset(memory_.get(), fill, bytes_);
        mdl_ = IoAllocateMdl(memory_.get(), static_cast<ULONG>(bytes_), FALSE, FALSE, nullptr);
        MmBuildMdlForNonPagedPool(mdl_);
    }
    ~HostPages() { IoFreeMdl(mdl_); }
    HostPages(const HostPages&) = delete;
    HostPages& operator=(const HostPages&) = delete;

    // The bus address of the byte at `offset`.
    uint64_t Bus(size_t offset) const {
        return (uint64_t{MmGetMdlPfnArray(mdl_)[offset / PAGE_SIZE]} << PAGE_SHIFT) +
               offset % PAGE_SIZE;
    }
    uint8_t* At(size_t offset) { return memory_.get() + offset; }
    size_t Size() const { return bytes_; }
    PMDL Mdl() const { return mdl_; }

  private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    size_t bytes_;
    std::unique_ptr<uint8_t, Free> memory_;
    PMDL mdl_ = nullptr;
};

}  // namespace qn::test
