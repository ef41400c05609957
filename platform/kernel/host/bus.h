// The machine's buses as the board model sees them: memory-mapped register ranges, PCI functions
// with their configuration space and resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/io.h"

namespace plat::bus {

// A device's memory-mapped register range. `width` is 1, 2 or 4 bytes; `offset` is from the
// start of the range. Called on the thread that accesses the register.
class MmioHandler {
  public:
    virtual ~MmioHandler() = default;
    virtual uint32_t Read(uint64_t offset, unsigned width) = 0;
    virtual void Write(uint64_t offset, unsigned width, uint32_t value) = 0;
};

// Claims [base, base + length) of the physical address space; ranges must not overlap.
void AddMmioRange(uint64_t base, uint64_t length, MmioHandler* handler);
// Releases a range. Register windows still mapped over it read all ones afterwards. Returns
// once no access to the range's handler is in progress; do not call it while holding a lock that
// the handler takes.
void RemoveMmioRange(uint64_t base);

// Fault point consulted by MmMapIoSpace: an armed point makes the mapping fail.
inline constexpr const char* kFaultMapIoSpace = "io.map";

}  // namespace plat::bus

namespace plat::pci {

// A function's configuration space (4 KiB). `width` is 1, 2 or 4 bytes.
class ConfigSpace {
  public:
    virtual ~ConfigSpace() = default;
    virtual uint32_t Read(uint32_t offset, unsigned width) = 0;
    virtual void Write(uint32_t offset, unsigned width, uint32_t value) = 0;
};

struct InterruptConfig {
    bool present = true;
    uint32_t vector = 0;  // what the board model raises (plat::irq::RaiseLine / SendMessage)
    uint32_t level = 0;
    bool latched = false;
    bool shared = true;
    bool messageCapable = false;
    uint16_t messageCount = 0;
};

struct MemoryBar {
    uint64_t base = 0;
    uint32_t length = 0;
};

struct FunctionDesc {
    uint32_t bus = 0;
    uint32_t device = 0;
    uint32_t function = 0;
    ConfigSpace* config = nullptr;  // required; owned by the caller
    InterruptConfig interrupt;
    std::vector<MemoryBar> memory;
    // Device instance path below Enum, e.g.
    // "PCI\\VEN_1CD7&DEV_0112&SUBSYS_00000000&REV_01\\4&1a2b3c&0&0008".
    std::string instancePath;
    bool busExtender = true;  // device type FILE_DEVICE_BUS_EXTENDER, as PCI devices report
};

// Creates the physical device object of a function in the PCI bus driver's device list (newest
// first). It answers configuration reads and writes (IRP_MN_READ_CONFIG, IRP_MN_WRITE_CONFIG),
// the bus-number and address properties, and its hardware key below Enum.
PDEVICE_OBJECT AddFunction(const FunctionDesc& desc);
void RemoveFunction(PDEVICE_OBJECT pdo);

// Resource lists for a start request, built from the function's description: the translated
// list (what the driver uses) and the raw list. Variants for tests drop a resource or add a
// second full list.
enum class ListVariant { Normal, NoInterrupt, NoMemory, TwoFullLists };
struct ResourceLists {
    std::vector<uint8_t> translated;  // a CM_RESOURCE_LIST
    std::vector<uint8_t> raw;
    PCM_RESOURCE_LIST Translated() {
        return reinterpret_cast<PCM_RESOURCE_LIST>(translated.data());
    }
    PCM_RESOURCE_LIST Raw() { return reinterpret_cast<PCM_RESOURCE_LIST>(raw.data()); }
};
ResourceLists BuildResourceLists(PDEVICE_OBJECT pdo, ListVariant variant = ListVariant::Normal);

}  // namespace plat::pci
