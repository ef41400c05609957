// Several channels of a four-function board captured by one qncap process: each channel into
// files of its own, each picture carrying the frame codes of its own channel's source. qncap
// starts the sources a quarter frame apart, so the frame-end times of the codes tell the sources
// apart; that is what the test checks, from the CSVs, beside ffprobe's count of each stream. The
// frame codes also tell how many source frames never arrived, which the summary reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "tests/tools/qncap/capture_csv.h"
#include "tests/tools/qncap/run_program.h"

namespace qncap::test {
namespace {

constexpr unsigned kFrames = 24;
constexpr double kPeriod = 1e7 / 60;  // 720p60 frames, 100 ns units

TEST(QncapChannelsTest, FourChannelsAtOnceEachCarryTheirOwnSourcesFrameCodes) {
    ScratchDir dir;
    const ProgramResult run = RunQncap(
        {"capture", "--board", "ilex", "--source", "hdmi:1280x720p60", "--format", "NV12", "--size",
         "640x360", "--frames", std::to_string(kFrames), "--out", dir.Path("c.y4m"), "--csv",
         dir.Path("c.csv"), "--channel", "0,1", "--channel", "2,3"});
    ASSERT_EQ(run.status, 0) << run.err;
    double firstPhase = 0;
    for (unsigned c = 0; c < 4; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const std::string stem = dir.Path("c-ch" + std::to_string(c));
        EXPECT_NE(run.out.find("channel " + std::to_string(c) + ": captured 24 frame(s)"),
                  std::string::npos)
            << run.out;
        const ProgramResult probe = RunProgram(
            "ffprobe", {"-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames",
                        "-of", "default=noprint_wrappers=1", stem + ".y4m"});
        EXPECT_EQ(probe.out, "nb_read_frames=24\n") << probe.err;

        // Consecutive codes of one source: a frame period apart, the end of each at the same
        // phase of the source's frames. (The first picture after the input locks can come
        // twice, as on a single channel: it is left out.)
        std::vector<CsvCode> codes = CsvCodes(stem + ".csv");
        ASSERT_GE(codes.size(), 5u);
        codes.erase(codes.begin());
        const double phase = std::fmod(codes[0].end - codes[0].counter * kPeriod, kPeriod);
        for (size_t i = 1; i < codes.size(); ++i) {
            EXPECT_EQ(codes[i].counter, codes[i - 1].counter + 1);
            EXPECT_NEAR(codes[i].end - codes[i - 1].end, kPeriod, 2);
        }
        // Channel c's source started c quarter frames after channel 0's.
        if (c == 0)
            firstPhase = phase;
        else
            EXPECT_NEAR(std::fmod(phase - firstPhase + 2 * kPeriod, kPeriod), c * kPeriod / 4, 4);
    }
}

// At half the source's rate every other source frame never arrives: the summary says how many,
// as the gaps in the frame codes show (the driver's own drop count stays 0).
TEST(QncapChannelsTest, TheSummaryCountsSourceFramesThatNeverArrived) {
    ScratchDir dir;
    const ProgramResult run =
        RunQncap({"capture", "--board", "kauri", "--source", "hdmi:1280x720p60", "--format", "YUY2",
                  "--size", "640x360", "--fps", "30", "--frames", "24", "--out", dir.Path("c.y4m"),
                  "--csv", dir.Path("c.csv")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<CsvCode> codes = CsvCodes(dir.Path("c.csv"));
    ASSERT_GE(codes.size(), 4u);
    long long skipped = 0;
    for (size_t i = 1; i < codes.size(); ++i)
        skipped += std::max(0LL, codes[i].counter - codes[i - 1].counter - 1);
    EXPECT_GE(skipped, static_cast<long long>(codes.size()) - 2);
    EXPECT_NE(run.out.find("0 dropped by the driver, 0 empty, " + std::to_string(skipped) +
                           " source frame(s) skipped"),
              std::string::npos)
        << run.out;
}

TEST(QncapChannelsTest, AChannelAskedForTwiceOrMissingIsRefused) {
    ScratchDir dir;
    for (const char* channels : {"0,0", "0,4", "1,", "x"}) {
        SCOPED_TRACE(channels);
        const ProgramResult run =
            RunQncap({"capture", "--board", "ilex", "--source", "hdmi:1280x720p60", "--format",
                      "NV12", "--size", "640x360", "--frames", "1", "--out", dir.Path("c.y4m"),
                      "--channel", channels});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("channel"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace qncap::test
