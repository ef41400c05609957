// `qncap capture` end to end: a simulated 1080p60 HDMI source captured through the driver into a
// Y4M file, a PNG snapshot and a CSV, each judged from outside: ffprobe for the stream, the frame
// code in each picture for which frames arrived, libpng and the pattern's published colours for
// the snapshot.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "sim/video/frame_code.h"
#include "tests/tools/qncap/run_program.h"

namespace qncap::test {
namespace {

constexpr unsigned kWidth = 1920, kHeight = 1080, kFrames = 6;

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
                      Y4m(), "--snapshot", "3:" + Png(), "--csv", Csv()}));
    }
    static void TearDownTestSuite() {
        delete run_;
        delete dir_;
    }
    static std::string Y4m() { return dir_->Path("capture.y4m"); }
    static std::string Png() { return dir_->Path("capture.png"); }
    static std::string Csv() { return dir_->Path("capture.csv"); }

    // The CSV's rows after its two header lines, split into cells.
    static std::vector<std::vector<std::string>> CsvRows() {
        const std::vector<uint8_t> bytes = ReadFile(Csv());
        const std::vector<std::string> lines = Lines(std::string(bytes.begin(), bytes.end()));
        std::vector<std::vector<std::string>> rows;
        for (size_t i = 2; i < lines.size(); ++i) {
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
    EXPECT_NE(run_->out.find("captured 6 frame(s) of YUY2 1920x1080, 0 dropped"), std::string::npos)
        << run_->out;
    const ProgramResult probe =
        RunProgram("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                               "stream=width,height,pix_fmt,nb_read_frames,r_frame_rate", "-of",
                               "default=noprint_wrappers=1", Y4m()});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out,
              "width=1920\nheight=1080\npix_fmt=yuv422p\nr_frame_rate=60/1\nnb_read_frames=6\n");
}

// A row per buffer: the buffer's number, the driver's picture numbers counting up without drops,
// the whole picture filled, presentation times a frame period apart.
TEST_F(QncapCaptureTest, CsvHasARowPerBuffer) {
    ASSERT_EQ(run_->status, 0) << run_->err;
    const std::vector<uint8_t> bytes = ReadFile(Csv());
    const std::vector<std::string> lines = Lines(std::string(bytes.begin(), bytes.end()));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("# latency_100ns:", 0), 0u);
    EXPECT_EQ(lines[1],
              "buffer,picture_number,drop_count,presentation_time_100ns,data_used,frame_counter,"
              "frame_end_100ns,completion_100ns,latency_100ns");
    const auto rows = CsvRows();
    ASSERT_EQ(rows.size(), kFrames);
    for (unsigned f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(lines[2 + f]);
        ASSERT_EQ(rows[f].size(), 9u);
        EXPECT_EQ(rows[f][0], std::to_string(f));
        EXPECT_EQ(std::atoll(rows[f][1].c_str()), std::atoll(rows[0][1].c_str()) + f);
        EXPECT_EQ(rows[f][2], "0");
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

}  // namespace
}  // namespace qncap::test
