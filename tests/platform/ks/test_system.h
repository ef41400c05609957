// The test minidriver loaded and started on a PCI function of its own: what tests, the fuzzer and
// the benchmarks start from.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/kernel/host/bus.h"
#include "platform/ks/host/pnp.h"

namespace qn::test::ks {

// Configuration space of the test function: vendor 0x1CD7, device 0x0112.
class FakeConfigSpace : public plat::pci::ConfigSpace {
  public:
    uint32_t Read(uint32_t offset, unsigned width) override;
    void Write(uint32_t, unsigned, uint32_t) override {}

  private:
    uint8_t bytes_[4096] = {0xD7, 0x1C, 0x12, 0x01};
};

inline constexpr char kTestInstancePath[] =
    "PCI\\VEN_1CD7&DEV_0112&SUBSYS_00000000&REV_01\\4&1a2b3c&0&0018";

class TestSystem {
  public:
    TestSystem() = default;
    ~TestSystem() { Remove(); }
    TestSystem(const TestSystem&) = delete;
    TestSystem& operator=(const TestSystem&) = delete;

    // Adds the function, loads the driver, adds and starts the device; the first failure ends it.
    NTSTATUS Start(const std::string& instancePath = kTestInstancePath);
    // Removes the device, unloads the driver and removes the function (each when present).
    NTSTATUS Remove();

    FakeConfigSpace config;
    PDEVICE_OBJECT pdo = nullptr;
    plat::ks::host::DriverId driver = 0;
    plat::ks::host::DeviceId device = 0;
    plat::pci::ResourceLists lists;
};

}  // namespace qn::test::ks
