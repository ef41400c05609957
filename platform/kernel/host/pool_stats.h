// What the pool knows about live blocks, for tests and tools.
#pragma once

#include <cstdint>
#include <string>

namespace plat::pool {

// Live blocks and bytes, for one tag or (tag 0) for all tags.
uint64_t LiveBlocks(uint32_t tag = 0);
uint64_t LiveBytes(uint32_t tag = 0);
// Allocations attempted since the process started (counting refused ones).
uint64_t AllocationCount();
// One line per live block: tag, size, allocation number. Empty when nothing is live.
std::string LeakReport();

// Fault points consulted by every allocation: "pool" and "pool:<TAG>".
inline constexpr const char* kFaultAny = "pool";
std::string FaultPointForTag(uint32_t tag);

}  // namespace plat::pool
