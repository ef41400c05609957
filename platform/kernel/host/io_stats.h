// Live I/O objects of the platform (device objects, IRPs, MDLs, DMA adapters), for leak checks.
#pragma once

#include <cstddef>

namespace plat::io {

// Device objects not yet freed (deleted objects still referenced count as live).
size_t LiveDeviceObjects();
size_t LiveIrps();
size_t LiveMdls();
size_t LiveDmaAdapters();

}  // namespace plat::io
