// Captures judged while they run: stopped by Ctrl-C or SIGTERM half way, with every file left
// whole; the progress line on a terminal; the pictures streamed to standard output into a pipe.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/qncap/run_program.h"

namespace qncap::test {
namespace {

using Args = std::vector<std::string>;

constexpr unsigned kWidth = 1280, kHeight = 720;

std::vector<std::string> Lines(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Rows of a capture CSV (after its three header lines).
size_t CsvRows(const std::string& path) {
    const std::vector<std::string> lines = Lines(ReadFile(path));
    return lines.size() > 3 ? lines.size() - 3 : 0;
}

Args LongCapture(const std::string& y4m, const std::string& csv) {
    return {"capture",  "--board", "kauri",  "--source", "hdmi:1280x720p60",
            "--format", "YUY2",    "--size", "1280x720", "--seconds",
            "3600",     "--out",   y4m,      "--csv",    csv};
}

TEST(QncapLiveCaptureTest, AStopSignalLeavesWholeFilesAndASummary) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        ScratchDir dir;
        const std::string y4m = dir.Path("stopped.y4m"), csv = dir.Path("stopped.csv");
        RunningQncap qncap(LongCapture(y4m, csv));
        ASSERT_TRUE(qncap.Started());
        // An hour of video is far off: stop once a dozen frames have come.
        for (int i = 0; i < 600 && CsvRows(csv) < 12; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_GE(CsvRows(csv), 12u) << "the capture did not get going";
        qncap.Signal(signal);
        const ProgramResult r = qncap.Wait();
        EXPECT_EQ(r.status, 128 + signal) << r.err;
        const size_t rows = CsvRows(csv);

        // Every buffer taken is in the file, whole: ffprobe reads as many frames as the CSV has
        // rows, and the file holds exactly the header and that many frames.
        const ProgramResult probe = RunProgram(
            "ffprobe", {"-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames",
                        "-of", "default=noprint_wrappers=1:nokey=1", y4m});
        ASSERT_EQ(probe.status, 0) << probe.err;
        EXPECT_EQ(probe.out, std::to_string(rows) + "\n");
        const std::vector<uint8_t> file = ReadFile(y4m);
        const std::string header(file.begin(),
                                 std::find(file.begin(), file.end(), uint8_t{'\n'}) + 1);
        EXPECT_EQ(file.size(), header.size() + rows * (6 + size_t{kWidth} * kHeight * 2));

        // The CSV's last row is whole: all its cells and the line's end.
        const std::vector<uint8_t> bytes = ReadFile(csv);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.back(), '\n');
        const std::string last = Lines(bytes).back();
        EXPECT_EQ(std::count(last.begin(), last.end(), ','), 13) << last;

        EXPECT_NE(r.out.find(signal == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("captured " + std::to_string(rows) + " frame(s) of YUY2"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("wrote " + y4m + " (Y4M C422, limited range), " + csv + " (CSV)"),
                  std::string::npos)
            << r.out;
    }
}

TEST(QncapLiveCaptureTest, ProgressShowsOnATerminalOnly) {
    ScratchDir dir;
    const Args args = {"capture",  "--board", "kauri",          "--source", "hdmi:1280x720p60",
                       "--format", "NV12",    "--size",         "1280x720", "--frames",
                       "30",       "--out",   dir.Path("p.y4m")};
    const ProgramResult shown = RunQncapInTerminal(args);
    ASSERT_EQ(shown.status, 0) << shown.out;
    // The last state, redrawn over the line before it: 30 frames, nothing dropped, half a second
    // of capture time, the whole bar.
    for (const char* part : {"\rframe=    30 fps=", " drop=0 time=00:00:00.50 elapsed=", " speed=",
                             "[####################] 100%"}) {
        EXPECT_NE(shown.out.find(part), std::string::npos) << part << "\n" << shown.out;
    }

    const ProgramResult hidden = RunQncap(args);
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    EXPECT_EQ(hidden.err.find("frame="), std::string::npos) << hidden.err;
    EXPECT_EQ(hidden.err.find('\r'), std::string::npos) << hidden.err;
}

// `--out -`: the Y4M stream goes down a pipe into ffprobe; the summary goes to standard error.
TEST(QncapLiveCaptureTest, PicturesThroughAPipe) {
    ScratchDir dir;
    const std::string err = dir.Path("err");
    const std::string command =
        std::string(QNCAP_PROGRAM) +
        " capture --board kauri --source hdmi:1280x720p60 --format P010 --size 1280x720"
        " --frames 12 --out - 2>" +
        err +
        " | ffprobe -v error -count_frames -show_entries"
        " stream=width,height,pix_fmt,color_range,nb_read_frames -of default=noprint_wrappers=1 -";
    const ProgramResult r = RunProgram("sh", {"-c", command});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "width=1280\nheight=720\npix_fmt=yuv420p10le\ncolor_range=tv\nnb_read_frames=12\n");
    const std::vector<uint8_t> report = ReadFile(err);
    const std::string text(report.begin(), report.end());
    EXPECT_NE(text.find("captured 12 frame(s) of P010"), std::string::npos) << text;
    EXPECT_NE(text.find("wrote standard output (Y4M C420p10, limited range)"), std::string::npos)
        << text;
}

}  // namespace
}  // namespace qncap::test
