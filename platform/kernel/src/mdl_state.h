// What the DMA adapter and the streaming layer need to know about an MDL.
#pragma once

#include "platform/kernel/memory.h"

namespace plat::detail {

// True when the MDL is live and its page frame numbers are valid (its pages locked, or built for
// non-paged memory).
bool MdlHasFrames(PMDL mdl);

// Lets the bus pages of a locked MDL answer device accesses or not (bus_space.h SetAnswering).
void SetMdlAnswering(PMDL mdl, bool answering);

}  // namespace plat::detail
