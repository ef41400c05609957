// Every catalogue format captured end to end and compared with an independent conversion of the
// pattern: the expected picture is drawn in 4:4:4 by the pattern source itself (for the frame its
// frame code names, with the caption qncap gives it), converted by ffmpeg to the format's planar
// form, and compared with qncap's Y4M output (or, for RGB, its raw frames).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "sim/video/frame_code.h"
#include "sim/video/signal_source.h"
#include "tests/tools/qncap/run_program.h"

namespace qncap::test {
namespace {

// A small BT.601 raster keeps the test quick; the driver shows its status picture until the input
// has locked (about a quarter of a second), so the last of kFrames frames is compared.
constexpr unsigned kWidth = 720, kHeight = 480, kFrames = 20;

// The pattern's frame `code` as 8-bit 4:4:4 planes (Y, Cb, Cr), or as 10-bit words.
std::vector<uint8_t> ExpectedPicture(const qn::sim::FrameCode& code, bool tenBits) {
    const auto timing = qn::sim::SignalTiming::P480();
    const qn::sim::SignalColour colour{qn::sim::ColourFormat::Bt601, qn::sim::QuantRange::Limited,
                                       8};
    qn::sim::TestPatternSource pattern(timing, colour);
    // The text qncap has the source show: board, channel and input, then the timing.
    pattern.SetCaption({"Kauri  CH 0  HDMI", "720x480p59.94"});
    const qn::sim::FieldStamp stamp{code.counter, false, code.time};
    const size_t plane = size_t{kWidth} * kHeight;
    std::vector<uint16_t> samples(plane * 3);
    std::vector<uint32_t> words(kWidth);
    for (unsigned line = 0; line < kHeight; ++line) {
        pattern.DrawLine(stamp, timing.VStart() + line, timing.HStart(), kWidth, words.data());
        for (unsigned x = 0; x < kWidth; ++x) {
            // Store order (Cr, Y, Cb); planes in the order Y, Cb, Cr.
            samples[line * kWidth + x] =
                static_cast<uint16_t>(qn::sim::StoreComponent(words[x], 1));
            samples[plane + line * kWidth + x] =
                static_cast<uint16_t>(qn::sim::StoreComponent(words[x], 2));
            samples[2 * plane + line * kWidth + x] =
                static_cast<uint16_t>(qn::sim::StoreComponent(words[x], 0));
        }
    }
    std::vector<uint8_t> bytes;
    for (uint16_t v : samples) {
        if (tenBits) {
            bytes.push_back(static_cast<uint8_t>(v));
            bytes.push_back(static_cast<uint8_t>(v >> 8));
        } else {
            bytes.push_back(static_cast<uint8_t>((v + 2) >> 2));
        }
    }
    return bytes;
}

struct FormatCase {
    const char* format;
    const char* capturedPixFmt;  // what qncap's file holds (Y4M, or raw for RGB)
    bool raw;
    int tolerance;  // largest difference in any sample
};

// Luma passes unchanged at 1:1; chroma is averaged over 2 or 2x2 samples by the board and by
// ffmpeg's area filter, each rounding once (1 code); the board's 8.8 fixed-point RGB matrix and
// ffmpeg's own differ by up to 2 codes.
const FormatCase kCases[] = {
    {"YUY2", "yuv422p", false, 1},     {"YUYV", "yuv422p", false, 1},
    {"UYVY", "yuv422p", false, 1},     {"NV12", "yuv420p", false, 1},
    {"I420", "yuv420p", false, 1},     {"YV12", "yuv420p", false, 1},
    {"I422", "yuv422p", false, 1},     {"YV16", "yuv422p", false, 1},
    {"NV16", "yuv422p", false, 1},     {"NV61", "yuv422p", false, 1},
    {"P010", "yuv420p10le", false, 4}, {"P210", "yuv422p10le", false, 4},
    {"RGB24", "bgr24", true, 2},       {"RGB32", "bgr0", true, 2},
};
// Not here: the formats without an ffmpeg layout (v308, IYU2, v408, v410, Y410), which are
// captured raw only.

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.format;
}

class QncapCaptureFormatsTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(QncapCaptureFormatsTest, MatchesFfmpegsConversionOfThePattern) {
    const FormatCase& c = GetParam();
    ScratchDir dir;
    const std::string out = dir.Path(c.raw ? "capture.raw" : "capture.y4m");
    const ProgramResult run = RunQncap(
        {"capture", "--board", "kauri", "--source", "hdmi:720x480p59.94", "--format", c.format,
         "--size", "720x480", "--frames", std::to_string(kFrames), "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    // The captured picture in a plain form: as decoded by ffmpeg from qncap's file.
    const std::string captured = dir.Path("captured.raw");
    std::vector<std::string> decode = {"-v", "error", "-y"};
    if (c.raw)
        decode.insert(decode.end(),
                      {"-f", "rawvideo", "-pix_fmt", c.capturedPixFmt, "-s", "720x480"});
    decode.insert(decode.end(), {"-i", out, "-f", "rawvideo", "-pix_fmt",
                                 c.raw ? "rgb24" : c.capturedPixFmt, captured});
    ProgramResult r = RunProgram("ffmpeg", decode);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> all = ReadFile(captured);
    ASSERT_EQ(all.size() % kFrames, 0u);
    const std::vector<uint8_t> got(all.end() - static_cast<long>(all.size() / kFrames), all.end());

    // Which frame it is, from the luma of its first line.
    std::vector<uint8_t> line(kWidth);
    const bool tenBits = std::strstr(c.capturedPixFmt, "10") != nullptr;
    if (c.raw) {
        for (unsigned x = 0; x < kWidth; ++x)
            line[x] = got[x * 3 + 1];  // G
    } else {
        for (unsigned x = 0; x < kWidth; ++x)
            line[x] =
                tenBits ? static_cast<uint8_t>((got[2 * x] | got[2 * x + 1] << 8) >> 2) : got[x];
    }
    const auto code = qn::sim::DecodeFrameCode(line.data(), kWidth, 1, 128u);
    if (!code) {
        ADD_FAILURE() << "the last picture carries no frame code";
        return;
    }

    const std::string expected444 = dir.Path("expected444.raw");
    const std::vector<uint8_t> picture = ExpectedPicture(*code, tenBits);
    FILE* f = std::fopen(expected444.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(picture.data(), 1, picture.size(), f);
    std::fclose(f);
    const std::string expected = dir.Path("expected.raw");
    std::vector<std::string> convert = {"-v",
                                        "error",
                                        "-y",
                                        "-f",
                                        "rawvideo",
                                        "-pix_fmt",
                                        tenBits ? "yuv444p10le" : "yuv444p",
                                        "-s",
                                        "720x480",
                                        "-color_range",
                                        "tv",
                                        "-colorspace",
                                        "bt470bg",
                                        "-i",
                                        expected444};
    if (c.raw)
        convert.insert(convert.end(),
                       {"-vf", "scale=in_color_matrix=bt601:in_range=tv,format=rgb24"});
    convert.insert(convert.end(),
                   {"-sws_flags", "area+accurate_rnd+full_chroma_int", "-f", "rawvideo", "-pix_fmt",
                    c.raw ? "rgb24" : c.capturedPixFmt, expected});
    r = RunProgram("ffmpeg", convert);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> want = ReadFile(expected);
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    size_t worstAt = 0;
    const size_t step = tenBits ? 2 : 1;
    for (size_t i = 0; i + step <= got.size(); i += step) {
        const int a = step == 2 ? got[i] | got[i + 1] << 8 : got[i];
        const int b = step == 2 ? want[i] | want[i + 1] << 8 : want[i];
        if (std::abs(a - b) > worst) {
            worst = std::abs(a - b);
            worstAt = i;
        }
    }
    EXPECT_LE(worst, c.tolerance) << "at byte " << worstAt << " of " << got.size();
}

INSTANTIATE_TEST_SUITE_P(CatalogueFormats, QncapCaptureFormatsTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.format); });

}  // namespace
}  // namespace qncap::test
