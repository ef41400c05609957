/*
 * Does the per-pixel arithmetic of the video path in plain loops: it unpacks frame-store words
 * into planes of 16-bit samples, blends rows, scales along a row, applies the colour matrix and
 * packs the result into the byte layout of a format code. The functions keep no state between
 * calls and check no buffer sizes, so the caller provides room for the full width. Colour samples
 * are 10-bit values until the packers round them to 8 bits, cut them to 5 or 6, or keep them
 * whole; alpha is 8-bit throughout.
 */
#include "sim/video/scalar_kernels.h"

#include <algorithm>
#include <cstring>

namespace qn::sim::scalar {

namespace {

// Rounds 10 bits to 8: 510 gives 512 >> 2 = 128. The limit is needed because 1023 gives 1025 >> 2
// = 256, which would wrap to 0. Only the top is limited, so samples must not be negative.
inline uint8_t To8(int v) {
    return static_cast<uint8_t>(std::min(255, (v + 2) >> 2));
}
inline int Mid(int a, int b) {
    return (a + b + 1) >> 1;
}

// Writes 4:2:2 packed lines: `order` gives the byte positions of Y0, U, Y1, V in a pair.
void PackPairs(const RowPlanes& in, size_t width, const int order[4], uint8_t* out) {
    const int16_t* y = in.c[1];
    const int16_t* u = in.c[2];
    const int16_t* v = in.c[0];
    const size_t pairs = width / 2;
    for (size_t p = 0; p < pairs; ++p) {
        uint8_t* q = out + 4 * p;
        q[order[0]] = To8(y[2 * p]);
        // Both pixels of a pair share one chroma sample, the rounded mean of theirs.
        q[order[1]] = To8(Mid(u[2 * p], u[2 * p + 1]));
        q[order[2]] = To8(y[2 * p + 1]);
        q[order[3]] = To8(Mid(v[2 * p], v[2 * p + 1]));
    }
    if (width % 2 == 1) {
        // The lone last pixel fills the half pair the line has room for (Y and the first chroma).
        uint8_t q[4];
        const size_t i = width - 1;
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
        out[2 * i] = static_cast<uint8_t>(w);
        out[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
}

template <typename Fn>
void PackWords32(size_t width, uint8_t* out, Fn fn) {
    for (size_t i = 0; i < width; ++i) {
        const uint32_t w = fn(i);
        // Copied bytewise, since `out` need not be aligned for 32-bit stores.
        std::memcpy(out + 4 * i, &w, 4);  // little-endian host
    }
}

// The 2 x 2 average of four store words, component by component, rounded to nearest.
inline uint32_t Average4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    constexpr uint32_t m = 0x3FF;
    // The added 2 rounds the division by 4. The largest sum, 4 x 1023 + 2 = 4094, gives 1023
    // again, so no component spills into its neighbour when they are joined.
    const uint32_t s0 = (a & m) + (b & m) + (c & m) + (d & m) + 2;
    const uint32_t s1 = (a >> 10 & m) + (b >> 10 & m) + (c >> 10 & m) + (d >> 10 & m) + 2;
    const uint32_t s2 = (a >> 20 & m) + (b >> 20 & m) + (c >> 20 & m) + (d >> 20 & m) + 2;
    return s0 >> 2 | (s1 >> 2) << 10 | (s2 >> 2) << 20;
}

void Put16(uint8_t* line, size_t i, int v10) {
    // The 10 bits go to the top of the word, so 1023 becomes 0xFFC0, stored low byte first.
    const uint16_t w = static_cast<uint16_t>(v10 << 6);
    line[2 * i] = static_cast<uint8_t>(w);
    line[2 * i + 1] = static_cast<uint8_t>(w >> 8);
}

}  // namespace

// The top two bits of a word are ignored, so alpha, if wanted, is set to opaque. The three colour
// planes must not overlap.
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
    if (out.alpha != nullptr)
        std::fill(out.alpha, out.alpha + n, int16_t{255});
}

void HalveStoreRows(const uint32_t* a, const uint32_t* b, size_t width, uint32_t* out) {
    for (size_t j = 0; j < width / 2; ++j)
        out[j] = Average4(a[2 * j], a[2 * j + 1], b[2 * j], b[2 * j + 1]);
    // An odd last column is averaged with itself, so a width of 5 yields 3 words.
    if (width % 2 == 1) {
        const size_t last = width - 1;
        out[width / 2] = Average4(a[last], a[last], b[last], b[last]);
    }
}

void BlendRows(const int16_t* const* rows, const int16_t* weights, unsigned taps, size_t n,
               int16_t* out) {
    for (size_t i = 0; i < n; ++i) {
        // Half of the final divisor, so the shift rounds to nearest instead of down. The result is
        // not clamped here.
        int32_t a = 1 << (ScaleFilter::kShift - 1);
        for (unsigned k = 0; k < taps; ++k)
            a += int32_t{weights[k]} * rows[k][i];
        out[i] = static_cast<int16_t>(a >> ScaleFilter::kShift);
    }
}

// Fills only out[from] to out[to - 1], with filter and output both indexed by the absolute
// position, so a row can be done in separate ranges. The filter's taps must lie inside `in`, which
// is not checked.
void ScaleRow(const int16_t* in, const ScaleFilter& filter, size_t from, size_t to, int16_t* out) {
    const unsigned taps = filter.taps;
    for (size_t i = from; i < to; ++i) {
        const int16_t* s = in + filter.first[i];
        const int16_t* w = &filter.weights[i * taps];
        int32_t sum = 1 << (ScaleFilter::kShift - 1);
        for (unsigned k = 0; k < taps; ++k)
            sum += int32_t{w[k]} * s[k];
        out[i] = static_cast<int16_t>(sum >> ScaleFilter::kShift);
    }
}

void ApplyMatrix(const ColourMatrix& m, const int16_t* const in[3], size_t n,
                 int16_t* const out[3]) {
    const int16_t* __restrict a = in[0];
    const int16_t* __restrict b = in[1];
    const int16_t* __restrict c = in[2];
    for (int k = 0; k < 3; ++k) {
        const int32_t m0 = m.coef[k][0], m1 = m.coef[k][1], m2 = m.coef[k][2];
        // Coefficients carry 8 fraction bits, so the offset is scaled by 256 and 128 is added for
        // rounding. With coefficients 256, 0, 0, offset 64 and a sample of 100: (25600 + 16384 +
        // 128) >> 8 = 164, then limited to lo..hi.
        const int32_t off = m.offset[k] * 256 + 128, lo = m.min[k], hi = m.max[k];
        int16_t* __restrict o = out[k];
        for (size_t i = 0; i < n; ++i) {
            const int32_t v = (m0 * a[i] + m1 * b[i] + m2 * c[i] + off) >> 8;
            o[i] = static_cast<int16_t>(std::min(hi, std::max(lo, v)));
        }
    }
}

// Packs one line by format code; a code without a case leaves `out` untouched. Samples are shifted
// into place without masks, so they have to lie in 0..1023 or they would spill into neighbouring
// fields.
void PackLine(uint8_t code, const RowPlanes& in, size_t width, uint8_t* out) {
    const int16_t* c0 = in.c[0];
    const int16_t* c1 = in.c[1];
    const int16_t* c2 = in.c[2];
    const int16_t* a = in.alpha;
    auto alpha = [a](size_t i) { return a != nullptr ? static_cast<uint8_t>(a[i]) : uint8_t{255}; };
    // Bit 7 of the code exchanges the outer components, which lets paired codes such as 0x22 and
    // 0xA2 share a loop. Cases that use c0 and c2 directly are not affected.
    const bool swap = (code & 0x80) != 0;
    const int16_t* first = swap ? c2 : c0;
    const int16_t* last = swap ? c0 : c2;
    switch (code) {
        case 0x00:
            for (size_t i = 0; i < width; ++i)
                out[i] = To8(c1[i]);
            return;
        case 0x01:
            PackWords16(width, out, [&](size_t i) { return static_cast<uint16_t>(c1[i] << 6); });
            return;
        case 0x20:
        case 0xA0:
            // Three 5-bit fields with the top bit 0. Low bits are cut off, not rounded: 1023, 0, 0
            // gives 31 << 10 = 0x7C00.
            PackWords16(width, out, [&](size_t i) {
                return static_cast<uint16_t>((first[i] >> 5) << 10 | (c1[i] >> 5) << 5 |
                                             last[i] >> 5);
            });
            return;
        case 0x21:
        case 0xA1:
            // The middle component keeps 6 bits here, which moves the first one up to bit 11.
            PackWords16(width, out, [&](size_t i) {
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
            // Three whole 10-bit samples, with the two spare bits at the top set to 1.
            PackWords32(width, out, [&](size_t i) {
                return uint32_t(first[i]) | uint32_t(c1[i]) << 10 | uint32_t(last[i]) << 20 |
                       3u << 30;
            });
            return;
        case 0xA9:
            // The spare bits are at the bottom here and stay 0, with c0 in the highest field.
            PackWords32(width, out, [&](size_t i) {
                return uint32_t(c2[i]) << 2 | uint32_t(c1[i]) << 12 | uint32_t(c0[i]) << 22;
            });
            return;
        case 0x25: {
            static constexpr int kOrder[4] = {0, 1, 2, 3};  // Y0 U Y1 V
            PackPairs(in, width, kOrder, out);
            return;
        }
        case 0xA5: {
            // The table is indexed by component (Y0, U, Y1, V) and gives its byte, so 3 in second
            // place puts U in the last byte.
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

// `wide` stores two bytes a sample with all 10 bits, otherwise one rounded byte.
void PackLumaRow(const int16_t* luma, size_t n, bool wide, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) {
        if (wide)
            Put16(out, i, luma[i]);
        else
            out[i] = To8(luma[i]);
    }
}

// Makes one chroma line from two picture lines by averaging 2 x 2 blocks. `first` and `second` are
// plane indexes and so set the chroma order. Interleaved output goes to `a` alone and `b` is not
// touched; `wide` has an effect only when interleaved.
void PackChromaRow(const RowPlanes& top, const RowPlanes& bottom, int first, int second,
                   size_t width, bool wide, bool interleaved, uint8_t* a, uint8_t* b) {
    // Width 5 gives 3 units but only 2 full pairs; the third averages just column 4 of both lines.
    const size_t units = (width + 1) / 2;
    const size_t pairs = width / 2;
    auto average = [&](int plane, size_t u) {
        const int16_t* t = top.c[plane];
        const int16_t* m = bottom.c[plane];
        if (u < pairs)
            return (t[2 * u] + t[2 * u + 1] + m[2 * u] + m[2 * u + 1] + 2) >> 2;
        return (t[width - 1] + m[width - 1] + 1) >> 1;
    };
    for (size_t u = 0; u < units; ++u) {
        // Averaged at 10 bits and reduced once afterwards: 400, 402, 404 and 406 give 1614 >> 2 =
        // 403, which To8 turns into 101.
        const int x = average(first, u), y = average(second, u);
        if (interleaved && wide) {
            Put16(a, 2 * u, x);
            Put16(a, 2 * u + 1, y);
        } else if (interleaved) {
            a[2 * u] = To8(x);
            a[2 * u + 1] = To8(y);
        } else {
            a[u] = To8(x);
            b[u] = To8(y);
        }
    }
}

}  // namespace qn::sim::scalar
