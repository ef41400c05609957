// Row kernels of the processing outputs. Pixels travel as planes of 16-bit samples: three colour
// components on the 10-bit scale in the hardware's order ((R, G, B) or (Cr, Y, Cb)) and an alpha
// plane on the 8-bit scale. Every kernel works on a whole row; the busy ones are vectorised for
// each x86-64 instruction set and chosen at run time, with the plain loops of scalar_kernels.h
// as their reference.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qn::sim {

struct RowPlanes {
    int16_t* c[3];
    int16_t* alpha;  // may be null: opaque
};

// Frame-store words (signal_format.h) to planes.
void UnpackStoreRow(const uint32_t* words, size_t n, const RowPlanes& out);
// The half-size copy's row of two frame-store rows `width` words wide: each 2 x 2 block averaged
// component by component, rounded to nearest (a lone last column counts twice).
void HalveStoreRows(const uint32_t* top, const uint32_t* bottom, size_t width, uint32_t* out);
// A picture in board memory: bytes c0, c1, c2, alpha a pixel, 8-bit samples.
void UnpackPictureRow(const uint8_t* bytes, size_t n, const RowPlanes& out);
// 32-bit host RGB (bytes B, G, R, X): alpha from the fourth byte when `keepAlpha`, else opaque.
void UnpackHostRgbRow(const uint8_t* bytes, size_t n, bool keepAlpha, const RowPlanes& out);

// A resampling filter along one axis: for each output position the first source index, the
// number of taps and their weights (14-bit fixed point, summing to 16384).
struct ScaleFilter {
    static constexpr int kShift = 14;
    unsigned taps = 1;
    std::vector<int32_t> first;
    std::vector<int16_t> weights;  // `taps` per output position
    bool identity = false;         // output i is source i
    // Outputs [pairedFrom, pairedTo) step two source samples each with the same weights, and
    // the taps of all of them, rounded up to an even count, lie inside the source: a 2:1
    // reduction's vector path.
    size_t pairedFrom = 0, pairedTo = 0;

    // `outSize` outputs from `inSize` source samples. `step` is source samples per output in
    // 1/4096 units (register layout), `amount` the down-scale amount ((ratio - 1) x 2048). With
    // `blend`, each source line is first blended [1 2 1] / 4 with its neighbours (the
    // deinterlacing blend).
    static ScaleFilter Build(uint32_t inSize, uint32_t outSize, uint32_t step, uint32_t amount,
                             bool blend = false);
    // Sets pairedFrom and pairedTo to the longest such run of the built filter.
    void FindPairedRun(uint32_t inSize);
};

// out[i] = sum over taps of weights[k] x rows[k][i].
void BlendRows(const int16_t* const* rows, const int16_t* weights, unsigned taps, size_t n,
               int16_t* out);
// Horizontal resampling of one plane.
void ScaleRow(const int16_t* in, const ScaleFilter& filter, size_t n, int16_t* out);

// The colour matrix as the register image gives it (nine words).
struct ColourMatrix {
    int32_t coef[3][3];
    int32_t offset[3];
    int32_t min[3], max[3];
    static ColourMatrix FromWords(const uint32_t* words);
};
void ApplyMatrix(const ColourMatrix& m, const int16_t* const in[3], size_t n,
                 int16_t* const out[3]);
std::array<int16_t, 3> ApplyMatrix(const ColourMatrix& m, const std::array<int16_t, 3>& in);
// UnpackStoreRow and ApplyMatrix in one pass, for pictures that are neither scaled nor blended.
void MatrixFromStoreRow(const ColourMatrix& m, const uint32_t* words, size_t n,
                        int16_t* const out[3]);

// Overlay: blends picture pixels (bytes c0, c1, c2, alpha, 8-bit, already in the output's
// colour form) over `n` pixels of the planes.
void BlendOverlay(const uint8_t* overlay, size_t n, int16_t* const planes[3]);

// Packing by hardware format code. A format is a set of plane lines per group of one or two
// output lines, in the order the transfer program expects them.
struct PackedLayout {
    bool known = false;
    bool planar = false;
    unsigned groupLines = 1;    // output lines a group covers (2 for 4:2:0)
    unsigned bitsPerPixel = 0;  // packed formats
};
PackedLayout LayoutOf(uint8_t code);

// Bytes of one packed line, `width` pixels.
size_t PackedLineBytes(uint8_t code, size_t width);
// Packs one line of a packed format into `out` (PackedLineBytes bytes).
void PackLine(uint8_t code, const RowPlanes& in, size_t width, uint8_t* out);

// Planar formats: emits the plane lines of one group (one or two output lines `rows`) into
// `lines`, each sized to the transfer program's line.
void PackPlanarGroup(uint8_t code, const RowPlanes* rows, unsigned rowCount, size_t width,
                     std::vector<std::vector<uint8_t>>* lines);

}  // namespace qn::sim
