/*
 * Turns rows of PNG pixels into 8-bit RGBA and spreads separately stored pixels over a wider row.
 * ConvertRowToRgba picks one loop by colour type and bit depth, and each loop writes four bytes
 * per pixel, taking alpha from the colour key, the palette or the row's own alpha samples.
 * ScatterPixels does no conversion: its target keeps the packed layout of the source, so its
 * result can still go through ConvertRowToRgba. Nothing is kept between calls.
 */
#include "shared/png/png_convert.h"

#include <cstring>

namespace qn::png {

namespace {

// A key value that no sample equals, for pictures without a colour key.
constexpr ULONG kNoKey = 0x10000;

// Sample i of a row of pixels below 8 bits, most significant bits first.
inline ULONG SmallSample(const UCHAR* row, ULONG i, ULONG depth) {
    // Depths of 1, 2 and 4 divide 8, so a sample never straddles two bytes. With depth 2 and i =
    // 5, bit is 10, and the sample is byte 1 shifted right by 4.
    const ULONG bit = i * depth;
    return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

inline ULONG Sample16(const UCHAR* p) {
    return ULONG{p[0]} << 8 | p[1];
}

inline void Put(UCHAR* out, UCHAR r, UCHAR g, UCHAR b, UCHAR a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

inline UCHAR KeyAlpha(bool matches) {
    return matches ? 0 : 255;
}

void GreySmall(const PngFormat& f, ULONG key, const UCHAR* row, ULONG count, UCHAR* out) {
    // The division is exact: 255, 85 or 17 for depths 1, 2 and 4, so the largest sample becomes
    // 255. The key is compared with the unscaled sample, because ReadTransparency keeps it at the
    // picture's depth.
    const ULONG scale = 255 / ((1u << f.bitDepth) - 1);
    for (ULONG i = 0; i < count; ++i) {
        const ULONG v = SmallSample(row, i, f.bitDepth);
        const auto grey = static_cast<UCHAR>(v * scale);
        Put(out + 4 * i, grey, grey, grey, KeyAlpha(v == key));
    }
}

void Grey8(ULONG key, const UCHAR* __restrict row, ULONG count, UCHAR* __restrict out) {
    for (ULONG i = 0; i < count; ++i) {
        const UCHAR v = row[i];
        Put(out + 4 * i, v, v, v, KeyAlpha(v == key));
    }
}

void Grey16(ULONG key, const UCHAR* __restrict row, ULONG count, UCHAR* __restrict out) {
    for (ULONG i = 0; i < count; ++i) {
        const UCHAR v = row[2 * i];
        // Only the high byte reaches the output, but the key must match all 16 bits: with key
        // 0x1234, a sample of 0x1235 gives the same grey and stays opaque.
        Put(out + 4 * i, v, v, v, KeyAlpha(Sample16(row + 2 * i) == key));
    }
}

void Rgb8(const ULONG key[3], const UCHAR* __restrict row, ULONG count, UCHAR* __restrict out) {
    for (ULONG i = 0; i < count; ++i) {
        const UCHAR* p = row + 3 * i;
        const bool keyed = p[0] == key[0] && p[1] == key[1] && p[2] == key[2];
        Put(out + 4 * i, p[0], p[1], p[2], KeyAlpha(keyed));
    }
}

void Rgb16(const ULONG key[3], const UCHAR* __restrict row, ULONG count, UCHAR* __restrict out) {
    for (ULONG i = 0; i < count; ++i) {
        const UCHAR* p = row + 6 * i;
        const bool keyed =
            Sample16(p) == key[0] && Sample16(p + 2) == key[1] && Sample16(p + 4) == key[2];
        Put(out + 4 * i, p[0], p[2], p[4], KeyAlpha(keyed));
    }
}

bool Palette(const PngFormat& f, const UCHAR* __restrict row, ULONG count, UCHAR* __restrict out) {
    ULONG outside = 0;
    for (ULONG i = 0; i < count; ++i) {
        const ULONG index = f.bitDepth == 8 ? row[i] : SmallSample(row, i, f.bitDepth);
        // A bad index is recorded without stopping the loop, so the whole row is written even when
        // the result is false.
        outside |= index >= f.paletteSize;
        std::memcpy(out + 4 * i, f.palette[index], 4);
    }
    return outside == 0;
}

void GreyAlpha8(const UCHAR* __restrict row, ULONG count, UCHAR* __restrict out) {
    for (ULONG i = 0; i < count; ++i) {
        const UCHAR v = row[2 * i];
        Put(out + 4 * i, v, v, v, row[2 * i + 1]);
    }
}

void GreyAlpha16(const UCHAR* __restrict row, ULONG count, UCHAR* __restrict out) {
    for (ULONG i = 0; i < count; ++i) {
        const UCHAR v = row[4 * i];
        Put(out + 4 * i, v, v, v, row[4 * i + 2]);
    }
}

void Rgba16(const UCHAR* __restrict row, ULONG count, UCHAR* __restrict out) {
    for (ULONG i = 0; i < count; ++i) {
        const UCHAR* p = row + 8 * i;
        Put(out + 4 * i, p[0], p[2], p[4], p[6]);
    }
}

}  // namespace

bool ConvertRowToRgba(const PngFormat& format, const UCHAR* row, ULONG count, UCHAR* rgba) {
    ULONG key[3] = {kNoKey, kNoKey, kNoKey};
    if (format.hasKey) {
        // For grey pictures ReadTransparency sets only key[0], and the grey loops read no other
        // element.
        for (int c = 0; c < 3; ++c)
            key[c] = format.key[c];
    }
    const bool wide = format.bitDepth == 16;
    switch (format.colourType) {
        case kGrey:
            if (wide) {
                Grey16(key[0], row, count, rgba);
            } else if (format.bitDepth == 8) {
                Grey8(key[0], row, count, rgba);
            } else {
                GreySmall(format, key[0], row, count, rgba);
            }
            return true;
        case kRgb:
            wide ? Rgb16(key, row, count, rgba) : Rgb8(key, row, count, rgba);
            return true;
        case kPalette:
            return Palette(format, row, count, rgba);
        case kGreyAlpha:
            wide ? GreyAlpha16(row, count, rgba) : GreyAlpha8(row, count, rgba);
            return true;
        default:
            if (wide) {
                Rgba16(row, count, rgba);
            } else {
                // 8-bit RGBA already has the output layout.
                std::memcpy(rgba, row, SIZE_T{count} * 4);
            }
            return true;
    }
}

// Pixel i lands in column firstColumn + i * columnStep, and the columns between keep their
// contents. Starting at 4 with step 8, the pixels go to columns 4, 12, 20 and so on.
void ScatterPixels(const UCHAR* row, ULONG count, ULONG bitsPerPixel, UCHAR* target,
                   ULONG firstColumn, ULONG columnStep) {
    if (bitsPerPixel >= 8) {
        const SIZE_T bytes = bitsPerPixel / 8;
        UCHAR* to = target + SIZE_T{firstColumn} * bytes;
        const SIZE_T step = SIZE_T{columnStep} * bytes;
        if (bytes == 4) {
            for (ULONG i = 0; i < count; ++i)
                std::memcpy(to + i * step, row + 4 * i, 4);
            return;
        }
        for (ULONG i = 0; i < count; ++i)
            std::memcpy(to + i * step, row + i * bytes, bytes);
        return;
    }
    const ULONG mask = (1u << bitsPerPixel) - 1;
    for (ULONG i = 0; i < count; ++i) {
        const ULONG value = SmallSample(row, i, bitsPerPixel);
        // The arithmetic is 64-bit so that a large column times the depth cannot wrap. At 1 bit
        // per pixel, column 12 gives byte 1 and shift 3.
        const ULONGLONG bit = ULONGLONG{firstColumn + ULONGLONG{i} * columnStep} * bitsPerPixel;
        const auto shift = static_cast<ULONG>(8 - bitsPerPixel - (bit & 7));
        UCHAR& byte = target[bit >> 3];
        // Clearing just this pixel's bits preserves neighbours in the same byte that earlier calls
        // may have written.
        byte = static_cast<UCHAR>((byte & ~(mask << shift)) | value << shift);
    }
}

}  // namespace qn::png
