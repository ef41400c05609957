/*
 * Looks formats up in one constant table and uses an entry's layout, chroma shifts and sample size
 * to interpret raw picture buffers. LineBytes and PictureBytes turn an entry into buffer sizes,
 * which the readers compare with the caller's byte count before indexing. ToPlanes brings the
 * YCbCr layouts into separate planes, and ToRgb builds on it, but converts packed RGB directly.
 * TopBrightnessLine reads its one line straight from the buffer without unpacking the picture. No
 * state is kept between calls.
 */
#include "tools/qncap/video_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/ks/media_video.h"

namespace qncap {
namespace {

// The array reference of five chars admits only four-character literals plus their terminator; a
// code of another length does not compile.
constexpr uint32_t Code(const char (&s)[5]) {
    return KsFourcc(s[0], s[1], s[2], s[3]);
}

constexpr VideoFormat Packed(const char* name, const char (&code)[5], uint8_t y0, uint8_t cb,
                             uint8_t y1, uint8_t cr) {
    VideoFormat f{name, Code(code), KsFourccSubtype(Code(code)), 16, Layout::Packed422, 1, 0};
    f.packedOrder[0] = y0;
    f.packedOrder[1] = cb;
    f.packedOrder[2] = y1;
    f.packedOrder[3] = cr;
    return f;
}

// Horizontal chroma halving is fixed at 1 here, so only the vertical shift varies: 1 for 4:2:0
// entries, 0 for 4:2:2.
constexpr VideoFormat Planar(const char* name, const char (&code)[5], unsigned bits, Layout layout,
                             unsigned shiftY, unsigned sampleBytes, bool vFirst) {
    return VideoFormat{name,   Code(code),  KsFourccSubtype(Code(code)),
                       bits,   layout,      1,
                       shiftY, sampleBytes, vFirst};
}

constexpr VideoFormat Simple(const char* name, const char (&code)[5], unsigned bits,
                             Layout layout) {
    return VideoFormat{name, Code(code), KsFourccSubtype(Code(code)), bits, layout};
}

// Both lookups scan in this order and return the first match. Bit counts are averages over all
// planes: P010 has 16 bits of luma a pixel plus two 16-bit chroma samples shared by four pixels,
// so 16 + 32 / 4 = 24.
const VideoFormat kFormats[] = {
    Packed("YUY2", "YUY2", 0, 1, 2, 3),
    Packed("YUYV", "YUYV", 0, 1, 2, 3),
    Packed("UYVY", "UYVY", 1, 0, 3, 2),
    Packed("YVYU", "YVYU", 0, 3, 2, 1),
    Packed("VYUY", "VYUY", 1, 2, 3, 0),
    Planar("NV12", "NV12", 12, Layout::SemiPlanar, 1, 1, false),
    Planar("NV21", "NV21", 12, Layout::SemiPlanar, 1, 1, true),
    Planar("I420", "I420", 12, Layout::Planar3, 1, 1, false),
    Planar("IYUV", "IYUV", 12, Layout::Planar3, 1, 1, false),
    Planar("YV12", "YV12", 12, Layout::Planar3, 1, 1, true),
    Planar("I422", "I422", 16, Layout::Planar3, 0, 1, false),
    Planar("YV16", "YV16", 16, Layout::Planar3, 0, 1, true),
    Planar("NV16", "NV16", 16, Layout::SemiPlanar, 0, 1, false),
    Planar("NV61", "NV61", 16, Layout::SemiPlanar, 0, 1, true),
    Planar("P010", "P010", 24, Layout::SemiPlanar, 1, 2, false),
    Planar("P210", "P210", 32, Layout::SemiPlanar, 0, 2, false),
    Simple("Y800", "Y800", 8, Layout::Grey),
    Simple("GREY", "GREY", 8, Layout::Grey),
    VideoFormat{"RGB24", 0, MEDIASUBTYPE_RGB24, 24, Layout::PackedRgb},
    VideoFormat{"RGB32", 0, MEDIASUBTYPE_RGB32, 32, Layout::PackedRgb},
    Simple("v308", "v308", 24, Layout::Other),
    Simple("IYU2", "IYU2", 24, Layout::Other),
    Simple("v408", "v408", 32, Layout::Other),
    Simple("v410", "v410", 32, Layout::Other),
    Simple("Y410", "Y410", 32, Layout::Other),
};

bool SameText(std::string_view a, std::string_view b) {
    // The casts are needed because tolower is undefined for negative values, which a plain char
    // can hold. The size test comes first, so equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

unsigned ChromaSize(unsigned size, unsigned shift) {
    // Rounds up so that an odd last column or row still has a chroma sample: size 5 with shift 1
    // gives (5 + 1) >> 1 = 3. Shift 0 returns the size unchanged.
    return (size + (1u << shift) - 1) >> shift;
}

// One sample of a plane: 8-bit, or a 16-bit little-endian word with the 10 bits at the top.
uint16_t Sample(const uint8_t* p, unsigned sampleBytes) {
    if (sampleBytes == 1)
        return *p;
    // The shift drops the six low padding bits: bytes 00 80 form 0x8000, which becomes 512, the
    // middle of the 10-bit range.
    return static_cast<uint16_t>((p[0] | p[1] << 8) >> 6);
}

}  // namespace

std::span<const VideoFormat> KnownVideoFormats() {
    return kFormats;
}

const VideoFormat* FindVideoFormat(std::string_view name) {
    for (const VideoFormat& f : kFormats) {
        if (SameText(f.name, name))
            return &f;
    }
    return nullptr;
}

// Also finds the RGB entries, whose fourcc of 0 could not tell them apart. The pointer refers to
// the static table, so it stays valid and must not be freed.
const VideoFormat* FindVideoFormat(const GUID& subtype) {
    for (const VideoFormat& f : kFormats) {
        if (f.subtype == subtype)
            return &f;
    }
    return nullptr;
}

size_t LineBytes(const VideoFormat& format, unsigned width) {
    switch (format.layout) {
        case Layout::Planar3:
        case Layout::SemiPlanar:
        case Layout::Grey:
            // bitCount would be wrong here for planar formats, since it includes the chroma, which
            // lies in other planes.
            return size_t{width} * format.sampleBytes;
        default:
            // Rounds the bits up to whole 32-bit words. RGB24 at width 5 has 120 bits, giving 4
            // words or 16 bytes, one of them padding; YUY2 at width 5 gives 12 bytes, so the odd
            // last pixel still has a complete four-byte group.
            return (size_t{width} * format.bitCount + 31) / 32 * 4;
    }
}

size_t PictureBytes(const VideoFormat& format, unsigned width, unsigned height) {
    const size_t luma = LineBytes(format, width) * height;
    const size_t cw = ChromaSize(width, format.chromaShiftX);
    const size_t ch = ChromaSize(height, format.chromaShiftY);
    switch (format.layout) {
        case Layout::Planar3:
        case Layout::SemiPlanar:
            // The factor 2 covers Cb and Cr in either arrangement, interleaved or separate. NV12
            // at 5x3 has 15 luma bytes and 3x2 chroma positions, so 15 + 2 * 6 = 27.
            return luma + 2 * cw * ch * format.sampleBytes;
        default:
            return luma;
    }
}

std::optional<Planes> ToPlanes(const VideoFormat& format, unsigned width, unsigned height,
                               std::span<const uint8_t> bytes) {
    const Layout layout = format.layout;
    if (layout == Layout::PackedRgb || layout == Layout::Other || width == 0 || height == 0)
        return std::nullopt;
    // The loops below index without further checks and rely on this test; extra trailing bytes are
    // accepted and ignored.
    if (bytes.size() < PictureBytes(format, width, height))
        return std::nullopt;
    Planes p;
    p.width = width;
    p.height = height;
    p.bits = format.sampleBytes == 2 ? 10 : 8;
    p.grey = layout == Layout::Grey;
    // Zero chroma dimensions leave cb and cr empty for grey pictures, so callers must test grey
    // before indexing them.
    p.chromaWidth = p.grey ? 0 : ChromaSize(width, format.chromaShiftX);
    p.chromaHeight = p.grey ? 0 : ChromaSize(height, format.chromaShiftY);
    p.y.resize(size_t{width} * height);
    p.cb.resize(size_t{p.chromaWidth} * p.chromaHeight);
    p.cr.resize(p.cb.size());
    const uint8_t* data = bytes.data();
    const unsigned sb = format.sampleBytes;

    if (layout == Layout::Packed422) {
        const size_t stride = LineBytes(format, width);
        const uint8_t* o = format.packedOrder;
        for (unsigned line = 0; line < height; ++line) {
            const uint8_t* row = data + line * stride;
            for (unsigned x = 0; x < width; ++x) {
                // Each pair of pixels shares one group, and its chroma is stored once, at the even
                // pixel. In UYVY, x = 3 selects the group at byte 4 and its second luma at offset
                // 3, so byte 7. With an odd width the last pixel is even and still fills the final
                // chroma column.
                const uint8_t* group = row + (x / 2) * 4;
                p.y[size_t{line} * width + x] = group[x % 2 == 0 ? o[0] : o[2]];
                if (x % 2 == 0) {
                    p.cb[size_t{line} * p.chromaWidth + x / 2] = group[o[1]];
                    p.cr[size_t{line} * p.chromaWidth + x / 2] = group[o[3]];
                }
            }
        }
        return p;
    }

    const size_t lumaStride = size_t{width} * sb;
    for (unsigned line = 0; line < height; ++line) {
        for (unsigned x = 0; x < width; ++x)
            p.y[size_t{line} * width + x] = Sample(data + line * lumaStride + x * sb, sb);
    }
    if (p.grey)
        return p;
    // Chroma starts directly after the last luma line, with no padding between lines or planes.
    const uint8_t* chroma = data + lumaStride * height;
    const size_t count = p.cb.size();
    if (layout == Layout::Planar3) {
        const uint8_t* first = chroma;
        const uint8_t* second = chroma + count * sb;
        for (size_t i = 0; i < count; ++i) {
            const uint16_t a = Sample(first + i * sb, sb), b = Sample(second + i * sb, sb);
            // a is the sample stored first and b the second; vFirst decides which of them is Cb.
            // The interleaved branch below follows the same convention.
            p.cb[i] = format.vFirst ? b : a;
            p.cr[i] = format.vFirst ? a : b;
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            const uint16_t a = Sample(chroma + 2 * i * sb, sb);
            const uint16_t b = Sample(chroma + (2 * i + 1) * sb, sb);
            p.cb[i] = format.vFirst ? b : a;
            p.cr[i] = format.vFirst ? a : b;
        }
    }
    return p;
}

ColourForm DriverColourForm(unsigned height) {
    return ColourForm{height >= 720 ? Matrix::Bt709 : Matrix::Bt601, false};
}

namespace {

uint8_t ToByte(double v) {
    // Clamping must come before the narrowing cast: valid YCbCr triples can fall outside the RGB
    // cube, and a negative or too large result would otherwise wrap around.
    return static_cast<uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
}

}  // namespace

std::vector<uint8_t> ToRgb(const VideoFormat& format, unsigned width, unsigned height,
                           std::span<const uint8_t> bytes, bool bottomUp, const ColourForm& form) {
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    if (format.layout == Layout::PackedRgb) {
        const size_t stride = LineBytes(format, width);
        if (bytes.size() < stride * height)
            return {};
        const unsigned step = format.bitCount / 8;
        for (unsigned line = 0; line < height; ++line) {
            // Output is always top line first, so a bottom-up source is read from its last line
            // backwards. The flag has no effect on YCbCr pictures.
            const uint8_t* row = bytes.data() + (bottomUp ? height - 1 - line : line) * stride;
            uint8_t* out = rgb.data() + size_t{line} * width * 3;
            for (unsigned x = 0; x < width; ++x) {
                // Reverses the stored B, G, R order; with RGB32 the step of 4 skips the fourth
                // byte.
                out[3 * x] = row[step * x + 2];
                out[3 * x + 1] = row[step * x + 1];
                out[3 * x + 2] = row[step * x];
            }
        }
        return rgb;
    }
    const std::optional<Planes> planes = ToPlanes(format, width, height, bytes);
    if (!planes)
        return {};
    const double kr = form.matrix == Matrix::Bt709 ? 0.2126 : 0.299;
    const double kb = form.matrix == Matrix::Bt709 ? 0.0722 : 0.114;
    const double kg = 1.0 - kr - kb;
    // Limited-range levels are defined in 8-bit codes and scale by 4 for 10 bits: black is 64 and
    // the luma span 876, so a sample of 940 becomes (940 - 64) / 876 = 1.0.
    const double unit = planes->bits == 10 ? 4.0 : 1.0;  // one 8-bit code step
    const double top = planes->bits == 10 ? 1023.0 : 255.0;
    const double yOffset = form.fullRange ? 0 : 16 * unit;
    const double yScale = form.fullRange ? top : 219 * unit;
    const double cScale = form.fullRange ? top : 224 * unit;
    for (unsigned line = 0; line < height; ++line) {
        for (unsigned x = 0; x < width; ++x) {
            const double y = (planes->y[size_t{line} * width + x] - yOffset) / yScale;
            double cb = 0, cr = 0;
            if (!planes->grey) {
                // Takes the chroma sample covering the pixel, without interpolation: in 4:2:0,
                // pixels (2,2) to (3,3) all use chroma position (1,1).
                const size_t c = size_t{line >> format.chromaShiftY} * planes->chromaWidth +
                                 (x >> format.chromaShiftX);
                cb = (planes->cb[c] - 128 * unit) / cScale;
                cr = (planes->cr[c] - 128 * unit) / cScale;
            }
            const double r = y + 2 * (1 - kr) * cr;
            const double b = y + 2 * (1 - kb) * cb;
            // Green comes from solving y = kr * r + kg * g + kb * b, so it has to follow red and
            // blue. Zero chroma gives r = g = b = y.
            const double g = (y - kr * r - kb * b) / kg;
            uint8_t* out = rgb.data() + (size_t{line} * width + x) * 3;
            out[0] = ToByte(r);
            out[1] = ToByte(g);
            out[2] = ToByte(b);
        }
    }
    return rgb;
}

BrightnessLine TopBrightnessLine(const VideoFormat& format, unsigned width, unsigned height,
                                 std::span<const uint8_t> bytes, bool bottomUp) {
    BrightnessLine line;
    if (height == 0 || bytes.size() < PictureBytes(format, width, height))
        return line;
    line.samples.resize(width);
    switch (format.layout) {
        case Layout::PackedRgb: {
            const size_t stride = LineBytes(format, width);
            const uint8_t* row = bytes.data() + (bottomUp ? height - 1 : 0) * stride;
            for (unsigned x = 0; x < width; ++x)
                line.samples[x] = row[x * (format.bitCount / 8) + 1];
            // Green, the middle byte of a pixel, stands in for brightness, and the threshold keeps
            // its default of 128.
            return line;
        }
        case Layout::Packed422:
            for (unsigned x = 0; x < width; ++x)
                line.samples[x] = bytes[(x / 2) * 4 + format.packedOrder[x % 2 == 0 ? 0 : 2]];
            return line;
        case Layout::Planar3:
        case Layout::SemiPlanar:
        case Layout::Grey:
            // The luma plane begins the buffer, so the top line is at offset 0. Samples keep their
            // native depth, hence the threshold of 512 for 10-bit ones.
            for (unsigned x = 0; x < width; ++x)
                line.samples[x] = Sample(bytes.data() + x * format.sampleBytes, format.sampleBytes);
            line.threshold = format.sampleBytes == 2 ? 512 : 128;
            return line;
        default:
            // The samples were sized before the layout was known, so they are emptied again to
            // signal that nothing could be read.
            line.samples.clear();
            return line;
    }
}

}  // namespace qncap
