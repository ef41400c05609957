// The video formats qncap knows, as an application knows them: the name a user types, how to
// recognise the format among a pin's data ranges, and how a buffer of it is laid out, so that its
// pictures can be rearranged into planes (for Y4M) and converted to RGB (for snapshots).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ks/guid.h"

namespace qncap {

enum class Layout {
    Packed422,   // two pixels in four bytes; byte positions of Y0, Cb, Y1, Cr below
    Planar3,     // Y plane, then two chroma planes
    SemiPlanar,  // Y plane, then one plane of interleaved chroma pairs
    Grey,        // one 8-bit plane
    PackedRgb,   // B, G, R (and a fourth byte) a pixel, DIB order
    Other,       // known by name only: written raw, no snapshot
};

struct VideoFormat {
    const char* name;   // as the user writes it
    uint32_t fourcc;    // 0 for the RGB subtypes without a code
    GUID subtype;       // what the pin's ranges carry
    unsigned bitCount;  // bits a pixel as the bitmap header states
    Layout layout;
    unsigned chromaShiftX = 0;              // 1: chroma at half the horizontal resolution
    unsigned chromaShiftY = 0;              // 1: chroma at half the vertical resolution
    unsigned sampleBytes = 1;               // 2 for 10-bit samples kept in 16-bit words (high bits)
    bool vFirst = false;                    // the Cr plane (or Cr of a pair) comes before Cb
    uint8_t packedOrder[4] = {0, 1, 2, 3};  // Packed422: byte of Y0, Cb, Y1, Cr in a 4-byte group
};

// Every format qncap can name; Find is case-insensitive.
std::span<const VideoFormat> KnownVideoFormats();
const VideoFormat* FindVideoFormat(std::string_view name);
const VideoFormat* FindVideoFormat(const GUID& subtype);

// A picture as planes: luma and two chroma planes at the format's subsampling, samples of
// `bits` bits (8 or 10), each stored in `sampleBytes` bytes little-endian.
struct Planes {
    unsigned width = 0, height = 0;
    unsigned chromaWidth = 0, chromaHeight = 0;
    unsigned bits = 8;
    bool grey = false;  // only the luma plane
    std::vector<uint16_t> y, cb, cr;
};

// Lines of a packed format are whole 32-bit words; planes are as wide as their samples.
size_t LineBytes(const VideoFormat& format, unsigned width);
size_t PictureBytes(const VideoFormat& format, unsigned width, unsigned height);

// Rearranges a picture of a YCbCr format into planes; empty when the format is not YCbCr with a
// known layout or the bytes are too few.
std::optional<Planes> ToPlanes(const VideoFormat& format, unsigned width, unsigned height,
                               std::span<const uint8_t> bytes);

// The matrix and range a picture's samples were produced with.
enum class Matrix { Bt601, Bt709 };
struct ColourForm {
    Matrix matrix = Matrix::Bt709;
    bool fullRange = false;
};
// The form the driver produces YCbCr pictures in: BT.709 from 720 lines up, BT.601 below;
// limited range.
ColourForm DriverColourForm(unsigned height);

// 8-bit RGB, three bytes a pixel, top line first; empty when the format cannot be converted.
// `bottomUp` says that an RGB picture's first line in memory is the bottom one.
std::vector<uint8_t> ToRgb(const VideoFormat& format, unsigned width, unsigned height,
                           std::span<const uint8_t> bytes, bool bottomUp, const ColourForm& form);

// The brightness samples (Y, or G of RGB) of the picture's top line and the level halfway between
// black and white, for reading the test pattern's frame code; empty for formats without a known
// layout.
struct BrightnessLine {
    std::vector<uint16_t> samples;
    unsigned threshold = 128;
};
BrightnessLine TopBrightnessLine(const VideoFormat& format, unsigned width, unsigned height,
                                 std::span<const uint8_t> bytes, bool bottomUp);

}  // namespace qncap
