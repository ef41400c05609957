// Row kernels of the processing outputs, vectorised with Highway: this file is compiled once for
// each x86-64 instruction set (foreach_target) and the best one the processor has is chosen at
// run time. Each kernel takes whole vectors and hands the rest of a row to the plain loops of
// scalar_kernels.cpp, which define the results.
#undef HWY_TARGET_INCLUDE
// Highway includes the file named here again for each target, so the path has to follow the file
// if it moves.
#define HWY_TARGET_INCLUDE "sim/video/pixel_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/video/pixel_kernels.h"
#include "sim/video/scalar_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace qn::sim::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// Samples are worked on as 32-bit lanes; rows are loaded and stored as 16-bit or 8-bit lanes
// of the same count.
using D32 = hn::ScalableTag<int32_t>;
using V32 = hn::Vec<D32>;
using D16 = hn::Rebind<int16_t, D32>;
using DU16 = hn::Rebind<uint16_t, D32>;
using DU8 = hn::Rebind<uint8_t, D32>;
using DU32 = hn::RebindToUnsigned<D32>;

HWY_INLINE V32 Load16(const int16_t* p) {
    return hn::PromoteTo(D32(), hn::LoadU(D16(), p));
}
HWY_INLINE void Store16(V32 v, int16_t* p) {
    // Demotion saturates and does not wrap: 40000 is stored as 32767. In the same way Store8 turns
    // -3 into 0 and 300 into 255.
    hn::StoreU(hn::DemoteTo(D16(), v), D16(), p);
}
HWY_INLINE void Store8(V32 v, uint8_t* p) {
    hn::StoreU(hn::DemoteTo(DU8(), v), DU8(), p);
}
HWY_INLINE void StoreWords16(V32 v, uint8_t* p) {
    hn::StoreU(hn::DemoteTo(DU16(), v), DU16(), reinterpret_cast<uint16_t*>(p));
}
HWY_INLINE void StoreWords32(V32 v, uint8_t* p) {
    hn::StoreU(hn::BitCast(DU32(), v), DU32(), reinterpret_cast<uint32_t*>(p));
}
// 10-bit samples to 8 bits, rounded.
HWY_INLINE V32 To8(V32 v) {
    const D32 d;
    // 514 becomes 129. 1023 would round up to 256, which the limit brings back to 255.
    return hn::Min(hn::ShiftRight<2>(hn::Add(v, hn::Set(d, 2))), hn::Set(d, 255));
}

#undef QN_PAIRED_KERNELS
#if HWY_TARGET != HWY_SCALAR
#define QN_PAIRED_KERNELS 1
// Pixel pairs: 2 x lanes 16-bit samples from `p`, split into the even and odd ones.
using D16Pairs = hn::Repartition<int16_t, D32>;
HWY_INLINE void LoadPairs(const int16_t* p, V32* even, V32* odd) {
    // Lane i holds p[2i] in its low half and p[2i + 1] in its high half. Shifting left and back
    // right copies the sign of the even sample over the upper half; the odd one needs just the
    // right shift.
    const V32 both = hn::BitCast(D32(), hn::LoadU(D16Pairs(), p));
    *even = hn::ShiftRight<16>(hn::ShiftLeft<16>(both));
    *odd = hn::ShiftRight<16>(both);
}
#else
// With 0 the paired loops drop out and the plain loops take those rows whole.
#define QN_PAIRED_KERNELS 0
#endif

#if QN_PAIRED_KERNELS
// Lane i: the products of the two 16-bit halves of `pairs` and `weights`, summed.
HWY_INLINE V32 Dot2(V32 pairs, V32 weights) {
    // Halves (3, 5) with weights (10, -2) give 20. The multiply may spread its products over
    // `even` and `odd` in an order that depends on the target; the rearranging step adds them up
    // in lane order, which the callers need because they store the lanes as neighbouring pixels.
    const D16Pairs d16;
    V32 odd = hn::Zero(D32());
    const V32 even = hn::ReorderWidenMulAccumulate(D32(), hn::BitCast(d16, pairs),
                                                   hn::BitCast(d16, weights), hn::Zero(D32()), odd);
    return hn::RearrangeToOddPlusEven(even, odd);
}

#endif

// x86 instruction sets interleave and pack within 128-bit blocks, so that interleaving two rows,
// multiplying pairs and packing the two halves back gives the lanes in their order.
#undef QN_BLOCK_PAIRS
#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
#define QN_BLOCK_PAIRS 1
#else
#define QN_BLOCK_PAIRS 0
#endif

}  // namespace

void UnpackStoreRowV(const uint32_t* words, size_t n, const RowPlanes& out) {
    const D32 d;
    const size_t lanes = hn::Lanes(d);
    const V32 mask = hn::Set(d, 0x3FF);
    size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const V32 w = hn::BitCast(d, hn::LoadU(DU32(), words + i));
        Store16(hn::And(w, mask), out.c[0] + i);
        Store16(hn::And(hn::ShiftRight<10>(w), mask), out.c[1] + i);
        Store16(hn::And(hn::ShiftRight<20>(w), mask), out.c[2] + i);
    }
    const RowPlanes rest{{out.c[0] + i, out.c[1] + i, out.c[2] + i},
                         out.alpha != nullptr ? out.alpha + i : nullptr};
    // Three components are all that is taken from a store word, so alpha is set to opaque. The
    // pixels after i are handled by the scalar call, with the alpha pointer moved on like the
    // others.
    if (out.alpha != nullptr)
        std::fill(out.alpha, out.alpha + i, int16_t{255});
    scalar::UnpackStoreRow(words + i, n - i, rest);
}

void HalveStoreRowsV(const uint32_t* top, const uint32_t* bottom, size_t width, uint32_t* out) {
    const hn::ScalableTag<uint32_t> du;
    const size_t lanes = hn::Lanes(du);
    // Components 0 and 2 are summed in one word (four 10-bit samples fit in 12 bits), 1 apart.
    const auto outer = hn::Set(du, 0x3FF003FFu), inner = hn::Set(du, 0x3FFu);
    // Half of the divisor 4 for each sum: 2 at bit 0 and 2 at bit 20 for components 0 and 2, and 2
    // alone for component 1.
    const auto round02 = hn::Set(du, 0x00200002u), round1 = hn::Set(du, 2u);
    size_t j = 0;
    for (; j + lanes <= width / 2; j += lanes) {
        hn::Vec<decltype(du)> ae, ao, be, bo;
        hn::LoadInterleaved2(du, top + 2 * j, ae, ao);
        hn::LoadInterleaved2(du, bottom + 2 * j, be, bo);
        // The largest sum, 4 * 1023 + 2 = 4094, stays below 4096: component 0 cannot reach
        // component 2 at bit 20, and component 2 ends at bit 31.
        const auto s02 = hn::Add(hn::Add(hn::Add(hn::And(ae, outer), hn::And(ao, outer)),
                                         hn::Add(hn::And(be, outer), hn::And(bo, outer))),
                                 round02);
        auto mid = [&](hn::Vec<decltype(du)> v)
                       HWY_ATTR { return hn::And(hn::ShiftRight<10>(v), inner); };
        const auto s1 =
            hn::Add(hn::Add(hn::Add(mid(ae), mid(ao)), hn::Add(mid(be), mid(bo))), round1);
        // Shifting by 2 divides component 0, and shifting by 22 divides component 2 and brings it
        // down to bit 0. Samples 100, 101, 102 and 103 give 408 >> 2 = 102. The masks drop the
        // remainder bits and the other component.
        const auto word = hn::Or(hn::Or(hn::And(hn::ShiftRight<2>(s02), inner),
                                        hn::ShiftLeft<20>(hn::And(hn::ShiftRight<22>(s02), inner))),
                                 hn::ShiftLeft<10>(hn::ShiftRight<2>(s1)));
        hn::StoreU(word, du, out + j);
    }
    // j counts output pixels and each stands for two columns. An odd last column is among those
    // left over here.
    scalar::HalveStoreRows(top + 2 * j, bottom + 2 * j, width - 2 * j, out + j);
}

void BlendRowsV(const int16_t* const* rows, const int16_t* weights, unsigned taps, size_t n,
                int16_t* out) {
    const D32 d;
    const size_t lanes = hn::Lanes(d);
    size_t i = 0;
#if QN_BLOCK_PAIRS
    // Two rows at a time: their samples interleaved into pairs, each pair times both weights.
    const hn::ScalableTag<int16_t> d16;
    const hn::Repartition<int32_t, decltype(d16)> dw;
    const size_t lanes16 = hn::Lanes(d16);
    // Filters of more than 64 taps skip this loop and start with the plain 32-bit one below.
    for (; i + lanes16 <= n && taps <= 64; i += lanes16) {
        auto lo = hn::Set(dw, 1 << (ScaleFilter::kShift - 1)), hi = lo;
        for (unsigned k = 0; k < taps; k += 2) {
            const auto a = hn::LoadU(d16, rows[k] + i);
            // With an odd number of taps the last row is paired with zeros and a zero weight.
            const auto b = k + 1 < taps ? hn::LoadU(d16, rows[k + 1] + i) : hn::Zero(d16);
            const int32_t second = k + 1 < taps ? weights[k + 1] : 0;
            // The first weight goes into the low half and the second into the high half. The mask
            // matters for a negative first weight: -3 as 32 bits would fill the high half with
            // ones, while 0xFFFD leaves it free.
            const auto w = hn::BitCast(
                d16, hn::Set(dw, static_cast<int32_t>((weights[k] & 0xFFFF) |
                                                      static_cast<uint32_t>(second) << 16)));
            auto unused = hn::Zero(dw);
            // The sums are read from lo and hi alone, which relies on these targets putting
            // nothing into the second accumulator.
            lo = hn::ReorderWidenMulAccumulate(dw, hn::InterleaveLower(d16, a, b), w, lo, unused);
            hi = hn::ReorderWidenMulAccumulate(dw, hn::InterleaveUpper(d16, a, b), w, hi, unused);
        }
        hn::StoreU(hn::ReorderDemote2To(d16, hn::ShiftRight<ScaleFilter::kShift>(lo),
                                        hn::ShiftRight<ScaleFilter::kShift>(hi)),
                   d16, out + i);
    }
#endif
    // Takes what is left when it still fills a 32-bit vector, or the row from its start where the
    // paired loop did not run.
    for (; i + lanes <= n; i += lanes) {
        V32 sum = hn::Set(d, 1 << (ScaleFilter::kShift - 1));
        for (unsigned k = 0; k < taps; ++k)
            sum = hn::Add(sum, hn::Mul(hn::Set(d, weights[k]), Load16(rows[k] + i)));
        Store16(hn::ShiftRight<ScaleFilter::kShift>(sum), out + i);
    }
    if (i == n)
        return;
    // The scalar loop needs row pointers moved on by i, and there is room for 64 of them. With
    // more taps it gets the unmoved pointers and does the whole row again from sample 0.
    const int16_t* rest[64];
    const unsigned kept = std::min(taps, 64u);
    for (unsigned k = 0; k < kept; ++k)
        rest[k] = rows[k] + i;
    if (kept == taps)
        scalar::BlendRows(rest, weights, taps, n - i, out + i);
    else
        scalar::BlendRows(rows, weights, taps, n, out);
}

void ScaleRowV(const int16_t* in, const ScaleFilter& filter, size_t n, int16_t* out) {
    size_t from = 0;
#if QN_PAIRED_KERNELS
    // The 2:1 run: output i's taps are source samples first + 2i + k, that is the even or odd
    // samples of a load that starts at tap k rounded down to even.
    const D32 d;
    const size_t lanes = hn::Lanes(d);
    // The run was found for the filter's full output, and n may be shorter, so both ends are
    // limited to n.
    const size_t runFrom = std::min(filter.pairedFrom, n), runTo = std::min(filter.pairedTo, n);
    // A run shorter than one vector is not worth splitting off: `from` stays 0 and the scalar call
    // does the whole row.
    if (runTo - runFrom >= lanes && filter.taps <= 64) {
        scalar::ScaleRow(in, filter, 0, runFrom, out);
        const unsigned taps = filter.taps;
        // Within the run the outputs share the same weights and each starts two samples after the
        // one before, so one set of weights and one base pointer serve them all.
        const int16_t* w = &filter.weights[runFrom * taps];
        const int16_t* base = in + filter.first[runFrom];
        V32 weightPairs[32];
        for (unsigned k = 0; k < taps && k < 64; k += 2) {
            // The last tap of an odd count is paired with weight 0. Its neighbouring sample is
            // still loaded, which is why FindPairedRun asks for room for an even number of taps.
            const int32_t second = k + 1 < taps ? w[k + 1] : 0;
            weightPairs[k / 2] = hn::Set(
                d, static_cast<int32_t>((w[k] & 0xFFFF) | static_cast<uint32_t>(second) << 16));
        }
        size_t i = runFrom;
        for (; i + lanes <= runTo; i += lanes) {
            const int16_t* s = base + 2 * (i - runFrom);
            V32 sum = hn::Set(d, 1 << (ScaleFilter::kShift - 1));
            // Taps k and k + 1 of each output are a pair of neighbouring samples.
            for (unsigned k = 0; k < taps; k += 2) {
                // Lane m gets samples s[2m + k] and s[2m + k + 1], which are taps k and k + 1 of
                // output i + m. With 4 taps, output i + 1 is thus summed from s[2] to s[5].
                const V32 pairs = hn::BitCast(d, hn::LoadU(D16Pairs(), s + k));
                sum = hn::Add(sum, Dot2(pairs, weightPairs[k / 2]));
            }
            Store16(hn::ShiftRight<ScaleFilter::kShift>(sum), out + i);
        }
        // The scalar call goes on here with the end of the run that did not fill a vector and the
        // outputs after the run.
        from = i;
    }
#endif
    scalar::ScaleRow(in, filter, from, n, out);
}

namespace {

#if QN_PAIRED_KERNELS
// The matrix's constants as vectors, made once a row.
struct MatrixVectors {
    V32 w01[3], w2[3], offset[3], lo[3], hi[3];
    explicit MatrixVectors(const ColourMatrix& m) {
        const D32 d;
        for (int k = 0; k < 3; ++k) {
            w01[k] = hn::Set(d, static_cast<int32_t>((m.coef[k][0] & 0xFFFF) |
                                                     static_cast<uint32_t>(m.coef[k][1]) << 16));
            // The high half is zero, as is that of the sample pair, so the second half adds
            // nothing to the sum.
            w2[k] = hn::Set(d, m.coef[k][2] & 0xFFFF);
            // Coefficients count in 1/256, so the offset is scaled alike and 128 rounds the final
            // shift. Coefficient 256, sample 500 and offset 64 give (128000 + 16384 + 128) >> 8 =
            // 564.
            offset[k] = hn::Set(d, m.offset[k] * 256 + 128);
            lo[k] = hn::Set(d, m.min[k]);
            hi[k] = hn::Set(d, m.max[k]);
        }
    }
};

// The matrix over samples given as pairs (c0, c1) and (c2, 0) in 16-bit halves.
HWY_INLINE void MatrixOfPairs(const MatrixVectors& m, V32 first, V32 third, int16_t* const out[3],
                              size_t i) {
    for (int k = 0; k < 3; ++k) {
        const V32 v = hn::Add(hn::Add(Dot2(first, m.w01[k]), Dot2(third, m.w2[k])), m.offset[k]);
        // The upper limit is applied last and wins if min is above max.
        Store16(hn::Min(m.hi[k], hn::Max(m.lo[k], hn::ShiftRight<8>(v))), out[k] + i);
    }
}
#endif

}  // namespace

void ApplyMatrixV(const ColourMatrix& m, const int16_t* const in[3], size_t n,
                  int16_t* const out[3]) {
    size_t i = 0;
#if QN_PAIRED_KERNELS
    const D32 d;
    const size_t lanes = hn::Lanes(d);
    const V32 low = hn::Set(d, 0xFFFF);
    const MatrixVectors vectors(m);
    for (; i + lanes <= n; i += lanes) {
        // Samples may be negative here, so c0 and c2 are cut to 16 bits; their sign bits would
        // otherwise fill the half that belongs to c1 or has to be zero.
        const V32 first =
            hn::Or(hn::And(Load16(in[0] + i), low), hn::ShiftLeft<16>(Load16(in[1] + i)));
        MatrixOfPairs(vectors, first, hn::And(Load16(in[2] + i), low), out, i);
    }
#endif
    const int16_t* const restIn[3] = {in[0] + i, in[1] + i, in[2] + i};
    int16_t* const restOut[3] = {out[0] + i, out[1] + i, out[2] + i};
    scalar::ApplyMatrix(m, restIn, n - i, restOut);
}

void MatrixFromStoreRowV(const ColourMatrix& m, const uint32_t* words, size_t n,
                         int16_t* const out[3]) {
    size_t i = 0;
#if QN_PAIRED_KERNELS
    // A store word holds c0 and c1 ten bits apart: six bits more make them a 16-bit pair.
    const D32 d;
    const size_t lanes = hn::Lanes(d);
    const V32 mask = hn::Set(d, 0x3FF), highMask = hn::Set(d, 0x3FF << 16);
    const MatrixVectors vectors(m);
    for (; i + lanes <= n; i += lanes) {
        const V32 w = hn::BitCast(d, hn::LoadU(DU32(), words + i));
        // c1 moves from bits 19..10 to bits 25..16. Store samples are at most 1023, so neither
        // half needs a sign.
        const V32 first = hn::Or(hn::And(w, mask), hn::And(hn::ShiftLeft<6>(w), highMask));
        MatrixOfPairs(vectors, first, hn::And(hn::ShiftRight<20>(w), mask), out, i);
    }
#endif
    // The rest through the planes, as the separate steps would.
    int16_t planes[3][64];
    // Goes in blocks of 64 pixels to fit the planes on the stack. Without paired kernels i is 0
    // and the whole row comes through here.
    for (size_t at = i; at < n; at += 64) {
        const size_t count = std::min<size_t>(64, n - at);
        const RowPlanes unpacked{{planes[0], planes[1], planes[2]}, nullptr};
        scalar::UnpackStoreRow(words + at, count, unpacked);
        const int16_t* const restIn[3] = {planes[0], planes[1], planes[2]};
        int16_t* const restOut[3] = {out[0] + at, out[1] + at, out[2] + at};
        scalar::ApplyMatrix(m, restIn, count, restOut);
    }
}

namespace {

RowPlanes Offset(const RowPlanes& in, size_t i) {
    return {{in.c[0] + i, in.c[1] + i, in.c[2] + i}, in.alpha != nullptr ? in.alpha + i : nullptr};
}

// 4:2:2 packed pairs, the byte positions of Y0, U, Y1 and V fixed at compile time. Returns the
// pixels done (whole vectors of pairs).
template <int kY0, int kU, int kY1, int kV>
size_t PackPairsV(const RowPlanes& in, size_t width, uint8_t* out) {
#if QN_PAIRED_KERNELS
    const size_t lanes = hn::Lanes(D32());
    // Counts whole pairs, so an odd last pixel stays with the scalar loop.
    const size_t pairs = width / 2;
    size_t p = 0;
    for (; p + lanes <= pairs; p += lanes) {
        V32 y0, y1, u0, u1, v0, v1;
        LoadPairs(in.c[1] + 2 * p, &y0, &y1);
        LoadPairs(in.c[2] + 2 * p, &u0, &u1);
        LoadPairs(in.c[0] + 2 * p, &v0, &v1);
        const V32 one = hn::Set(D32(), 1);
        // Both pixels' chroma is averaged at 10 bits and then cut to 8: 500 and 503 give 502, then
        // 126. The two roundings follow one another, so merging them could change results.
        const V32 u = hn::ShiftRight<1>(hn::Add(hn::Add(u0, u1), one));
        const V32 v = hn::ShiftRight<1>(hn::Add(hn::Add(v0, v1), one));
        // The template numbers are byte positions in memory, position 0 being the low byte of the
        // word.
        const V32 word =
            hn::Or(hn::Or(hn::ShiftLeft<8 * kY0>(To8(y0)), hn::ShiftLeft<8 * kU>(To8(u))),
                   hn::Or(hn::ShiftLeft<8 * kY1>(To8(y1)), hn::ShiftLeft<8 * kV>(To8(v))));
        StoreWords32(word, out + 4 * p);
    }
    // Two pixels a pair, as the caller counts in pixels.
    return 2 * p;
#else
    (void)in;
    (void)width;
    (void)out;
    return 0;
#endif
}

// One 32-bit word a pixel, built by `Word` from the samples (c0, c1, c2, alpha).
template <class Word>
size_t PackWords32V(const RowPlanes& in, size_t width, uint8_t* out, Word word) {
    const D32 d;
    const size_t lanes = hn::Lanes(d);
    size_t i = 0;
    for (; i + lanes <= width; i += lanes) {
        const V32 alpha = in.alpha != nullptr ? Load16(in.alpha + i) : hn::Set(d, 255);
        // Alpha is cut to 8 bits because it may land in the lowest byte, where higher bits would
        // run into its neighbours. The samples get their limit from To8.
        const V32 w = word(Load16(in.c[0] + i), Load16(in.c[1] + i), Load16(in.c[2] + i),
                           hn::And(alpha, hn::Set(d, 0xFF)));
        StoreWords32(w, out + 4 * i);
    }
    return i;
}

// Bytes<2, 1, 0, 3> thus writes c2, c1, c0 and alpha in order of address.
template <int k0, int k1, int k2, int k3>
struct Bytes {
    // Byte j of the word takes To8 of sample kj (3: alpha, as it is).
    HWY_INLINE V32 operator()(V32 c0, V32 c1, V32 c2, V32 a) const {
        const V32 s[4] = {To8(c0), To8(c1), To8(c2), a};
        return hn::Or(hn::Or(s[k0], hn::ShiftLeft<8>(s[k1])),
                      hn::Or(hn::ShiftLeft<16>(s[k2]), hn::ShiftLeft<24>(s[k3])));
    }
};

template <int kLow, int kHigh>
struct TenBit {
    // kLow in bits 9..0, c1 in 19..10, kHigh in 29..20, 3 in 31..30.
    HWY_INLINE V32 operator()(V32 c0, V32 c1, V32 c2, V32) const {
        // Samples are merged without a mask, so they have to lie in 0..1023; a larger or negative
        // one would spill into the neighbouring fields. The same holds for ShiftedTenBit.
        const V32 s[3] = {c0, c1, c2};
        return hn::Or(hn::Or(s[kLow], hn::ShiftLeft<10>(c1)),
                      hn::Or(hn::ShiftLeft<20>(s[kHigh]), hn::Set(D32(), int32_t(3u << 30))));
    }
};

struct ShiftedTenBit {
    // c2 << 2 | c1 << 12 | c0 << 22
    HWY_INLINE V32 operator()(V32 c0, V32 c1, V32 c2, V32) const {
        return hn::Or(hn::Or(hn::ShiftLeft<2>(c2), hn::ShiftLeft<12>(c1)), hn::ShiftLeft<22>(c0));
    }
};

// The vectorised part of a packed line; returns the pixels done.
size_t PackLineBulk(uint8_t code, const RowPlanes& in, size_t width, uint8_t* out) {
    switch (code) {
        case 0x00: {
            const size_t lanes = hn::Lanes(D32());
            size_t i = 0;
            for (; i + lanes <= width; i += lanes)
                Store8(To8(Load16(in.c[1] + i)), out + i);
            return i;
        }
        case 0x23:
            return PackWords32V(in, width, out, Bytes<0, 1, 2, 3>());
        case 0xA3:
            return PackWords32V(in, width, out, Bytes<2, 1, 0, 3>());
        case 0x24:
            return PackWords32V(in, width, out, Bytes<3, 0, 1, 2>());
        case 0xA4:
            return PackWords32V(in, width, out, Bytes<3, 2, 1, 0>());
        case 0x27:
            return PackWords32V(in, width, out, Bytes<0, 2, 1, 3>());
        case 0x28:
            return PackWords32V(in, width, out, TenBit<0, 2>());
        case 0xA8:
            return PackWords32V(in, width, out, TenBit<2, 0>());
        case 0xA9:
            return PackWords32V(in, width, out, ShiftedTenBit());
        case 0x25:
            return PackPairsV<0, 1, 2, 3>(in, width, out);  // Y0 U Y1 V
        case 0xA5:
            return PackPairsV<0, 3, 2, 1>(in, width, out);  // Y0 V Y1 U
        case 0x26:
            return PackPairsV<1, 0, 3, 2>(in, width, out);  // U Y0 V Y1
        case 0xA6:
            return PackPairsV<1, 2, 3, 0>(in, width, out);  // V Y0 U Y1
        default:
            // Codes without a vector loop, such as 0x20 and 0x22, report no pixels done and leave
            // the whole line to scalar::PackLine.
            return 0;
    }
}

}  // namespace

void PackLineV(uint8_t code, const RowPlanes& in, size_t width, uint8_t* out) {
    const size_t done = PackLineBulk(code, in, width, out);
    // The byte offset follows from the pixels done: 16 pixels at 16 bits are 32 bytes. For the
    // 4:2:2 codes `done` is even, so the scalar part starts on a whole pair.
    scalar::PackLine(code, Offset(in, done), width - done,
                     out + done * LayoutOf(code).bitsPerPixel / 8);
}

void PackLumaRowV(const int16_t* luma, size_t n, bool wide, uint8_t* out) {
    const size_t lanes = hn::Lanes(D32());
    size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const V32 v = Load16(luma + i);
        // Wide samples keep their 10 bits at the top of 16: 1023 is stored as 65472.
        if (wide)
            StoreWords16(hn::ShiftLeft<6>(v), out + 2 * i);
        else
            Store8(To8(v), out + i);
    }
    scalar::PackLumaRow(luma + i, n - i, wide, out + (wide ? 2 : 1) * i);
}

void PackChromaRowV(const RowPlanes& top, const RowPlanes& bottom, int first, int second,
                    size_t width, bool wide, bool interleaved, uint8_t* a, uint8_t* b) {
    size_t u = 0;
#if QN_PAIRED_KERNELS
    const D32 d;
    const size_t lanes = hn::Lanes(d);
    const size_t pairs = width / 2;
    // Averages two pixels of two rows with one rounding. When top and bottom are the same row this
    // equals (t0 + t1 + 1) >> 1, so a group of one row needs no path of its own.
    auto average = [&](int plane, size_t at) HWY_ATTR {
        V32 t0, t1, b0, b1;
        LoadPairs(top.c[plane] + 2 * at, &t0, &t1);
        LoadPairs(bottom.c[plane] + 2 * at, &b0, &b1);
        const V32 sum = hn::Add(hn::Add(t0, t1), hn::Add(b0, b1));
        return hn::ShiftRight<2>(hn::Add(sum, hn::Set(d, 2)));
    };
    for (; u + lanes <= pairs; u += lanes) {
        const V32 x = average(first, u), y = average(second, u);
        if (interleaved && wide) {
            // Both samples end up in the top 10 bits of their 16-bit halves: x moves by 6, and y
            // by 6 plus the 16 bits of the half below it.
            StoreWords32(hn::Or(hn::ShiftLeft<6>(x), hn::ShiftLeft<22>(y)), a + 4 * u);
        } else if (interleaved) {
            StoreWords16(hn::Or(To8(x), hn::ShiftLeft<8>(To8(y))), a + 2 * u);
        } else {
            Store8(To8(x), a + u);
            Store8(To8(y), b + u);
        }
    }
#endif
    // Bytes that one pair of pixels takes up in `a`: two samples when interleaved, one otherwise,
    // at one or two bytes each.
    const size_t unitBytes = interleaved ? (wide ? 4 : 2) : 1;
    scalar::PackChromaRow(Offset(top, 2 * u), Offset(bottom, 2 * u), first, second, width - 2 * u,
                          wide, interleaved, a + unitBytes * u, interleaved ? nullptr : b + u);
}

}  // namespace qn::sim::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace qn::sim {

// Each export makes the table of per-target versions that HWY_DYNAMIC_DISPATCH picks from, so a
// new kernel needs a line here. HWY_ONCE holds in a single pass, which keeps these tables and the
// public functions from being defined again for each target.
HWY_EXPORT(UnpackStoreRowV);
HWY_EXPORT(BlendRowsV);
HWY_EXPORT(HalveStoreRowsV);
HWY_EXPORT(ScaleRowV);
HWY_EXPORT(ApplyMatrixV);
HWY_EXPORT(MatrixFromStoreRowV);
HWY_EXPORT(PackLineV);
HWY_EXPORT(PackLumaRowV);
HWY_EXPORT(PackChromaRowV);

namespace {
void Opaque(int16_t* alpha, size_t n) {
    if (alpha != nullptr)
        std::fill(alpha, alpha + n, int16_t{255});
}
}  // namespace

void UnpackStoreRow(const uint32_t* words, size_t n, const RowPlanes& out) {
    HWY_DYNAMIC_DISPATCH(UnpackStoreRowV)(words, n, out);
}

void UnpackPictureRow(const uint8_t* bytes, size_t n, const RowPlanes& out) {
    for (size_t i = 0; i < n; ++i) {
        // Bytes become 10-bit samples by a shift alone, so 255 gives 1020 and not 1023. Alpha
        // keeps its 8-bit range.
        out.c[0][i] = static_cast<int16_t>(bytes[4 * i] << 2);
        out.c[1][i] = static_cast<int16_t>(bytes[4 * i + 1] << 2);
        out.c[2][i] = static_cast<int16_t>(bytes[4 * i + 2] << 2);
    }
    if (out.alpha != nullptr) {
        for (size_t i = 0; i < n; ++i)
            out.alpha[i] = bytes[4 * i + 3];
    }
}

void UnpackHostRgbRow(const uint8_t* bytes, size_t n, bool keepAlpha, const RowPlanes& out) {
    for (size_t i = 0; i < n; ++i) {
        // The bytes are stored in the opposite order to the planes: byte 2 goes to c[0] and byte 0
        // to c[2].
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

ScaleFilter ScaleFilter::Build(uint32_t inSize, uint32_t outSize, uint32_t step, uint32_t amount,
                               bool blend) {
    ScaleFilter f;
    if (inSize == 0 || outSize == 0)
        return f;
    if (inSize == outSize && step == 4096 && amount == 0 && !blend) {
        f.identity = true;
        f.first.resize(outSize);
        for (uint32_t i = 0; i < outSize; ++i)
            f.first[i] = static_cast<int32_t>(i);
        // The braces reject a narrowing constant, so kShift can be at most 14: full weight has to
        // fit int16_t.
        f.weights.assign(outSize, int16_t{1 << kShift});
        return f;
    }
    // step is in 1/4096 of a source sample: 8192 advances two samples an output. With 0 the two
    // sizes set the ratio.
    const double ratio = step != 0 ? step / 4096.0 : double(inSize) / outSize;
    // The tent reaches one source sample to either side, plus amount / 2048: an amount of 2048
    // makes it two. The ratio does not widen it.
    const double radius = 1.0 + amount / 2048.0;
    const int last = static_cast<int>(inSize) - 1;
    std::vector<std::vector<double>> kernels(outSize);
    std::vector<int> lows(outSize);
    unsigned taps = 1;
    for (uint32_t i = 0; i < outSize; ++i) {
        // Lines up the middles of samples and not their left edges. At 2:1 output 0 is centred on
        // 0.5 and takes samples 0 and 1 in equal parts; output 1 is centred on 2.5 and takes 2 and
        // 3.
        const double centre = (i + 0.5) * ratio - 0.5;
        // lo and hi are the outermost whole positions strictly inside the tent, since its weight
        // is zero at the ends.
        const int lo = static_cast<int>(std::floor(centre - radius)) + 1;
        const int hi = static_cast<int>(std::ceil(centre + radius)) - 1;
        // Tent weights over the source positions, folded back at the edges.
        std::vector<double> raw;
        // Blending spreads a weight to both neighbours, so the window needs one more sample on
        // either side.
        const int clo = std::clamp(lo - (blend ? 1 : 0), 0, last);
        const int chi = std::clamp(hi + (blend ? 1 : 0), 0, last);
        raw.assign(static_cast<size_t>(chi - clo + 1), 0.0);
        auto add = [&](int j, double w) {
            // A position outside the source adds its weight to the edge sample. With ratio 1 and
            // radius 2, output 0 has weights 0.5, 1 and 0.5 at -1, 0 and 1; folded they are 1.5
            // and 0.5, and normalised 0.75 and 0.25.
            raw[static_cast<size_t>(std::clamp(j, 0, last) - clo)] += w;
        };
        for (int j = lo; j <= hi; ++j) {
            const double w = std::max(0.0, 1.0 - std::abs(j - centre) / radius);
            if (w == 0)
                continue;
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
            // Near the right edge the window moves left and the weights move right by as much.
            // With 8 samples and 4 taps, a kernel of two weights at 6 gets first = 4 and uses
            // slots 2 and 3, the slots before them staying zero.
            const size_t slot = static_cast<size_t>(lows[i] - first) + j;
            w[slot] = static_cast<int16_t>(std::lround(k[j] / sum * (1 << kShift)));
            total += w[slot];
            if (w[slot] > w[biggest])
                biggest = static_cast<int>(slot);
        }
        if (k.empty()) {
            w[0] = 1 << kShift;
        } else {
            // Rounded weights can miss the full sum: three equal thirds are off by one. The
            // largest weight takes the difference, so the sum is exactly 1 << kShift and an even
            // area keeps its level.
            w[biggest] = static_cast<int16_t>(w[biggest] + (1 << kShift) - total);
        }
    }
    f.FindPairedRun(inSize);
    return f;
}

void ScaleFilter::FindPairedRun(uint32_t inSize) {
    const size_t count = first.size();
    // Rounded up to an even number, 3 taps to 4, because ScaleRowV loads samples in pairs.
    const size_t span = (taps + 1) / 2 * 2;
    // The sign is tested first, as adding the unsigned span to a negative position would wrap.
    auto fits = [&](size_t i) { return first[i] >= 0 && first[i] + span <= inSize; };
    auto sameWeights = [&](size_t i, size_t j) {
        return std::equal(&weights[i * taps], &weights[i * taps] + taps, &weights[j * taps]);
    };
    size_t from = 0;
    // Goes one past the last output so that a run lasting to the end is closed too. With equal
    // weights, positions 0, 0, 2, 4, 6, 6 give the run from 1 up to 5; of runs of equal length the
    // first is kept.
    for (size_t i = 0; i <= count; ++i) {
        const bool continues = i < count && i > from && fits(i) && first[i] == first[i - 1] + 2 &&
                               sameWeights(i, from);
        if (continues)
            continue;
        if (i > from && fits(from) && i - from > pairedTo - pairedFrom) {
            pairedFrom = from;
            pairedTo = i;
        }
        from = i;
    }
    if (pairedTo - pairedFrom < 2)
        pairedFrom = pairedTo = 0;
}

void HalveStoreRows(const uint32_t* top, const uint32_t* bottom, size_t width, uint32_t* out) {
    HWY_DYNAMIC_DISPATCH(HalveStoreRowsV)(top, bottom, width, out);
}

void BlendRows(const int16_t* const* rows, const int16_t* weights, unsigned taps, size_t n,
               int16_t* out) {
    HWY_DYNAMIC_DISPATCH(BlendRowsV)(rows, weights, taps, n, out);
}

void ScaleRow(const int16_t* in, const ScaleFilter& filter, size_t n, int16_t* out) {
    HWY_DYNAMIC_DISPATCH(ScaleRowV)(in, filter, n, out);
}

ColourMatrix ColourMatrix::FromWords(const uint32_t* words) {
    ColourMatrix m{};
    for (int k = 0; k < 3; ++k) {
        // Three words make one output row: a holds two coefficients, b the third and the offset, c
        // the limits. In c the minimum starts at bit 6 and the maximum fills bits 31..22, so
        // 0xFFC01000 means 64 to 1023. The minimum's field is 16 bits wide and has to be limited,
        // while the maximum cannot exceed 1023.
        const uint32_t a = words[3 * k], b = words[3 * k + 1], c = words[3 * k + 2];
        m.coef[k][0] = static_cast<int16_t>(a & 0xFFFF);
        m.coef[k][1] = static_cast<int16_t>(a >> 16);
        m.coef[k][2] = static_cast<int16_t>(b & 0xFFFF);
        m.offset[k] = static_cast<int16_t>(b >> 16);
        m.min[k] = std::min<int32_t>(1023, static_cast<int32_t>(c >> 6 & 0xFFFF));
        m.max[k] = static_cast<int32_t>(c >> 22);
    }
    return m;
}

void ApplyMatrix(const ColourMatrix& m, const int16_t* const in[3], size_t n,
                 int16_t* const out[3]) {
    HWY_DYNAMIC_DISPATCH(ApplyMatrixV)(m, in, n, out);
}

void MatrixFromStoreRow(const ColourMatrix& m, const uint32_t* words, size_t n,
                        int16_t* const out[3]) {
    HWY_DYNAMIC_DISPATCH(MatrixFromStoreRowV)(m, words, n, out);
}

std::array<int16_t, 3> ApplyMatrix(const ColourMatrix& m, const std::array<int16_t, 3>& in) {
    std::array<int16_t, 3> out{};
    const int16_t* src[3] = {&in[0], &in[1], &in[2]};
    int16_t* dst[3] = {&out[0], &out[1], &out[2]};
    // Runs as a row of one pixel, so a single colour is rounded and limited like the pixels of a
    // picture.
    ApplyMatrix(m, src, 1, dst);
    return out;
}

void BlendOverlay(const uint8_t* overlay, size_t n, int16_t* const planes[3]) {
    for (size_t i = 0; i < n; ++i) {
        const int a = overlay[4 * i + 3];
        if (a == 0)
            continue;
        const int w = a + (a >> 7);  // 255 counts as 256: fully opaque
        for (int k = 0; k < 3; ++k) {
            const int o = overlay[4 * i + k] << 2;
            // Overlay bytes are raised to 10 bits first. Alpha 128 gives w = 129, so an overlay
            // value of 800 over 400 becomes (103200 + 50800 + 128) >> 8 = 602. At w = 256 the old
            // sample drops out altogether.
            planes[k][i] = static_cast<int16_t>((o * w + planes[k][i] * (256 - w) + 128) >> 8);
        }
    }
}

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
            // Planar codes have no single size for a pixel, so PackedLineBytes gives 0 for them;
            // PackPlanarGroup sizes their lines itself.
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

void PackLine(uint8_t code, const RowPlanes& in, size_t width, uint8_t* out) {
    HWY_DYNAMIC_DISPATCH(PackLineV)(code, in, width, out);
}

void PackPlanarGroup(uint8_t code, const RowPlanes* rows, unsigned rowCount, size_t width,
                     std::vector<std::vector<uint8_t>>* lines) {
    const bool wide = code == 0x45 || code == 0x47;  // 16-bit samples
    const bool interleaved = code == 0x41 || code == 0xC1 || code == 0x43 || code == 0xC3 ||
                             code == 0x45 || code == 0x47;
    const bool vFirst = code == 0xC0 || code == 0xC1 || code == 0xC3;
    // Rounded up, so an odd last pixel still gets a chroma sample.
    const size_t units = (width + 1) / 2;
    const size_t sample = wide ? 2 : 1;
    const size_t planes = interleaved ? 2 : 3;
    // The brightness lines come first, then one interleaved chroma line or two separate ones: two
    // rows give 3 or 4 lines. Sized before any element is referred to, because growing the outer
    // vector later could leave `y`, `a` and `b` dangling.
    lines->resize(rowCount + planes - 1);
    for (unsigned r = 0; r < rowCount; ++r) {
        std::vector<uint8_t>& y = (*lines)[r];
        y.resize(width * sample);
        HWY_DYNAMIC_DISPATCH(PackLumaRowV)(rows[r].c[1], width, wide, y.data());
    }
    // Chroma of the group: (Cb, Cr) or (Cr, Cb), each pair of pixels averaged over the group's
    // lines.
    const int first = vFirst ? 0 : 2, second = vFirst ? 2 : 0;
    std::vector<uint8_t>& a = (*lines)[rowCount];
    // A width of 720 with code 0x45 takes 2 * 360 * 2 = 1440 bytes.
    a.resize((interleaved ? 2 : 1) * units * sample);
    uint8_t* b = nullptr;
    if (!interleaved) {
        (*lines)[rowCount + 1].resize(units);
        // The wide codes are all interleaved, so a separate plane holds one byte a unit.
        b = (*lines)[rowCount + 1].data();
    }
    // Takes the first and last row of the group, which are the same row when rowCount is 1.
    // rowCount must be at least 1, and a group of more than two rows would have its inner rows
    // left out of the chroma.
    HWY_DYNAMIC_DISPATCH(PackChromaRowV)
    (rows[0], rows[rowCount - 1], first, second, width, wide, interleaved, a.data(), b);
}

}  // namespace qn::sim
#endif  // HWY_ONCE
