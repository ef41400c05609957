// What the DMA adapter needs to know about an MDL.
#pragma once

#include "platform/kernel/memory.h"

namespace plat::detail {

// True when the MDL is live and its page frame numbers are valid (its pages locked, or built for
// non-paged memory).
bool MdlHasFrames(PMDL mdl);

}  // namespace plat::detail
