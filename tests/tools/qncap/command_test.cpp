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
    // These defaults make a request that works on Kauri, so when a case is refused the cause lies
    // in its changes alone. A new default has to fit the others, or cases would end with its
    // message instead of their own.
    std::vector<std::pair<std::string, std::string>> options = {
        {"--board", "kauri"}, {"--source", "hdmi:1920x1080p60"},
        {"--format", "YUY2"}, {"--size", "1920x1080"},
        {"--frames", "2"},    {"--out", out},
    };
    // Changes apply in order. A name already in the list gets the new value in its old place; any
    // other goes to the end. So {"--seconds", "1"} leaves the default "--frames 2" standing, and
    // the request carries both, which is what the "frames and seconds" case needs.
    for (const auto& [name, value] : changes) {
        bool replaced = false;
        for (auto& option : options) {
            if (option.first == name) {
                option.second = value;
                replaced = true;
            }
        }
        // Appending waits until the inner loop is over, since growing the vector inside it would
        // invalidate the loop's iterators.
        if (!replaced)
            options.emplace_back(name, value);
    }
    Args args = {"capture"};
    for (const auto& [name, value] : options) {
        // "<drop>" is a marker that never reaches qncap: the name is left out along with the
        // value. Taking --frames away this way is how the cases with --seconds alone, or with
        // neither of the two, are built.
        if (value == "<drop>")
            continue;
        args.push_back(name);
        // An empty value gives the name alone, as a switch needs. Pushing the empty string would
        // hand qncap one more argument.
        if (!value.empty())
            args.push_back(value);
    }
    return args;
}

TEST(QncapCommandTest, ImpossibleRequestsEndWithAMessageAndStatus2) {
    ScratchDir dir;
    const std::string out = dir.Path("never.y4m");
    // The changes go on top of Capture's defaults, and the message is a part of the error text
    // that has to appear, not the whole of it.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> changes;
        const char* message;
    };
    // The size cases follow the limits that `formats` prints for each board. Kauri's YUY2 runs
    // from 64x64 to 4096x2880 in steps of 2x1, so 1921 is off the width step and 32x32 is too
    // small; NV12 steps by 2x2, so a height of 1079 fails there. Ilex stops at 2048x2880:
    // 3840x2160 fits its height but not its width.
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
        // With the trace and EXPECT rather than ASSERT, one run goes through the whole table and
        // names each case that fails.
        SCOPED_TRACE(c.what);
        const ProgramResult result = RunQncap(Capture(out, c.changes));
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // A refusal must come before any picture is written. The path is the same for all cases,
        // so what one case leaves there can fail the ones after it as well.
        EXPECT_TRUE(ReadFile(out).empty());
    }
}

TEST(QncapCommandTest, ListShowsFiltersAndPinsOfEveryChannel) {
    const ProgramResult kauri = RunQncap({"list", "--board", "kauri"});
    ASSERT_EQ(kauri.status, 0) << kauri.err;
    // Each text is looked for on its own, so neither the order of the lines nor what stands
    // between them is checked.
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
        // Channels count from 0 but the filter names of this board from 1: channel 0 is "Video 1",
        // channel 5 is "Video 6".
        const std::string line = "channel " + std::to_string(c) + ": video filter \"Video " +
                                 std::to_string(c + 1) + " (00 Lumenvector Yew)\"";
        EXPECT_NE(yew.out.find(line), std::string::npos) << line << "\n" << yew.out;
    }
    // The board is asked for by its id here, and the names in the output show that 0x110 selects
    // Ilex. Its filters carry the channel number unchanged, so channel 2 is "Video (00-2 ...)".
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

// The search goes on one character after each hit, so overlapping hits count too: "aa" is in "aaa"
// twice. An empty part would match at every position and give the length plus one.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// By default one short line per format and pin, with its size range, rates and how many sizes;
// --format, --pin and --channel narrow it, --sizes adds every size.
TEST(QncapCommandTest, FormatsShowEveryOfferedFormatWithItsLimits) {
    const ProgramResult kauri = RunQncap({"formats", "--board", "kauri"});
    ASSERT_EQ(kauri.status, 0) << kauri.err;
    for (const char* name :
         {"YUY2", "YUYV", "UYVY", "NV12", "I420", "YV12", "v308", "IYU2", "v408", "v410", "Y410",
          "RGB24", "RGB32", "I422", "YV16", "NV16", "NV61", "P010", "P210"}) {
        // Two hits are one for each pin, capture and preview. The spaces around the name keep it
        // from matching inside a longer word.
        EXPECT_EQ(Count(kauri.out, "      " + std::string(name) + " "), 2u) << name;
    }
    // The pin heading and the YUY2 line are matched as one text, which also pins YUY2 as the first
    // format listed under the pin.
    EXPECT_NE(kauri.out.find("    pin 0: capture\n      YUY2   64x64 to 4096x2880, steps 2x1, "
                             "1.00 to 250.00 fps, 27 sizes (1920x1080 first)\n"),
              std::string::npos)
        << kauri.out;
    EXPECT_NE(kauri.out.find("NV12   64x64 to 4096x2880, steps 2x2"), std::string::npos);
    EXPECT_NE(kauri.out.find("    pin 1: preview\n"), std::string::npos);
    // Steps through the output line by line: `end` is the next newline, and the following line
    // starts one past it. The length leaves the newline out, and text after the last newline is
    // not measured.
    for (size_t at = 0, end; (end = kauri.out.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(end - at, 100u) << kauri.out.substr(at, end - at);
    // 640x360 is among the sizes --sizes lists further down, so its absence here shows that the
    // default output keeps to the summary.
    EXPECT_EQ(kauri.out.find("640x360"), std::string::npos);

    // One format of one pin of one channel of a multi-function board, with every size.
    const ProgramResult ilex = RunQncap({"formats", "--board", "ilex", "--channel", "2", "--format",
                                         "yuy2", "--pin", "preview", "--sizes"});
    ASSERT_EQ(ilex.status, 0) << ilex.err;
    EXPECT_NE(ilex.out.find("channel 2: video filter \"Video (00-2 Lumenvector Ilex)\""),
              std::string::npos);
    // The narrowing is checked by what is absent: another channel, the audio filter, and the word
    // "capture" anywhere, which rules out the other pin's heading.
    EXPECT_EQ(ilex.out.find("channel 1:"), std::string::npos);
    EXPECT_EQ(ilex.out.find("audio filter"), std::string::npos);
    EXPECT_EQ(ilex.out.find("capture"), std::string::npos);
    EXPECT_EQ(Count(ilex.out, "      YUY2   64x64 to 2048x2880"), 1u) << ilex.out;
    // 27 sizes at eight a line make 8 + 8 + 8 + 3, so four lines. The newline in the pattern lets
    // each indented line count once, however deep its indent.
    EXPECT_EQ(Count(ilex.out, "\n             "), 4u) << ilex.out;  // 27 sizes, eight a line
    EXPECT_NE(ilex.out.find("             1920x1080, 640x360, 640x480,"), std::string::npos)
        << ilex.out;

    // Ilex has channels 0 to 3, so 4 is the first number past the end.
    const ProgramResult missing = RunQncap({"formats", "--board", "ilex", "--channel", "4"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("Ilex has no channel 4"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace qncap::test
