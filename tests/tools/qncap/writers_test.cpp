// The files qncap writes, judged by independent readers: Y4M streams of synthetic pictures read
// back by ffprobe and decoded by ffmpeg, byte for byte; PNG snapshots read back by libpng and
// compared with ffmpeg's own conversion of the same picture to RGB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "tests/tools/qncap/run_program.h"
#include "tools/qncap/picture_files.h"
#include "tools/qncap/video_format.h"

namespace qncap::test {
namespace {

// Both sides are even, for the halved chroma, and multiples of 8, for the 8 by 6 blocks of the
// snapshot test. The Y4M test repeats 64, 48 and 3 inside the text it expects from ffprobe, so
// change them together.
constexpr unsigned kWidth = 64, kHeight = 48, kFrames = 3;

// Samples are held as 16-bit words at either depth, with the chroma planes at their subsampled
// size. Pack and Planar turn the same planes into the bytes given to the writer and the bytes
// expected back.
struct PlanesIn {
    std::vector<uint16_t> y, cb, cr;
};

// Samples in the limited range at the depth given, different for every frame.
PlanesIn MakePlanes(unsigned cw, unsigned ch, unsigned bits, unsigned seed) {
    std::mt19937 random(seed);
    // 10-bit codes are the 8-bit ones times 4, so luma runs from 64 to 940 and chroma from 64 to
    // 960.
    const unsigned unit = bits == 10 ? 4 : 1;
    std::uniform_int_distribution<unsigned> luma(16 * unit, 235 * unit),
        chroma(16 * unit, 240 * unit);
    PlanesIn p;
    for (unsigned i = 0; i < kWidth * kHeight; ++i)
        p.y.push_back(static_cast<uint16_t>(luma(random)));
    for (unsigned i = 0; i < cw * ch; ++i) {
        p.cb.push_back(static_cast<uint16_t>(chroma(random)));
        p.cr.push_back(static_cast<uint16_t>(chroma(random)));
    }
    return p;
}

// Appends the low byte first: 0x1234 becomes 0x34, 0x12.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The bytes of a picture in the format, laid out from the format's published description.
std::vector<uint8_t> Pack(const std::string& format, const PlanesIn& p, unsigned cw) {
    std::vector<uint8_t> out;
    auto bytes = [&](const std::vector<uint16_t>& plane) {
        for (uint16_t v : plane)
            out.push_back(static_cast<uint8_t>(v));
    };
    // In the packed 4:2:2 formats two neighbouring pixels share one chroma pair, so each step of
    // the inner loop covers two pixels and gives four bytes; pixels 6 and 7 both use chroma sample
    // 3 of their line.
    if (format == "YUY2" || format == "UYVY") {
        for (unsigned line = 0; line < kHeight; ++line) {
            for (unsigned x = 0; x < kWidth; x += 2) {
                const uint8_t y0 = static_cast<uint8_t>(p.y[line * kWidth + x]);
                const uint8_t y1 = static_cast<uint8_t>(p.y[line * kWidth + x + 1]);
                const uint8_t u = static_cast<uint8_t>(p.cb[line * cw + x / 2]);
                const uint8_t v = static_cast<uint8_t>(p.cr[line * cw + x / 2]);
                // Both byte orders are built and the comparison, as 0 or 1, picks the row: 0 for
                // YUY2, 1 for UYVY.
                const uint8_t group[2][4] = {{y0, u, y1, v}, {u, y0, v, y1}};
                out.insert(out.end(), group[format == "UYVY"], group[format == "UYVY"] + 4);
            }
        }
        return out;
    }
    // P010 keeps its 10 bits at the top of each 16-bit word: 940 is stored as 940 * 64 = 60160, or
    // 0xEB00. Chroma follows luma as interleaved Cb, Cr words.
    if (format == "P010") {
        for (uint16_t v : p.y)
            Put16(out, static_cast<uint16_t>(v << 6));
        for (size_t i = 0; i < p.cb.size(); ++i) {
            Put16(out, static_cast<uint16_t>(p.cb[i] << 6));
            Put16(out, static_cast<uint16_t>(p.cr[i] << 6));
        }
        return out;
    }
    // The remaining formats begin with the whole luma plane and differ in how chroma follows.
    bytes(p.y);
    // NV12 and NV16 take the same path: the number of chroma lines is already settled by the size
    // of the planes passed in. NV21 puts Cr first in each pair.
    if (format == "NV12" || format == "NV16" || format == "NV21") {
        for (size_t i = 0; i < p.cb.size(); ++i) {
            const bool swapped = format == "NV21";
            out.push_back(static_cast<uint8_t>(swapped ? p.cr[i] : p.cb[i]));
            out.push_back(static_cast<uint8_t>(swapped ? p.cb[i] : p.cr[i]));
        }
    } else if (format == "YV12") {
        // YV12 stores the Cr plane ahead of Cb, the reverse of I420.
        bytes(p.cr);
        bytes(p.cb);
    } else {  // I420, I422
        bytes(p.cb);
        bytes(p.cr);
    }
    return out;
}

// What ffmpeg's planar pixel format holds: the three planes, 10-bit samples as 16-bit words.
std::vector<uint8_t> Planar(const PlanesIn& p, unsigned bits) {
    std::vector<uint8_t> out;
    // The order is Y, Cb, Cr whatever the source format was, and 10-bit samples are not shifted up
    // as in P010. A match therefore shows that the writer undid the interleaving, swapping and
    // shifting that Pack applied.
    for (const auto* plane : {&p.y, &p.cb, &p.cr}) {
        for (uint16_t v : *plane) {
            if (bits == 10)
                Put16(out, v);
            else
                out.push_back(static_cast<uint8_t>(v));
        }
    }
    return out;
}

// Returns one key=value line per property. The frame count is there because -count_frames makes
// ffprobe read the stream to its end. A failure is an EXPECT, since ASSERT cannot be used in a
// function that returns a value.
std::string Probe(const std::string& path) {
    const ProgramResult r = RunProgram(
        "ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=width,height,pix_fmt,nb_read_frames,r_frame_rate,color_range", "-of",
                    "default=noprint_wrappers=1", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Writes three packed pictures per format, then checks the stream twice: ffprobe must report the
// right header, and ffmpeg must decode the very samples the planes were made from.
TEST(QncapWritersTest, Y4mCarriesEachFormatLosslessly) {
    struct Case {
        const char* format;
        const char* pixFmt;
        // shiftY is 1 where chroma has half the lines (48 becomes 24) and 0 where it has them all.
        // Chroma width is half in every case here.
        unsigned shiftY, bits;
    };
    const Case cases[] = {
        {"YUY2", "yuv422p", 0, 8}, {"UYVY", "yuv422p", 0, 8}, {"NV12", "yuv420p", 1, 8},
        {"NV21", "yuv420p", 1, 8}, {"I420", "yuv420p", 1, 8}, {"YV12", "yuv420p", 1, 8},
        {"I422", "yuv422p", 0, 8}, {"NV16", "yuv422p", 0, 8}, {"P010", "yuv420p10le", 1, 10},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const VideoFormat* format = FindVideoFormat(c.format);
        ASSERT_NE(format, nullptr);
        const unsigned cw = kWidth / 2, ch = kHeight >> c.shiftY;
        const std::string path = dir.Path(std::string(c.format) + ".y4m");
        FrameFile file;
        ASSERT_EQ(file.Open(path, *format, kWidth, kHeight, Rate{60000, 1001}, false, {}), "");
        EXPECT_TRUE(file.IsY4m());
        std::vector<uint8_t> expected;
        for (unsigned f = 0; f < kFrames; ++f) {
            // The seed changes with the frame, so a repeated or misplaced frame would show in the
            // comparison.
            const PlanesIn planes = MakePlanes(cw, ch, c.bits, f + 1);
            const std::vector<uint8_t> picture = Pack(c.format, planes, cw);
            // Checks Pack against the format table before its bytes are used: a wrong size here is
            // a disagreement about layout, not a writing error.
            ASSERT_EQ(picture.size(), PictureBytes(*format, kWidth, kHeight));
            ASSERT_TRUE(file.Write(picture));
            const std::vector<uint8_t> planar = Planar(planes, c.bits);
            expected.insert(expected.end(), planar.begin(), planar.end());
        }
        // The file has to be complete before other programs open it.
        ASSERT_TRUE(file.Close());

        const std::string probe = Probe(path);
        EXPECT_NE(probe.find("width=64\nheight=48\npix_fmt=" + std::string(c.pixFmt) + "\n"),
                  std::string::npos)
            << probe;
        // ffprobe calls limited range "tv".
        EXPECT_NE(probe.find("color_range=tv"), std::string::npos) << probe;
        EXPECT_NE(probe.find("r_frame_rate=60000/1001"), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_frames=3"), std::string::npos) << probe;

        // The output pixel format is the stream's own, so ffmpeg converts nothing. The name is
        // reused by each case, which is why -y is passed to overwrite it.
        const std::string decoded = dir.Path("decoded.raw");
        const ProgramResult r = RunProgram("ffmpeg", {"-v", "error", "-y", "-i", path, "-f",
                                                      "rawvideo", "-pix_fmt", c.pixFmt, decoded});
        ASSERT_EQ(r.status, 0) << r.err;
        // For an 8-bit 4:2:0 format this compares 3 * (3072 + 2 * 768) = 13824 bytes.
        EXPECT_TRUE(ReadFile(decoded) == expected);
    }
}

// Formats Y4M cannot carry, and --raw, keep each buffer's bytes exactly.
TEST(QncapWritersTest, RawFramesAreTheBytesAsGiven) {
    ScratchDir dir;
    // YUY2 can go into Y4M, as the test above shows, so for it the raw flag alone decides.
    for (const char* name : {"RGB32", "v410", "YUY2"}) {
        SCOPED_TRACE(name);
        const VideoFormat* format = FindVideoFormat(name);
        ASSERT_NE(format, nullptr);
        // The path is shared by the three formats, so the comparison also fails if Open leaves
        // earlier contents in place.
        const std::string path = dir.Path("raw.bin");
        FrameFile file;
        ASSERT_EQ(file.Open(path, *format, kWidth, kHeight, Rate{60, 1}, true, {}), "");
        EXPECT_FALSE(file.IsY4m());
        std::vector<uint8_t> expected;
        for (unsigned f = 0; f < kFrames; ++f) {
            std::vector<uint8_t> picture(PictureBytes(*format, kWidth, kHeight));
            // The bytes step by 7 modulo 256 and start at the frame number: frame 1 begins 1, 8,
            // 15. Frames thus differ at every position.
            for (size_t i = 0; i < picture.size(); ++i)
                picture[i] = static_cast<uint8_t>(i * 7 + f);
            ASSERT_TRUE(file.Write(picture));
            expected.insert(expected.end(), picture.begin(), picture.end());
        }
        ASSERT_TRUE(file.Close());
        EXPECT_TRUE(ReadFile(path) == expected);
    }
    // Without --raw, formats Y4M cannot carry are written raw anyway.
    FrameFile rgb;
    ASSERT_EQ(rgb.Open(dir.Path("rgb.bin"), *FindVideoFormat("RGB24"), kWidth, kHeight, Rate{60, 1},
                       false, {}),
              "");
    EXPECT_FALSE(rgb.IsY4m());
}

// ffmpeg's conversion of a raw picture to 8-bit RGB.
std::vector<uint8_t> FfmpegRgb(const std::string& raw, const char* pixFmt,
                               const std::string& filter, ScratchDir& dir) {
    const std::string out = dir.Path("ffmpeg.rgb");
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    // Argument order matters: the format, pixel format and size before -i describe the headerless
    // input, while those after it shape the output. The scaler flags ask for accurate rounding and
    // full chroma interpolation, to keep the reference close to the exact arithmetic.
    const ProgramResult r = RunProgram(
        "ffmpeg",
        {"-v",       "error",    "-y",       "-f",         "rawvideo",
         "-pix_fmt", pixFmt,     "-s",       size,         "-i",
         raw,        "-vf",      filter,     "-sws_flags", "bilinear+accurate_rnd+full_chroma_int",
         "-f",       "rawvideo", "-pix_fmt", "rgb24",      out});
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile(out);
}

// Snapshots: YCbCr pictures converted with the matrix and range given, RGB pictures in either
// line order; the PNG read back by libpng holds the converted pixels, which agree with ffmpeg's
// conversion to within 2 codes (two independent roundings of the same arithmetic). The pictures
// are 8x8 blocks of one colour each, so that chroma interpolation does not enter.
TEST(QncapWritersTest, SnapshotsMatchAnIndependentConversion) {
    // pixFmt is ffmpeg's name for the same bytes, hence bgr24 for RGB24, whose bytes run blue,
    // green, red. The filter has to state the same matrix, range and line order as form and
    // bottomUp. RGB cases only reorder bytes, so their tolerance is 0.
    struct Case {
        const char* format;
        const char* pixFmt;
        ColourForm form;
        bool bottomUp;
        const char* filter;
        int tolerance;
    };
    const Case cases[] = {
        {"YUY2",
         "yuyv422",
         {Matrix::Bt709, false},
         false,
         "scale=in_color_matrix=bt709:in_range=tv,format=rgb24",
         2},
        {"NV12",
         "nv12",
         {Matrix::Bt601, false},
         false,
         "scale=in_color_matrix=bt601:in_range=tv,format=rgb24",
         2},
        {"P010",
         "p010le",
         {Matrix::Bt709, false},
         false,
         "scale=in_color_matrix=bt709:in_range=tv,format=rgb24",
         2},
        {"RGB24", "bgr24", {}, true, "vflip", 0},
        {"RGB32", "bgr0", {}, false, "null", 0},
    };
    ScratchDir dir;
    // One generator serves all cases in turn, so adding or moving a case changes the pictures of
    // those after it.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const VideoFormat* format = FindVideoFormat(c.format);
        ASSERT_NE(format, nullptr);
        // A picture of blocks: unpack a planar picture of random block colours into the format.
        const bool rgb = format->layout == Layout::PackedRgb;
        const unsigned bits = format->sampleBytes == 2 ? 10 : 8;
        const unsigned cw = kWidth / 2, ch = kHeight >> format->chromaShiftY;
        // Colours within the RGB cube, so that no component is clipped (ffmpeg spreads the
        // error of a clipped colour over its neighbours).
        PlanesIn blocks;
        blocks.y.resize(size_t{kWidth} * kHeight);
        blocks.cb.resize(size_t{cw} * ch);
        blocks.cr.resize(blocks.cb.size());
        // Weights of red and blue in luma; green takes the rest, 0.7152 for BT.709 and 0.587 for
        // BT.601.
        const double kr = c.form.matrix == Matrix::Bt709 ? 0.2126 : 0.299;
        const double kb = c.form.matrix == Matrix::Bt709 ? 0.0722 : 0.114;
        const double unit = bits == 10 ? 4 : 1;
        std::uniform_real_distribution<double> component(0.0, 1.0);
        for (unsigned by = 0; by < kHeight / 8; ++by) {
            for (unsigned bx = 0; bx < kWidth / 8; ++bx) {
                const double r = component(random), g = component(random), b = component(random);
                const double y = kr * r + (1 - kr - kb) * g + kb * b;
                // Limited range puts black at 16 and white at 16 + 219 = 235, or 64 and 940 in 10
                // bits.
                const auto luma = static_cast<uint16_t>(std::lround((16 + 219 * y) * unit));
                // The divisor scales the colour difference to between -0.5 and 0.5. Pure blue in
                // BT.709 gives 0.9278 / 1.8556 = 0.5, hence 128 + 112 = 240.
                const auto cb = static_cast<uint16_t>(
                    std::lround((128 + 224 * (b - y) / (2 * (1 - kb))) * unit));
                const auto cr = static_cast<uint16_t>(
                    std::lround((128 + 224 * (r - y) / (2 * (1 - kr))) * unit));
                for (unsigned line = by * 8; line < by * 8 + 8; ++line) {
                    for (unsigned x = bx * 8; x < bx * 8 + 8; ++x) {
                        blocks.y[line * kWidth + x] = luma;
                        // Several pixels write the same chroma sample, four of them in 4:2:0, but
                        // with one value: block edges fall on multiples of 8, so no sample
                        // straddles two blocks.
                        const unsigned cl = line >> format->chromaShiftY;
                        blocks.cb[cl * cw + x / 2] = cb;
                        blocks.cr[cl * cw + x / 2] = cr;
                    }
                }
            }
        }
        std::vector<uint8_t> picture;
        if (rgb) {
            picture.resize(PictureBytes(*format, kWidth, kHeight));
            // RGB pictures have no chroma to interpolate, so independent random bytes will do.
            for (auto& b : picture)
                b = static_cast<uint8_t>(random());
        } else {
            picture = Pack(c.format, blocks, cw);
        }
        const std::string raw = dir.Path("picture.raw");
        FILE* f = std::fopen(raw.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(picture.data(), 1, picture.size(), f);
        std::fclose(f);

        const std::vector<uint8_t> converted =
            ToRgb(*format, kWidth, kHeight, picture, c.bottomUp, c.form);
        // Three bytes a pixel, 9216 in all, without padding between lines.
        ASSERT_EQ(converted.size(), size_t{kWidth} * kHeight * 3);
        const std::string png = dir.Path("snapshot.png");
        ASSERT_EQ(WritePng(png, kWidth, kHeight, converted), "");
        unsigned w = 0, h = 0;
        const std::vector<uint8_t> read = ReadPng(png, &w, &h);
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        // PNG is lossless, so this must match exactly; the comparison with ffmpeg can then use
        // what was read back.
        ASSERT_TRUE(read == converted);

        const std::vector<uint8_t> reference = FfmpegRgb(raw, c.pixFmt, c.filter, dir);
        ASSERT_EQ(reference.size(), read.size());
        // Inside the blocks only: near their edges ffmpeg's (bilinear) chroma upsampling mixes in
        // the neighbouring block.
        int worst = 0;
        size_t worstAt = 0;
        for (size_t i = 0; i < read.size(); ++i) {
            const size_t x = i / 3 % kWidth, line = i / 3 / kWidth;
            if (x % 8 < 2 || x % 8 > 5 || line % 8 < 2 || line % 8 > 5)
                continue;
            const int difference = std::abs(int{read[i]} - int{reference[i]});
            // Only the largest difference is kept, so a bad conversion gives one message rather
            // than thousands.
            if (difference > worst) {
                worst = difference;
                worstAt = i;
            }
        }
        // worstAt - worstAt % 3 steps back to the pixel's first component, so that the message
        // shows the whole pixel from both sides.
        EXPECT_LE(worst, c.tolerance)
            << "at pixel " << worstAt / 3 % kWidth << "," << worstAt / 3 / kWidth << " component "
            << worstAt % 3 << " ours " << int{read[worstAt - worstAt % 3]} << ","
            << int{read[worstAt - worstAt % 3 + 1]} << "," << int{read[worstAt - worstAt % 3 + 2]}
            << " ffmpeg " << int{reference[worstAt - worstAt % 3]} << ","
            << int{reference[worstAt - worstAt % 3 + 1]} << ","
            << int{reference[worstAt - worstAt % 3 + 2]};
    }
}

}  // namespace
}  // namespace qncap::test
