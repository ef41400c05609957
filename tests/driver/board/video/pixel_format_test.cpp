// The pixel format catalogue's answers: what every known code is (bits, RGB, planar, hardware
// code), the advertised catalogue, and the line and picture sizes with their rules.
#include <gtest/gtest.h>

#include "driver/board/video/pixel_formats.h"

namespace {

// One row of expected answers for a single code, compared field by field with four separate
// lookups. Rows for unknown codes belong in the table too: they expect 0 bits, neither RGB nor
// planar, and hardware code 0xA3.
struct Facts {
    ULONG fourcc;
    // Average over the whole picture, so planar formats count their chroma share: I420 has 8 bits
    // of luma plus 4 of subsampled chroma, 12 in all. Zero is the answer for an unknown code.
    ULONG bits;
    // Can't be derived from the hardware code: 'RGB ' and v308 share 0x22, yet only the first is
    // RGB.
    bool rgb;
    // Also true where the two chroma components are interleaved in one plane, as in NV12.
    bool planar;
    // Not unique, so it can't be mapped back to a format. 0xA3 is expected for BGRA, v210, v408
    // and UYVA as well as for unknown codes; only the 0 bits tell an unknown code apart.
    UCHAR code;
};

// clang-format off
constexpr Facts kFacts[] = {
    {KsFourcc('Y', '8', ' ', ' '), 8, false, false, 0x00},
    {KsFourcc('Y', '8', '0', '0'), 8, false, false, 0x00},
    {KsFourcc('G', 'R', 'E', 'Y'), 8, false, false, 0x00},
    {KsFourcc('Y', '1', '6', ' '), 16, false, false, 0x01},
    {KsFourcc('I', '4', '2', '0'), 12, false, true, 0x40},
    {KsFourcc('I', 'Y', 'U', 'V'), 12, false, true, 0x40},
    {KsFourcc('N', 'V', '1', '2'), 12, false, true, 0x41},
    {KsFourcc('N', 'V', '2', '1'), 12, false, true, 0xC1},
    {KsFourcc('Y', 'V', '1', '2'), 12, false, true, 0xC0},
    {KsFourcc('Y', 'U', 'Y', '2'), 16, false, false, 0x25},
    {KsFourcc('Y', 'U', 'Y', 'V'), 16, false, false, 0x25},
    {KsFourcc('Y', 'V', 'Y', 'U'), 16, false, false, 0xA5},
    {KsFourcc('U', 'Y', 'V', 'Y'), 16, false, false, 0x26},
    {KsFourcc('V', 'Y', 'U', 'Y'), 16, false, false, 0xA6},
    {KsFourcc('I', '4', '2', '2'), 16, false, true, 0x42},
    {KsFourcc('Y', 'V', '1', '6'), 16, false, true, 0x42},  // planes swapped by the program
    {KsFourcc('N', 'V', '1', '6'), 16, false, true, 0x43},
    {KsFourcc('N', 'V', '6', '1'), 16, false, true, 0xC3},  // V before U inside each pair
    {KsFourcc('R', 'G', 'B', '5'), 16, true, false, 0x20},
    {KsFourcc('B', 'G', 'R', '5'), 16, true, false, 0xA0},
    {KsFourcc('R', 'G', 'B', '6'), 16, true, false, 0x21},
    {KsFourcc('B', 'G', 'R', '6'), 16, true, false, 0xA1},
    {KsFourcc('R', 'G', 'B', ' '), 24, true, false, 0x22},
    {KsFourcc('B', 'G', 'R', ' '), 24, true, false, 0xA2},
    {KsFourcc('v', '3', '0', '8'), 24, false, false, 0x22},
    {KsFourcc('I', 'Y', 'U', '2'), 24, false, false, 0xA2},
    {KsFourcc('P', '0', '1', '0'), 24, false, true, 0x45},
    {KsFourcc('v', '2', '1', '0'), 24, false, false, 0xA3},
    {KsFourcc('v', '4', '0', '8'), 32, false, false, 0xA3},
    {KsFourcc('v', '4', '1', '0'), 32, false, false, 0xA9},
    {KsFourcc('Y', '4', '1', '0'), 32, false, false, 0xA8},
    {KsFourcc('A', 'Y', 'U', 'V'), 32, false, false, 0x27},
    {KsFourcc('U', 'Y', 'V', 'A'), 32, false, false, 0xA3},
    {KsFourcc('V', 'Y', 'U', 'A'), 32, false, false, 0x23},
    {KsFourcc('R', 'G', 'B', 'A'), 32, true, false, 0x23},
    {KsFourcc('B', 'G', 'R', 'A'), 32, true, false, 0xA3},
    {KsFourcc('A', 'R', 'G', 'B'), 32, true, false, 0x24},
    {KsFourcc('A', 'B', 'G', 'R'), 32, true, false, 0xA4},
    {KsFourcc('B', 'G', '1', '0'), 32, true, false, 0xA8},
    {KsFourcc('R', 'G', '1', '0'), 32, true, false, 0x28},
    {KsFourcc('P', '2', '1', '0'), 32, false, true, 0x47},
    // Codes the driver does not know.
    {0, 0, false, false, 0xA3},
    {KsFourcc('H', '2', '6', '4'), 0, false, false, 0xA3},
    {KsFourcc('R', 'G', 'B', '3'), 0, false, false, 0xA3},
    {KsFourcc('y', 'u', 'y', '2'), 0, false, false, 0xA3},
};
// clang-format on

std::string Name(ULONG fourcc) {
    // Turns a code back into its four characters for failure messages. The quotes keep trailing
    // spaces visible, as in 'Y8  '.
    std::string name;
    // The first character sits in the lowest byte, so shifts of 0, 8, 16 and 24 give the
    // characters in reading order.
    for (int i = 0; i < 4; ++i)
        name += static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    return "'" + name + "'";
}

// Runs every row through all four lookups. The checks are non-fatal, so one run reports each wrong
// row instead of stopping at the first.
TEST(PixelFormatTest, EveryCodeHasItsBitsKindAndHardwareCode) {
    for (const Facts& f : kFacts) {
        SCOPED_TRACE(Name(f.fourcc));
        EXPECT_EQ(BitsPerPixel(f.fourcc), f.bits);
        EXPECT_EQ(IsRgbFormat(f.fourcc), f.rgb);
        EXPECT_EQ(IsPlanarFormat(f.fourcc), f.planar);
        EXPECT_EQ(HardwareFormatCode(f.fourcc), f.code);
    }
    // The codes with spaces end in 0x20.
    EXPECT_EQ(Fourcc::RGB >> 24, 0x20u);
    EXPECT_EQ(Fourcc::BGR >> 24, 0x20u);
    // Y8 pads with two spaces, which fill both upper bytes, while Y16 needs just one in the top
    // byte.
    EXPECT_EQ(Fourcc::Y8 >> 16, 0x2020u);
    EXPECT_EQ(Fourcc::Y16 >> 24, 0x20u);
}

// Compares by position, so inserting, removing or reordering a catalogue entry fails here even if
// each entry is right in itself.
TEST(PixelFormatTest, CatalogueListsTheAdvertisedFormatsInOrder) {
    struct Entry {
        // Zero for the two RGB entries, which are identified by their subtype alone.
        ULONG fourcc;
        GUID subtype;
        ULONG bits;
        // Luma columns and lines per chroma sample: 2, 2 is 4:2:0 and 2, 1 is 4:2:2. The bits
        // follow from them: for P010, 16 + 2 × 16 / 4 = 24.
        UCHAR subX, subY;
        // Selects the expected minimum firmware: 0x1001B when set, 0 otherwise.
        bool extended;
    };
    // These two subtypes are written out because they don't follow the pattern that builds a GUID
    // from a fourcc.
    const GUID rgb24 = GuidFromText("E436EB7D-524F-11CE-9F53-0020AF0BA770");
    const GUID rgb32 = GuidFromText("E436EB7E-524F-11CE-9F53-0020AF0BA770");
    // Reads exactly four characters, so shorter codes would have to be padded with spaces.
    auto fcc = [](const char* s) { return KsFourcc(s[0], s[1], s[2], s[3]); };
    // The usual fourcc subtype: the code is the first GUID field and the rest is a fixed tail.
    // Building it here keeps the expectation independent of the catalogue.
    auto sub = [](ULONG fourcc) {
        return GUID{fourcc, 0, 0x10, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    };
    // Sized by the driver's constant. If that grows without a new row here, the extra entries are
    // zero and the comparison fails; if it shrinks, the surplus rows don't compile.
    const Entry expected[kFormatCatalogueSize] = {
        {fcc("YUY2"), sub(fcc("YUY2")), 16, 2, 1, false},
        {fcc("YUYV"), sub(fcc("YUYV")), 16, 2, 1, false},
        {fcc("UYVY"), sub(fcc("UYVY")), 16, 2, 1, false},
        {fcc("NV12"), sub(fcc("NV12")), 12, 2, 2, false},
        {fcc("I420"), sub(fcc("I420")), 12, 2, 2, false},
        {fcc("YV12"), sub(fcc("YV12")), 12, 2, 2, false},
        {fcc("v308"), sub(fcc("v308")), 24, 1, 1, false},
        {fcc("IYU2"), sub(fcc("IYU2")), 24, 1, 1, false},
        {fcc("v408"), sub(fcc("v408")), 32, 1, 1, false},
        {fcc("v410"), sub(fcc("v410")), 32, 1, 1, false},
        {fcc("Y410"), sub(fcc("Y410")), 32, 1, 1, false},
        {0, rgb24, 24, 1, 1, false},
        {0, rgb32, 32, 1, 1, false},
        {fcc("I422"), sub(fcc("I422")), 16, 2, 1, true},
        {fcc("YV16"), sub(fcc("YV16")), 16, 2, 1, true},
        {fcc("NV16"), sub(fcc("NV16")), 16, 2, 1, true},
        {fcc("NV61"), sub(fcc("NV61")), 16, 2, 1, true},
        {fcc("P010"), sub(fcc("P010")), 24, 2, 2, true},
        {fcc("P210"), sub(fcc("P210")), 32, 2, 1, true},
    };
    for (ULONG i = 0; i < kFormatCatalogueSize; ++i) {
        // The index names the row, since a fourcc of 0 occurs twice.
        SCOPED_TRACE(i);
        const CatalogueFormat& f = FormatCatalogue[i];
        EXPECT_EQ(f.fourcc, expected[i].fourcc);
        EXPECT_TRUE(f.subtype == expected[i].subtype);
        EXPECT_EQ(f.bitsPerPixel, expected[i].bits);
        EXPECT_EQ(f.chromaSubsamplingX, expected[i].subX);
        EXPECT_EQ(f.chromaSubsamplingY, expected[i].subY);
        EXPECT_EQ(f.minimumFirmware, expected[i].extended ? 0x1001Bu : 0u);
        // The catalogue agrees with the format functions.
        if (f.fourcc != 0) {
            // Skipped for fourcc 0, because BitsPerPixel answers 0 there while the RGB entries
            // hold 24 and 32.
            EXPECT_EQ(BitsPerPixel(f.fourcc), f.bitsPerPixel);
        }
    }
}

// The line's bytes are rounded up to a power-of-two alignment, and 0 means refusal. Planar formats
// count the luma line only, not the average bits. v210 works in whole blocks: 1921 pixels need 41
// blocks of 48, so 41 × 128 = 5248 bytes.
TEST(PixelFormatTest, MinimumStrideIsTheFormatsLineRoundedUp) {
    struct Case {
        // Width is in pixels, alignment and stride in bytes.
        ULONG fourcc, width, alignment, stride;
    };
    const Case cases[] = {
        {Fourcc::YUY2, 1920, 1, 3840},
        {Fourcc::RGB, 1001, 8, 3008},    // 3003 bytes
        {Fourcc::BGRA, 1001, 64, 4032},  // 4004 bytes
        {Fourcc::I420, 1921, 1, 1921},   // planar: the luma line
        {Fourcc::NV12, 1921, 2, 1922},
        {Fourcc::P010, 1920, 1, 3840},  // two bytes per sample
        {Fourcc::P210, 1921, 4, 3844},
        {Fourcc::v210, 1920, 1, 5120},  // 40 blocks of 48 pixels in 128 bytes
        {Fourcc::v210, 1921, 1, 5248},
        {Fourcc::Y410, 7, 16, 32},
        {KsFourcc('H', '2', '6', '4'), 1920, 8, 0},
        {Fourcc::YUY2, 0, 8, 0},
        {Fourcc::YUY2, 1920, 3, 0},  // not a power of two
        {Fourcc::YUY2, 1920, 0, 0},
        {Fourcc::BGRA, 0xFFFFFFFF, 1, 0},  // does not fit 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.fourcc) + " " + std::to_string(c.width) + "/" +
                     std::to_string(c.alignment));
        EXPECT_EQ(MinimumStride(c.fourcc, c.width, c.alignment), c.stride);
    }
}

// Packed formats take stride × height, 4:2:0 one and a half times that and 4:2:2 twice, since
// chroma planes follow the luma. NV12 with stride 2048 gives 2048 × 1080 × 3 / 2 = 3317760. A
// broken rule yields 0, not a rounded size.
TEST(PixelFormatTest, ImageSizeFollowsEachFamilysRules) {
    struct Case {
        // Stride is the byte length of a packed line or, for planar formats, of a luma line.
        ULONG fourcc, width, height, stride, size;
    };
    const Case cases[] = {
        // Packed: height × stride once the stride holds a line.
        {Fourcc::YUY2, 1920, 1080, 3840, 4147200},
        {Fourcc::YUY2, 1920, 1080, 3839, 0},
        {Fourcc::YUY2, 1920, 1081, 4096, 4427776},
        {Fourcc::RGB, 1001, 3, 3003, 9009},
        {Fourcc::v210, 1920, 2, 5120, 10240},
        {Fourcc::v210, 1921, 2, 5120, 0},
        {KsFourcc('H', '2', '6', '4'), 10, 4, 7, 28},  // unknown: any stride
        // 4:2:0: stride and height even.
        {Fourcc::I420, 1920, 1080, 1920, 3110400},
        {Fourcc::NV12, 1920, 1080, 2048, 3317760},
        {Fourcc::YV12, 1920, 1081, 1920, 0},
        {Fourcc::NV21, 1919, 1080, 1919, 0},
        {Fourcc::I420, 1920, 1080, 1918, 0},
        // 4:2:2: stride even, any height.
        {Fourcc::I422, 1920, 1081, 1920, 4151040},
        {Fourcc::NV61, 1920, 1080, 1921, 0},
        {Fourcc::YV16, 1920, 1080, 1918, 0},
        // Two bytes per sample: the stride must hold 2 × width and be a multiple of 4.
        {Fourcc::P010, 1920, 1080, 3840, 6220800},
        {Fourcc::P010, 1920, 1080, 1920, 0},
        {Fourcc::P010, 1920, 1080, 3842, 0},
        {Fourcc::P010, 1920, 1081, 3840, 0},
        {Fourcc::P210, 1920, 1080, 3840, 8294400},
        {Fourcc::P210, 1920, 1081, 3844, 8310728},
        {Fourcc::P210, 1920, 1080, 3838, 0},
        // Sizes beyond 32 bits.
        {Fourcc::BGRA, 65536, 65536, 262144, 0},
        {Fourcc::NV16, 65536, 65536, 65536, 0},
    };
    for (const Case& c : cases) {
        // Stride is part of the trace because several rows differ in nothing else.
        SCOPED_TRACE(Name(c.fourcc) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + " stride " + std::to_string(c.stride));
        EXPECT_EQ(ImageSize(c.fourcc, c.width, c.height, c.stride), c.size);
    }
}

}  // namespace
