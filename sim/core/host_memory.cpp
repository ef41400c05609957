// The engines' side of host memory: accesses by bus address through the platform, traced. The
// entry's text is only the direction (short enough to need no allocation): this is the hot path
// of every transfer.
#include "platform/kernel/host/dma.h"
#include "sim/core/register_block.h"

namespace qn::sim {

bool Wiring::DmaWrite(uint64_t busAddress, const void* data, size_t bytes) const {
    const bool ok = plat::dma::DeviceWrite(busAddress, data, bytes);
    Record(TraceKind::Dma, static_cast<uint32_t>(busAddress), static_cast<uint32_t>(bytes), ok,
           "write");
    return ok;
}

bool Wiring::DmaRead(uint64_t busAddress, void* data, size_t bytes) const {
    const bool ok = plat::dma::DeviceRead(busAddress, data, bytes);
    Record(TraceKind::Dma, static_cast<uint32_t>(busAddress), static_cast<uint32_t>(bytes), ok,
           "read");
    return ok;
}

}  // namespace qn::sim
