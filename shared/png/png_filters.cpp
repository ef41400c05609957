#include "shared/png/png_filters.h"

#include <cstring>

namespace qn::png {

namespace {

// Each filter runs over whole rows with the stride fixed at compile time, so that the bytes of a
// pixel are worked on together and the compiler can keep them in vector registers.

template <ULONG S>
void Sub(const UCHAR* __restrict raw, UCHAR* __restrict out, SIZE_T length) {
    for (SIZE_T i = 0; i < S && i < length; ++i) out[i] = raw[i];
    for (SIZE_T i = S; i < length; ++i) out[i] = static_cast<UCHAR>(raw[i] + out[i - S]);
}

void Up(const UCHAR* __restrict raw, const UCHAR* __restrict prior, UCHAR* __restrict out,
        SIZE_T length) {
    for (SIZE_T i = 0; i < length; ++i) out[i] = static_cast<UCHAR>(raw[i] + prior[i]);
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
    const int pa = b > c ? b - c : c - b;           // |p - a| with p = a + b - c
    const int pb = a > c ? a - c : c - a;           // |p - b|
    const int pc = a + b > 2 * c ? a + b - 2 * c : 2 * c - a - b;  // |p - c|
    if (pa <= pb && pa <= pc) return static_cast<UCHAR>(a);
    return static_cast<UCHAR>(pb <= pc ? b : c);
}

template <ULONG S>
void Paeth(const UCHAR* __restrict raw, const UCHAR* __restrict prior, UCHAR* __restrict out,
           SIZE_T length) {
    // With no pixel to the left the predictor is the byte above.
    for (SIZE_T i = 0; i < S && i < length; ++i) out[i] = static_cast<UCHAR>(raw[i] + prior[i]);
    for (SIZE_T i = S; i < length; ++i) {
        out[i] = static_cast<UCHAR>(raw[i] + PaethPredictor(out[i - S], prior[i], prior[i - S]));
    }
}

template <ULONG S>
void Unfilter(UCHAR type, const UCHAR* raw, const UCHAR* prior, UCHAR* out, SIZE_T length) {
    switch (type) {
        case 1:
            Sub<S>(raw, out, length);
            break;
        case 2:
            Up(raw, prior, out, length);
            break;
        case 3:
            Average<S>(raw, prior, out, length);
            break;
        default:
            Paeth<S>(raw, prior, out, length);
            break;
    }
}

}  // namespace

bool UnfilterRow(UCHAR type, const UCHAR* raw, const UCHAR* prior, UCHAR* out, SIZE_T length,
                 ULONG stride) {
    if (type > 4) return false;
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
