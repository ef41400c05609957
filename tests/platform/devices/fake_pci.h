// A PCI function for tests: a configuration space held in memory that logs its accesses, and
// the function's physical device object for the test's lifetime.
#pragma once

#include <array>
#include <cstring>
#include <vector>

#include "platform/kernel/host/bus.h"

namespace qn::test {

class FakeConfigSpace : public plat::pci::ConfigSpace {
  public:
    struct Access {
        uint32_t offset;
        unsigned width;
        bool write;
        bool operator==(const Access&) const = default;
    };

    uint32_t Read(uint32_t offset, unsigned width) override {
        log.push_back({offset, width, false});
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + offset, width);
        return value;
    }
    void Write(uint32_t offset, unsigned width, uint32_t value) override {
        log.push_back({offset, width, true});
        std::memcpy(bytes.data() + offset, &value, width);
    }
    void SetDword(uint32_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, 4);
    }

    std::array<uint8_t, 4096> bytes{};
    std::vector<Access> log;
};

// Adds a function on construction and removes it on destruction.
class PciFunction {
  public:
    explicit PciFunction(plat::pci::FunctionDesc desc) {
        if (desc.config == nullptr)
            desc.config = &config;
        pdo = plat::pci::AddFunction(desc);
    }
    ~PciFunction() { plat::pci::RemoveFunction(pdo); }
    PciFunction(const PciFunction&) = delete;
    PciFunction& operator=(const PciFunction&) = delete;

    FakeConfigSpace config;
    PDEVICE_OBJECT pdo = nullptr;
};

}  // namespace qn::test
