/*
 * Turns a frame counter and a time into the cells of the stamp line, each field written most
 * significant bit first at a fixed offset. DecodeFrameCode recomputes the check with FrameCodeCrc,
 * so a change of byte order or offsets here must be made there too.
 */
#include "sim/video/frame_code.h"

namespace qn::sim {

uint16_t FrameCodeCrc(uint32_t counter, uint64_t time) {
    uint8_t bytes[12];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(counter >> (24 - 8 * i));
    for (int i = 0; i < 8; ++i)
        bytes[4 + i] = static_cast<uint8_t>(time >> (56 - 8 * i));
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int k = 0; k < 8; ++k)
            crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::array<bool, kFrameCodeCells> FrameCodeBits(const FrameCode& code) {
    // Starts all false, so cells 120 to 127, which no loop writes, stay black.
    std::array<bool, kFrameCodeCells> bits{};
    for (unsigned i = 0; i < 8; ++i)
        bits[i] = (kFrameCodeMarker >> (7 - i) & 1) != 0;
    for (unsigned i = 0; i < 32; ++i)
        bits[8 + i] = (code.counter >> (31 - i) & 1) != 0;
    for (unsigned i = 0; i < 64; ++i)
        bits[40 + i] = (code.time >> (63 - i) & 1) != 0;
    const uint16_t crc = FrameCodeCrc(code.counter, code.time);
    for (unsigned i = 0; i < 16; ++i)
        bits[104 + i] = (crc >> (15 - i) & 1) != 0;
    return bits;
}

}  // namespace qn::sim
