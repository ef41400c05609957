// DecodePng on hand-built files: the failure each malformed file gives, the caller's size limit,
// transparency keys, chunk handling and allocation failures.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <functional>
#include <string>

#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/pool_stats.h"
#include "shared/png/png_decoder.h"
#include "tests/shared/png/png_reference.h"
#include "tests/support/kernel_fixture.h"

namespace qn::png::test {
namespace {

// The largest values the fields hold. They lie above 2^31-1, the largest size PNG permits, so this
// limit turns no legal picture away.
constexpr PngSizeLimit kNoLimit{0xFFFFFFFF, 0xFFFFFFFF};

Bytes Zlib(const Bytes& data) {
    return ZlibCompress(data, 6, Z_DEFAULT_STRATEGY);
}

// A 3 x 2 grey picture with rows {1, 2, 3} and {4, 5, 6}.
const Bytes kGreyRows = {0, 1, 2, 3, 0, 4, 5, 6};

// Leaves IEND out on purpose, so that a test can add chunks behind the image data before it calls
// End(). Header takes width, height, bit depth and colour type, then optionally interlace,
// compression and filter method, which is not the order they have in the file. The image data is 8
// bytes: a filter byte and three samples for each of two rows.
PngFileBuilder GreyFile() {
    PngFileBuilder b;
    b.Header(3, 2, 8, 0).Chunk("IDAT", Zlib(kGreyRows));
    return b;
}

// A 2 x 1 palette picture (8 bits) using indices 0 and 1 of a two-entry palette.
const Bytes kTwoColours = {10, 20, 30, 40, 50, 60};

struct Decoded {
    NTSTATUS status;
    Bytes pixels;
    ULONG width = 0;
    ULONG height = 0;
};

// Decodes to RGBA; a failure must leave the outputs cleared.
Decoded Decode(const Bytes& file, PngSizeLimit limit = kNoLimit) {
    // A non-null start value, like the 99s below, shows whether a failing decoder really clears
    // its outputs. With null and 0 the checks would pass even if it wrote nothing.
    UCHAR* pixels = reinterpret_cast<UCHAR*>(1);
    Decoded d;
    d.width = d.height = 99;
    d.status = DecodePng(file.data(), file.size(), true, &pixels, &d.width, &d.height, limit);
    if (NT_SUCCESS(d.status)) {
        // The first factor is widened to size_t so that the whole product is computed in that type
        // and not in 32 bits. RGBA takes four bytes a pixel.
        d.pixels.assign(pixels, pixels + size_t{d.width} * d.height * 4);
        // The decoder allocated the pixels and the caller has to give them back; they are copied
        // into the result first.
        FreePngPixels(pixels);
    } else {
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(d.width, 0u);
        EXPECT_EQ(d.height, 0u);
    }
    return d;
}

class PngDecoderTest : public qn::test::KernelTest {};

TEST_F(PngDecoderTest, MalformedFilesFailWithTheirStatus) {
    struct Case {
        const char* name;
        // A function, so each file is built only when its turn comes and inside the trace that
        // names it.
        std::function<Bytes()> file;
        NTSTATUS expected;
    };
    // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13, CRC 4. The
    // 28-byte cut below therefore misses the last byte of the header data, and the 32-byte cut
    // only the last byte of the CRC.
    const Bytes valid = GreyFile().End().bytes();
    // The status tells where decoding stopped. Broken structure and bad pixel values give
    // STATUS_INVALID_IMAGE_FORMAT, a missing, malformed or wrongly sized zlib stream gives
    // STATUS_DATA_ERROR, and the huge pictures at the end fail on arithmetic or on allocation.
    const Case cases[] = {
        // Container and header.
        {"empty", [] { return Bytes{}; }, STATUS_INVALID_IMAGE_FORMAT},
        {"28 bytes", [&] { return Bytes(valid.begin(), valid.begin() + 28); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"header cut short of its CRC", [&] { return Bytes(valid.begin(), valid.begin() + 32); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"wrong signature",
         [&] {
             Bytes f = valid;
             // Index 1 is the "P" of the signature, behind its leading 0x89.
             f[1] = 'Q';
             return f;
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"first chunk not IHDR",
         [] {
             // The text chunk has 13 bytes like a real IHDR, so its length does not give it away;
             // only the type does.
             return PngFileBuilder().Chunk("tEXt", Bytes(13, 'a')).Header(3, 2, 8, 0).End().bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"IHDR of 12 bytes",
         [] {
             // Four bytes of width and the eight below make 12: height 2, depth 8, colour type,
             // compression and filter method. The interlace byte is the one left out.
             Bytes ihdr = U32(3);
             for (uint8_t v : {0, 0, 0, 2, 8, 0, 0, 0})
                 ihdr.push_back(v);
             return PngFileBuilder()
                 .Chunk("IHDR", ihdr)
                 .Chunk("IDAT", Zlib(kGreyRows))
                 .End()
                 .bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"width 0", [] { return PngFileBuilder().Header(0, 2, 8, 0).End().bytes(); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"height 0", [] { return PngFileBuilder().Header(3, 0, 8, 0).End().bytes(); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"width 2^31", [] { return PngFileBuilder().Header(0x80000000, 2, 8, 0).End().bytes(); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"RGB at 4 bits", [] { return PngFileBuilder().Header(3, 2, 4, 2).End().bytes(); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"palette at 16 bits", [] { return PngFileBuilder().Header(3, 2, 16, 3).End().bytes(); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"grey alpha at 4 bits", [] { return PngFileBuilder().Header(3, 2, 4, 4).End().bytes(); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"grey at 3 bits", [] { return PngFileBuilder().Header(3, 2, 3, 0).End().bytes(); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"colour type 1", [] { return PngFileBuilder().Header(3, 2, 8, 1).End().bytes(); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"colour type 7", [] { return PngFileBuilder().Header(3, 2, 8, 7).End().bytes(); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"compression 1", [] { return PngFileBuilder().Header(3, 2, 8, 0, 0, 1).End().bytes(); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"filter method 1",
         [] { return PngFileBuilder().Header(3, 2, 8, 0, 0, 0, 1).End().bytes(); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"interlace 2", [] { return PngFileBuilder().Header(3, 2, 8, 0, 2).End().bytes(); },
         STATUS_INVALID_IMAGE_FORMAT},
        // Chunks.
        {"chunk length 2^31",
         [] {
             // Length and type are written raw so that the length can disagree with the data
             // behind it. PNG permits chunk lengths up to 2^31-1, and this is one more.
             Bytes head = U32(0x80000000);
             for (char c : std::string("tEXt"))
                 head.push_back(static_cast<uint8_t>(c));
             return GreyFile().Raw(head).Raw(Bytes(64)).End().bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"chunk running past the end",
         [&] {
             Bytes f = valid;
             // An IEND chunk has no data, so it is 12 bytes: length, type and CRC. The chunk put
             // in its place announces 100 bytes and brings three.
             f.resize(f.size() - 12);  // drops IEND
             f.insert(f.end(), {0, 0, 0, 100, 't', 'E', 'X', 't', 1, 2, 3});
             return f;
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"no IEND", [] { return GreyFile().bytes(); }, STATUS_INVALID_IMAGE_FORMAT},
        {"IEND without its CRC", [&] { return Bytes(valid.begin(), valid.end() - 4); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"unknown critical chunk", [] { return GreyFile().Chunk("ZZZZ", {1}).End().bytes(); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"second IHDR", [] { return GreyFile().Header(3, 2, 8, 0).End().bytes(); },
         STATUS_INVALID_IMAGE_FORMAT},
        {"palette of 257 entries",
         [] {
             // 771 bytes divide evenly by three, so it is the number of entries that is wrong and
             // not the shape of the chunk. Eight-bit indices reach 256 entries at most.
             return PngFileBuilder()
                 .Header(2, 1, 8, 3)
                 .Chunk("PLTE", Bytes(257 * 3, 7))
                 .Chunk("IDAT", Zlib({0, 0, 1}))
                 .End()
                 .bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"PLTE after IDAT",
         [] {
             return PngFileBuilder()
                 .Header(2, 1, 8, 3)
                 .Chunk("IDAT", Zlib({0, 0, 1}))
                 .Chunk("PLTE", kTwoColours)
                 .End()
                 .bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"second PLTE",
         [] {
             return PngFileBuilder()
                 .Header(2, 1, 8, 3)
                 .Chunk("PLTE", kTwoColours)
                 .Chunk("PLTE", kTwoColours)
                 .Chunk("IDAT", Zlib({0, 0, 1}))
                 .End()
                 .bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"more tRNS entries than palette entries",
         [] {
             // Three alpha values for a palette of two. Fewer values than entries are fine, as the
             // colour key test shows.
             return PngFileBuilder()
                 .Header(2, 1, 8, 3)
                 .Chunk("PLTE", kTwoColours)
                 .Chunk("tRNS", {1, 2, 3})
                 .Chunk("IDAT", Zlib({0, 0, 1}))
                 .End()
                 .bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"palette tRNS before PLTE",
         [] {
             // The same single alpha value is accepted behind the palette; only the order is wrong
             // here.
             return PngFileBuilder()
                 .Header(2, 1, 8, 3)
                 .Chunk("tRNS", {1})
                 .Chunk("PLTE", kTwoColours)
                 .Chunk("IDAT", Zlib({0, 0, 1}))
                 .End()
                 .bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"tRNS after IDAT",
         [] {
             // Two bytes are the right length for a grey key, so the position behind the image
             // data is the only thing wrong.
             return GreyFile().Chunk("tRNS", {0, 1}).End().bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"second tRNS",
         [] {
             return PngFileBuilder()
                 .Header(3, 2, 8, 0)
                 .Chunk("tRNS", {0, 1})
                 .Chunk("tRNS", {0, 2})
                 .Chunk("IDAT", Zlib(kGreyRows))
                 .End()
                 .bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"grey tRNS of 3 bytes",
         [] {
             // A grey key is one 16-bit value, two bytes, whatever the bit depth of the picture.
             return PngFileBuilder()
                 .Header(3, 2, 8, 0)
                 .Chunk("tRNS", {0, 1, 2})
                 .Chunk("IDAT", Zlib(kGreyRows))
                 .End()
                 .bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"RGB tRNS of 2 bytes",
         [] {
             // An RGB key needs three 16-bit values, six bytes; two would only do for grey.
             return PngFileBuilder()
                 .Header(1, 1, 8, 2)
                 .Chunk("tRNS", {0, 1})
                 .Chunk("IDAT", Zlib({0, 1, 2, 3}))
                 .End()
                 .bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"tRNS on a picture with alpha",
         [] {
             // Colour type 4 is grey with an alpha sample of its own, so a key is refused although
             // its length would suit plain grey.
             return PngFileBuilder()
                 .Header(1, 1, 8, 4)
                 .Chunk("tRNS", {0, 1})
                 .Chunk("IDAT", Zlib({0, 1, 2}))
                 .End()
                 .bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        // Image data.
        {"palette index past the palette",
         [] {
             // The row is filter byte 0, then indices 1 and 2, and the palette ends at 1. The
             // stream itself inflates correctly, so the status is the one for a bad format and not
             // for bad data.
             return PngFileBuilder()
                 .Header(2, 1, 8, 3)
                 .Chunk("PLTE", kTwoColours)
                 .Chunk("IDAT", Zlib({0, 1, 2}))
                 .End()
                 .bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"palette picture without PLTE",
         [] {
             return PngFileBuilder()
                 .Header(2, 1, 8, 3)
                 .Chunk("IDAT", Zlib({0, 0, 0}))
                 .End()
                 .bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"filter type 5",
         [] {
             // The 5 stands where the second row's filter byte belongs; PNG defines types 0 to 4.
             return PngFileBuilder()
                 .Header(3, 2, 8, 0)
                 .Chunk("IDAT", Zlib({0, 1, 2, 3, 5, 4, 5, 6}))
                 .End()
                 .bytes();
         },
         STATUS_INVALID_IMAGE_FORMAT},
        {"no IDAT", [] { return PngFileBuilder().Header(3, 2, 8, 0).End().bytes(); },
         STATUS_DATA_ERROR},
        {"zlib header with a preset dictionary",
         [] {
             Bytes z = Zlib(kGreyRows);
             // 0xBB sets the dictionary bit, 0x20. Behind a first byte of 0x78 it also keeps the
             // header check valid, since 0x78BB is 31 * 997, so the dictionary alone is the reason
             // for the refusal.
             z[1] = 0xBB;
             return PngFileBuilder().Header(3, 2, 8, 0).Chunk("IDAT", z).End().bytes();
         },
         STATUS_DATA_ERROR},
        {"one row short",
         [] {
             // The stream is complete but yields 4 bytes, where two rows of a filter byte and
             // three samples need 8.
             return PngFileBuilder()
                 .Header(3, 2, 8, 0)
                 .Chunk("IDAT", Zlib({0, 1, 2, 3}))
                 .End()
                 .bytes();
         },
         STATUS_DATA_ERROR},
        {"one byte too many",
         [] {
             // One byte beyond the 8 that the header calls for; surplus output is an error and is
             // not dropped silently.
             Bytes rows = kGreyRows;
             rows.push_back(0);
             return PngFileBuilder().Header(3, 2, 8, 0).Chunk("IDAT", Zlib(rows)).End().bytes();
         },
         STATUS_DATA_ERROR},
        {"1 x 1 picture whose data inflates to 16 MiB",
         [] {
             // The header calls for two bytes, a filter byte and one sample. What the stream
             // yields has to be held against that size and must not decide how much is written.
             return PngFileBuilder()
                 .Header(1, 1, 8, 0)
                 .Chunk("IDAT", Zlib(Bytes(16 << 20)))
                 .End()
                 .bytes();
         },
         STATUS_DATA_ERROR},
        // Sizes that cannot be addressed.
        {"2^31-1 square of 16-bit RGBA",
         [] {
             // Eight bytes a pixel for nearly 2^62 pixels is about 2^65 bytes, more than 64 bits
             // can count.
             return PngFileBuilder()
                 .Header(0x7FFFFFFF, 0x7FFFFFFF, 16, 6)
                 .Chunk("IDAT", Zlib(kGreyRows))
                 .End()
                 .bytes();
         },
         STATUS_INTEGER_OVERFLOW},
        {"2^31-1 square of 8-bit grey",
         [] {
             return PngFileBuilder()
                 .Header(0x7FFFFFFF, 0x7FFFFFFF, 8, 0)
                 .Chunk("IDAT", Zlib(kGreyRows))
                 .End()
                 .bytes();
         },
         STATUS_INTEGER_OVERFLOW},
        {"2^31-1 square of 1-bit grey, more than the pool gives",
         [] {
             // At 1 bit a row packs into 2^28 bytes plus its filter byte, against 2^31 with the
             // filter byte at 8 bits. The RGBA result is as large as in the case above, so the
             // smaller packed rows make the difference: the arithmetic passes and the allocation
             // is what fails.
             return PngFileBuilder()
                 .Header(0x7FFFFFFF, 0x7FFFFFFF, 1, 0)
                 .Chunk("IDAT", Zlib(kGreyRows))
                 .End()
                 .bytes();
         },
         STATUS_INSUFFICIENT_RESOURCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.file()).status, c.expected);
    }
    // Null output pointers are a mistake of the caller and get a status of their own. With valid
    // outputs, as in the next call, a null file counts as an invalid image even though its size
    // says 100.
    EXPECT_EQ(DecodePng(nullptr, 100, true, nullptr, nullptr, nullptr, kNoLimit),
              STATUS_INVALID_PARAMETER);
    UCHAR* pixels;
    ULONG width, height;
    EXPECT_EQ(DecodePng(nullptr, 100, true, &pixels, &width, &height, kNoLimit),
              STATUS_INVALID_IMAGE_FORMAT);
}

TEST_F(PngDecoderTest, SmallestPictureDecodes) {
    const Decoded d =
        Decode(PngFileBuilder().Header(1, 1, 8, 2).Chunk("IDAT", Zlib({0, 9, 8, 7})).End().bytes());
    ASSERT_EQ(d.status, STATUS_SUCCESS);
    EXPECT_EQ(d.width, 1u);
    EXPECT_EQ(d.height, 1u);
    // The extra parentheses keep the preprocessor from splitting the braces at their commas. RGB
    // has no alpha, so 255 is filled in.
    EXPECT_EQ(d.pixels, (Bytes{9, 8, 7, 255}));
}

TEST_F(PngDecoderTest, SizeLimitIsCheckedBeforeAnythingIsAllocated) {
    const Bytes file = GreyFile().End().bytes();
    // Taken just before the refused calls, so that any pool allocation they make would show as a
    // difference.
    const uint64_t allocations = plat::pool::AllocationCount();
    // The picture is 3 x 2, so this limit is too narrow and the next one too low: either dimension
    // alone is enough to refuse. A limit equal to the picture passes, as the last call shows.
    EXPECT_EQ(Decode(file, {2, 2}).status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(Decode(file, {3, 1}).status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(plat::pool::AllocationCount(), allocations);
    EXPECT_EQ(Decode(file, {3, 2}).status, STATUS_SUCCESS);
}

TEST_F(PngDecoderTest, ColourKeysMakeExactlyTheirPixelsTransparent) {
    // 16-bit keys compare all 16 bits, though the colour keeps only the high byte.
    const Decoded grey16 = Decode(PngFileBuilder()
                                      .Header(3, 1, 16, 0)
                                      .Chunk("tRNS", {0x12, 0x34})
                                      .Chunk("IDAT", Zlib({0, 0x12, 0x34, 0x12, 0x99, 0x12, 0x34}))
                                      .End()
                                      .bytes());
    ASSERT_EQ(grey16.status, STATUS_SUCCESS);
    // The samples are 0x1234, 0x1299 and 0x1234. The middle one has the same high byte and so the
    // same final colour, but it stays opaque because it differs from the key in the low byte.
    EXPECT_EQ(grey16.pixels,
              (Bytes{0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255, 0x12, 0x12, 0x12, 0}));

    // Grey below 8 bits: the key is the sample before scaling (2 = 170 at 2 bits), and only its
    // low 2 bits count.
    const Decoded grey2 = Decode(PngFileBuilder()
                                     .Header(4, 1, 2, 0)
                                     .Chunk("tRNS", {0xFF, 0xFE})
                                     .Chunk("IDAT", Zlib({0, 0b10011011}))
                                     .End()
                                     .bytes());
    ASSERT_EQ(grey2.status, STATUS_SUCCESS);
    // 0b10011011 holds the samples 2, 1, 2, 3 from the high bits down; times 85 they become 170,
    // 85, 170, 255. The key 0xFFFE reduces to 2 and matches the first and third.
    EXPECT_EQ(grey2.pixels,
              (Bytes{170, 170, 170, 0, 85, 85, 85, 255, 170, 170, 170, 0, 255, 255, 255, 255}));

    // RGB: all three samples must equal the key.
    const Decoded rgb = Decode(PngFileBuilder()
                                   .Header(3, 1, 8, 2)
                                   .Chunk("tRNS", {0, 1, 0, 2, 0, 3})
                                   .Chunk("IDAT", Zlib({0, 1, 2, 3, 1, 2, 4, 1, 2, 3}))
                                   .End()
                                   .bytes());
    ASSERT_EQ(rgb.status, STATUS_SUCCESS);
    // The middle pixel differs from the key in blue alone and stays opaque.
    EXPECT_EQ(rgb.pixels, (Bytes{1, 2, 3, 0, 1, 2, 4, 255, 1, 2, 3, 0}));

    // Palette: alpha for the entries tRNS lists, opaque for the rest.
    const Decoded palette = Decode(PngFileBuilder()
                                       .Header(2, 1, 8, 3)
                                       .Chunk("PLTE", kTwoColours)
                                       .Chunk("tRNS", {77})
                                       .Chunk("IDAT", Zlib({0, 0, 1}))
                                       .End()
                                       .bytes());
    ASSERT_EQ(palette.status, STATUS_SUCCESS);
    EXPECT_EQ(palette.pixels, (Bytes{10, 20, 30, 77, 40, 50, 60, 255}));
}

TEST_F(PngDecoderTest, ChunkFramingDoesNotChangeThePicture) {
    const Bytes z = Zlib(kGreyRows);
    const Bytes expected = {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255,
                            4, 4, 4, 255, 5, 5, 5, 255, 6, 6, 6, 255};
    // The image data split into chunks of one byte, with empty ones and ancillary chunks between.
    PngFileBuilder split;
    // The first IDAT is empty, so the zlib header is not in the first image chunk, and each of its
    // two bytes arrives in a chunk of its own.
    split.Header(3, 2, 8, 0).Chunk("tEXt", {'k', 0, 'v'}).Chunk("IDAT", {});
    for (uint8_t byte : z)
        split.Chunk("IDAT", {byte}).Chunk("abCD", {1, 2});
    // Bytes behind IEND are ignored; here they do not even form a chunk.
    split.End().Raw({'t', 'r', 'a', 'i', 'l', 'i', 'n', 'g'});

    // Every CRC wrong.
    Bytes badCrcs = GreyFile().End().bytes();
    // Walks from chunk to chunk, starting behind the 8-byte signature. The big-endian length
    // counts the data only, so the CRC sits at 8 + length from the start of the chunk and the next
    // chunk at 12 + length.
    for (size_t at = 8; at < badCrcs.size();) {
        const size_t length = size_t{badCrcs[at]} << 24 | badCrcs[at + 1] << 16 |
                              badCrcs[at + 2] << 8 | badCrcs[at + 3];
        for (size_t i = 0; i < 4; ++i)
            badCrcs[at + 8 + length + i] ^= 0x5A;
        at += 12 + length;
    }
    // Makes sure that the loop changed something; otherwise the second file would equal the good
    // one and prove nothing about CRCs.
    ASSERT_NE(badCrcs, GreyFile().End().bytes());
    for (const Bytes& file : {split.bytes(), badCrcs}) {
        const Decoded d = Decode(file);
        ASSERT_EQ(d.status, STATUS_SUCCESS);
        EXPECT_EQ(d.pixels, expected);
    }
}

TEST_F(PngDecoderTest, EveryAllocationFailureIsReportedAndLeavesNothing) {
    // Interlaced, converted, in several IDAT chunks: every allocation the decoder makes.
    RawPicture picture = MakePicture(40, 30, 3, 4, 3);
    Bytes file = EncodeWithLibpng(picture, {true, PNG_ALL_FILTERS, 6, Z_DEFAULT_STRATEGY});
    // Decoded before any fault is armed, as the picture that the last round has to reproduce.
    const Decoded reference = Decode(file);
    ASSERT_EQ(reference.status, STATUS_SUCCESS);
    file.resize(file.size() - 12);  // IEND
    // The builder writes its own signature, so the first 8 bytes are left off. The empty IDAT adds
    // no image data but means that there is more than one such chunk to join.
    file =
        PngFileBuilder().Raw(Bytes(file.begin() + 8, file.end())).Chunk("IDAT", {}).End().bytes();

    // Each failing round stands for one allocation: 1 output, 4 row buffers, 1 for the joined
    // data, 1 inflater and 1 window make 8. These are the rounds with skip 0 to 7, and the one
    // with 8 succeeds.
    int failures = 0;
    // Each round lets one more allocation through before the failure. Once skip reaches the number
    // of allocations, none is left to fail, the picture decodes and the loop ends.
    for (uint64_t skip = 0;; ++skip) {
        plat::faults::Scope scope;
        plat::faults::Arm(plat::pool::FaultPointForTag(kPngPoolTag), skip);
        const Decoded d = Decode(file);
        if (d.status == STATUS_SUCCESS) {
            EXPECT_EQ(d.pixels, reference.pixels);
            break;
        }
        EXPECT_EQ(d.status, STATUS_INSUFFICIENT_RESOURCES) << "allocation " << skip;
        ++failures;
        // Bounds a loop that has no end condition of its own, in case decoding never succeeds.
        ASSERT_LT(skip, 20u);
    }
    // The output, four row buffers, the joined image data, the inflater and its window.
    EXPECT_EQ(failures, 8);
}

}  // namespace
}  // namespace qn::png::test
