// The bus address space as a device sees it. Host memory becomes visible to devices only while it
// is mapped (a locked MDL or a common buffer), at scattered 4 KiB pseudo-physical pages (common
// buffers are contiguous). Device accesses outside a live mapping are recorded as faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::dma {

// Device-side access by bus address. False, with a fault recorded and nothing transferred, when
// any byte of the range is outside a live mapping (or outside the mapped bytes of its page).
bool DeviceWrite(uint64_t busAddress, const void* data, size_t bytes);
bool DeviceRead(uint64_t busAddress, void* data, size_t bytes);

struct Fault {
    uint64_t busAddress;
    size_t bytes;
    bool write;
    std::string reason;
};
std::vector<Fault> Faults();
size_t FaultCount();
void ClearFaults();

// Places new mappings at bus addresses above 4 GiB (default: below).
void SetAbove4G(bool above);
// Live mappings (locked MDLs, common buffers), for leak checks.
size_t LiveMappings();

}  // namespace plat::dma
