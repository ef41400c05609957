// The machine-readable stamp a test pattern carries in the first line of each field: a frame
// counter and the time of the field's frame-start event on the board's time base, so that a
// capture can be checked without looking at it.
//
// The line is cut into 128 cells of width / 128 pixels (at least one; a picture narrower than
// 128 pixels carries only the cells that fit). Each cell is one bit, white for 1 and black for 0:
//
//   cells   0..7    marker 1011 0010
//   cells   8..39   frame counter, 32 bits, most significant first
//   cells  40..103  time, 64 bits (100 ns units of the time base), most significant first
//   cells 104..119  CRC-16/CCITT (polynomial 0x1021, initial 0xFFFF) of the counter and time as
//                   12 big-endian bytes
//   cells 120..127  black
//
// A reader samples the middle pixel of each cell of any component that carries brightness (Y, or
// G for RGB) and compares it with the midpoint of black and white.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qn::sim {

inline constexpr unsigned kFrameCodeCells = 128;
inline constexpr uint8_t kFrameCodeMarker = 0xB2;

struct FrameCode {
    uint32_t counter = 0;
    uint64_t time = 0;
    bool operator==(const FrameCode&) const = default;
};

uint16_t FrameCodeCrc(uint32_t counter, uint64_t time);
std::array<bool, kFrameCodeCells> FrameCodeBits(const FrameCode& code);
// Width of one cell for a picture `width` pixels wide.
inline constexpr size_t FrameCodeCellWidth(size_t width) {
    return width >= kFrameCodeCells ? width / kFrameCodeCells : 1;
}

// Reads the code from one line of samples (`stride` elements apart, so a packed line can be read
// in place); empty when the marker or check does not match.
template <typename Sample>
std::optional<FrameCode> DecodeFrameCode(const Sample* line, size_t width, size_t stride,
                                         unsigned threshold) {
    if (width < kFrameCodeCells)
        return std::nullopt;
    const size_t cell = FrameCodeCellWidth(width);
    auto bit = [&](unsigned i) { return line[(i * cell + cell / 2) * stride] > threshold; };
    uint8_t marker = 0;
    for (unsigned i = 0; i < 8; ++i)
        marker = static_cast<uint8_t>(marker << 1 | bit(i));
    if (marker != kFrameCodeMarker)
        return std::nullopt;
    FrameCode code;
    for (unsigned i = 8; i < 40; ++i)
        code.counter = code.counter << 1 | bit(i);
    for (unsigned i = 40; i < 104; ++i)
        code.time = code.time << 1 | bit(i);
    uint16_t crc = 0;
    for (unsigned i = 104; i < 120; ++i)
        crc = static_cast<uint16_t>(crc << 1 | bit(i));
    if (crc != FrameCodeCrc(code.counter, code.time))
        return std::nullopt;
    return code;
}

}  // namespace qn::sim
