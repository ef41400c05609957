/*
 * Converts, scales and packs picture rows. The Unpack functions spread stored words or bytes over
 * three planes of 10-bit samples, with alpha kept at 8 bits in a plane of its own.
 * ScaleFilter::Build prepares weights that ScaleRow applies along a row and that suit BlendRows
 * across rows; ApplyMatrix changes the colour components and BlendOverlay mixes an overlay into
 * the planes. PackLine and PackPlanarGroup finally write the layout a format code selects, taking
 * c[1] as luma, c[2] as Cb and c[0] as Cr for the YUV layouts. The kernels keep no state between
 * calls apart from per-thread scratch buffers that are refilled each time.
 */
#include "sim/video/pixel_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qn::sim {

namespace {

// Rounds a 10-bit sample to 8 bits. Adding 2 carries 1022 and 1023 to 256, hence the cap at 255.
// There is no lower clamp, so callers must pass samples that are not negative.
inline uint8_t To8(int v) {
    return static_cast<uint8_t>(std::min(255, (v + 2) >> 2));
}
inline int Mid(int a, int b) {
    return (a + b + 1) >> 1;
}

// Alpha stays on the 8-bit scale, so opaque is 255 and not 1023. A null plane means the caller
// wants no alpha.
void Opaque(int16_t* alpha, size_t n) {
    if (alpha != nullptr)
        std::fill(alpha, alpha + n, int16_t{255});
}

}  // namespace

// Takes three 10-bit components from each word, lowest bits first, and ignores the top two bits.
// For example 0x00100C02 gives c0 = 2, c1 = 3 and c2 = 1. The __restrict pointers require that the
// planes do not overlap each other.
void UnpackStoreRow(const uint32_t* words, size_t n, const RowPlanes& out) {
    int16_t* __restrict c0 = out.c[0];
    int16_t* __restrict c1 = out.c[1];
    int16_t* __restrict c2 = out.c[2];
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = words[i];
        c0[i] = static_cast<int16_t>(w & 0x3FF);
        c1[i] = static_cast<int16_t>(w >> 10 & 0x3FF);
        c2[i] = static_cast<int16_t>(w >> 20 & 0x3FF);
    }
    Opaque(out.alpha, n);
}

// Widens bytes by a shift of two, so 255 becomes 1020 rather than 1023. To8 undoes this exactly,
// since (4b + 2) >> 2 is b again. The fourth byte is alpha and is copied unshifted.
void UnpackPictureRow(const uint8_t* bytes, size_t n, const RowPlanes& out) {
    for (size_t i = 0; i < n; ++i) {
        out.c[0][i] = static_cast<int16_t>(bytes[4 * i] << 2);
        out.c[1][i] = static_cast<int16_t>(bytes[4 * i + 1] << 2);
        out.c[2][i] = static_cast<int16_t>(bytes[4 * i + 2] << 2);
    }
    if (out.alpha != nullptr) {
        for (size_t i = 0; i < n; ++i)
            out.alpha[i] = bytes[4 * i + 3];
    }
}

// Here byte 2 of a pixel goes to c[0] and byte 0 to c[2], the reverse of UnpackPictureRow. Without
// keepAlpha the fourth byte is ignored and the row becomes opaque.
void UnpackHostRgbRow(const uint8_t* bytes, size_t n, bool keepAlpha, const RowPlanes& out) {
    for (size_t i = 0; i < n; ++i) {
        out.c[0][i] = static_cast<int16_t>(bytes[4 * i + 2] << 2);
        out.c[1][i] = static_cast<int16_t>(bytes[4 * i + 1] << 2);
        out.c[2][i] = static_cast<int16_t>(bytes[4 * i] << 2);
    }
    if (out.alpha == nullptr)
        return;
    if (!keepAlpha) {
        Opaque(out.alpha, n);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        out.alpha[i] = bytes[4 * i + 3];
}

// Computes, for each output position, the first source position it reads and a row of fixed-point
// weights. step is the source distance between outputs in 1/4096 pixel, with 0 meaning the ratio
// of the sizes; amount widens the tent and blend adds a smoothing pass over the source.
ScaleFilter ScaleFilter::Build(uint32_t inSize, uint32_t outSize, uint32_t step, uint32_t amount,
                               bool blend) {
    ScaleFilter f;
    // An empty source or output returns the default filter without any tables, which must not be
    // used to produce samples.
    if (inSize == 0 || outSize == 0)
        return f;
    // Identity needs a step of exactly 4096. A step of 0 with equal sizes takes the general path
    // below, which also ends in one full weight per output but leaves the flag alone.
    if (inSize == outSize && step == 4096 && amount == 0 && !blend) {
        f.identity = true;
        f.first.resize(outSize);
        for (uint32_t i = 0; i < outSize; ++i)
            f.first[i] = static_cast<int32_t>(i);
        // The braces reject a narrowing constant at compile time, so kShift cannot grow past 14
        // while the weights are int16_t.
        f.weights.assign(outSize, int16_t{1 << kShift});
        return f;
    }
    const double ratio = step != 0 ? step / 4096.0 : double(inSize) / outSize;
    // The tent reaches one source pixel to each side, plus one more for each 2048 of amount. The
    // ratio does not widen it: at a ratio of 4 and amount 0, output 0 is centred on 1.5 and reads
    // only pixels 1 and 2.
    const double radius = 1.0 + amount / 2048.0;
    const int last = static_cast<int>(inSize) - 1;
    std::vector<std::vector<double>> kernels(outSize);
    std::vector<int> lows(outSize);
    unsigned taps = 1;
    for (uint32_t i = 0; i < outSize; ++i) {
        // Maps pixel centres onto pixel centres. With a ratio of 2, output 0 falls at 0.5, halfway
        // between source pixels 0 and 1, and both get the same weight.
        const double centre = (i + 0.5) * ratio - 0.5;
        // lo and hi are the whole positions strictly inside the tent, as its weight is zero at the
        // ends. A centre of 3 with radius 1 gives lo = hi = 3; a centre of 0.5 gives 0 and 1.
        const int lo = static_cast<int>(std::floor(centre - radius)) + 1;
        const int hi = static_cast<int>(std::ceil(centre + radius)) - 1;
        // Tent weights over the source positions, folded back at the edges.
        std::vector<double> raw;
        // The stored window covers only real source pixels, one wider on each side when blend
        // spreads weight to the neighbours.
        const int clo = std::clamp(lo - (blend ? 1 : 0), 0, last);
        const int chi = std::clamp(hi + (blend ? 1 : 0), 0, last);
        raw.assign(static_cast<size_t>(chi - clo + 1), 0.0);
        // Weight for a position outside the source goes to the nearest edge pixel, as if that
        // pixel were repeated. The clamped index cannot fall below clo, because clo was clamped
        // from the lowest j used.
        auto add = [&](int j, double w) {
            raw[static_cast<size_t>(std::clamp(j, 0, last) - clo)] += w;
        };
        for (int j = lo; j <= hi; ++j) {
            const double w = std::max(0.0, 1.0 - std::abs(j - centre) / radius);
            if (w == 0)
                continue;
            // Spreads each tap as 1/4, 1/2, 1/4 over its neighbours, which equals smoothing the
            // source with 1-2-1 before scaling. The sum of the weights is unchanged.
            if (blend) {
                add(j - 1, w / 4);
                add(j, w / 2);
                add(j + 1, w / 4);
            } else {
                add(j, w);
            }
        }
        kernels[i] = std::move(raw);
        lows[i] = clo;
        taps = std::max<unsigned>(taps, static_cast<unsigned>(kernels[i].size()));
    }
    taps = std::min<unsigned>(taps, inSize);
    f.taps = taps;
    f.first.resize(outSize);
    // All outputs share the widest tap count so that the table has a fixed stride; shorter kernels
    // are padded with the zeros set here.
    f.weights.assign(size_t{outSize} * taps, 0);
    for (uint32_t i = 0; i < outSize; ++i) {
        const std::vector<double>& k = kernels[i];
        double sum = 0;
        for (double w : k)
            sum += w;
        if (sum <= 0) {
            sum = 1;
        }
        // Keep the window inside the source.
        const int first = std::min(lows[i], static_cast<int>(inSize - taps));
        f.first[i] = first;
        int16_t* w = &f.weights[size_t{i} * taps];
        int total = 0, biggest = 0;
        for (size_t j = 0; j < k.size(); ++j) {
            // When the window had to move left to fit, the weights move right by the same
            // distance. With 10 source pixels, 4 taps and a kernel over pixels 8 and 9, first is 6
            // and the weights land in slots 2 and 3.
            const size_t slot = static_cast<size_t>(lows[i] - first) + j;
            w[slot] = static_cast<int16_t>(std::lround(k[j] / sum * (1 << kShift)));
            total += w[slot];
            if (w[slot] > w[biggest])
                biggest = static_cast<int>(slot);
        }
        if (k.empty()) {
            w[0] = 1 << kShift;
        } else {
            // Rounding can leave the total slightly off, so the largest tap takes the difference
            // and the weights add up to exactly 1 << kShift. Otherwise flat areas would change
            // brightness. If the total had to be 16384, three equal thirds would round to 5461
            // each and one of them would become 5462.
            w[biggest] = static_cast<int16_t>(w[biggest] + (1 << kShift) - total);
        }
    }
    return f;
}

// Weighted sum of whole rows, one pointer per tap. Going row by row keeps the inner loop simple,
// and out is written only after every row has been read. With weights from Build the result stays
// between the smallest and largest input, so no clamp is needed.
void BlendRows(const int16_t* const* rows, const int16_t* weights, unsigned taps, size_t n,
               int16_t* out) {
    thread_local std::vector<int32_t> acc;
    // The scratch buffer outlives the call, so it must be reset each time. It starts at half a
    // unit so that the final shift rounds to nearest: equal weights on 100 and 201 give 151.
    acc.assign(n, 1 << (ScaleFilter::kShift - 1));
    int32_t* __restrict a = acc.data();
    for (unsigned k = 0; k < taps; ++k) {
        const int32_t w = weights[k];
        // Rows with zero weight, such as padding taps, are not read at all.
        if (w == 0)
            continue;
        const int16_t* __restrict r = rows[k];
        for (size_t i = 0; i < n; ++i)
            a[i] += w * r[i];
    }
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<int16_t>(a[i] >> ScaleFilter::kShift);
}

// n counts output samples and must not exceed the size the filter was built for; in must hold the
// full source row. Results are written while later outputs still read the source, so out must not
// overlap in.
void ScaleRow(const int16_t* in, const ScaleFilter& filter, size_t n, int16_t* out) {
    const unsigned taps = filter.taps;
    const int16_t* w = filter.weights.data();
    for (size_t i = 0; i < n; ++i) {
        const int16_t* s = in + filter.first[i];
        int32_t sum = 1 << (ScaleFilter::kShift - 1);
        for (unsigned k = 0; k < taps; ++k)
            sum += int32_t{w[k]} * s[k];
        out[i] = static_cast<int16_t>(sum >> ScaleFilter::kShift);
        // Weights lie in runs of taps per output, so the pointer moves on by one run.
        w += taps;
    }
}

// Reads nine words, three per output component: two signed coefficients, then a third coefficient
// with a signed offset in the high half, then the limits. The int16_t casts restore the signs.
ColourMatrix ColourMatrix::FromWords(const uint32_t* words) {
    ColourMatrix m{};
    for (int k = 0; k < 3; ++k) {
        const uint32_t a = words[3 * k], b = words[3 * k + 1], c = words[3 * k + 2];
        m.coef[k][0] = static_cast<int16_t>(a & 0xFFFF);
        m.coef[k][1] = static_cast<int16_t>(a >> 16);
        m.coef[k][2] = static_cast<int16_t>(b & 0xFFFF);
        m.offset[k] = static_cast<int16_t>(b >> 16);
        // The lower limit is a 16-bit field starting at bit 6, capped to the sample range, and the
        // upper one fills the top ten bits. For example 940 << 22 | 64 << 6 gives limits of 64 and
        // 940.
        m.min[k] = std::min<int32_t>(1023, static_cast<int32_t>(c >> 6 & 0xFFFF));
        m.max[k] = static_cast<int32_t>(c >> 22);
    }
    return m;
}

// Each output component needs all three inputs, so out must not share memory with in; the first
// pass would overwrite samples the next ones read.
void ApplyMatrix(const ColourMatrix& m, const int16_t* const in[3], size_t n,
                 int16_t* const out[3]) {
    const int16_t* __restrict a = in[0];
    const int16_t* __restrict b = in[1];
    const int16_t* __restrict c = in[2];
    for (int k = 0; k < 3; ++k) {
        // 16-bit coefficients times 16-bit samples: the widening multiplies vectorise well.
        const int16_t m0 = static_cast<int16_t>(m.coef[k][0]);
        const int16_t m1 = static_cast<int16_t>(m.coef[k][1]);
        const int16_t m2 = static_cast<int16_t>(m.coef[k][2]);
        // Coefficients carry 8 fraction bits, so 256 is 1.0, while the offset is in whole sample
        // steps and is scaled to match. The 128 rounds the shift: coefficients 256, 0, 0 and
        // offset 64 turn 500 into 564.
        const int32_t off = m.offset[k] * 256 + 128, lo = m.min[k], hi = m.max[k];
        int16_t* __restrict o = out[k];
        for (size_t i = 0; i < n; ++i) {
            const int32_t v =
                (int32_t{m0} * a[i] + int32_t{m1} * b[i] + int32_t{m2} * c[i] + off) >> 8;
            // The upper limit is applied last, so it wins if the limits are crossed.
            o[i] = static_cast<int16_t>(std::min(hi, std::max(lo, v)));
        }
    }
}

// Sends one pixel through the row version, so a single colour gets exactly the value it would get
// inside a row.
std::array<int16_t, 3> ApplyMatrix(const ColourMatrix& m, const std::array<int16_t, 3>& in) {
    std::array<int16_t, 3> out{};
    const int16_t* src[3] = {&in[0], &in[1], &in[2]};
    int16_t* dst[3] = {&out[0], &out[1], &out[2]};
    ApplyMatrix(m, src, 1, dst);
    return out;
}

// Mixes the overlay into the planes in place. Its bytes 0 to 2 must already be in the component
// order of the planes, as nothing is converted here except the widening to 10 bits.
void BlendOverlay(const uint8_t* overlay, size_t n, int16_t* const planes[3]) {
    for (size_t i = 0; i < n; ++i) {
        const int a = overlay[4 * i + 3];
        if (a == 0)
            continue;
        // Adds one from alpha 128 upwards, so the two weights always sum to 256 and the shift by 8
        // is exact. With alpha 128, an overlay byte of 200 over a sample of 400 gives (800 * 129 +
        // 400 * 127 + 128) >> 8 = 602.
        const int w = a + (a >> 7);  // 255 counts as 256: fully opaque
        for (int k = 0; k < 3; ++k) {
            const int o = overlay[4 * i + k] << 2;
            planes[k][i] = static_cast<int16_t>((o * w + planes[k][i] * (256 - w) + 128) >> 8);
        }
    }
}

// The packed codes listed here must stay in step with the cases of PackLine, because
// PackedLineBytes sizes a line from this table.
PackedLayout LayoutOf(uint8_t code) {
    switch (code) {
        case 0x00:
            return {true, false, 1, 8};
        case 0x01:
        case 0x20:
        case 0x21:
        case 0xA0:
        case 0xA1:
        case 0x25:
        case 0x26:
        case 0xA5:
        case 0xA6:
            return {true, false, 1, 16};
        case 0x22:
        case 0xA2:
            return {true, false, 1, 24};
        case 0x23:
        case 0xA3:
        case 0x24:
        case 0xA4:
        case 0x27:
        case 0x28:
        case 0xA8:
        case 0xA9:
            return {true, false, 1, 32};
        case 0x40:
        case 0xC0:
        case 0x41:
        case 0xC1:
        case 0x45:
            // Planar codes have no single pixel size and report 0 bits, so PackedLineBytes returns
            // 0 for them; PackPlanarGroup sizes its own lines.
            return {true, true, 2, 0};
        case 0x42:
        case 0x43:
        case 0xC3:
        case 0x47:
            return {true, true, 1, 0};
        default:
            return {};
    }
}

size_t PackedLineBytes(uint8_t code, size_t width) {
    return width * LayoutOf(code).bitsPerPixel / 8;
}

namespace {

// Writes 4:2:2 packed lines: `order` gives the byte positions of Y0, U, Y1, V in a pair.
void PackPairs(const RowPlanes& in, size_t width, const int order[4], uint8_t* out) {
    const int16_t* y = in.c[1];
    const int16_t* u = in.c[2];
    const int16_t* v = in.c[0];
    const size_t pairs = width / 2;
    for (size_t p = 0; p < pairs; ++p) {
        uint8_t* q = out + 4 * p;
        // Luma is kept per pixel, while each chroma value is the rounded mean of the pair.
        q[order[0]] = To8(y[2 * p]);
        q[order[1]] = To8(Mid(u[2 * p], u[2 * p + 1]));
        q[order[2]] = To8(y[2 * p + 1]);
        q[order[3]] = To8(Mid(v[2 * p], v[2 * p + 1]));
    }
    if (width % 2 == 1) {
        // The lone last pixel fills the half pair the line has room for (Y and the first chroma).
        uint8_t q[4];
        const size_t i = width - 1;
        // All four bytes are filled because the order decides which two come first: {1, 2, 3, 0}
        // yields V and Y0. Only two are copied, so a line of 5 pixels ends after 10 bytes, just as
        // PackedLineBytes counts.
        q[order[0]] = To8(y[i]);
        q[order[1]] = To8(u[i]);
        q[order[2]] = To8(y[i]);
        q[order[3]] = To8(v[i]);
        std::memcpy(out + 4 * pairs, q, 2);
    }
}

template <typename Fn>
void PackWords16(size_t width, uint8_t* out, Fn fn) {
    for (size_t i = 0; i < width; ++i) {
        const uint16_t w = fn(i);
        // Storing byte by byte puts the low byte first whatever the byte order of the host.
        out[2 * i] = static_cast<uint8_t>(w);
        out[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
}

template <typename Fn>
void PackWords32(size_t width, uint8_t* out, Fn fn) {
    for (size_t i = 0; i < width; ++i) {
        const uint32_t w = fn(i);
        std::memcpy(out + 4 * i, &w, 4);  // little-endian host
    }
}

}  // namespace

// Writes one line in the packed layout of the code. Samples must lie within 0 to 1023, since
// several cases shift them next to each other without masking and a larger or negative value would
// spill into its neighbours.
void PackLine(uint8_t code, const RowPlanes& in, size_t width, uint8_t* out) {
    const int16_t* c0 = in.c[0];
    const int16_t* c1 = in.c[1];
    const int16_t* c2 = in.c[2];
    const int16_t* a = in.alpha;
    auto alpha = [a](size_t i) { return a != nullptr ? static_cast<uint8_t>(a[i]) : uint8_t{255}; };
    // Bit 7 of the code exchanges the outer components and leaves c1 in the middle. The cases that
    // do not use first and last have their order written out instead.
    const bool swap = (code & 0x80) != 0;
    const int16_t* first = swap ? c2 : c0;
    const int16_t* last = swap ? c0 : c2;
    switch (code) {
        case 0x00:
            for (size_t i = 0; i < width; ++i)
                out[i] = To8(c1[i]);
            return;
        case 0x01:
            // Puts the 10 bits at the top of the 16-bit word, so 1023 becomes 65472 and the low
            // six bits are zero.
            PackWords16(width, out, [&](size_t i) { return static_cast<uint16_t>(c1[i] << 6); });
            return;
        case 0x20:
        case 0xA0:
            PackWords16(width, out, [&](size_t i) {
                // Truncates instead of rounding: rounding 1023 up would give 32, which does not
                // fit in 5 bits.
                return static_cast<uint16_t>((first[i] >> 5) << 10 | (c1[i] >> 5) << 5 |
                                             last[i] >> 5);
            });
            return;
        case 0x21:
        case 0xA1:
            PackWords16(width, out, [&](size_t i) {
                // The middle component gets 6 bits. With 1023, 512 and 0 the word is 31 << 11 | 32
                // << 5 = 0xFC00.
                return static_cast<uint16_t>((first[i] >> 5) << 11 | (c1[i] >> 4) << 5 |
                                             last[i] >> 5);
            });
            return;
        case 0x22:
        case 0xA2:
            for (size_t i = 0; i < width; ++i) {
                out[3 * i] = To8(first[i]);
                out[3 * i + 1] = To8(c1[i]);
                out[3 * i + 2] = To8(last[i]);
            }
            return;
        case 0x23:
        case 0xA3:
            for (size_t i = 0; i < width; ++i) {
                out[4 * i] = To8(first[i]);
                out[4 * i + 1] = To8(c1[i]);
                out[4 * i + 2] = To8(last[i]);
                out[4 * i + 3] = alpha(i);
            }
            return;
        case 0x24:
        case 0xA4:
            for (size_t i = 0; i < width; ++i) {
                out[4 * i] = alpha(i);
                out[4 * i + 1] = To8(first[i]);
                out[4 * i + 2] = To8(c1[i]);
                out[4 * i + 3] = To8(last[i]);
            }
            return;
        case 0x27:  // bytes V, U, Y, A
            for (size_t i = 0; i < width; ++i) {
                out[4 * i] = To8(c0[i]);
                out[4 * i + 1] = To8(c2[i]);
                out[4 * i + 2] = To8(c1[i]);
                out[4 * i + 3] = alpha(i);
            }
            return;
        case 0x28:
        case 0xA8:
            PackWords32(width, out, [&](size_t i) {
                // Same bit positions as UnpackStoreRow reads, with the two spare top bits set.
                return uint32_t(first[i]) | uint32_t(c1[i]) << 10 | uint32_t(last[i]) << 20 |
                       3u << 30;
            });
            return;
        case 0xA9:
            PackWords32(width, out, [&](size_t i) {
                // Ten bits each from bit 2 upwards, with c2 lowest and the two low bits zero.
                return uint32_t(c2[i]) << 2 | uint32_t(c1[i]) << 12 | uint32_t(c0[i]) << 22;
            });
            return;
        case 0x25: {
            static constexpr int kOrder[4] = {0, 1, 2, 3};  // Y0 U Y1 V
            PackPairs(in, width, kOrder, out);
            return;
        }
        case 0xA5: {
            static constexpr int kOrder[4] = {0, 3, 2, 1};  // Y0 V Y1 U
            PackPairs(in, width, kOrder, out);
            return;
        }
        case 0x26: {
            static constexpr int kOrder[4] = {1, 0, 3, 2};  // U Y0 V Y1
            PackPairs(in, width, kOrder, out);
            return;
        }
        case 0xA6: {
            static constexpr int kOrder[4] = {1, 2, 3, 0};  // V Y0 U Y1
            PackPairs(in, width, kOrder, out);
            return;
        }
        default:
            return;
    }
}

// Packs a group of rows that share one line of chroma. lines receives rowCount luma lines, then
// one line of interleaved chroma or two separate ones. rowCount must be at least 1, because the
// last row is read unconditionally.
void PackPlanarGroup(uint8_t code, const RowPlanes* rows, unsigned rowCount, size_t width,
                     std::vector<std::vector<uint8_t>>* lines) {
    const bool wide = code == 0x45 || code == 0x47;  // 16-bit samples
    const bool interleaved = code == 0x41 || code == 0xC1 || code == 0x43 || code == 0xC3 ||
                             code == 0x45 || code == 0x47;
    const bool vFirst = code == 0xC0 || code == 0xC1 || code == 0xC3;
    // An odd width rounds up, so an interleaved chroma line can be longer than its luma line: 5
    // pixels of 16-bit samples take 10 bytes of luma and 12 of chroma.
    const size_t units = (width + 1) / 2;
    const size_t sample = wide ? 2 : 1;
    const size_t planes = interleaved ? 2 : 3;
    // planes counts luma as one, so two rows with separate chroma give 2 + 3 - 1 = 4 lines.
    lines->resize(rowCount + planes - 1);
    // The index counts samples, not bytes; wide samples go to the top of a little-endian 16-bit
    // word, as for luma.
    auto put = [&](std::vector<uint8_t>& line, size_t i, int v10) {
        if (wide) {
            const uint16_t w = static_cast<uint16_t>(v10 << 6);
            line[2 * i] = static_cast<uint8_t>(w);
            line[2 * i + 1] = static_cast<uint8_t>(w >> 8);
        } else {
            line[i] = To8(v10);
        }
    };
    for (unsigned r = 0; r < rowCount; ++r) {
        std::vector<uint8_t>& y = (*lines)[r];
        y.resize(width * sample);
        const int16_t* luma = rows[r].c[1];
        if (wide) {
            for (size_t i = 0; i < width; ++i) {
                const uint16_t w = static_cast<uint16_t>(luma[i] << 6);
                y[2 * i] = static_cast<uint8_t>(w);
                y[2 * i + 1] = static_cast<uint8_t>(w >> 8);
            }
        } else {
            for (size_t i = 0; i < width; ++i)
                y[i] = To8(luma[i]);
        }
    }
    // Chroma of the group: each pair of pixels averaged over the group's lines (a lone last
    // pixel or line counts twice).
    thread_local std::vector<int16_t> averaged[2];
    // The chroma order is settled here, so the writing code below only sees a first and a second
    // component.
    const int planesOf[2] = {vFirst ? 0 : 2, vFirst ? 2 : 0};  // (Cb, Cr) or (Cr, Cb)
    for (int p = 0; p < 2; ++p) {
        std::vector<int16_t>& avg = averaged[p];
        avg.resize(units);
        const int16_t* __restrict top = rows[0].c[planesOf[p]];
        // In a group of one row this is the same row as top, and the average reduces to that of
        // the pixel pair.
        const int16_t* __restrict bottom = rows[rowCount - 1].c[planesOf[p]];
        int16_t* __restrict out = avg.data();
        const size_t pairs = width / 2;
        // Sums four samples and rounds once: 100 and 102 above 104 and 107 give (413 + 2) >> 2 =
        // 103.
        for (size_t u = 0; u < pairs; ++u)
            out[u] = static_cast<int16_t>(
                (top[2 * u] + top[2 * u + 1] + bottom[2 * u] + bottom[2 * u + 1] + 2) >> 2);
        if (pairs < units)
            out[pairs] = static_cast<int16_t>((top[width - 1] + bottom[width - 1] + 1) >> 1);
    }
    const int16_t* a = averaged[0].data();
    const int16_t* b = averaged[1].data();
    if (interleaved) {
        std::vector<uint8_t>& c = (*lines)[rowCount];
        c.resize(2 * units * sample);
        if (wide) {
            for (size_t u = 0; u < units; ++u) {
                put(c, 2 * u, a[u]);
                put(c, 2 * u + 1, b[u]);
            }
        } else {
            uint8_t* __restrict q = c.data();
            for (size_t u = 0; u < units; ++u) {
                q[2 * u] = To8(a[u]);
                q[2 * u + 1] = To8(b[u]);
            }
        }
        return;
    }
    std::vector<uint8_t>& first = (*lines)[rowCount];
    std::vector<uint8_t>& second = (*lines)[rowCount + 1];
    first.resize(units);
    second.resize(units);
    for (size_t u = 0; u < units; ++u) {
        first[u] = To8(a[u]);
        second[u] = To8(b[u]);
    }
}

}  // namespace qn::sim
