// Expected wire bytes written field by field at explicit offsets, little-endian.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

class WireBytes {
  public:
    explicit WireBytes(size_t size) : bytes_(size, 0) {}

    WireBytes& U8(size_t offset, uint64_t value) { return Put(offset, 1, value); }
    WireBytes& U16(size_t offset, uint64_t value) { return Put(offset, 2, value); }
    WireBytes& U32(size_t offset, uint64_t value) { return Put(offset, 4, value); }
    WireBytes& U64(size_t offset, uint64_t value) { return Put(offset, 8, value); }
    WireBytes& Text(size_t offset, const char* text) {
        std::memcpy(bytes_.data() + offset, text, std::strlen(text));
        return *this;
    }
    WireBytes& Utf16(size_t offset, const char16_t* text) {
        for (size_t i = 0; text[i] != 0; ++i)
            U16(offset + 2 * i, text[i]);
        return *this;
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    WireBytes& Put(size_t offset, size_t width, uint64_t value) {
        for (size_t i = 0; i < width; ++i)
            bytes_.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }

    std::vector<uint8_t> bytes_;
};

template <typename Record>
std::vector<uint8_t> BytesOf(const Record& record) {
    std::vector<uint8_t> bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}
