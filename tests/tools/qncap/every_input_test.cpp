// Every board model captures from every video input kind it has: qncap selects the input, the
// simulated source is plugged into it, and the pictures that come back carry the source's frame
// codes (a status picture carries none).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/presets/presets.h"
#include "tests/tools/qncap/capture_csv.h"
#include "tests/tools/qncap/run_program.h"

namespace qncap::test {
namespace {

// The kinds `qncap inputs` lists for the board.
std::vector<std::string> VideoInputs(const std::string& board) {
    const ProgramResult run = RunQncap({"inputs", "--board", board});
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream in(run.out);
    std::vector<std::string> kinds;
    for (std::string line; std::getline(in, line);) {
        const std::string prefix = "videoInputs: ";
        if (line.rfind(prefix, 0) != 0)
            continue;
        std::istringstream words(line.substr(prefix.size()));
        for (std::string kind; words >> kind;)
            kinds.push_back(kind);
    }
    return kinds;
}

struct KindSource {
    const char* kind;
    const char* source;
    const char* size;  // a size the frame code survives scaling to
};
// The digital input is HDMI, DVI-D or DisplayPort: the first source the board takes.
constexpr KindSource kSources[] = {
    {"hdmi", "hdmi:1280x720p60", "640x360"},
    {"hdmi", "dp:1920x1080p60", "640x360"},
    {"sdi", "sdi:1280x720p60", "640x360"},
    {"vga", "vga:1280x1024p60", "640x512"},
    {"component", "component:1280x720p60", "640x360"},
    {"svideo", "svideo:ntsc", "720x480"},
    {"cvbs", "cvbs:pal", "720x576"},
};

class EveryInputTest : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryInputTest, CapturesTheSourceAtEachVideoInput) {
    const std::string board = GetParam();
    const std::vector<std::string> kinds = VideoInputs(board);
    ASSERT_FALSE(kinds.empty());
    ScratchDir dir;
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        bool captured = false;
        std::string why;
        for (const KindSource& s : kSources) {
            if (kind != s.kind || captured)
                continue;
            const std::string csv = dir.Path(kind + ".csv");
            const ProgramResult run = RunQncap(
                {"capture", "--board", board, "--source", s.source, "--format", "YUY2", "--size",
                 s.size, "--frames", "30", "--out", dir.Path(kind + ".y4m"), "--csv", csv});
            captured = run.status == 0 && !CsvCodes(csv).empty();
            why += std::string(s.source) + ": status " + std::to_string(run.status) + " " +
                   run.err + "; ";
        }
        EXPECT_TRUE(captured) << why;
    }
}

std::vector<std::string> AllBoards() {
    std::vector<std::string> words;
    for (const qn::sim::Preset& p : qn::sim::AllPresets())
        words.push_back(p.word);
    return words;
}

INSTANTIATE_TEST_SUITE_P(Boards, EveryInputTest, ::testing::ValuesIn(AllBoards()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

}  // namespace
}  // namespace qncap::test
