// PNG files made and read by libpng and zlib, the independent judges of the decoder's tests,
// benchmarks and fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qn::png::test {

using Bytes = std::vector<uint8_t>;

struct Rgb {
    uint8_t r, g, b;
};

// A picture in a PNG file's own sample format: packed rows of (width x bits per pixel + 7) / 8
// bytes, 16-bit samples big-endian.
struct RawPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    int colourType = 0;
    int bitDepth = 8;
    Bytes rows;
    std::vector<Rgb> palette;     // colour type 3
    Bytes paletteAlpha;           // tRNS of a palette picture
    bool hasKey = false;          // tRNS of a grey or RGB picture
    uint16_t key[3] = {0, 0, 0};  // grey, or R, G, B

    int Channels() const;
    size_t RowBytes() const { return (size_t{width} * bitDepth * Channels() + 7) / 8; }
};

// How libpng is to write the file. `filter` is one of the PNG_FILTER_* masks; `strategy` is a
// zlib strategy (Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED).
struct EncodeOptions {
    bool interlaced = false;
    int filter = 0x08;  // PNG_FILTER_NONE
    int level = 6;
    int strategy = 0;
};

Bytes EncodeWithLibpng(const RawPicture& picture, const EncodeOptions& options);

// Decodes with libpng, expanding every format to 8-bit RGBA (tRNS to alpha, 16-bit samples to
// their high byte) and ignoring CRCs and the Adler-32. False when libpng reports an error.
bool DecodeRgbaWithLibpng(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height,
                          Bytes* rgba, std::string* error = nullptr);

// Decodes with libpng into the file's own format, de-interlaced (no other transformation).
bool DecodeRawWithLibpng(const uint8_t* data, size_t size, Bytes* rows);

// Compresses with zlib (RFC 1950 stream).
Bytes ZlibCompress(const Bytes& data, int level, int strategy);

// Builds a PNG file chunk by chunk, for files libpng would not write.
class PngFileBuilder {
  public:
    PngFileBuilder();
    PngFileBuilder& Header(uint32_t width, uint32_t height, int bitDepth, int colourType,
                           int interlace = 0, int compression = 0, int filter = 0);
    PngFileBuilder& Chunk(const char* type, const Bytes& data);
    PngFileBuilder& Raw(const Bytes& bytes);  // bytes as they are, outside any chunk
    PngFileBuilder& End() { return Chunk("IEND", {}); }
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

// Filtered image data for a picture that is not interlaced: each row with filter type 0.
Bytes UnfilteredRows(const RawPicture& picture);

// A picture of the given format with varied content: gradients, repeats and noise from `seed`.
RawPicture MakePicture(uint32_t width, uint32_t height, int colourType, int bitDepth,
                       uint32_t seed);

// Bytes of a big-endian u32.
Bytes U32(uint32_t value);

}  // namespace qn::png::test
