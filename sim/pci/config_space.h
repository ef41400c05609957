// A PCI function's configuration space as the model serves it: 4 KiB of registers with the bits
// software may write, traced accesses under the board's lock, and hooks for registers with
// behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/kernel/host/bus.h"
#include "sim/core/register_block.h"

namespace qn::sim {

class ConfigSpaceModel : public plat::pci::ConfigSpace {
  public:
    static constexpr uint32_t kSize = 4096;
    // Header offsets used by every function.
    static constexpr uint32_t kVendorDevice = 0x00, kCommand = 0x04, kRevisionClass = 0x08,
                              kHeaderType = 0x0E, kCapabilities = 0x34;

    ConfigSpaceModel(std::mutex& boardLock, const Wiring& wiring);

    // The platform's side: locked, checked and traced.
    uint32_t Read(uint32_t offset, unsigned width) override;
    void Write(uint32_t offset, unsigned width, uint32_t value) override;

    // The model's side: no lock, no trace, no write masks.
    uint32_t Get(uint32_t offset, unsigned width = 4) const;
    void Set(uint32_t offset, unsigned width, uint32_t value);

  protected:
    // Bits of [offset, offset + width) that software may change.
    void SetWritable(uint32_t offset, unsigned width, uint32_t mask);
    // Registers with behaviour, by aligned dword: return true when handled.
    virtual bool ReadDword(uint32_t dword, uint32_t& value) {
        (void)dword;
        (void)value;
        return false;
    }
    // `value` is the whole dword after the write (narrow writes are merged first).
    virtual bool WriteDword(uint32_t dword, uint32_t value) {
        (void)dword;
        (void)value;
        return false;
    }
    const Wiring& wiring() const { return wiring_; }

    // A PCI Express capability at `at` (capability id 0x10) for a port of `portType` (0 endpoint,
    // 5 upstream switch port, 6 downstream switch port), chained to `next`.
    void AddExpressCapability(uint32_t at, uint8_t next, uint8_t portType, uint8_t linkSpeed,
                              uint8_t linkWidth);

  private:
    bool Valid(uint32_t offset, unsigned width, uint32_t value, bool write);
    uint32_t ReadLocked(uint32_t offset, unsigned width);

    std::mutex& boardLock_;
    Wiring wiring_;
    std::array<uint8_t, kSize> bytes_{};
    std::array<uint8_t, kSize> writable_{};
};

}  // namespace qn::sim
