/*
 * Keeps a function's configuration registers as little-endian bytes beside a parallel array of
 * writable bits. Read and Write hold the board lock, let the timeline catch up and reject bad
 * accesses before touching any register. They then offer the aligned dword to ReadDword or
 * WriteDword, and fall back to the byte arrays when the hook declines. Derived classes fill those
 * arrays in their constructors with Set and SetWritable.
 */
#include "sim/pci/config_space.h"

namespace qn::sim {

ConfigSpaceModel::ConfigSpaceModel(std::mutex& boardLock, const Wiring& wiring)
    : boardLock_(boardLock), wiring_(wiring) {}

uint32_t ConfigSpaceModel::Get(uint32_t offset, unsigned width) const {
    uint32_t v = 0;
    for (unsigned i = 0; i < width && offset + i < kSize; ++i) {
        v |= static_cast<uint32_t>(bytes_[offset + i]) << (8 * i);
    }
    return v;
}

void ConfigSpaceModel::Set(uint32_t offset, unsigned width, uint32_t value) {
    for (unsigned i = 0; i < width && offset + i < kSize; ++i) {
        bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void ConfigSpaceModel::SetWritable(uint32_t offset, unsigned width, uint32_t mask) {
    for (unsigned i = 0; i < width && offset + i < kSize; ++i) {
        writable_[offset + i] = static_cast<uint8_t>(mask >> (8 * i));
    }
}

// The width is tested first, so offset % width is not evaluated with a zero width.
bool ConfigSpaceModel::Valid(uint32_t offset, unsigned width, uint32_t value, bool write) {
    const bool ok =
        (width == 1 || width == 2 || width == 4) && offset % width == 0 && offset + width <= kSize;
    if (!ok) {
        wiring_.Violation(write ? "misaligned or out-of-range configuration write"
                                : "misaligned or out-of-range configuration read",
                          offset, value);
    }
    return ok;
}

uint32_t ConfigSpaceModel::ReadLocked(uint32_t offset, unsigned width) {
    const uint32_t dword = offset & ~3u;
    uint32_t whole = 0;
    if (!ReadDword(dword, whole))
        whole = Get(dword, 4);
    const unsigned shift = 8 * (offset - dword);
    // Full width is handled apart because shifting 1u by 32 is undefined. A one-byte read at 0x0E
    // takes dword 0x0C, shifts by 16 and masks with 0xFF.
    return width == 4 ? whole : (whole >> shift) & ((1u << (8 * width)) - 1);
}

uint32_t ConfigSpaceModel::Read(uint32_t offset, unsigned width) {
    std::lock_guard lk(boardLock_);
    wiring_.timeline->CatchUp();
    if (!Valid(offset, width, 0, false))
        return 0xFFFFFFFF;
    const uint32_t value = ReadLocked(offset, width);
    wiring_.Record(TraceKind::ConfigRead, offset, value);
    return value;
}

void ConfigSpaceModel::Write(uint32_t offset, unsigned width, uint32_t value) {
    std::lock_guard lk(boardLock_);
    wiring_.timeline->CatchUp();
    if (!Valid(offset, width, value, true))
        return;
    wiring_.Record(TraceKind::ConfigWrite, offset, value);
    const uint32_t dword = offset & ~3u;
    const unsigned shift = 8 * (offset - dword);
    // Marks the bits the access covers: two bytes at 0x06 give shift 16 and mask 0xFFFF0000.
    const uint32_t laneMask = (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1) << shift;
    const uint32_t merged = (Get(dword, 4) & ~laneMask) | ((value << shift) & laneMask);
    if (WriteDword(dword, merged))
        return;
    for (unsigned i = 0; i < 4; ++i) {
        if (((laneMask >> (8 * i)) & 0xFF) == 0)
            continue;
        // Read-only bits keep their stored value: a byte holding 0x10 with mask 0x46 becomes 0x56
        // when 0xFF is written.
        const uint8_t mask = writable_[dword + i];
        const auto byte = static_cast<uint8_t>(merged >> (8 * i));
        bytes_[dword + i] = static_cast<uint8_t>((bytes_[dword + i] & ~mask) | (byte & mask));
    }
}

void ConfigSpaceModel::AddExpressCapability(uint32_t at, uint8_t next, uint8_t portType,
                                            uint8_t linkSpeed, uint8_t linkWidth) {
    Set(at, 1, 0x10);
    Set(at + 1, 1, next);
    Set(at + 2, 2, 0x0002 | static_cast<uint32_t>(portType) << 4);       // version 2
    Set(at + 4, 4, 0x00000001);                                          // 256-byte payloads
    // Bits 8, 9 and 15 stay read-only.
    SetWritable(at + 8, 2, 0x7CFF);                                      // device control
    // Width 4 at speed 2 encodes as 0x42.
    Set(at + 12, 4, static_cast<uint32_t>(linkWidth) << 4 | linkSpeed);  // link capabilities
    Set(at + 18, 2, static_cast<uint32_t>(linkWidth) << 4 | linkSpeed);  // link status
}

}  // namespace qn::sim
