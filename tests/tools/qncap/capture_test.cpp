// `qncap capture` end to end: a simulated 1080p60 HDMI source captured through the driver into a
// Y4M file, a PNG snapshot and a CSV, each judged from outside: ffprobe for the stream, the frame
// code in each picture for which frames arrived, libpng and the pattern's published colours for
// the snapshot.
#include <gtest/gtest.h>
#include <png.h>

#include <array>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "sim/signal/picture_text.h"
#include "sim/video/frame_code.h"
#include "sim/video/signal_source.h"
#include "tests/tools/qncap/run_program.h"

namespace qncap::test {
namespace {

// The driver shows its status picture until the input has locked (about a quarter of a second
// after the source is connected); the last frames carry the pattern.
constexpr unsigned kWidth = 1920, kHeight = 1080, kFrames = 24, kPatternFrames = 6;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One capture of a few frames of 1080p60 into all three files, shared by the tests below.
class QncapCaptureTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        run_ = new ProgramResult(
            RunQncap({"capture", "--board", "kauri", "--source", "hdmi:1920x1080p60", "--format",
                      "YUY2", "--size", "1920x1080", "--frames", std::to_string(kFrames), "--out",
                      Y4m(), "--snapshot", std::to_string(kFrames - 1) + ":" + Png(), "--snapshot",
                      "1000:" + Late(), "--csv", Csv()}));
    }
    static void TearDownTestSuite() {
        delete run_;
        delete dir_;
    }
    static std::string Y4m() { return dir_->Path("capture.y4m"); }
    static std::string Png() { return dir_->Path("capture.png"); }
    static std::string Csv() { return dir_->Path("capture.csv"); }
    static std::string Late() { return dir_->Path("late.png"); }
    // The snapshot's pixels, empty unless it has the size asked for.
    static std::vector<uint8_t> SnapshotRgb() {
        unsigned width = 0, height = 0;
        std::vector<uint8_t> rgb = ReadPng(Png(), &width, &height);
        return width == kWidth && height == kHeight ? rgb : std::vector<uint8_t>{};
    }

    // The CSV's rows after its three header lines, split into cells.
    static std::vector<std::vector<std::string>> CsvRows() {
        const std::vector<uint8_t> bytes = ReadFile(Csv());
        const std::vector<std::string> lines = Lines(std::string(bytes.begin(), bytes.end()));
        std::vector<std::vector<std::string>> rows;
        for (size_t i = 3; i < lines.size(); ++i) {
            std::vector<std::string> cells;
            std::istringstream row(lines[i] + ",");  // keeps a last empty cell
            for (std::string cell; std::getline(row, cell, ',');)
                cells.push_back(cell);
            rows.push_back(cells);
        }
        return rows;
    }

    static ScratchDir* dir_;
    static ProgramResult* run_;
};

ScratchDir* QncapCaptureTest::dir_ = nullptr;
ProgramResult* QncapCaptureTest::run_ = nullptr;

// ffprobe finds the frames, size, pixel format and rate asked for; the summary agrees.
TEST_F(QncapCaptureTest, Y4mStreamIsWhatWasAsked) {
    ASSERT_EQ(run_->status, 0) << run_->err;
    EXPECT_NE(run_->out.find("captured 24 frame(s) of YUY2 1920x1080, 0 dropped"),
              std::string::npos)
        << run_->out;
    const ProgramResult probe = RunProgram(
        "ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                    "stream=width,height,pix_fmt,color_range,nb_read_frames,r_frame_rate", "-of",
                    "default=noprint_wrappers=1", Y4m()});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out,
              "width=1920\nheight=1080\npix_fmt=yuv422p\ncolor_range=tv\nr_frame_rate=60/1\n"
              "nb_read_frames=24\n");
}

// A snapshot of a frame that never came is not written, and says so; the summary names every
// file that was; no progress line when standard error is not a terminal.
TEST_F(QncapCaptureTest, SummaryListsTheFilesWritten) {
    ASSERT_EQ(run_->status, 0) << run_->err;
    EXPECT_NE(run_->err.find("warning: no snapshot " + Late() +
                             ": frame 1000 never came (the capture ended after 24 frames)"),
              std::string::npos)
        << run_->err;
    EXPECT_TRUE(ReadFile(Late()).empty());
    EXPECT_NE(run_->out.find("wrote " + Y4m() + " (Y4M C422, limited range), " + Png() +
                             " (snapshot), " + Csv() + " (CSV)\n"),
              std::string::npos)
        << run_->out;
    EXPECT_EQ(run_->err.find("frame="), std::string::npos);
}

// A row per buffer: the buffer's number, the driver's picture numbers counting up without drops,
// the whole picture filled, presentation times a frame period apart.
TEST_F(QncapCaptureTest, CsvHasARowPerBuffer) {
    ASSERT_EQ(run_->status, 0) << run_->err;
    const std::vector<uint8_t> bytes = ReadFile(Csv());
    const std::vector<std::string> lines = Lines(std::string(bytes.begin(), bytes.end()));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("# latency_100ns:", 0), 0u);
    EXPECT_EQ(lines[1].rfind("# late, empty_buffers,", 0), 0u);
    EXPECT_EQ(lines[2],
              "buffer,picture_number,drop_count,presentation_time_100ns,data_used,frame_counter,"
              "frame_end_100ns,completion_100ns,latency_100ns,late,empty_buffers,"
              "skipped_no_buffer,ring_overwritten,repeated");
    const auto rows = CsvRows();
    ASSERT_EQ(rows.size(), kFrames);
    for (unsigned f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(lines[3 + f]);
        ASSERT_EQ(rows[f].size(), 14u);
        EXPECT_EQ(rows[f][0], std::to_string(f));
        EXPECT_EQ(std::atoll(rows[f][1].c_str()), std::atoll(rows[0][1].c_str()) + f);
        EXPECT_EQ(rows[f][2], "0");
        // Nothing late, empty or overwritten; the counts are there.
        EXPECT_EQ(rows[f][9], "0");
        EXPECT_EQ(rows[f][10], "0");
        EXPECT_EQ(rows[f][12], "0");
        EXPECT_EQ(rows[f][4], std::to_string(kWidth * kHeight * 2));
        if (f > 0) {
            const long long step =
                std::atoll(rows[f][3].c_str()) - std::atoll(rows[f - 1][3].c_str());
            // The driver stamps from the board's clock, whose period need not be the exact
            // 100 ns multiple: allow 10 us a frame.
            EXPECT_NEAR(step, 166667, 100);
        }
    }
}

// Once the input has locked, each picture carries the source's frame code: consecutive frames,
// none missing, and the CSV names the same frames with a latency from the frame's end to its
// completion that is positive and shorter than two frame periods. Before that, pictures and rows
// carry no code.
TEST_F(QncapCaptureTest, PicturesAreConsecutiveFramesOfTheSource) {
    ASSERT_EQ(run_->status, 0) << run_->err;
    const std::string luma = dir_->Path("luma.raw");
    const ProgramResult decode = RunProgram(
        "ffmpeg", {"-v", "error", "-y", "-i", Y4m(), "-f", "rawvideo", "-pix_fmt", "gray", luma});
    ASSERT_EQ(decode.status, 0) << decode.err;
    const std::vector<uint8_t> pictures = ReadFile(luma);
    ASSERT_EQ(pictures.size(), size_t{kWidth} * kHeight * kFrames);
    const auto rows = CsvRows();
    ASSERT_EQ(rows.size(), kFrames);
    std::optional<uint32_t> previous;
    unsigned coded = 0;
    for (unsigned f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        ASSERT_EQ(rows[f].size(), 14u);
        const auto code = qn::sim::DecodeFrameCode(pictures.data() + size_t{f} * kWidth * kHeight,
                                                   kWidth, 1, 128u);
        if (!code) {
            EXPECT_FALSE(previous.has_value()) << "a frame without a code after the lock";
            EXPECT_EQ(rows[f][5], "");
            EXPECT_EQ(rows[f][8], "");
            continue;
        }
        ++coded;
        if (previous) {
            EXPECT_EQ(code->counter, *previous + 1);
        }
        previous = code->counter;
        EXPECT_EQ(rows[f][5], std::to_string(code->counter));
        const long long latency = std::atoll(rows[f][8].c_str());
        EXPECT_GT(latency, 0);
        EXPECT_LT(latency, 2 * 166667);
    }
    EXPECT_GE(coded, kPatternFrames);
}

// The snapshot: the 75% bars across the top two thirds, converted back to RGB from BT.709
// limited range (191 is 75% of 255), within 3 codes for the 8-bit roundings on the way.
TEST_F(QncapCaptureTest, SnapshotShowsTheColourBars) {
    ASSERT_EQ(run_->status, 0) << run_->err;
    const std::vector<uint8_t> rgb = SnapshotRgb();
    ASSERT_EQ(rgb.size(), size_t{kWidth} * kHeight * 3);
    const int bars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                            {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
    const unsigned line = kHeight / 3;
    for (unsigned b = 0; b < 8; ++b) {
        const unsigned x = kWidth / 8 * b + kWidth / 16;
        const uint8_t* pixel = rgb.data() + (size_t{line} * kWidth + x) * 3;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(pixel[k], bars[b][k], 3) << "bar " << b << " component " << k;
    }
}

// The text a person reads in the picture, read back with the font from the snapshot: the board,
// channel and input, the timing, and the frame number and time that the frame code beside it
// carries; the code still decodes.
TEST_F(QncapCaptureTest, SnapshotShowsReadableTextBesideTheFrameCode) {
    ASSERT_EQ(run_->status, 0) << run_->err;
    const std::vector<uint8_t> rgb = SnapshotRgb();
    ASSERT_EQ(rgb.size(), size_t{kWidth} * kHeight * 3);
    const unsigned width = kWidth;
    std::vector<uint8_t> green(size_t{kWidth} * kHeight);
    for (size_t i = 0; i < green.size(); ++i)
        green[i] = rgb[3 * i + 1];
    const auto code = qn::sim::DecodeFrameCode(green.data(), width, 1, 128u);
    ASSERT_TRUE(code.has_value());

    // Where the pattern puts its text at this size.
    const qn::sim::TestPatternSource pattern(qn::sim::SignalTiming::P1080(60), {});
    auto line = [&](unsigned n, unsigned columns) {
        return qn::sim::ReadText(green.data(), width, pattern.TextLeft(), pattern.TextTop(),
                                 pattern.TextScale(), n, columns, 128u);
    };
    EXPECT_EQ(line(0, 17), "KAURI  CH 0  HDMI");
    EXPECT_EQ(line(1, 12), "1920X1080P60");
    const unsigned long long ms = code->time / 10000;
    char expected[64];
    std::snprintf(expected, sizeof expected, "FRAME %u  %02llu:%02llu:%02llu.%03llu", code->counter,
                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    EXPECT_EQ(line(2, static_cast<unsigned>(std::strlen(expected))), expected);
}

}  // namespace
}  // namespace qncap::test

namespace qncap::test {
namespace {

// A client overlay for the length of a capture: an opaque magenta PNG shown through one
// rectangle of the output shows there in the snapshot, the video everywhere else; a rectangle
// without an overlay is a usage error.
TEST(QncapOverlayTest, OverlayShowsThroughItsRectangle) {
    ScratchDir dir;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 64;
    image.height = 48;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> magenta(64 * 48 * 4);
    for (size_t i = 0; i < magenta.size(); i += 4) {
        magenta[i] = 255;
        magenta[i + 2] = 255;
        magenta[i + 3] = 255;
    }
    ASSERT_NE(png_image_write_to_file(&image, dir.Path("overlay.png").c_str(), 0, magenta.data(), 0,
                                      nullptr),
              0);
    const ProgramResult r = RunQncap(
        {"capture", "--board", "kauri", "--source", "hdmi:1280x720p60", "--format", "RGB32",
         "--size", "640x360", "--frames", "20", "--out", dir.Path("o.raw"), "--snapshot",
         "19:" + dir.Path("o.png"), "--overlay", dir.Path("overlay.png"), "--rect", "8,40,32,8"});
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned width = 0, height = 0;
    const std::vector<uint8_t> rgb = ReadPng(dir.Path("o.png"), &width, &height);
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 360u);
    const auto at = [&](unsigned x, unsigned y) {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(10, 42), (std::array<int, 3>{255, 0, 255}));
    EXPECT_EQ(at(39, 47), (std::array<int, 3>{255, 0, 255}));
    EXPECT_NE(at(10, 50), (std::array<int, 3>{255, 0, 255}));  // below the rectangle
    EXPECT_NE(at(50, 42), (std::array<int, 3>{255, 0, 255}));  // beside it

    const ProgramResult bad = RunQncap(
        {"capture", "--board", "kauri", "--source", "hdmi:1280x720p60", "--format", "RGB32",
         "--size", "640x360", "--frames", "1", "--out", dir.Path("b.raw"), "--rect", "8,40,32"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--rect takes X,Y,WIDTH,HEIGHT"), std::string::npos) << bad.err;
    const ProgramResult alone = RunQncap(
        {"capture", "--board", "kauri", "--source", "hdmi:1280x720p60", "--format", "RGB32",
         "--size", "640x360", "--frames", "1", "--out", dir.Path("b.raw"), "--rect", "8,40,32,8"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--rect places an --overlay"), std::string::npos) << alone.err;
}

}  // namespace
}  // namespace qncap::test
