#include "driver/board/housekeeping/pcie_link.h"

#include "driver/board/registers/register_blocks.h"

PcieLinkInfo ReadPcieLink(RegisterAccess& registers) {
    const RegisterBlock global(&registers, BlockBase::kGlobal);
    const ULONG location = global.Read(GlobalRegister::kPciLocation);
    const ULONG link = global.Read(GlobalRegister::kPcieLink);
    const ULONG sizes = global.Read(GlobalRegister::kPcieSizes);
    PcieLinkInfo info;
    info.bus = static_cast<UCHAR>((location >> 8) & 0xFF);
    info.device = static_cast<UCHAR>(location & 0x1F);
    info.linkGeneration = static_cast<UCHAR>((link >> 8) & 0xF);
    info.linkWidth = static_cast<UCHAR>(link & 0x3F);
    // Both sizes are kept in units of 4 bytes.
    info.maxPayloadBytes = ((sizes >> 16) & 0xFFFF) * 4;
    info.maxReadRequestBytes = (sizes & 0x7FF) * 4;
    return info;
}
