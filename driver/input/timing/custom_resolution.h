// A width and height for which timings are generated (GTF, CVT, CVT reduced blanking): the entries
// of the built-in resolution list and of the user's "CustomVideoResolutions" setting.
#pragma once

#include "platform/kernel/types.h"

#pragma pack(push, 1)
struct CustomResolution {
    LONG width;
    LONG height;
};
#pragma pack(pop)

static_assert(sizeof(CustomResolution) == 8);
