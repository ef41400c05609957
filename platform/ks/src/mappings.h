// Locking a client buffer and describing it to a bus master as mappings.
#pragma once

#include <vector>

#include "platform/kernel/dma.h"
#include "platform/ks/ks.h"

namespace plat::ks::rt {

class Device;

struct MappedBuffer {
    PMDL mdl = nullptr;
    PSCATTER_GATHER_LIST list = nullptr;
    std::vector<KSMAPPING> mappings;
};

// Locks the buffer, has the device's adapter build its scatter-gather list and splits the
// elements at page boundaries and at the adapter's maximum mapping size.
NTSTATUS MapBuffer(Device* device, PVOID data, ULONG length, bool deviceWrites,
                   MappedBuffer* mapped);
void UnmapBuffer(Device* device, bool deviceWrites, MappedBuffer* mapped);
// A mapped buffer handed back to its owner stays locked and keeps its bus pages, but they stop
// answering the device until the buffer is resumed (queued again by the same owner).
void SilenceBuffer(const MappedBuffer& mapped, bool silent);

// Splits [address, address + length) at page boundaries and every `maxBytes` (0: no limit).
void AppendMappings(ULONGLONG address, ULONG length, ULONG maxBytes,
                    std::vector<KSMAPPING>* mappings);

}  // namespace plat::ks::rt
