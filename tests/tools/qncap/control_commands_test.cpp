// qncap's control commands run as a program: what they print for a person and as JSON, and
// their exit status for a request the device refuses (2) and for a mistake on the way (1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/qncap/run_program.h"

namespace qncap::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ControlCommandsTest, InfoAndStatusOfABoard) {
    ProgramResult r = RunQncap({"info", "--board", "kauri", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"family\": \"Lumenvector\"")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"productId\": 274")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"driver\": \"1.3.3999\"")) << r.out;

    r = RunQncap({"status", "--board", "kauri", "--source", "hdmi:1280x720p60"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "state: locked")) << r.out;
    EXPECT_TRUE(Contains(r.out, "timing: 1280x720")) << r.out;
    EXPECT_TRUE(Contains(r.out, "scan: progressive")) << r.out;

    r = RunQncap({"status", "--board", "kauri"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "state: none")) << r.out;
}

TEST(ControlCommandsTest, InputsAndSwitches) {
    ProgramResult r = RunQncap({"select-input", "video", "vga", "--board", "birch", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"videoSelected\": \"vga\"")) << r.out;
    r = RunQncap({"select-input", "video", "sdi", "--board", "birch"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "no sdi input")) << r.err;
    r = RunQncap({"hdcp", "on", "--board", "kauri"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "hdcp: on")) << r.out;
    r = RunQncap({"scan", "maybe", "--board", "kauri"});
    EXPECT_EQ(r.status, 1);
}

TEST(ControlCommandsTest, RefusedValuesExitWithTwoAndTheStatus) {
    ProgramResult r = RunQncap({"input-override", "color", "9", "--board", "kauri"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "STATUS_INVALID_PARAMETER")) << r.err;
    r = RunQncap({"proc", "deinterlace=7", "--board", "kauri"});
    EXPECT_EQ(r.status, 2);
    r = RunQncap({"proc", "--stream", "preview", "deinterlace=2", "crop-right=640", "--board",
                  "kauri", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"deinterlace\": 2")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"crop-right\": 640")) << r.out;
}

// The stored OSD record keeps a path made absolute; the live one loads the picture at once, so a
// missing file is refused with the device's status.
TEST(ControlCommandsTest, OsdRecords) {
    ProgramResult r =
        RunQncap({"osd", "--preset", "path", "pictures/logo.png", "enable", "--board", "kauri"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "osd: enabled")) << r.out;
    EXPECT_TRUE(Contains(r.out, "path: /")) << r.out;
    EXPECT_TRUE(Contains(r.out, "/pictures/logo.png")) << r.out;
    r = RunQncap({"osd", "path", "/nonexistent/osd.png", "enable", "--board", "kauri"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "STATUS_INVALID_PARAMETER")) << r.err;
    r = RunQncap({"osd", "--stream", "sideways", "--board", "kauri"});
    EXPECT_EQ(r.status, 1);
}

TEST(ControlCommandsTest, ExpertCommandsNeedAnAdministrator) {
    ProgramResult r = RunQncap({"expert", "reg", "8", "--board", "kauri"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "STATUS_ACCESS_DENIED")) << r.err;
    r = RunQncap({"expert", "reg", "8", "--board", "kauri", "--as", "admin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "value: 0x10112")) << r.out;
    r = RunQncap({"expert", "reg", "2", "--board", "kauri", "--as", "admin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "STATUS_INVALID_PARAMETER")) << r.err;
}

}  // namespace
}  // namespace qncap::test
