#include "shared/png/png_filters.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qn::png {

namespace {

// Each filter runs over whole rows with the stride fixed at compile time, so that the bytes of a
// pixel are worked on together and the compiler can keep them in vector registers.

template <ULONG S>
void Sub(const UCHAR* __restrict raw, UCHAR* __restrict out, SIZE_T length) {
    for (SIZE_T i = 0; i < S && i < length; ++i)
        out[i] = raw[i];
    for (SIZE_T i = S; i < length; ++i)
        out[i] = static_cast<UCHAR>(raw[i] + out[i - S]);
}

void Up(const UCHAR* __restrict raw, const UCHAR* __restrict prior, UCHAR* __restrict out,
        SIZE_T length) {
    for (SIZE_T i = 0; i < length; ++i)
        out[i] = static_cast<UCHAR>(raw[i] + prior[i]);
}

template <ULONG S>
void Average(const UCHAR* __restrict raw, const UCHAR* __restrict prior, UCHAR* __restrict out,
             SIZE_T length) {
    for (SIZE_T i = 0; i < S && i < length; ++i) {
        out[i] = static_cast<UCHAR>(raw[i] + (prior[i] >> 1));
    }
    for (SIZE_T i = S; i < length; ++i) {
        out[i] = static_cast<UCHAR>(raw[i] + ((out[i - S] + prior[i]) >> 1));
    }
}

inline UCHAR PaethPredictor(int a, int b, int c) {
    const int pa = b > c ? b - c : c - b;                          // |p - a| with p = a + b - c
    const int pb = a > c ? a - c : c - a;                          // |p - b|
    const int pc = a + b > 2 * c ? a + b - 2 * c : 2 * c - a - b;  // |p - c|
    if (pa <= pb && pa <= pc)
        return static_cast<UCHAR>(a);
    return static_cast<UCHAR>(pb <= pc ? b : c);
}

template <ULONG S>
void Paeth(const UCHAR* __restrict raw, const UCHAR* __restrict prior, UCHAR* __restrict out,
           SIZE_T length) {
    // With no pixel to the left the predictor is the byte above.
    for (SIZE_T i = 0; i < S && i < length; ++i)
        out[i] = static_cast<UCHAR>(raw[i] + prior[i]);
    for (SIZE_T i = S; i < length; ++i) {
        out[i] = static_cast<UCHAR>(raw[i] + PaethPredictor(out[i - S], prior[i], prior[i - S]));
    }
}

#if defined(__SSE2__)
// Pixels of 3 to 8 bytes: the bytes of one pixel are filtered together in a vector register (the
// instructions every x86-64 processor has), one pixel after the other.

template <ULONG N>
inline __m128i LoadPixel(const UCHAR* p) {
    ULONG64 v = 0;
    std::memcpy(&v, p, N);
    return _mm_cvtsi64_si128(static_cast<long long>(v));
}

template <ULONG N>
inline void StorePixel(UCHAR* p, __m128i v) {
    const auto bytes = static_cast<ULONG64>(_mm_cvtsi128_si64(v));
    std::memcpy(p, &bytes, N);
}

// Runs step<N>(i) for the pixel at each byte offset i, where N is how many bytes step may load
// and store there: a whole word for every pixel whose word stays inside the row (the bytes past
// the pixel are rewritten by the next one), the pixel's exact size for the rest.
template <ULONG S, typename Step>
inline void ForEachPixel(SIZE_T length, Step step) {
    constexpr ULONG kWord = S <= 4 ? 4 : 8;
    SIZE_T i = 0;
    for (; i + kWord <= length; i += S)
        step.template operator()<kWord>(i);
    for (; i < length; i += S)
        step.template operator()<S>(i);
}

template <ULONG S>
void SubPixels(const UCHAR* __restrict raw, UCHAR* __restrict out, SIZE_T length) {
    __m128i left = _mm_setzero_si128();
    ForEachPixel<S>(length, [&]<ULONG N>(SIZE_T i) {
        left = _mm_add_epi8(LoadPixel<N>(raw + i), left);
        StorePixel<N>(out + i, left);
    });
}

template <ULONG S>
void AveragePixels(const UCHAR* __restrict raw, const UCHAR* __restrict prior,
                   UCHAR* __restrict out, SIZE_T length) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    ForEachPixel<S>(length, [&]<ULONG N>(SIZE_T i) {
        const __m128i up = LoadPixel<N>(prior + i);
        // The rounded-up mean less the carry of the lowest bits is the rounded-down mean.
        const __m128i mean =
            _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
        left = _mm_add_epi8(LoadPixel<N>(raw + i), mean);
        StorePixel<N>(out + i, left);
    });
}

inline __m128i Abs16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

template <ULONG S>
void PaethPixels(const UCHAR* __restrict raw, const UCHAR* __restrict prior, UCHAR* __restrict out,
                 SIZE_T length) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i pixelMask = _mm_cvtsi64_si128(
        static_cast<long long>(S == 8 ? ~ULONG64{0} : (ULONG64{1} << (8 * S)) - 1));
    __m128i a = zero;  // left, as 16-bit lanes
    __m128i c = zero;  // upper left
    ForEachPixel<S>(length, [&]<ULONG N>(SIZE_T i) {
        // Bytes past the pixel are cleared, so that they cannot leak into the next pixel's c.
        const __m128i b =
            _mm_unpacklo_epi8(_mm_and_si128(LoadPixel<N>(prior + i), pixelMask), zero);
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pa = Abs16(bc);
        const __m128i pb = Abs16(ac);
        const __m128i pc = Abs16(_mm_add_epi16(ac, bc));
        // a when pa <= pb and pa <= pc; else b when pb <= pc; else c.
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i notB = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
        const __m128i predictor =
            _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
        const __m128i value =
            _mm_add_epi8(LoadPixel<N>(raw + i), _mm_packus_epi16(predictor, predictor));
        StorePixel<N>(out + i, value);
        a = _mm_unpacklo_epi8(_mm_and_si128(value, pixelMask), zero);
        c = b;
    });
}
#endif

template <auto SubFilter, auto AverageFilter, auto PaethFilter>
void Unfilter(UCHAR type, const UCHAR* raw, const UCHAR* prior, UCHAR* out, SIZE_T length) {
    switch (type) {
        case 1:
            SubFilter(raw, out, length);
            break;
        case 2:
            Up(raw, prior, out, length);
            break;
        case 3:
            AverageFilter(raw, prior, out, length);
            break;
        default:
            PaethFilter(raw, prior, out, length);
            break;
    }
}

template <ULONG S>
void Unfilter(UCHAR type, const UCHAR* raw, const UCHAR* prior, UCHAR* out, SIZE_T length) {
#if defined(__SSE2__)
    if constexpr (S >= 3) {
        Unfilter<SubPixels<S>, AveragePixels<S>, PaethPixels<S>>(type, raw, prior, out, length);
        return;
    }
#endif
    Unfilter<Sub<S>, Average<S>, Paeth<S>>(type, raw, prior, out, length);
}

}  // namespace

bool UnfilterRow(UCHAR type, const UCHAR* raw, const UCHAR* prior, UCHAR* out, SIZE_T length,
                 ULONG stride) {
    if (type > 4)
        return false;
    if (type == 0) {
        std::memcpy(out, raw, length);
        return true;
    }
    switch (stride) {
        case 1:
            Unfilter<1>(type, raw, prior, out, length);
            break;
        case 2:
            Unfilter<2>(type, raw, prior, out, length);
            break;
        case 3:
            Unfilter<3>(type, raw, prior, out, length);
            break;
        case 4:
            Unfilter<4>(type, raw, prior, out, length);
            break;
        case 6:
            Unfilter<6>(type, raw, prior, out, length);
            break;
        default:
            Unfilter<8>(type, raw, prior, out, length);
            break;
    }
    return true;
}

}  // namespace qn::png
