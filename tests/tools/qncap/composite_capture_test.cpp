// Composite and S-Video capture through qncap: the six channels of the six-channel board at once
// from one process, each with a source of its own, and the requests qncap refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/qncap/capture_csv.h"
#include "tests/tools/qncap/run_program.h"

namespace qncap::test {
namespace {

constexpr unsigned kWidth = 720, kHeight = 576;

// The last frame of a 4:2:2 Y4M file (YUY2 is written as planar 4:2:2): its Y, U and V planes.
struct Planes {
    std::vector<uint8_t> y, u, v;
};
Planes LastFrame(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    const size_t frame = size_t{kWidth} * kHeight * 2;
    Planes p;
    if (bytes.size() < frame)
        return p;
    const uint8_t* data = bytes.data() + bytes.size() - frame;
    const size_t luma = size_t{kWidth} * kHeight, chroma = luma / 2;
    p.y.assign(data, data + luma);
    p.u.assign(data + luma, data + luma + chroma);
    p.v.assign(data + luma + chroma, data + frame);
    return p;
}

struct ChannelSource {
    const char* source;
    double period;  // 100 ns units a frame
    bool colour;
};

TEST(QncapCompositeTest, SixChannelsAtOnceEachFromItsOwnSource) {
    static constexpr ChannelSource kSources[6] = {
        {"cvbs:pal", 400000, true},
        {"cvbs:ntsc", 1e7 * 1001 / 30000, true},
        {"cvbs:secam", 400000, true},
        {"cvbs:pal-m", 1e7 * 1001 / 30000, true},
        {"cvbs:pal-n,noburst", 400000, false},
        {"cvbs:secam-60", 1e7 * 1001 / 30000, true},
    };
    ScratchDir dir;
    std::vector<std::string> args = {"capture",
                                     "--board",
                                     "yew",
                                     "--channel",
                                     "0,1,2,3,4,5",
                                     "--format",
                                     "YUY2",
                                     "--size",
                                     "720x576",
                                     "--frames",
                                     "24",
                                     "--out",
                                     dir.Path("c.y4m"),
                                     "--csv",
                                     dir.Path("c.csv")};
    for (const ChannelSource& s : kSources) {
        args.push_back("--source");
        args.push_back(s.source);
    }
    const ProgramResult run = RunQncap(args);
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<double> phases;
    for (unsigned c = 0; c < 6; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const ChannelSource& s = kSources[c];
        const std::string stem = dir.Path("c-ch" + std::to_string(c));
        // Frames of the channel's own source: a whole number of its own frame periods apart.
        const std::vector<CsvCode> codes = CsvCodes(stem + ".csv");
        ASSERT_GE(codes.size(), 8u);
        for (size_t i = 1; i < codes.size(); ++i) {
            const long long frames = codes[i].counter - codes[i - 1].counter;
            ASSERT_GE(frames, 0);
            EXPECT_NEAR(double(codes[i].end - codes[i - 1].end), frames * s.period, 2) << i;
        }
        phases.push_back(std::fmod(codes.back().end - codes.back().counter * s.period, s.period));

        // The bars a third of the way down: yellow has Cb well below the middle; without a burst
        // every bar is grey.
        const Planes p = LastFrame(stem + ".y4m");
        ASSERT_FALSE(p.y.empty());
        const size_t row = kHeight / 3;
        const size_t yellow = (3 * kWidth / 16) / 2;  // chroma column of bar 1's middle
        const int cb = p.u[row * (kWidth / 2) + yellow];
        const int cr = p.v[row * (kWidth / 2) + yellow];
        if (s.colour) {
            EXPECT_LT(cb, 100);
        } else {
            EXPECT_NEAR(cb, 128, 3);
            EXPECT_NEAR(cr, 128, 3);
        }
    }
    // The 50 Hz sources started a quarter frame and more apart: their frames keep apart.
    EXPECT_GT(std::abs(phases[0] - phases[2]), 10000);
    EXPECT_GT(std::abs(phases[2] - phases[4]), 10000);
}

// The front end's VBI decoder hands line-21 pairs to the caption pin.
TEST(QncapCompositeTest, Line21CaptionsOfACompositeSourceReachTheSccFile) {
    ScratchDir dir;
    const std::string scc = dir.Path("captions.scc"), srt = dir.Path("captions.srt");
    const ProgramResult run =
        RunQncap({"capture", "--board", "cedar", "--source", "cvbs:ntsc,captions=Hello, TV 7",
                  "--format", "YUY2", "--size", "720x480", "--seconds", "4", "--out",
                  dir.Path("clip.y4m"), "--captions", scc});
    ASSERT_EQ(run.status, 0) << run.err;
    const ProgramResult ffmpeg = RunProgram("ffmpeg", {"-loglevel", "error", "-y", "-i", scc, srt});
    ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.err;
    const std::vector<uint8_t> bytes = ReadFile(srt);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("Hello, TV 7"), std::string::npos) << text;
}

TEST(QncapCompositeTest, RefusesSourcesTheBoardCannotTake) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* message;
    };
    const Case cases[] = {
        {"S-Video on the six-channel board",
         {"--board", "yew", "--source", "svideo:ntsc"},
         "no S-Video input"},
        {"composite on an HDMI board",
         {"--board", "kauri", "--source", "cvbs:pal"},
         "no composite"},
        {"a source per channel, one missing",
         {"--board", "yew", "--channel", "0,1,2", "--source", "cvbs:pal", "--source", "cvbs:ntsc"},
         "once for each channel"},
        {"an unknown standard", {"--board", "yew", "--source", "cvbs:pal-x"}, "bad source"},
        {"captions on 625 lines",
         {"--board", "cedar", "--source", "cvbs:pal,captions=A"},
         "525-line"},
        {"captions without the front end",
         {"--board", "yew", "--source", "cvbs:ntsc,captions=A"},
         "no line-21 captions"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"capture", "--format", "YUY2",
                                         "--size",  "720x576",  "--frames",
                                         "1",       "--out",    dir.Path("c.y4m")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult run = RunQncap(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace qncap::test
