// The row kernels in plain loops: what every vectorised kernel of pixel_kernels.cpp must match
// byte for byte. The vectorised kernels hand the last few pixels of a row, which fill no whole
// vector, to these; tests compare the two over every format code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/video/pixel_kernels.h"

namespace qn::sim::scalar {

void UnpackStoreRow(const uint32_t* words, size_t n, const RowPlanes& out);
void HalveStoreRows(const uint32_t* top, const uint32_t* bottom, size_t width, uint32_t* out);
void BlendRows(const int16_t* const* rows, const int16_t* weights, unsigned taps, size_t n,
               int16_t* out);
// Outputs [from, to) of the filter.
void ScaleRow(const int16_t* in, const ScaleFilter& filter, size_t from, size_t to, int16_t* out);
void ApplyMatrix(const ColourMatrix& m, const int16_t* const in[3], size_t n,
                 int16_t* const out[3]);
// A packed line; for 4:2:2 codes `width` pixels from an even pixel.
void PackLine(uint8_t code, const RowPlanes& in, size_t width, uint8_t* out);

// Planar plane lines: a luma line (8-bit, or 16-bit when `wide`), and the chroma of pixel pairs
// averaged over the lines `top` and `bottom` (the same line for 4:2:2), a lone last pixel
// counting twice. `first` and `second` are the components (0 Cr, 2 Cb) in plane order. An
// interleaved chroma line gets both into `a`; otherwise `a` and `b` get one each.
void PackLumaRow(const int16_t* luma, size_t n, bool wide, uint8_t* out);
void PackChromaRow(const RowPlanes& top, const RowPlanes& bottom, int first, int second,
                   size_t width, bool wide, bool interleaved, uint8_t* a, uint8_t* b);

}  // namespace qn::sim::scalar
