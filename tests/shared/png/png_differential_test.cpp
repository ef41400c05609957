// The decoder against libpng over a matrix of formats, sizes, filters and zlib strategies.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>

#include "shared/png/png_decoder.h"
#include "tests/shared/png/png_reference.h"
#include "tests/support/kernel_fixture.h"

namespace qn::png::test {
namespace {

// Both bounds are the largest 32-bit value, far above the 641 x 487 of the biggest picture here.
constexpr PngSizeLimit kNoLimit{0xFFFFFFFF, 0xFFFFFFFF};

struct Format {
    int colourType;
    int bitDepth;
};

// Format{0, 16} becomes type0_depth16; GoogleTest accepts only letters, digits and underscores in
// these names.
std::string FormatName(const ::testing::TestParamInfo<Format>& info) {
    return "type" + std::to_string(info.param.colourType) + "_depth" +
           std::to_string(info.param.bitDepth);
}

struct Strategy {
    const char* name;
    int level;
    int strategy;
};

// Level 0 makes zlib emit stored blocks, Z_FIXED rules out dynamic Huffman codes, Z_HUFFMAN_ONLY
// emits no matches, and Z_RLE limits matches to distance one, so the inflater meets differently
// built streams.
constexpr Strategy kStrategies[] = {
    {"stored", 0, Z_DEFAULT_STRATEGY},  {"fixed", 6, Z_FIXED},
    {"huffman", 6, Z_HUFFMAN_ONLY},     {"rle", 6, Z_RLE},
    {"default", 9, Z_DEFAULT_STRATEGY},
};

struct Filter {
    const char* name;
    int mask;
};

// These are libpng's mask bits, not the filter numbers stored in a file. A single bit asks for
// that one filter, while the adaptive mask lets libpng choose row by row.
constexpr Filter kFilters[] = {
    {"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB},     {"up", PNG_FILTER_UP},
    {"avg", PNG_FILTER_AVG},   {"paeth", PNG_FILTER_PAETH}, {"adaptive", PNG_ALL_FILTERS},
};

struct Size {
    uint32_t width, height;
};

// 1 x 1 and the other small sizes leave some interlace passes empty.
constexpr Size kSizes[] = {{1, 1}, {2, 3}, {5, 1}, {1, 6}, {7, 13}, {33, 4}};

// Decodes with both decoders, in both output forms, and compares.
void ExpectSameAsLibpng(const Bytes& file) {
    uint32_t refWidth = 0, refHeight = 0;
    Bytes refRgba, refRaw;
    ASSERT_TRUE(DecodeRgbaWithLibpng(file.data(), file.size(), &refWidth, &refHeight, &refRgba));
    ASSERT_TRUE(DecodeRawWithLibpng(file.data(), file.size(), &refRaw));

    for (bool convert : {true, false}) {
        SCOPED_TRACE(convert ? "rgba" : "raw");
        UCHAR* pixels = nullptr;
        ULONG width = 0, height = 0;
        ASSERT_EQ(DecodePng(file.data(), file.size(), convert, &pixels, &width, &height, kNoLimit),
                  STATUS_SUCCESS);
        EXPECT_EQ(width, refWidth);
        EXPECT_EQ(height, refHeight);
        const Bytes& expected = convert ? refRgba : refRaw;
        // DecodePng reports dimensions but no byte count, so the length comes from the reference:
        // a 5 x 1 picture gives 20 bytes as RGBA.
        EXPECT_EQ(Bytes(pixels, pixels + expected.size()), expected);
        // The comparisons above use EXPECT, so a mismatch still reaches this release before the
        // next output form is decoded.
        FreePngPixels(pixels);
    }
}

class PngDifferentialTest : public qn::test::KernelTest,
                            public ::testing::WithParamInterface<Format> {
  protected:
    // Gives the picture the transparency its format can carry, using values that occur in it.
    static void AddTransparency(RawPicture* p) {
        // Colour types 4 and 6 match neither branch because their pixels already hold alpha; for
        // them the transparent round differs only in its seed.
        if (p->colourType == PNG_COLOR_TYPE_PALETTE) {
            // Stops one short of the palette, so the last entry has no alpha and counts as opaque.
            // Three entries get alphas 0 and 97; a palette of two gets just the 0.
            for (size_t i = 0; i + 1 < p->palette.size() || i == 0; ++i) {
                p->paletteAlpha.push_back(static_cast<uint8_t>(i * 97));
            }
        } else if (p->colourType == PNG_COLOR_TYPE_GRAY || p->colourType == PNG_COLOR_TYPE_RGB) {
            // The first pixel's value; the picture's runs and repeated rows hold it again.
            const uint8_t* s = p->rows.data();
            p->hasKey = true;
            // Takes the key from the top left pixel: a big-endian pair at 16 bits, a whole byte at
            // 8, the high bits of the first byte below that. For 8-bit RGB, MakePicture's first
            // pixel gives the key 0, 100, 200.
            for (int c = 0; c < p->Channels(); ++c) {
                p->key[c] = p->bitDepth == 16  ? static_cast<uint16_t>(s[2 * c] << 8 | s[2 * c + 1])
                            : p->bitDepth == 8 ? s[c]
                                               : static_cast<uint16_t>(s[0] >> (8 - p->bitDepth));
            }
        }
    }
};

TEST_P(PngDifferentialTest, MatchesLibpngAcrossSizesFiltersAndStrategies) {
    const Format format = GetParam();
    uint32_t seed = 1;
    for (const Size& size : kSizes) {
        for (bool transparent : {false, true}) {
            // The seed runs from 1 to 12 in a fixed order, so a failing combination gets the same
            // picture on the next run.
            RawPicture picture =
                MakePicture(size.width, size.height, format.colourType, format.bitDepth, seed++);
            if (transparent)
                AddTransparency(&picture);
            for (bool interlaced : {false, true}) {
                for (const Filter& filter : kFilters) {
                    for (const Strategy& strategy : kStrategies) {
                        SCOPED_TRACE(std::to_string(size.width) + "x" +
                                     std::to_string(size.height) +
                                     (transparent ? " transparent" : "") +
                                     (interlaced ? " interlaced " : " ") + filter.name + " " +
                                     strategy.name);
                        const Bytes file = EncodeWithLibpng(
                            picture, {interlaced, filter.mask, strategy.level, strategy.strategy});
                        ASSERT_FALSE(file.empty());
                        ExpectSameAsLibpng(file);
                        // A failed ASSERT inside ExpectSameAsLibpng returns only from that helper,
                        // so the loops have to be ended here.
                        if (HasFatalFailure())
                            return;
                    }
                }
            }
        }
    }
}

// Pictures whose image data is many times the inflater's window, so that rows and matches
// straddle the points where it slides.
TEST_P(PngDifferentialTest, MatchesLibpngOnLargePictures) {
    const Format format = GetParam();
    // The odd width leaves a partly used last byte at low depths: at 1 bit, 641 pixels take 81
    // bytes and the last byte holds one pixel.
    const RawPicture picture = MakePicture(641, 487, format.colourType, format.bitDepth, 7);
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
        ExpectSameAsLibpng(
            EncodeWithLibpng(picture, {interlaced, PNG_ALL_FILTERS, 6, Z_DEFAULT_STRATEGY}));
    }
}

// These are the 15 pairs of colour type and bit depth that PNG permits.
INSTANTIATE_TEST_SUITE_P(EveryFormat, PngDifferentialTest,
                         ::testing::Values(Format{0, 1}, Format{0, 2}, Format{0, 4}, Format{0, 8},
                                           Format{0, 16}, Format{2, 8}, Format{2, 16}, Format{3, 1},
                                           Format{3, 2}, Format{3, 4}, Format{3, 8}, Format{4, 8},
                                           Format{4, 16}, Format{6, 8}, Format{6, 16}),
                         FormatName);

}  // namespace
}  // namespace qn::png::test
