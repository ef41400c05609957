// The fuzzers' view of their input: read front to back; past its end every read gives zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qn::fuzz {

class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t U16() { return Byte() | uint32_t{Byte()} << 8; }
    uint32_t U32() { return U16() | U16() << 16; }
    std::vector<uint8_t> Bytes(size_t count) {
        const size_t n = count < size_ - at_ ? count : size_ - at_;
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace qn::fuzz
