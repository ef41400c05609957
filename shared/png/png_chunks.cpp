#include "shared/png/png_chunks.h"

#include <cstring>

namespace qn::png {

namespace {

constexpr UCHAR kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Offsets in the file: the header chunk follows the signature, its data is 13 bytes, and the
// next chunk starts after the header's CRC.
constexpr SIZE_T kHeaderLength = 8;
constexpr SIZE_T kHeaderType = 12;
constexpr SIZE_T kHeaderData = 16;
constexpr ULONG kHeaderDataBytes = 13;
constexpr SIZE_T kFirstChunk = kHeaderData + kHeaderDataBytes + 4;
// The shortest input the header can be read from is one byte longer.
constexpr SIZE_T kShortestInput = 28;

constexpr ULONG kMaxChunkLength = 0x7FFFFFFF;
constexpr ULONG kMaxDimension = 0x7FFFFFFF;
// Chunk framing: length and type before the data, CRC after.
constexpr SIZE_T kChunkHead = 8;
constexpr SIZE_T kChunkCrc = 4;

constexpr ULONG ChunkType(const char (&name)[5]) {
    return ULONG(UCHAR(name[0])) << 24 | ULONG(UCHAR(name[1])) << 16 | ULONG(UCHAR(name[2])) << 8 |
           ULONG(UCHAR(name[3]));
}
constexpr ULONG kIhdr = ChunkType("IHDR");
constexpr ULONG kIdat = ChunkType("IDAT");
constexpr ULONG kIend = ChunkType("IEND");
constexpr ULONG kPlte = ChunkType("PLTE");
constexpr ULONG kTrns = ChunkType("tRNS");
// Bit 5 of the first type byte marks a chunk a decoder may skip.
constexpr ULONG kAncillaryBit = 0x20u << 24;

ULONG ReadU32(const UCHAR* p) {
    return ULONG{p[0]} << 24 | ULONG{p[1]} << 16 | ULONG{p[2]} << 8 | ULONG{p[3]};
}
USHORT ReadU16(const UCHAR* p) {
    return static_cast<USHORT>(p[0] << 8 | p[1]);
}

ULONG Channels(UCHAR colourType) {
    switch (colourType) {
        case kRgb:
            return 3;
        case kGreyAlpha:
            return 2;
        case kRgba:
            return 4;
        default:
            return 1;
    }
}

bool ValidDepth(UCHAR colourType, UCHAR depth) {
    switch (colourType) {
        case kGrey:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case kPalette:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case kRgb:
        case kGreyAlpha:
        case kRgba:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

struct Chunk {
    ULONG type;
    const UCHAR* data;
    ULONG length;
};

// Reads the chunk at `*at` and moves past it. False when its header or its body with the CRC
// does not fit in the data, or its length is 2^31 or more.
bool NextChunk(const UCHAR* bytes, SIZE_T size, SIZE_T* at, Chunk* chunk) {
    if (*at > size || size - *at < kChunkHead)
        return false;
    chunk->length = ReadU32(bytes + *at);
    chunk->type = ReadU32(bytes + *at + 4);
    if (chunk->length > kMaxChunkLength)
        return false;
    if (size - *at - kChunkHead < SIZE_T{chunk->length} + kChunkCrc)
        return false;
    chunk->data = bytes + *at + kChunkHead;
    *at += kChunkHead + chunk->length + kChunkCrc;
    return true;
}

bool ReadPalette(const Chunk& chunk, PngFormat* format) {
    const ULONG entries = chunk.length / 3;
    if (entries > 256)
        return false;
    for (ULONG i = 0; i < entries; ++i) {
        std::memcpy(format->palette[i], chunk.data + 3 * i, 3);
        format->palette[i][3] = 255;
    }
    format->paletteSize = entries;
    return true;
}

// A colour key is kept at the picture's bit depth: of a key sample, only as many low bits count as
// a sample has (the format leaves the others zero), so 0x0101 in an 8-bit picture means 1.
bool ReadTransparency(const Chunk& chunk, PngFormat* format) {
    const auto depthMask = static_cast<USHORT>((1u << format->bitDepth) - 1);
    switch (format->colourType) {
        case kPalette:
            if (chunk.length > format->paletteSize)
                return false;
            for (ULONG i = 0; i < chunk.length; ++i)
                format->palette[i][3] = chunk.data[i];
            return true;
        case kGrey:
            if (chunk.length != 2)
                return false;
            format->key[0] = ReadU16(chunk.data) & depthMask;
            format->hasKey = true;
            return true;
        case kRgb:
            if (chunk.length != 6)
                return false;
            for (int c = 0; c < 3; ++c)
                format->key[c] = ReadU16(chunk.data + 2 * c) & depthMask;
            format->hasKey = true;
            return true;
        default:
            return false;  // the picture has an alpha channel of its own
    }
}

}  // namespace

NTSTATUS ParsePngHeader(const UCHAR* bytes, SIZE_T size, PngFormat* format) {
    if (bytes == nullptr || size <= kShortestInput)
        return STATUS_INVALID_IMAGE_FORMAT;
    if (std::memcmp(bytes, kSignature, sizeof kSignature) != 0)
        return STATUS_INVALID_IMAGE_FORMAT;
    // The header must have its 13 bytes: reading the fields of a shorter one would take bytes of
    // whatever follows.
    if (ReadU32(bytes + kHeaderLength) != kHeaderDataBytes ||
        ReadU32(bytes + kHeaderType) != kIhdr) {
        return STATUS_INVALID_IMAGE_FORMAT;
    }
    const UCHAR* h = bytes + kHeaderData;
    format->width = ReadU32(h);
    format->height = ReadU32(h + 4);
    format->bitDepth = h[8];
    format->colourType = h[9];
    const UCHAR compression = h[10];
    const UCHAR filter = h[11];
    const UCHAR interlace = h[12];
    if (format->width == 0 || format->height == 0 || format->width > kMaxDimension ||
        format->height > kMaxDimension) {
        return STATUS_INVALID_IMAGE_FORMAT;
    }
    if (!ValidDepth(format->colourType, format->bitDepth) || compression != 0 || filter != 0 ||
        interlace > 1) {
        return STATUS_INVALID_IMAGE_FORMAT;
    }
    format->interlaced = interlace == 1;
    format->bitsPerPixel = format->bitDepth * Channels(format->colourType);
    format->filterStride = format->bitsPerPixel < 8 ? 1 : format->bitsPerPixel / 8;
    return STATUS_SUCCESS;
}

// Rules beyond the chunk layout, from the format's chunk ordering: PLTE and tRNS come at most once
// and before the image data, and a palette picture's tRNS after its PLTE. A file that breaks them
// fails rather than being read one of several ways. A file that ends without IEND fails: it was
// cut short, even when its image data happens to be complete.
NTSTATUS ReadPngChunks(const UCHAR* bytes, SIZE_T size, PngFormat* format, PngImageData* data) {
    *data = {};
    bool sawPalette = false;
    bool sawTransparency = false;
    SIZE_T at = kFirstChunk;
    Chunk chunk;
    while (NextChunk(bytes, size, &at, &chunk)) {
        switch (chunk.type) {
            case kIend:
                return STATUS_SUCCESS;
            case kIdat:
                if (data->chunks == 0)
                    data->first = chunk.data;
                data->bytes += chunk.length;
                ++data->chunks;
                break;
            case kPlte:
                if (sawPalette || data->chunks != 0 || !ReadPalette(chunk, format)) {
                    return STATUS_INVALID_IMAGE_FORMAT;
                }
                sawPalette = true;
                break;
            case kTrns:
                if (sawTransparency || data->chunks != 0 ||
                    (format->colourType == kPalette && !sawPalette) ||
                    !ReadTransparency(chunk, format)) {
                    return STATUS_INVALID_IMAGE_FORMAT;
                }
                sawTransparency = true;
                break;
            default:
                if ((chunk.type & kAncillaryBit) == 0)
                    return STATUS_INVALID_IMAGE_FORMAT;
                break;
        }
    }
    return STATUS_INVALID_IMAGE_FORMAT;
}

void GatherImageData(const UCHAR* bytes, SIZE_T size, UCHAR* target) {
    SIZE_T at = kFirstChunk;
    Chunk chunk;
    while (NextChunk(bytes, size, &at, &chunk) && chunk.type != kIend) {
        if (chunk.type != kIdat)
            continue;
        std::memcpy(target, chunk.data, chunk.length);
        target += chunk.length;
    }
}

}  // namespace qn::png
