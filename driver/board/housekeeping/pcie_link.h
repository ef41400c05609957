// Where the function sits on PCI Express and how its link trained, from the global block's
// information registers.
#pragma once

#include "driver/board/registers/register_access.h"

struct PcieLinkInfo {
    UCHAR bus = 0;
    UCHAR device = 0;
    UCHAR linkGeneration = 0;  // 1 = 2.5 GT/s, 2 = 5 GT/s, ...
    UCHAR linkWidth = 0;       // lanes
    ULONG maxPayloadBytes = 0;
    ULONG maxReadRequestBytes = 0;
};

PcieLinkInfo ReadPcieLink(RegisterAccess& registers);
