/*
 * Supplies the reference side of the PNG tests: it makes repeatable pictures, encodes and decodes
 * them through libpng, and assembles files by hand. MakePicture fills a RawPicture,
 * EncodeWithLibpng turns it into file bytes, and the two decode functions share ReadWithLibpng to
 * bring those bytes back as RGBA or as raw rows. For hand-made files, UnfilteredRows and
 * ZlibCompress prepare image data that PngFileBuilder can wrap in chunks. libpng reports errors by
 * jumping back to a setjmp point, so the encoder and the reader each clean up there and return an
 * empty or false result.
 */
#include "tests/shared/png/png_reference.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

namespace qn::png::test {

// Counts samples per pixel; types 0 and 3 take the default, as a grey value or a palette index is
// a single sample.
int RawPicture::Channels() const {
    switch (colourType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

namespace {

struct WriteTarget {
    Bytes* bytes;
};

// libpng delivers the file in pieces, and appending them in call order rebuilds it. The vector
// belongs to EncodeWithLibpng and is only borrowed through the io pointer.
void WriteToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
    target->bytes->insert(target->bytes->end(), data, data + length);
}

// The bytes are already in the vector, so there is nothing to flush. A null callback would select
// libpng's default, which treats the io pointer as a FILE.
void FlushNothing(png_structp) {}

struct ReadSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

// Since at never passes size, the subtraction cannot wrap, whereas at + length could. png_error
// does not return, so the copy is reached only when enough bytes remain.
void ReadFromBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    if (source->size - source->at < length)
        png_error(png, "read past the end of the file");
    std::memcpy(data, source->data + source->at, length);
    source->at += length;
}

void Quiet(png_structp, png_const_charp) {}

// libpng requires its error handler not to return. The message is copied into the caller's string,
// if there is one, before the jump to the setjmp in ReadWithLibpng.
void RecordError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error != nullptr)
        *error = message;
    png_longjmp(png, 1);
}

// Relaxes libpng's checks: chunks with a wrong CRC are used without a warning, the Adler-32 of the
// zlib stream is ignored, dimensions may reach PNG's maximum of 2^31 - 1, and chunk allocations
// have no cap.
void SetUpReader(png_structp png) {
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(png, 0);
}

// Shared body of both readers; `expand` selects the 8-bit RGBA transformations.
bool ReadWithLibpng(const uint8_t* data, size_t size, bool expand, uint32_t* width,
                    uint32_t* height, Bytes* out, std::string* error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, RecordError, Quiet);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    ReadSource source{data, size, 0};
    // Constructed before setjmp, so a later error jump does not bypass its construction and the
    // failure return still destroys it.
    std::vector<png_bytep> rowPointers;
    // Reached directly when info is null, or a second time through longjmp after an error in a
    // later libpng call. By then the output parameters may already have been written.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        return false;
    }
    SetUpReader(png);
    png_set_read_fn(png, &source, ReadFromBytes);
    png_read_info(png, info);
    if (expand) {
        // Expansion turns palettes into RGB, low-depth grey into 8 bits and tRNS into alpha.
        // 16-bit samples then keep their high byte, so 0x12FF becomes 0x12, and the 0xFF alpha is
        // added only where the picture has none.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // Must follow the transformations, because the row size read below reflects them: five pixels
    // take 20 bytes once expanded.
    png_read_update_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Sized once before row pointers are taken, since a later reallocation would leave them
    // dangling.
    out->assign(rowBytes * *height, 0);
    rowPointers.resize(*height);
    for (uint32_t y = 0; y < *height; ++y)
        rowPointers[y] = out->data() + y * rowBytes;
    png_read_image(png, rowPointers.data());
    // Reads on to the end chunk, so an error after the image data also makes the result false.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The index counts samples, not pixels. Below 8 bits the leftmost sample takes the highest bits:
// at depth 2, index 5 starts at bit 10, so the value 3 sets 0x30 in byte 1. Bits are ORed in, so
// the row must start zeroed and the value must fit the depth.
void PutSample(uint8_t* row, size_t index, int depth, uint32_t value) {
    if (depth == 16) {
        row[2 * index] = static_cast<uint8_t>(value >> 8);
        row[2 * index + 1] = static_cast<uint8_t>(value);
    } else if (depth == 8) {
        row[index] = static_cast<uint8_t>(value);
    } else {
        const size_t bit = index * depth;
        row[bit / 8] |= static_cast<uint8_t>(value << (8 - depth - bit % 8));
    }
}

}  // namespace

Bytes EncodeWithLibpng(const RawPicture& picture, const EncodeOptions& options) {
    Bytes file;
    WriteTarget target{&file};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, Quiet);
    png_infop info = png_create_info_struct(png);
    std::vector<png_color> palette;
    std::vector<png_bytep> rowPointers;
    // With null handlers, libpng's default error routine jumps here too; returning empty keeps a
    // half-written file from reaching the caller.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &target, WriteToBytes, FlushNothing);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colourType,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (picture.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (const Rgb& c : picture.palette)
            palette.push_back({c.r, c.g, c.b});
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        if (!picture.paletteAlpha.empty()) {
            png_set_tRNS(png, info, picture.paletteAlpha.data(),
                         static_cast<int>(picture.paletteAlpha.size()), nullptr);
        }
    } else if (picture.hasKey) {
        png_color_16 key{};
        // Grey pictures use the gray field and RGB ones the other three, so filling both serves
        // either type.
        key.gray = picture.key[0];
        key.red = picture.key[0];
        key.green = picture.key[1];
        key.blue = picture.key[2];
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_set_filter(png, PNG_FILTER_TYPE_BASE, options.filter);
    png_set_compression_level(png, options.level);
    png_set_compression_strategy(png, options.strategy);
    png_write_info(png, info);
    rowPointers.resize(picture.height);
    const size_t rowBytes = picture.RowBytes();
    for (uint32_t y = 0; y < picture.height; ++y) {
        // The cast is needed because png_write_image takes non-const rows, though it only reads
        // them.
        rowPointers[y] = const_cast<png_bytep>(picture.rows.data() + y * rowBytes);
    }
    // Takes full-size rows even for interlaced output and picks the pixels of the seven passes
    // itself.
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

bool DecodeRgbaWithLibpng(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height,
                          Bytes* rgba, std::string* error) {
    return ReadWithLibpng(data, size, true, width, height, rgba, error);
}

bool DecodeRawWithLibpng(const uint8_t* data, size_t size, Bytes* rows) {
    uint32_t width, height;
    return ReadWithLibpng(data, size, false, &width, &height, rows, nullptr);
}

Bytes ZlibCompress(const Bytes& data, int level, int strategy) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, 15, 8, strategy);
    // deflateBound gives the worst-case size for these settings, so a single deflate call with
    // Z_FINISH can complete the stream; the buffer is then cut to the bytes produced.
    Bytes out(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// PNG stores integers with the high byte first, so 300 becomes 00 00 01 2C.
Bytes U32(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

PngFileBuilder::PngFileBuilder() : bytes_{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} {}

PngFileBuilder& PngFileBuilder::Header(uint32_t width, uint32_t height, int bitDepth,
                                       int colourType, int interlace, int compression, int filter) {
    Bytes data = U32(width);
    const Bytes h = U32(height);
    data.insert(data.end(), h.begin(), h.end());
    // The stored order differs from the parameter order: interlace comes last in the chunk. Values
    // are not checked, so a header PNG forbids can be built too.
    for (int v : {bitDepth, colourType, compression, filter, interlace}) {
        data.push_back(static_cast<uint8_t>(v));
    }
    return Chunk("IHDR", data);
}

// The length field counts the data alone, while the CRC covers type and data, so an empty chunk
// takes 12 bytes. The type must have at least four characters.
PngFileBuilder& PngFileBuilder::Chunk(const char* type, const Bytes& data) {
    const Bytes length = U32(static_cast<uint32_t>(data.size()));
    bytes_.insert(bytes_.end(), length.begin(), length.end());
    // Kept as an index because the inserts below may move the buffer.
    const size_t typeAt = bytes_.size();
    bytes_.insert(bytes_.end(), type, type + 4);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    const uLong crc = crc32(0, bytes_.data() + typeAt, static_cast<uInt>(4 + data.size()));
    const Bytes crcBytes = U32(static_cast<uint32_t>(crc));
    bytes_.insert(bytes_.end(), crcBytes.begin(), crcBytes.end());
    return *this;
}

// Appends the bytes as they are, with no length or CRC added.
PngFileBuilder& PngFileBuilder::Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes UnfilteredRows(const RawPicture& picture) {
    Bytes filtered;
    const size_t rowBytes = picture.RowBytes();
    for (uint32_t y = 0; y < picture.height; ++y) {
        // Filter type 0 leaves the row unchanged, so the result has height * (rowBytes + 1) bytes,
        // laid out for a picture without interlacing.
        filtered.push_back(0);
        const uint8_t* row = picture.rows.data() + y * rowBytes;
        filtered.insert(filtered.end(), row, row + rowBytes);
    }
    return filtered;
}

RawPicture MakePicture(uint32_t width, uint32_t height, int colourType, int bitDepth,
                       uint32_t seed) {
    RawPicture p;
    p.width = width;
    p.height = height;
    p.colourType = colourType;
    p.bitDepth = bitDepth;
    // Xorshift can never leave a state of zero; the added 1 keeps seed 0 from starting there.
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    uint32_t maxValue = (1u << bitDepth) - 1;
    if (colourType == 3) {
        // A palette one entry short of full (when it can be), so that indices stay inside it.
        const uint32_t entries = bitDepth == 1 ? 2 : (1u << bitDepth) - 1;
        for (uint32_t i = 0; i < entries; ++i) {
            const uint32_t c = next();
            p.palette.push_back({static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                 static_cast<uint8_t>(c >> 16)});
        }
        // Samples are reduced modulo maxValue + 1, so a 4-bit palette of 15 entries gets indices 0
        // to 14.
        maxValue = entries - 1;
    }
    const int channels = p.Channels();
    const size_t rowBytes = p.RowBytes();
    p.rows.assign(rowBytes * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = p.rows.data() + y * rowBytes;
        // Rows cycle through gradient, copy, noise and runs, giving filters and match finding
        // different material. Row 0 is a gradient, so a copied row has one above it.
        if (y % 4 == 1) {
            std::memcpy(row, row - rowBytes, rowBytes);  // repeats the row above
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                uint32_t v;
                if (y % 4 == 0) {
                    // The factor is 1 below 8 bits, 2 at 8 bits without a palette and 258 at 16,
                    // where a sample of 7 becomes 0x070E and both bytes vary.
                    v = (x * 7 + y * 3 + c * 50) * (maxValue / 255 + 1);  // gradient
                } else if (y % 4 == 2) {
                    v = next();  // noise
                } else {
                    v = (x / 7) * 31 + c;  // runs of 7 equal pixels
                }
                PutSample(row, size_t{x} * channels + c, bitDepth, v % (maxValue + 1));
            }
        }
    }
    return p;
}

}  // namespace qn::png::test
