// The firmware image a board's flash holds: a bitstream at the start of the flash and, in the
// information region (the last 64 KiB of the usable area), a header that describes it. The header
// sits at region base + 0x1000 on current boards and at the region base on older ones.
//
// Header (157 bytes, little-endian, followed by 28-byte entries):
//   0 magic "QNFH"   4 u16 format   10 u16 length (157 + 28 x entries)   12 u16 board id
//   15 u8 sub-version   16 u32 firmware version   20 build date (ASCII)   84 name (64 bytes,
//   zero-terminated)   148 u32 image length   152 u32 image checksum   156 u8 entries
// Entry: u32 offset, u32 length, u32 checksum, 16 bytes part name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qn::sim {

class SpiNorFlash;

enum class FirmwareHeaderPlace {
    Current,       // at the information region base + 0x1000
    Older,         // at the information region base
    Corrupt,       // neither place holds a header with the right magic
    OtherVersion,  // a well-formed header whose firmware version is not the running one
    Erased,        // the information region is erased
};

struct FirmwareDescription {
    uint16_t boardId = 0;
    uint8_t subVersion = 0;
    uint32_t firmwareVersion = 0;
    std::string name;
};

inline constexpr size_t kFirmwareHeaderSize = 157;
inline constexpr size_t kFirmwareEntrySize = 28;

std::vector<uint8_t> BuildFirmwareHeader(const FirmwareDescription& firmware);

// Writes the bitstream and the header into `flash`, whose usable area ends at `usableSize`.
void WriteFirmwareImage(SpiNorFlash& flash, uint32_t usableSize, FirmwareHeaderPlace place,
                        const FirmwareDescription& firmware);

}  // namespace qn::sim
