// The engines' side of host memory: accesses by bus address through the platform, traced.
#include <cstdio>

#include "platform/kernel/host/dma.h"
#include "sim/core/register_block.h"

namespace qn::sim {

namespace {
// The longest result, "write at 0x" plus 16 hex digits, is 27 characters, well inside the buffer.
std::string DmaText(const char* what, uint64_t busAddress) {
    char text[48];
    std::snprintf(text, sizeof text, "%s at 0x%llx", what,
                  static_cast<unsigned long long>(busAddress));
    return text;
}
}  // namespace

bool Wiring::DmaWrite(uint64_t busAddress, const void* data, size_t bytes) const {
    const bool ok = plat::dma::DeviceWrite(busAddress, data, bytes);
    // Failed transfers are traced too, with ack false. The address field keeps only the low 32
    // bits, so 0x123456789 is stored as 0x23456789 and the text carries the full address.
    Record(TraceKind::Dma, static_cast<uint32_t>(busAddress), static_cast<uint32_t>(bytes), ok,
           DmaText("write", busAddress));
    return ok;
}

bool Wiring::DmaRead(uint64_t busAddress, void* data, size_t bytes) const {
    const bool ok = plat::dma::DeviceRead(busAddress, data, bytes);
    Record(TraceKind::Dma, static_cast<uint32_t>(busAddress), static_cast<uint32_t>(bytes), ok,
           DmaText("read", busAddress));
    return ok;
}

}  // namespace qn::sim
