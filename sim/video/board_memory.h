// The on-board memory of one function: frame stores, pictures and overlays live here. It is
// reserved at its full size but only pages that are written take real memory, so a board with
// 512 MiB costs little until it captures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qn::sim {

class BoardMemory {
  public:
    explicit BoardMemory(uint64_t bytes);
    ~BoardMemory();
    BoardMemory(const BoardMemory&) = delete;
    BoardMemory& operator=(const BoardMemory&) = delete;

    uint64_t Size() const { return size_; }
    // The bytes [address, address + bytes), or null when any of them lies outside the memory.
    uint8_t* Span(int64_t address, uint64_t bytes);
    const uint8_t* Span(int64_t address, uint64_t bytes) const {
        return const_cast<BoardMemory*>(this)->Span(address, bytes);
    }

  private:
    uint64_t size_;
    uint8_t* base_ = nullptr;
};

}  // namespace qn::sim
