// The processing outputs driven through their registers: geometry (crop, scale, placement, fill),
// the colour matrix taken from the register image, packing by format code, overlay blending, the
// deinterlacing blend, stripes carried by a transfer engine, and uploads into board memory.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "sim/video/frame_code.h"
#include "tests/sim/video_fixture.h"

namespace qn::sim::test {
namespace {

using PO = ProcessingOutput;
using Lines = std::vector<std::vector<uint8_t>>;
// The three regions lie 0x1000000 bytes apart, so the small pictures the tests poke cannot
// overlap. Their addresses go into 32-bit registers, so they must stay below 4 GiB.
constexpr int64_t kPicture = 0x8000000, kOverlayPicture = 0x9000000, kUploadTarget = 0xA000000;

// Turns a 10-bit sample into 8 bits by rounding to the nearest step: 400 gives floor(100.5) = 100.
// The cap is needed at the top, where 1023 would round to 256. Negative input is not clamped, so
// callers pass samples that are already in range.
int To8(double v10) {
    return std::min(255, static_cast<int>(std::floor((v10 + 2) / 4)));
}

// The nine words of a matrix given in the hardware's component order.
using Words = std::array<uint32_t, 9>;
// Packs each matrix row into three words: two coefficients, then the third coefficient with the
// offset, then the clamp limits. Coefficients count in steps of 1/256, so 1.0 becomes 256, while
// offsets and limits are whole 10-bit sample steps.
Words MatrixWords(const double m[3][3], const double offset[3], int lo = 0, int hi = 1023) {
    Words w{};
    // Rounded to the nearest step, so that the comparisons below measure the model alone.
    auto fixed = [](double v) { return static_cast<uint32_t>(std::lround(v * 256)) & 0xFFFF; };
    // The 16-bit mask on each value matters for negative ones: -0.5 becomes 0xFF80, and without
    // the mask its sign bits would overwrite the upper half of the word.
    for (int k = 0; k < 3; ++k) {
        w[3 * k] = fixed(m[k][0]) | fixed(m[k][1]) << 16;
        w[3 * k + 1] = fixed(m[k][2]) | (static_cast<uint32_t>(std::lround(offset[k])) & 0xFFFF)
                                            << 16;
        // The 10-bit limits sit at the top of each half word, so the shift by 6 puts the low limit
        // in bits 6 to 15 and the high limit in bits 22 to 31.
        w[3 * k + 2] = (static_cast<uint32_t>(lo) | static_cast<uint32_t>(hi) << 16) << 6;
    }
    return w;
}
// With 256 on the diagonal, no offset and limits of 0 to 1023, samples pass unchanged, so a test
// that leaves the matrix alone measures only geometry or packing.
Words Identity() {
    const double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double o[3] = {0, 0, 0};
    return MatrixWords(m, o);
}

// Describes one output run for Program. The source and output sizes must be set to nonzero values,
// because Program divides by the picture size and writes sizes less one. The tests fill it with
// designated initialisers, which must follow the order of declaration, so reordering the fields
// breaks them.
struct OutputSetup {
    uint8_t code = 0x23;
    uint32_t control = 0;  // extra control bits
    int64_t address = kPicture;
    // Bytes from one source line to the next; 0 means tightly packed lines of 4 * srcW bytes. A
    // crop out of a wider picture must give the pitch of the wider picture.
    int32_t pitch = 0;
    uint32_t srcW = 0, srcH = 0;
    uint32_t outW = 0, outH = 0;
    uint32_t x = 0, y = 0, w = 0, h = 0;  // the picture in the output (0: the whole output)
    Words matrix = Identity();
    uint32_t fill0 = 0, fill12 = 0;
    uint32_t stripeLines = 0;  // 0: one stripe of the whole source
};

// Adds register programming to the capture fixture. A test pokes a picture, calls Program, and
// then either collects the lines with Pull or lets a transfer program loaded beforehand take them.
class VideoOutputTest : public VideoTest {
  protected:
    // Programs output `u` as the driver would and starts its first stripe.
    void Program(unsigned u, const OutputSetup& s) {
        const uint32_t w = s.w ? s.w : s.outW, h = s.h ? s.h : s.outH;
        // The excess of source over picture size in steps of 1/2048, or 0 when the picture is not
        // reduced: 16 to 8 gives 2048. The result goes into the top 12 bits of the scale word, so
        // the source must stay below three times the picture size.
        auto amount = [](uint32_t from, uint32_t to) {
            return from > to ? ((from - to) << 11) / to : 0;
        };
        // The low part is the source step per output pixel in 1/4096: 4096 for a plain copy, 8192
        // for 16 to 8, 2048 for 4 to 8.
        W(Out(u, PO::kScaleH), amount(s.srcW, w) << 20 | s.srcW * 4096 / w);
        W(Out(u, PO::kScaleV), amount(s.srcH, h) << 20 | s.srcH * 4096 / h);
        W(Out(u, PO::kSourceSize), (s.srcW - 1) | (s.srcH - 1) << 16);
        W(Out(u, PO::kFill0), s.fill0);
        W(Out(u, PO::kFill12), s.fill12);
        W(Out(u, PO::kOutputSize), (s.outW - 1) | (s.outH - 1) << 16);
        // Both ends are inclusive: x = 2 with w = 16 gives columns 2 to 17.
        W(Out(u, PO::kColumns), s.x | (s.x + w - 1) << 16);
        W(Out(u, PO::kLines), s.y | (s.y + h - 1) << 16);
        for (uint32_t i = 0; i < 9; ++i)
            W(Out(u, PO::kMatrix + 4 * i), s.matrix[i]);
        // The code is widened to 32 bits before the shift because codes such as 0xC0 would
        // otherwise be shifted into the sign bit of an int.
        W(Out(u, PO::kControl), PO::kEnable | s.control | uint32_t{s.code} << 24);
        if ((s.control & PO::kUploadMode) != 0)
            return;  // the upload window starts it
        // With stripeLines set, only the first stripe starts here, and it is marked as not the
        // last. The test must then call Stripe itself for the remaining lines.
        const uint32_t lines = s.stripeLines ? s.stripeLines : s.srcH;
        Stripe(u, s, 0, lines, lines == s.srcH);
    }
    // Starts `lines` source lines from line `first`. It relies on the geometry, matrix and control
    // that Program has already written, and can be called again for the next stripe of the same
    // picture.
    void Stripe(unsigned u, const OutputSetup& s, uint32_t first, uint32_t lines, bool last) {
        const int32_t pitch = s.pitch ? s.pitch : static_cast<int32_t>(4 * s.srcW);
        // The line offset is computed in 64 bits and cut to the register's 32 bits only after it
        // is added to the address.
        W(Out(u, PO::kSource), static_cast<uint32_t>(s.address + int64_t{first} * pitch));
        W(Out(u, PO::kPitch), static_cast<uint32_t>(pitch));
        // Bit 31 is set when more stripes follow, the reverse of `last`. The line count is stored
        // less one, but the width is stored as full bytes: 32 lines of 256 pixels give 31 and
        // 1024.
        W(Out(u, PO::kExtent), (lines - 1) << 16 | (last ? 0 : 1u << 31) | s.srcW << 2);
        // The start must be written last, since it sets the output going with the address, pitch
        // and extent written just above.
        W(Out(u, PO::kStart), 1);
    }
    // If the address range is not available, the assertion inside Poke ends only Poke; the test is
    // marked as failed but runs on.
    void PokeWords(int64_t address, const std::vector<uint32_t>& words) {
        Poke(address, words.data(), words.size() * 4);
    }
};

// A 16 x 8 picture whose first component grows with x and whose second grows with y.
std::vector<uint32_t> Ramps(uint32_t w, uint32_t h) {
    // One source pixel changes a ramp by 8, which is 2 after conversion to 8 bits. A picture
    // shifted by a whole source pixel therefore falls outside the tolerance of 1 used by the
    // geometry test. The third component is constant and comes out as 128.
    std::vector<uint32_t> words;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            words.push_back(StoreWord(64 + 8 * x, 64 + 8 * y, 512));
    return words;
}

// Runs each geometry through output 0 and compares every checked pixel with the ramp value at the
// source position it should come from, so no reference scaler is needed.
TEST_F(VideoOutputTest, CropScalePlacementAndFill) {
    PokeWords(kPicture, Ramps(16, 8));
    // Expected samples of the picture at a source position (linear ramps stay linear under the
    // scaler; positions are clamped to the source).
    struct Case {
        const char* name;
        OutputSetup setup;
        double x0, y0;        // source position of the first picture pixel's centre
        double sx, sy;        // source pixels per output pixel
        uint32_t maxX, maxY;  // last source column and line the picture may reach
        uint32_t checkFrom;   // picture pixels nearer an edge are left out (edge folding)
    };
    // Aligns pixel centres when enlarging: at a step of 0.5 the first output pixel lies at source
    // position -0.25, which the clamp below turns into 0.
    const auto up = [](double scale) { return (0.5 * scale) - 0.5; };
    OutputSetup copy{.srcW = 16, .srcH = 8, .outW = 16, .outH = 8};
    // The crop is made by the start address alone, 2 pixels in and 3 lines down. The pitch must be
    // given as 64, the full 16-pixel line, because the default would be 32 for an 8-pixel source.
    OutputSetup crop{.address = kPicture + 4 * (2 + 3 * 16),
                     .pitch = 64,
                     .srcW = 8,
                     .srcH = 4,
                     .outW = 8,
                     .outH = 4};
    OutputSetup enlarge{.pitch = 64, .srcW = 4, .srcH = 2, .outW = 8, .outH = 4};
    OutputSetup reduce{.srcW = 16, .srcH = 8, .outW = 8, .outH = 4};
    // An output of 20 x 11 leaves a border on all four sides of the picture. The fill samples 100,
    // 200 and 300 sit above 6 unused bits and come out as 25, 50 and 75.
    OutputSetup placed{.srcW = 16,
                       .srcH = 8,
                       .outW = 20,
                       .outH = 11,
                       .x = 2,
                       .y = 1,
                       .w = 16,
                       .h = 8,
                       .fill0 = 100u << 6,
                       .fill12 = 200u << 6 | 300u << 22};
    const Case cases[] = {
        {"copy", copy, 0, 0, 1, 1, 15, 7, 0},
        {"crop", crop, 2, 3, 1, 1, 9, 6, 0},
        {"enlarge", enlarge, up(0.5), up(0.5), 0.5, 0.5, 3, 1, 0},
        {"reduce", reduce, 0.5, 0.5, 2, 2, 15, 7, 1},
        {"placed with fill", placed, 0, 0, 1, 1, 15, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputSetup& s = c.setup;
        Program(0, s);
        const Lines lines = Pull();
        // The line count and each line's length are asserted before indexing, so a short result
        // ends the test instead of reading out of bounds.
        ASSERT_EQ(lines.size(), s.outH);
        const uint32_t w = s.w ? s.w : s.outW, h = s.h ? s.h : s.outH;
        for (uint32_t y = 0; y < s.outH; ++y) {
            ASSERT_EQ(lines[y].size(), 4u * s.outW);
            for (uint32_t x = 0; x < s.outW; ++x) {
                const uint8_t* p = &lines[y][4 * x];
                EXPECT_EQ(p[3], 255);
                const bool inside = x >= s.x && x < s.x + w && y >= s.y && y < s.y + h;
                if (!inside) {
                    EXPECT_EQ(p[0], 25);
                    EXPECT_EQ(p[1], 50);
                    EXPECT_EQ(p[2], 75);
                    continue;
                }
                const uint32_t px = x - s.x, py = y - s.y;
                // The far edge is tested by addition so that the unsigned values cannot wrap. With
                // checkFrom = 1 and w = 8, columns 1 to 6 are checked.
                if (px < c.checkFrom || py < c.checkFrom || px + c.checkFrom >= w ||
                    py + c.checkFrom >= h)
                    continue;
                // For the enlarge case the last column maps to -0.25 + 7 * 0.5 = 3.25 and is held
                // at source column 3.
                const double sx = std::clamp(c.x0 + px * c.sx, 0.0, double(c.maxX));
                const double sy = std::clamp(c.y0 + py * c.sy, 0.0, double(c.maxY));
                EXPECT_NEAR(p[0], To8(64 + 8 * sx), 1) << x << "," << y;
                EXPECT_NEAR(p[1], To8(64 + 8 * sy), 1) << x << "," << y;
                EXPECT_EQ(p[2], 128);
            }
        }
    }

    // Fill-only paints the whole output; clearing the mode brings the picture back.
    W(kBlock + VideoBlock::kFillOnlySet, 0x40000000);
    // Program does not touch the fill-only registers, so the mode stays on through this run until
    // the clear register is written below.
    Program(0, placed);
    Lines lines = Pull();
    ASSERT_EQ(lines.size(), 11u);
    for (const auto& line : lines)
        for (uint32_t x = 0; x < 20; ++x)
            ASSERT_EQ(line[4 * x], 25);
    W(kBlock + VideoBlock::kFillOnlyClear, 0x40000000);
    Program(0, placed);
    lines = Pull();
    EXPECT_EQ(lines[1][4 * 2], To8(64));
}

// BT.709 limited-range YCbCr to full-range RGB from the published coefficients, in the hardware
// order (rows R, G, B; columns Cr, Y, Cb).
Words Bt709LimitedToRgbFull() {
    // These scales stretch the limited 10-bit spans, 876 steps for luma and 896 for chroma, to the
    // full 1023.
    const double ys = 1023.0 / 876, cs = 1023.0 / 896;
    const double m[3][3] = {
        {cs * 1.5748, ys, 0}, {-cs * 0.4681, ys, -cs * 0.1873}, {0, ys, cs * 1.8556}};
    // Each offset cancels what black (Y 64, Cr and Cb 512) contributes to its row, so black comes
    // out as 0. For R that is about -74.7 - 920.6, stored as -995.
    const double o[3] = {-64 * ys - 512 * m[0][0], -64 * ys - 512 * (m[1][0] + m[1][2]),
                         -64 * ys - 512 * m[2][2]};
    return MatrixWords(m, o);
}

// Feeds bars encoded as YCbCr through the conversion matrix, then changes single matrix words to
// show that the output follows the registers and not a built-in conversion.
TEST_F(VideoOutputTest, ColourMatrixComesFromTheRegisterImage) {
    // Eight 75% bars in BT.709 limited range, computed here from the published coefficients.
    static constexpr double kBars[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                           {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    std::vector<uint32_t> words;
    for (const auto& bar : kBars) {
        const double r = 0.75 * bar[0], g = 0.75 * bar[1], b = 0.75 * bar[2];
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        // The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which bring Cb and Cr into the
        // range -0.5 to 0.5 before they are scaled by 896 around 512.
        const double cb = (b - y) / 1.8556, cr = (r - y) / 1.5748;
        words.push_back(StoreWord(static_cast<uint32_t>(std::lround(512 + 896 * cr)),
                                  static_cast<uint32_t>(std::lround(64 + 876 * y)),
                                  static_cast<uint32_t>(std::lround(512 + 896 * cb))));
    }
    PokeWords(kPicture, words);
    OutputSetup s{.srcW = 8, .srcH = 1, .outW = 8, .outH = 1, .matrix = Bt709LimitedToRgbFull()};
    Program(0, s);
    Lines lines = Pull();
    ASSERT_EQ(lines.size(), 1u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // The tolerance of 2 leaves room for the rounding of the stored samples and of the
        // coefficients to steps of 1/256.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(lines[0][4 * i + k], std::lround(255 * 0.75 * kBars[i][k]), 2);
    }

    // One wrong coefficient (Cr's share of R) shows in the red of the red bar.
    s.matrix[0] &= 0xFFFF0000;
    Program(0, s);
    lines = Pull();
    // Bar 5 is pure red and should give 191. Without the Cr term nothing offsets the row's
    // negative offset, so red falls far below that.
    EXPECT_LT(lines[0][4 * 5], 191 - 40);
    EXPECT_NEAR(lines[0][4 * 5 + 1], 0, 2);  // green untouched

    // The clamps of the register image bound each component.
    Words clamped = Bt709LimitedToRgbFull();
    for (int k = 0; k < 3; ++k)
        clamped[3 * k + 2] = (256u | 600u << 16) << 6;
    s.matrix = clamped;
    Program(0, s);
    lines = Pull();
    // Exact equality is possible because every component lies well outside the new limits: 0 is
    // raised to 256, giving 64, and about 767 is lowered to 600, giving 150.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(lines[0][4 * i + k], kBars[i][k] != 0 ? 150 : 64);
}

// Checks byte order and chroma subsampling with an identity matrix, so the stored samples can be
// traced directly to the packed bytes. The samples are 8-bit values shifted up by 2, so converting
// back loses nothing.
TEST_F(VideoOutputTest, PacksByHardwareFormatCode) {
    // 4 x 2 pixels of distinct 8-bit samples.
    auto Y = [](int x, int y) { return 16 + 20 * x + 100 * y; };
    // Chroma changes by 10 per column and 50 per line, so averaging a pair of columns adds 5 and
    // averaging a 2 x 2 block adds 5 + 25 = 30. Cr runs the opposite way, so a swap of the two
    // shows up.
    auto Cb = [](int x, int y) { return 60 + 10 * x + 50 * y; };
    auto Cr = [](int x, int y) { return 200 - 10 * x - 50 * y; };
    std::vector<uint32_t> words;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            words.push_back(StoreWord(Cr(x, y) << 2, Y(x, y) << 2, Cb(x, y) << 2));
    PokeWords(kPicture, words);
    using Byte = uint8_t;
    auto b = [](int v) { return static_cast<Byte>(v); };
    auto le32 = [](uint32_t v) {
        return std::vector<Byte>{Byte(v), Byte(v >> 8), Byte(v >> 16), Byte(v >> 24)};
    };
    auto lumaLine = [&](int y) {
        return std::vector<Byte>{b(Y(0, y)), b(Y(1, y)), b(Y(2, y)), b(Y(3, y))};
    };
    struct Case {
        const char* name;
        uint8_t code;
        std::function<Lines()> expected;
    };
    const Case cases[] = {
        {"YUY2", 0x25,
         [&] {
             Lines l;
             for (int y = 0; y < 2; ++y)
                 l.push_back({b(Y(0, y)), b(Cb(0, y) + 5), b(Y(1, y)), b(Cr(0, y) - 5), b(Y(2, y)),
                              b(Cb(2, y) + 5), b(Y(3, y)), b(Cr(2, y) - 5)});
             return l;
         }},
        {"UYVY", 0x26,
         [&] {
             Lines l;
             for (int y = 0; y < 2; ++y)
                 l.push_back({b(Cb(0, y) + 5), b(Y(0, y)), b(Cr(0, y) - 5), b(Y(1, y)),
                              b(Cb(2, y) + 5), b(Y(2, y)), b(Cr(2, y) - 5), b(Y(3, y))});
             return l;
         }},
        {"NV12", 0x41,
         [&] {
             // The chroma line follows all the luma lines. Its first Cb is the mean of 60, 70, 110
             // and 120, which is 90.
             return Lines{lumaLine(0),
                          lumaLine(1),
                          {b(Cb(0, 0) + 30), b(Cr(0, 0) - 30), b(Cb(2, 0) + 30), b(Cr(2, 0) - 30)}};
         }},
        {"I420", 0x40,
         [&] {
             // Each chroma plane arrives as its own line of two bytes, so a picture of two lines
             // delivers four.
             return Lines{lumaLine(0),
                          lumaLine(1),
                          {b(Cb(0, 0) + 30), b(Cb(2, 0) + 30)},
                          {b(Cr(0, 0) - 30), b(Cr(2, 0) - 30)}};
         }},
        {"YV12", 0xC0,
         [&] {
             return Lines{lumaLine(0),
                          lumaLine(1),
                          {b(Cr(0, 0) - 30), b(Cr(2, 0) - 30)},
                          {b(Cb(0, 0) + 30), b(Cb(2, 0) + 30)}};
         }},
        {"P010", 0x45,
         [&] {
             // Each sample is a 16-bit little-endian word with its 10 bits at the top. The low
             // byte is 0 here because the samples have only 8 significant bits.
             Lines l;
             for (int y = 0; y < 2; ++y)
                 l.push_back({0, b(Y(0, y)), 0, b(Y(1, y)), 0, b(Y(2, y)), 0, b(Y(3, y))});
             l.push_back({0, b(Cb(0, 0) + 30), 0, b(Cr(0, 0) - 30), 0, b(Cb(2, 0) + 30), 0,
                          b(Cr(2, 0) - 30)});
             return l;
         }},
        {"v308 (hardware order)", 0x22,
         [&] {
             Lines l;
             for (int y = 0; y < 2; ++y) {
                 l.emplace_back();
                 for (int x = 0; x < 4; ++x)
                     l.back().insert(l.back().end(), {b(Cr(x, y)), b(Y(x, y)), b(Cb(x, y))});
             }
             return l;
         }},
        {"UYVA (swapped, with alpha)", 0xA3,
         [&] {
             Lines l;
             for (int y = 0; y < 2; ++y) {
                 l.emplace_back();
                 for (int x = 0; x < 4; ++x)
                     l.back().insert(l.back().end(), {b(Cb(x, y)), b(Y(x, y)), b(Cr(x, y)), 255});
             }
             return l;
         }},
        {"Y410", 0xA8,
         [&] {
             Lines l;
             for (int y = 0; y < 2; ++y) {
                 l.emplace_back();
                 for (int x = 0; x < 4; ++x) {
                     // The 8-bit samples count as 10-bit values shifted up by 2, so fields at bits
                     // 0, 10 and 20 use shifts of 2, 12 and 22. The top two bits hold opaque
                     // alpha.
                     const auto w = le32(uint32_t(Cb(x, y)) << 2 | uint32_t(Y(x, y)) << 12 |
                                         uint32_t(Cr(x, y)) << 22 | 3u << 30);
                     l.back().insert(l.back().end(), w.begin(), w.end());
                 }
             }
             return l;
         }},
        {"v410", 0xA9,
         [&] {
             Lines l;
             for (int y = 0; y < 2; ++y) {
                 l.emplace_back();
                 for (int x = 0; x < 4; ++x) {
                     // The fields start two bits higher than in Y410, at bits 2, 12 and 22, and
                     // the two lowest bits stay 0.
                     const auto w = le32(uint32_t(Cb(x, y)) << 4 | uint32_t(Y(x, y)) << 14 |
                                         uint32_t(Cr(x, y)) << 24);
                     l.back().insert(l.back().end(), w.begin(), w.end());
                 }
             }
             return l;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program(0, {.code = c.code, .srcW = 4, .srcH = 2, .outW = 4, .outH = 2});
        EXPECT_EQ(Pull(), c.expected());
    }

    // A code the hardware does not have delivers nothing and is recorded.
    ExpectViolations();
    Program(0, {.code = 0x02, .srcW = 4, .srcH = 2, .outW = 4, .outH = 2});
    EXPECT_TRUE(Pull().empty());
    EXPECT_TRUE(Violated("format code"));
}

TEST_F(VideoOutputTest, OverlayRectanglesBlendByAlpha) {
    PokeWords(kPicture, std::vector<uint32_t>(8, StoreWord(400, 400, 400)));
    // Pixel 0 and pixels 5 to 7 are opaque but lie outside the rectangle, so drawing beyond its
    // edges would show. Inside it the alphas cover 0, 64, 128 and 255.
    const uint8_t alpha[8] = {255, 0, 64, 128, 255, 255, 255, 255};
    std::vector<uint8_t> overlay;
    for (uint8_t a : alpha)
        overlay.insert(overlay.end(), {200, 200, 200, a});
    Poke(kOverlayPicture, overlay.data(), overlay.size());
    W(Out(0, PO::kOverlay), 1 | 32u << 8 | 1u << 4);
    W(Out(0, PO::kOverlayAddress), static_cast<uint32_t>(kOverlayPicture));
    W(Out(0, PO::kRects), 1 | 4u << 16);  // columns 1..4
    W(Out(0, PO::kRects + 4), 0);         // line 0
    Program(0, {.control = PO::kOverlayOn, .srcW = 8, .srcH = 1, .outW = 8, .outH = 1});
    const Lines lines = Pull();
    ASSERT_EQ(lines.size(), 1u);
    for (int x = 0; x < 8; ++x) {
        SCOPED_TRACE(x);
        const bool inside = x >= 1 && x <= 4;
        const int a = inside ? alpha[x] : 0;
        // The overlay byte 200 counts as 800 in 10 bits over a picture of 400. Alpha 64 gives
        // about 500, which is 125 in the output, and alpha 0 leaves the picture's 100.
        const double mixed = (800.0 * a + 400.0 * (255 - a)) / 255;
        EXPECT_NEAR(lines[0][4 * x], To8(mixed), 1);
    }
    // Without the control bit the overlay is not drawn.
    Program(0, {.srcW = 8, .srcH = 1, .outW = 8, .outH = 1});
    // Column 4 was covered by an opaque overlay pixel in the run above, so a return to 100 shows
    // that the overlay is gone.
    EXPECT_EQ(Pull()[0][4 * 4], To8(400));
}

TEST_F(VideoOutputTest, BlendDeinterlacingMixesTheFieldsOfAWovenFrame) {
    std::vector<uint32_t> words;
    // Even lines are black and odd lines are full scale, so an unblended picture alternates
    // between 0 and 255, while an equal mix of the two fields gives 510, or 128 in 8 bits.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            words.push_back(StoreWord(512, y % 2 ? 1020 : 0, 512));
    PokeWords(kPicture, words);
    for (const bool blend : {false, true}) {
        SCOPED_TRACE(blend);
        Program(0, {.code = 0x00,
                    .control = blend ? PO::kBlend : 0,
                    .srcW = 8,
                    .srcH = 8,
                    .outW = 8,
                    .outH = 8});
        const Lines lines = Pull();
        ASSERT_EQ(lines.size(), 8u);
        // The first and last lines are left out because they have a neighbouring line on one side
        // only.
        for (int y = 1; y < 7; ++y)
            EXPECT_NEAR(lines[y][3], blend ? 128 : (y % 2 ? 255 : 0), 1) << y;
    }
}

// Follows one captured frame from the ring through the output and transfer engine 0 into host
// memory, first in two stripes and then in one.
TEST_F(VideoOutputTest, StripesOfACapturedFrameReachHostMemoryWithTheFrameCode) {
    const SignalTiming timing = SignalTiming::Small(256, 64, 60);
    Capture(timing, {ColourFormat::Bt709, QuantRange::Limited, 8});
    // One frame period at 60 Hz plus a margin of a millisecond lets the first frame finish without
    // completing a second.
    Advance(kSecond / 60 + kMillisecond);
    ASSERT_EQ(video().Capture(0).FramesCompleted(), 1u);
    const uint64_t started = uint64_t{R(Ch(0, CaptureEngine::kStartTimeHigh))} << 32 |
                             R(Ch(0, CaptureEngine::kStartTimeLow));

    // A line of 256 pixels at 2 bytes each is 512 bytes, so the host buffer holds exactly 64
    // lines. The transfer program is loaded before the output starts, so each stripe moves on as
    // it is produced.
    HostBuffer program(64 * 1024), host(64 * 512);
    RunProgram(program, host, std::vector<size_t>(64, 512));
    TransferEngineBlock& engine = fn().TransferEngine(0);
    const OutputSetup s{.code = 0x25,
                        .address = video().Capture(0).Layout().base,
                        .srcW = 256,
                        .srcH = 64,
                        .outW = 256,
                        .outH = 64,
                        .stripeLines = 32};
    Program(0, s);  // lines 0..31
    EXPECT_TRUE(engine.Busy());
    EXPECT_EQ(*host.At(31 * 512), 180);   // line 31 arrived (75% white bar)
    // 0xEE is the value HostPages fills new memory with, so it marks bytes that no transfer has
    // reached.
    EXPECT_EQ(*host.At(32 * 512), 0xEE);  // line 32 not yet
    // The second stripe reuses the geometry already programmed and only moves the source address
    // on by 32 lines. Marking it as last lets the transfer program run to its end.
    Stripe(0, s, 32, 32, true);
    EXPECT_FALSE(engine.Busy());
    EXPECT_EQ(engine.ProgramsCompleted(), 1u);
    EXPECT_NE(R(kIrqStatus) & 1u << 7, 0u);

    const std::optional<FrameCode> code = DecodeFrameCode(host.At(0), 256, 2, 128);
    ASSERT_TRUE(code.has_value());
    // The code read from the copied picture must carry the start time that the channel registers
    // reported for the captured frame.
    EXPECT_EQ(*code, (FrameCode{0, started}));
    // A bar line: 75% white, yellow, ... in BT.709 limited range (Y of 75% white is 180).
    EXPECT_EQ(*host.At(20 * 512), 180);
    EXPECT_EQ(*host.At(20 * 512 + 1), 128);

    // The next frame: its program is loaded before the output starts, as a driver loads it.
    W(0x340 + TransferEngineBlock::kControl, 0);
    // The second run delivers the same kind of picture, so the buffer is refilled first; otherwise
    // data left from the first run could satisfy the checks.
    std::memset(host.At(0), 0xEE, 64 * 512);
    RunProgram(program, host, std::vector<size_t>(64, 512));
    EXPECT_TRUE(engine.Busy());
    Program(0, {.code = 0x25,
                .address = video().Capture(0).Layout().base,
                .srcW = 256,
                .srcH = 64,
                .outW = 256,
                .outH = 64});
    EXPECT_FALSE(engine.Busy());
    EXPECT_EQ(engine.ProgramsCompleted(), 2u);
    EXPECT_EQ(*host.At(63 * 512 + 1), 128);
}

// Sends host RGB through transfer engine 2 and output 1 into board memory, checks the stored
// samples against the conversion formula, then reads the picture back through output 0.
TEST_F(VideoOutputTest, UploadConvertsAHostPictureIntoBoardMemory) {
    // 4 x 2 pixels of 32-bit host RGB (B, G, R, A).
    HostBuffer program(4096), host(4096);
    const uint8_t rgb[2][4][4] = {
        {{0, 0, 255, 255}, {0, 255, 0, 128}, {255, 0, 0, 0}, {255, 255, 255, 255}},
        {{0, 0, 0, 255}, {64, 64, 64, 255}, {128, 128, 128, 255}, {10, 20, 30, 40}}};
    std::memcpy(host.At(0), rgb, sizeof rgb);
    // RGB full range to BT.601 limited YCbCr (rows Cr, Y, Cb; columns R, G, B).
    const double kr = 0.299, kb = 0.114, kg = 1 - kr - kb;
    const double ys = 876.0 / 1023, cs = 896.0 / 1023;
    // The Cr row is 0.5 * (R - Y) / (1 - kr) written out per component, which gives R the plain
    // factor 0.5; the Cb row does the same for B. Each chroma row sums to zero, so greys land on
    // 512.
    const double m[3][3] = {{cs * 0.5, -cs * 0.5 * kg / (1 - kr), -cs * 0.5 * kb / (1 - kr)},
                            {ys * kr, ys * kg, ys * kb},
                            {-cs * 0.5 * kr / (1 - kb), -cs * 0.5 * kg / (1 - kb), cs * 0.5}};
    const double o[3] = {512, 64, 512};
    W(kBlock + VideoBlock::kUploadMode, 1);
    // With the upload mode bit set, Program returns before it starts a stripe. The limits of 64
    // and 960 hold the results inside the limited range.
    Program(1, {.code = 0x23,
                .control = PO::kPictureSource | PO::kUploadMode | 1u << 6 | PO::kKeepAlpha,
                .srcW = 4,
                .srcH = 2,
                .outW = 4,
                .outH = 2,
                .matrix = MatrixWords(m, o, 64, 960)});
    EXPECT_FALSE(Violated("upload"));
    // The two 16-byte lines are packed back to back in host memory, while the window's pitch of 64
    // spreads them out in board memory.
    RunProgram(program, host, {16, 16}, 2);
    W(kBlock + VideoBlock::kUploadAddress, static_cast<uint32_t>(kUploadTarget));
    W(kBlock + VideoBlock::kUploadPitch, 64);
    // The width is given in full bytes but the line count less one, so this is 16 bytes by 2
    // lines.
    W(kBlock + VideoBlock::kUploadSize, 16 | 1u << 16);
    // Checking the count before and after the start write shows that the upload waits for the
    // window's start, even though the output and the transfer program are already set up.
    EXPECT_EQ(video().UploadsCompleted(), 0u);
    W(kBlock + VideoBlock::kUploadStart, 1);
    EXPECT_EQ(video().UploadsCompleted(), 1u);
    EXPECT_NE(R(Ch(0, ChannelCaptureBlock::kEventStatus)) & VideoBlock::kUploadDoneEvent, 0u);

    for (int y = 0; y < 2; ++y) {
        const uint8_t* p = video().Memory().Span(kUploadTarget + 64 * y, 16);
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const double r = rgb[y][x][2] / 255.0, g = rgb[y][x][1] / 255.0,
                         b = rgb[y][x][0] / 255.0;
            const double luma = kr * r + kg * g + kb * b;
            // The same conversion in 8-bit terms: chroma spans 112 steps either side of 128 and
            // luma 219 steps above 16. Pure red gives a Cr of 128 + 112 = 240.
            EXPECT_NEAR(p[4 * x + 0], 128 + 112 * (r - luma) / (1 - kr), 1);  // Cr
            EXPECT_NEAR(p[4 * x + 1], 16 + 219 * luma, 1);                    // Y
            EXPECT_NEAR(p[4 * x + 2], 128 + 112 * (b - luma) / (1 - kb), 1);  // Cb
            // Alpha bypasses the matrix and must match exactly; the source uses values such as 0,
            // 40 and 128, so a constant alpha would fail.
            EXPECT_EQ(p[4 * x + 3], rgb[y][x][3]);
        }
    }
    // Nothing is written beyond the window's line.
    EXPECT_EQ(*video().Memory().Span(kUploadTarget + 16, 1), 0);

    // The uploaded picture is a source for an output: read as pictures are, it comes back as it
    // was stored (the output's own alpha is opaque).
    W(kBlock + VideoBlock::kUploadMode, 0);
    // The identity matrix leaves the stored YCbCr as it is. The pitch must be given, because the
    // default for 4 pixels would be 16 and the second line would be read from the gap.
    Program(0, {.control = PO::kPictureSource,
                .address = kUploadTarget,
                .pitch = 64,
                .srcW = 4,
                .srcH = 2,
                .outW = 4,
                .outH = 2});
    const Lines lines = Pull();
    ASSERT_EQ(lines.size(), 2u);
    for (int y = 0; y < 2; ++y) {
        const uint8_t* p = video().Memory().Span(kUploadTarget + 64 * y, 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(lines[y][i], i % 4 == 3 ? 255 : p[i]) << y << "," << i;
    }
}

}  // namespace
}  // namespace qn::sim::test
