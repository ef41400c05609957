// qncap's command line as a user meets it: requests it cannot serve end with a message and a
// non-zero status before anything is captured, and `list` and `formats` show what the boards'
// devices publish.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/qncap/run_program.h"

namespace qncap::test {
namespace {

using Args = std::vector<std::string>;

// A capture request that would be served, with one option replaced, removed or added.
Args Capture(const std::string& out, std::vector<std::pair<std::string, std::string>> changes) {
    std::vector<std::pair<std::string, std::string>> options = {
        {"--board", "kauri"}, {"--source", "hdmi:1920x1080p60"},
        {"--format", "YUY2"}, {"--size", "1920x1080"},
        {"--frames", "2"},    {"--out", out},
    };
    for (const auto& [name, value] : changes) {
        bool replaced = false;
        for (auto& option : options) {
            if (option.first == name) {
                option.second = value;
                replaced = true;
            }
        }
        if (!replaced)
            options.emplace_back(name, value);
    }
    Args args = {"capture"};
    for (const auto& [name, value] : options) {
        if (value == "<drop>")
            continue;
        args.push_back(name);
        if (!value.empty())
            args.push_back(value);
    }
    return args;
}

TEST(QncapCommandTest, ImpossibleRequestsEndWithAMessageAndStatus2) {
    ScratchDir dir;
    const std::string out = dir.Path("never.y4m");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> changes;
        const char* message;
    };
    const Case cases[] = {
        {"unknown board", {{"--board", "sequoia"}}, "no board model 'sequoia'"},
        {"unknown board id", {{"--board", "0x999"}}, "no board model"},
        {"unknown format", {{"--format", "MJPG"}}, "unknown format 'MJPG'"},
        {"larger than the board's outputs", {{"--size", "8192x4320"}}, "cannot produce 8192x4320"},
        {"larger than a 2048-wide board's outputs",
         {{"--board", "ilex"}, {"--size", "3840x2160"}},
         "cannot produce 3840x2160"},
        {"odd width for 4:2:2", {{"--size", "1921x1080"}}, "cannot produce 1921x1080"},
        {"odd height for 4:2:0", {{"--format", "NV12"}, {"--size", "1920x1079"}}, "cannot produce"},
        {"below the smallest picture", {{"--size", "32x32"}}, "cannot produce"},
        {"size without height", {{"--size", "1920"}}, "--size takes"},
        {"source without input", {{"--source", "1920x1080p60"}}, "bad source"},
        {"unknown input", {{"--source", "svideo:720x480i60"}}, "bad source"},
        {"no VGA input on the board", {{"--source", "vga:1280x1024p60"}}, "no VGA input"},
        {"unknown rate", {{"--source", "hdmi:1920x1080p61"}}, "bad source"},
        {"unknown scan", {{"--source", "hdmi:1920x1080q60"}}, "bad source"},
        {"no such raster", {{"--source", "hdmi:1921x1080p60"}}, "bad source"},
        {"interlaced 720", {{"--source", "hdmi:1280x720i60"}}, "bad source"},
        {"garbage after the rate", {{"--source", "hdmi:1920x1080p60x"}}, "bad source"},
        {"board without an HDMI input",
         {{"--board", "dogwood"}},
         "no simulated HDMI, DVI or DisplayPort input"},
        {"frames and seconds", {{"--seconds", "1"}}, "either --frames or --seconds"},
        {"neither frames nor seconds", {{"--frames", "<drop>"}}, "either --frames or --seconds"},
        {"no frames", {{"--frames", "0"}}, "--frames takes"},
        {"negative seconds", {{"--frames", "<drop>"}, {"--seconds", "-1"}}, "--seconds takes"},
        {"rate too high", {{"--fps", "300"}}, "--fps takes"},
        {"rate not a number", {{"--fps", "fast"}}, "--fps takes"},
        {"channel the board lacks", {{"--channel", "1"}}, "Kauri has no channel 1"},
        {"snapshot without a file", {{"--snapshot", "3"}}, "--snapshot takes"},
        {"snapshot of a format without one",
         {{"--format", "v410"}, {"--snapshot", "0:a.png"}},
         "no snapshots of v410"},
        {"no output", {{"--out", "<drop>"}}, "capture needs --out"},
        {"unknown option", {{"--colour", "red"}}, "unknown option --colour"},
        {"unknown source option", {{"--source", "hdmi:1920x1080p60,sepia"}}, "unknown option"},
        {"DVI with HDMI options", {{"--source", "dvi:1920x1080p60,ycbcr422"}}, "no option"},
        {"timeline without times", {{"--source", "hdmi:1920x1080p60@0s,none"}}, "has no time"},
        {"timeline going back", {{"--source", "hdmi:1920x1080p60@2s,none@1s"}}, "later time"},
        {"timeline of nothing", {{"--source", "none@0s"}}, "never plugs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult result = RunQncap(Capture(out, c.changes));
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(ReadFile(out).empty());
    }
}

TEST(QncapCommandTest, ListShowsFiltersAndPinsOfEveryChannel) {
    const ProgramResult kauri = RunQncap({"list", "--board", "kauri"});
    ASSERT_EQ(kauri.status, 0) << kauri.err;
    for (const char* line :
         {"Kauri (board id 0x112): 1 PCI function(s), 1 channel(s)",
          "channel 0: video filter \"Video (00 Lumenvector Kauri)\"", "pin 0: capture, output",
          "pin 1: preview, output", "channel 0: audio filter \"Audio (00 Lumenvector Kauri)\""}) {
        EXPECT_NE(kauri.out.find(line), std::string::npos) << line << "\n" << kauri.out;
    }

    // Six channels on one function: numbered filters; four functions: one device each.
    const ProgramResult yew = RunQncap({"list", "--board", "yew"});
    ASSERT_EQ(yew.status, 0) << yew.err;
    for (int c = 0; c < 6; ++c) {
        const std::string line = "channel " + std::to_string(c) + ": video filter \"Video " +
                                 std::to_string(c + 1) + " (00 Lumenvector Yew)\"";
        EXPECT_NE(yew.out.find(line), std::string::npos) << line << "\n" << yew.out;
    }
    const ProgramResult ilex = RunQncap({"list", "--board", "0x110"});
    ASSERT_EQ(ilex.status, 0) << ilex.err;
    for (int c = 0; c < 4; ++c) {
        const std::string line = "channel " + std::to_string(c) + ": video filter \"Video (00-" +
                                 std::to_string(c) + " Lumenvector Ilex)\"";
        EXPECT_NE(ilex.out.find(line), std::string::npos) << line << "\n" << ilex.out;
    }

    const ProgramResult unknown = RunQncap({"list", "--board", "sequoia"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("no board model 'sequoia'"), std::string::npos);
}

TEST(QncapCommandTest, FormatsShowEveryOfferedFormatWithItsLimits) {
    const ProgramResult kauri = RunQncap({"formats", "--board", "kauri"});
    ASSERT_EQ(kauri.status, 0) << kauri.err;
    for (const char* name :
         {"YUY2", "YUYV", "UYVY", "NV12", "I420", "YV12", "v308", "IYU2", "v408", "v410", "Y410",
          "RGB24", "RGB32", "I422", "YV16", "NV16", "NV61", "P010", "P210"}) {
        const std::string line = std::string(name) + " ";
        EXPECT_NE(kauri.out.find("        " + line), std::string::npos) << name;
    }
    EXPECT_NE(kauri.out.find("YUY2   sizes 64x64 to 4096x2880 in steps of 2x1, 1.00 to 250.00 "
                             "fps; offered: 1920x1080 at 30.00 fps, 640x360"),
              std::string::npos)
        << kauri.out;
    EXPECT_NE(kauri.out.find("NV12   sizes 64x64 to 4096x2880 in steps of 2x2"), std::string::npos);

    // One channel of a multi-function board: only its filter, with that board's limits.
    const ProgramResult ilex = RunQncap({"formats", "--board", "ilex", "--channel", "2"});
    ASSERT_EQ(ilex.status, 0) << ilex.err;
    EXPECT_NE(ilex.out.find("channel 2: video filter \"Video (00-2 Lumenvector Ilex)\""),
              std::string::npos);
    EXPECT_EQ(ilex.out.find("channel 1:"), std::string::npos);
    EXPECT_EQ(ilex.out.find("audio filter"), std::string::npos);
    EXPECT_NE(ilex.out.find("YUY2   sizes 64x64 to 2048x2880"), std::string::npos);

    const ProgramResult missing = RunQncap({"formats", "--board", "ilex", "--channel", "4"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("Ilex has no channel 4"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace qncap::test
