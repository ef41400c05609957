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

// The fault record: device accesses outside live mappings, and the driver's misuse of mappings
// (an MDL freed while its pages are locked, an adapter put back with lists or buffers still out).
// The first 1024 faults are kept; FaultCount counts all since the last ClearFaults.
struct Fault {
    uint64_t busAddress;
    size_t bytes;
    bool write;
    std::string reason;
};
std::vector<Fault> Faults();
size_t FaultCount();
void ClearFaults();

// Fault points: "mdl.lock" makes MmProbeAndLockPagesChecked fail with
// STATUS_INSUFFICIENT_RESOURCES, "dma.adapter" makes IoGetDmaAdapter return null, and
// "dma.common_buffer" makes AllocateCommonBuffer return null.
inline constexpr const char* kFaultLock = "mdl.lock";
inline constexpr const char* kFaultAdapter = "dma.adapter";
inline constexpr const char* kFaultCommonBuffer = "dma.common_buffer";

// Places new mappings at bus addresses above 4 GiB (default: below). Adapters limited to 32-bit
// addresses still get common buffers below 4 GiB, and their scatter-gather lists over pages above
// 4 GiB describe a second mapping of the same bytes below 4 GiB, live until the list is put back.
void SetAbove4G(bool above);
// Live mappings (locked MDLs, MDLs built for non-paged memory, common buffers, the 32-bit
// mappings of scatter-gather lists), for leak checks.
size_t LiveMappings();

}  // namespace plat::dma
