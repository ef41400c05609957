// qncap's picture-control and crossbar commands, and the crossbar in `qncap list`, run as a
// program: what they print and their exit status for a request the device refuses (2) and for a
// mistake (1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/qncap/run_program.h"

namespace qncap::test {
namespace {

// Plain substring match, so an expected piece may sit anywhere in the output and the order of the
// lines is not checked.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Reads the defaults and ranges first, then sets two values and expects the third, contrast, to
// keep the 100 that `get` printed.
TEST(StandardCommandsTest, ProcAmpGetAndSet) {
    ProgramResult r = RunQncap({"procamp", "get", "--board", "kauri"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"brightness: 0", "brightnessRange: -100..100", "contrast: 100", "contrastRange: 50..200",
          "hueRange: -90..90", "saturationDefault: 100"})
        EXPECT_TRUE(Contains(r.out, line)) << line << "\n" << r.out;

    r = RunQncap(
        {"procamp", "set", "brightness=-40", "saturation=150", "--board", "kauri", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"brightness\": -40")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"saturation\": 150")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"contrast\": 100")) << r.out;

    // `args` is what follows `procamp`; `message` must appear in standard error.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // The refused values sit one step outside the printed ranges: contrast 49 under 50..200,
    // brightness 101 over -100..100. They reach the device, hence status 2 and its status name; an
    // unknown control or a value that is no number ends with 1.
    const Case cases[] = {
        {{"set", "contrast=49"}, 2, "STATUS_INVALID_PARAMETER"},
        {{"set", "brightness=101"}, 2, "STATUS_INVALID_PARAMETER"},
        {{"set", "sharpness=3"}, 1, "sharpness=3"},
        {{"set", "hue=ten"}, 1, "hue=ten"},
        {{"set"}, 1, "usage"},
        {{"get", "hue"}, 1, "usage"},
        {{}, 1, "usage"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"procamp"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The board goes last, so `args[1]` below exists even for the case with no arguments,
        // where it is `--board`.
        args.insert(args.end(), {"--board", "kauri"});
        r = RunQncap(args);
        EXPECT_EQ(r.status, c.status) << args[1];
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
}

TEST(StandardCommandsTest, CrossbarPinsAndRoute) {
    ProgramResult r = RunQncap({"crossbar", "--board", "maple", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* field :
         {"\"inputs\": 3", "\"input0\": \"automatic input scan\"", "\"input1Type\": 7",
          "\"input2Type\": 6", "\"output0Type\": 12", "\"output0Route\": 0"})
        EXPECT_TRUE(Contains(r.out, field)) << field << "\n" << r.out;

    // Without --json the route prints as `output0Route: 2`, without the quotes around the name.
    r = RunQncap({"crossbar", "route", "2", "0", "--board", "maple"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "output0Route: 2")) << r.out;

    // Three inputs are numbered 0 to 2, so 3 is the first number past the end.
    r = RunQncap({"crossbar", "route", "3", "0", "--board", "maple"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "STATUS_INVALID_PARAMETER")) << r.err;
    // A route takes an input and an output; one number alone is a mistake, not a refusal by the
    // device.
    r = RunQncap({"crossbar", "route", "1", "--board", "maple"});
    EXPECT_EQ(r.status, 1);
    r = RunQncap({"crossbar", "--board", "kauri"});  // one input: no crossbar
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "no crossbar filter")) << r.err;
}

// The crossbar's output medium, as `qncap list` shows it, is the video filter's analog-video-in
// medium.
TEST(StandardCommandsTest, ListTiesTheCrossbarToTheVideoFilter) {
    const ProgramResult r = RunQncap({"list", "--board", "birch"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string medium = "medium {98F7602F-F0B0-4802-A9D2-14C65E283273} id ";
    const size_t in = r.out.find("analog video in");
    const size_t out = r.out.find("crossbar output 0: video decoder (type 12)");
    ASSERT_NE(in, std::string::npos) << r.out;
    ASSERT_NE(out, std::string::npos) << r.out;
    // Cuts the medium, GUID and id together, out of the line that `at` points into, up to the next
    // comma or newline. Searching from `at` could run on into a later line, so the medium must
    // come before the line's end.
    const auto MediumOf = [&](size_t at) {
        const size_t line = r.out.find('\n', at);
        const size_t m = r.out.find(medium, at);
        EXPECT_LT(m, line) << r.out;
        return r.out.substr(m, r.out.find_first_of(",\n", m) - m);
    };
    EXPECT_EQ(MediumOf(in), MediumOf(out));
    EXPECT_TRUE(Contains(r.out, "crossbar input 1: serial digital (type 6)")) << r.out;
    EXPECT_TRUE(Contains(r.out, "crossbar input 2: RGB (type 4)")) << r.out;
}

}  // namespace
}  // namespace qncap::test
