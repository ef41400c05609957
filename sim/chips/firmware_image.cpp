/*
 * Generates a repeatable bitstream and a header describing it, and stores both in a simulated
 * flash. The requested header place decides whether the header is stored at the current or the
 * older position, altered first, or left out. The bitstream is stored in every case.
 */
#include "sim/chips/firmware_image.h"

#include <algorithm>
#include <cstring>

#include "sim/chips/spi_nor_flash.h"

namespace qn::sim {

namespace {

constexpr uint32_t kBitstreamBytes = 0x2000;

// Little-endian store that drops the bits above 15. Put32 relies on that: 0x12345678 becomes 78 56
// 34 12.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}

std::vector<uint8_t> Bitstream() {
    // A recognisable preamble, then a pseudo-random body (a 32-bit linear congruential walk).
    std::vector<uint8_t> bits(kBitstreamBytes);
    // The fixed seed makes each call return the same bytes. The header's checksum and the stored
    // bitstream come from separate calls, so they agree only because of this.
    uint32_t x = 0x2545F491;
    for (size_t i = 0; i < bits.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        bits[i] = static_cast<uint8_t>(x >> 24);
    }
    const uint8_t preamble[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};
    std::memcpy(bits.data(), preamble, sizeof preamble);
    return bits;
}

uint32_t Checksum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    // The sum is rotated left by one bit before each addition, which makes byte order count: 1, 2
    // gives 4, while 2, 1 gives 5.
    for (uint8_t b : bytes)
        sum = (sum << 1 | sum >> 31) + b;
    return sum;
}

}  // namespace

std::vector<uint8_t> BuildFirmwareHeader(const FirmwareDescription& firmware) {
    const std::vector<uint8_t> bits = Bitstream();
    std::vector<uint8_t> h(kFirmwareHeaderSize + kFirmwareEntrySize, 0);
    std::memcpy(h.data(), "QNFH", 4);
    Put16(h, 4, 1);
    // The length covers the header and its single entry: 157 + 28 = 185.
    Put16(h, 10, static_cast<uint32_t>(h.size()));
    Put16(h, 12, firmware.boardId);
    h[15] = firmware.subVersion;
    Put32(h, 16, firmware.firmwareVersion);
    const char date[] = "2026-01-01";
    std::memcpy(&h[20], date, sizeof date - 1);
    // Copying at most 63 bytes leaves at least one zero in the 64-byte field.
    std::memcpy(&h[84], firmware.name.data(), std::min<size_t>(firmware.name.size(), 63));
    Put32(h, 148, kBitstreamBytes);
    Put32(h, 152, Checksum(bits));
    h[156] = 1;
    // The only entry spans the whole image, so its length and checksum repeat those in the header.
    Put32(h, kFirmwareHeaderSize + 0, 0);
    Put32(h, kFirmwareHeaderSize + 4, kBitstreamBytes);
    Put32(h, kFirmwareHeaderSize + 8, Checksum(bits));
    std::memcpy(&h[kFirmwareHeaderSize + 12], "logic", 5);
    return h;
}

void WriteFirmwareImage(SpiNorFlash& flash, uint32_t usableSize, FirmwareHeaderPlace place,
                        const FirmwareDescription& firmware) {
    flash.Store(0, Bitstream());
    // usableSize must be at least 0x10000, or this wraps. For 0x400000 the region starts at
    // 0x3F0000 and the current header sits at 0x3F1000.
    const uint32_t region = usableSize - 0x10000;
    std::vector<uint8_t> header = BuildFirmwareHeader(firmware);
    switch (place) {
        case FirmwareHeaderPlace::Current:
            flash.Store(region + 0x1000, header);
            break;
        case FirmwareHeaderPlace::Older:
            flash.Store(region, header);
            break;
        case FirmwareHeaderPlace::Corrupt:
            // Both places get the damaged magic, so a search that falls back to the older place
            // fails as well.
            header[0] = 'X';
            flash.Store(region + 0x1000, header);
            flash.Store(region, header);
            break;
        case FirmwareHeaderPlace::OtherVersion:
            // The checksums cover the bitstream and not the header, so they still hold after this
            // change.
            Put32(header, 16, firmware.firmwareVersion + 1);
            flash.Store(region + 0x1000, header);
            break;
        case FirmwareHeaderPlace::Erased:
            // Nothing is stored here, so the region keeps whatever the flash already held.
            break;
    }
}

}  // namespace qn::sim
