// The processing outputs' vectorised row kernels give the same bytes as the plain loops they
// replace, on every instruction set this machine has, for every format code, for rows that do and
// do not fill whole vectors, and for the scaling filters of reductions, enlargements and the
// deinterlacing blend.
#include <gtest/gtest.h>

#include <hwy/highway.h>
#include <hwy/targets.h>

#include <random>
#include <string>
#include <vector>

#include "sim/video/pixel_kernels.h"
#include "sim/video/scalar_kernels.h"

namespace qn::sim::test {
namespace {

// Lengths just below, at and just above powers of two, so that rows end inside a vector as well as
// on its edge. Odd ones also force the rounding up of chroma pairs: 1921 samples make (1921 + 1) /
// 2 = 961.
constexpr size_t kWidths[] = {1, 2, 3, 5, 8, 15, 16, 17, 31, 33, 64, 65, 130, 1921};
// LayoutOf must know each code here, or the packing test drops the rest of its run for the current
// instruction set.
constexpr uint8_t kCodes[] = {0x00, 0x01, 0x20, 0xA0, 0x21, 0xA1, 0x22, 0xA2, 0x23, 0xA3,
                              0x24, 0xA4, 0x25, 0xA5, 0x26, 0xA6, 0x27, 0x28, 0xA8, 0xA9,
                              0x40, 0xC0, 0x41, 0xC1, 0x42, 0x43, 0xC3, 0x45, 0x47};

// Four planes of random samples in their ranges (10-bit colour, 8-bit alpha).
struct Planes {
    // Holds the storage that the pointers in `rows` refer to, so it must not be resized after
    // construction. Moving a Planes keeps them valid because the heap buffer moves along; a copy's
    // pointers would still refer to the original.
    std::vector<int16_t> samples;
    RowPlanes rows;
    // One block holds the planes back to back, alpha last. With n = 5 the colour planes start at
    // 0, 5 and 10, and alpha fills 15 to 19.
    Planes(size_t n, std::mt19937& rng) : samples(4 * n) {
        std::uniform_int_distribution<int> colour(0, 1023), alpha(0, 255);
        for (size_t i = 0; i < 4 * n; ++i)
            samples[i] = static_cast<int16_t>(i < 3 * n ? colour(rng) : alpha(rng));
        int16_t* p = samples.data();
        rows = {{p, p + n, p + 2 * n}, p + 3 * n};
    }
};

// Runs `check` once for each instruction set compiled in and supported here.
template <typename Check>
void ForEachTarget(Check check) {
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        // Limits Highway to this single target, so that its dynamic dispatch picks it even where
        // the machine has a better one.
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        check();
    }
    // Zero removes the override and brings normal CPU detection back for the tests that run
    // afterwards.
    hwy::SetSupportedTargetsForTest(0);
}

// Builds the expected lines of one group from the plain loops: `count` luma lines first, then
// either one interleaved chroma line or two separate ones. The order and the exact lengths matter,
// since the caller compares the whole nested vector.
std::vector<std::vector<uint8_t>> ScalarPlanar(uint8_t code, const RowPlanes* rows, unsigned count,
                                               size_t width) {
    const bool wide = code == 0x45 || code == 0x47;
    const bool interleaved = code == 0x41 || code == 0xC1 || code == 0x43 || code == 0xC3 || wide;
    const bool vFirst = code == 0xC0 || code == 0xC1 || code == 0xC3;
    // An odd last column still gets a chroma sample of its own. Width 5 gives 3 units: two lines
    // of 3 bytes when planar, or one line of 2 x 3 x 2 = 12 bytes when interleaved and wide.
    const size_t units = (width + 1) / 2, sample = wide ? 2 : 1;
    std::vector<std::vector<uint8_t>> lines(count + (interleaved ? 1 : 2));
    for (unsigned r = 0; r < count; ++r) {
        lines[r].resize(width * sample);
        scalar::PackLumaRow(rows[r].c[1], width, wide, lines[r].data());
    }
    lines[count].resize((interleaved ? 2 : 1) * units * sample);
    if (!interleaved)
        lines[count + 1].resize(units);
    // Chroma is made from the first and last rows of the group. A group of one row passes that row
    // twice, so it needs no second row. `vFirst` only swaps the plane indices 0 and 2.
    scalar::PackChromaRow(rows[0], rows[count - 1], vFirst ? 0 : 2, vFirst ? 2 : 0, width, wide,
                          interleaved, lines[count].data(),
                          interleaved ? nullptr : lines[count + 1].data());
    return lines;
}

TEST(PixelKernelsTest, PackingMatchesThePlainLoopsForEveryFormatCode) {
    // The generator runs on across widths and targets, so each target sees different samples; the
    // fixed seed makes a rerun repeat them.
    std::mt19937 rng(7);
    ForEachTarget([&] {
        for (size_t width : kWidths) {
            Planes top(width, rng), bottom(width, rng);
            const RowPlanes both[2] = {top.rows, bottom.rows};
            for (uint8_t code : kCodes) {
                SCOPED_TRACE("code " + std::to_string(code) + " width " + std::to_string(width));
                const PackedLayout layout = LayoutOf(code);
                ASSERT_TRUE(layout.known);
                if (!layout.planar) {
                    for (bool opaque : {false, true}) {
                        RowPlanes in = top.rows;
                        if (opaque)
                            in.alpha = nullptr;
                        // The two buffers start with different fills, so a byte that neither
                        // packer writes shows up as a mismatch instead of passing unnoticed.
                        std::vector<uint8_t> got(PackedLineBytes(code, width), 0xEE);
                        std::vector<uint8_t> want(got.size(), 0x11);
                        PackLine(code, in, width, got.data());
                        scalar::PackLine(code, in, width, want.data());
                        EXPECT_EQ(got, want);
                    }
                    continue;
                }
                // Also covers groups shorter than the layout's full height. `both` has two rows,
                // which is enough only while groupLines is at most 2.
                for (unsigned count = 1; count <= layout.groupLines; ++count) {
                    std::vector<std::vector<uint8_t>> got;
                    PackPlanarGroup(code, both, count, width, &got);
                    EXPECT_EQ(got, ScalarPlanar(code, both, count, width));
                }
            }
        }
    });
}

TEST(PixelKernelsTest, UnpackHalvingAndMatrixMatchThePlainLoops) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coefficient(-32768, 32767), level(0, 1023);
    ForEachTarget([&] {
        for (size_t width : kWidths) {
            SCOPED_TRACE(width);
            std::vector<uint32_t> words(width);
            for (uint32_t& w : words)
                w = static_cast<uint32_t>(rng());  // reserved bits set too
            // The half-size copy's rows.
            std::vector<uint32_t> lower(width), halved((width + 1) / 2), expected(halved.size());
            for (uint32_t& w : lower)
                w = static_cast<uint32_t>(rng());
            HalveStoreRows(words.data(), lower.data(), width, halved.data());
            scalar::HalveStoreRows(words.data(), lower.data(), width, expected.data());
            EXPECT_EQ(halved, expected);

            // Both start with different random samples in all four planes, so the comparison holds
            // only if unpacking writes every plane, alpha included.
            Planes got(width, rng), want(width, rng);
            UnpackStoreRow(words.data(), width, got.rows);
            scalar::UnpackStoreRow(words.data(), width, want.rows);
            EXPECT_EQ(got.samples, want.samples);

            ColourMatrix m{};
            for (int k = 0; k < 3; ++k) {
                for (int j = 0; j < 3; ++j)
                    m.coef[k][j] = coefficient(rng) / (k == j ? 1 : 8);
                m.offset[k] = coefficient(rng) / 64;
                // Limits fall in 0 to 255 for the minimum and 768 to 1023 for the maximum, so the
                // clamping range is never inverted.
                m.min[k] = level(rng) / 4;
                m.max[k] = 1023 - level(rng) / 4;
            }
            Planes in(width, rng);
            // These pointers stay on the planes of `in`, so unpacking into `in` further down
            // changes what the matrix reads without rebuilding the array.
            const int16_t* const source[3] = {in.rows.c[0], in.rows.c[1], in.rows.c[2]};
            ApplyMatrix(m, source, width, got.rows.c);
            scalar::ApplyMatrix(m, source, width, want.rows.c);
            EXPECT_EQ(got.samples, want.samples);

            // Straight from the store words in one pass.
            scalar::UnpackStoreRow(words.data(), width, in.rows);
            scalar::ApplyMatrix(m, source, width, want.rows.c);
            // The single pass must equal unpacking followed by the matrix, with no difference from
            // intermediate rounding.
            MatrixFromStoreRow(m, words.data(), width, got.rows.c);
            EXPECT_EQ(got.samples, want.samples);
        }
    });
}

TEST(PixelKernelsTest, ScalingMatchesThePlainLoops) {
    struct Case {
        uint32_t in, out;
        bool blend;
    };
    // 2:1 reductions (even and odd sources), other reductions, enlargements, equal sizes with
    // the blend.
    const Case cases[] = {{3840, 1920, false}, {1921, 960, false}, {64, 32, false},
                          {1920, 1280, false}, {1080, 720, true},  {17, 8, false},
                          {720, 1280, false},  {33, 33, true},     {2160, 1080, true}};
    std::mt19937 rng(5);
    ForEachTarget([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.in) + " to " + std::to_string(c.out));
            // Source distance per output sample in 1/4096 units, rounded down: 1920 to 1280 gives
            // 6144, or 1.5 samples, and 720 to 1280 gives 2304.
            const uint32_t step = c.in * 4096 / c.out;
            // Grows with the reduction, 2048 for 2:1 and 1024 for 3:2. The size check is needed
            // because the unsigned subtraction would wrap for an enlargement.
            const uint32_t amount = c.in > c.out ? ((c.in - c.out) << 11) / c.out : 0;
            const ScaleFilter f = ScaleFilter::Build(c.in, c.out, step, amount, c.blend);
            ASSERT_EQ(f.first.size(), c.out);
            Planes source(c.in, rng);
            // Different start values expose output samples that neither kernel writes.
            std::vector<int16_t> got(c.out, -1), want(c.out, -2);
            ScaleRow(source.rows.c[0], f, c.out, got.data());
            scalar::ScaleRow(source.rows.c[0], f, 0, c.out, want.data());
            EXPECT_EQ(got, want);

            // The vertical filter of one output line over rows of a wide picture.
            const size_t width = 1921;
            std::vector<Planes> rows;
            std::vector<const int16_t*> pointers;
            for (unsigned k = 0; k < f.taps; ++k)
                rows.emplace_back(width, rng);
            for (const Planes& p : rows)
                pointers.push_back(p.rows.c[1]);
            // Weights are stored as `taps` values per output position, so this picks the set for
            // the middle one: 1920 outputs start at 960 x taps.
            const int16_t* weights = &f.weights[size_t{c.out / 2} * f.taps];
            std::vector<int16_t> blended(width, -1), expected(width, -2);
            BlendRows(pointers.data(), weights, f.taps, width, blended.data());
            scalar::BlendRows(pointers.data(), weights, f.taps, width, expected.data());
            EXPECT_EQ(blended, expected);
        }
    });
}

// Equal bytes alone would not reveal a kernel that fell back to its slow path, so this checks the
// range the filter marks as paired. Step 8192 and amount 2048 are what the scaling test computes
// for 3840 to 1920.
TEST(PixelKernelsTest, AReductionByHalfTakesTheVectorPathOverNearlyTheWholeRow) {
    const ScaleFilter f = ScaleFilter::Build(3840, 1920, 8192, 2048);
    EXPECT_LE(f.pairedFrom, 1u);
    EXPECT_GE(f.pairedTo, 1918u);
    const ScaleFilter uneven = ScaleFilter::Build(1920, 1280, 6144, 1024);
    // Equal ends make the range empty: a 3:2 reduction has no paired stretch.
    EXPECT_EQ(uneven.pairedTo, uneven.pairedFrom);
}

}  // namespace
}  // namespace qn::sim::test
