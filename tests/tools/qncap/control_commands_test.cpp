// qncap's control commands run as a program: what they print for a person and as JSON, and
// their exit status for a request the device refuses (2) and for a mistake on the way (1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/qncap/run_program.h"

namespace qncap::test {
namespace {

// Case and spacing have to match exactly. An empty part is found in any text, so such a check
// would always pass.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ControlCommandsTest, InfoAndStatusOfABoard) {
    ProgramResult r = RunQncap({"info", "--board", "kauri", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"family\": \"Lumenvector\"")) << r.out;
    // 274 is 0x112, the board id that `list` prints for Kauri in hexadecimal; the JSON gives it as
    // a decimal number.
    EXPECT_TRUE(Contains(r.out, "\"productId\": 274")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"driver\": \"1.3.3999\"")) << r.out;

    r = RunQncap({"status", "--board", "kauri", "--source", "hdmi:1280x720p60"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "state: locked")) << r.out;
    EXPECT_TRUE(Contains(r.out, "timing: 1280x720")) << r.out;
    EXPECT_TRUE(Contains(r.out, "scan: progressive")) << r.out;

    // With no source the command still succeeds: the lack of a signal is a state to report, not an
    // error.
    r = RunQncap({"status", "--board", "kauri"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "state: none")) << r.out;

    // What the flash, the identity EEPROM and the link say.
    r = RunQncap({"info", "--board", "kauri"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "firmwareName: Kauri firmware 1.0.32")) << r.out;
    // Only the start of the serial is compared, which leaves the rest free to differ.
    EXPECT_TRUE(Contains(r.out, "serial: QN")) << r.out;
    EXPECT_TRUE(Contains(r.out, "link: 5 GT/s x8")) << r.out;

    // An SDI input adds its link type, scanning, depth, sampling and payload identifier.
    r = RunQncap({"status", "--board", "poplar", "--source", "sdi:1920x1080p60,3g-a", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"sdiType\": \"3G level A\"")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"sdiScanning\": \"progressive\"")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"sdiSampling\": \"YCbCr 4:2:2\"")) << r.out;
    // The identifier's value is left open; the check is that it is not reported as "none".
    EXPECT_FALSE(Contains(r.out, "\"sdiPayload\": \"none\"")) << r.out;
}

// --watch prints a record for each notified change, here the source going away after a second.
TEST(ControlCommandsTest, StatusWatchFollowsNotifications) {
    // Watching for three seconds outlasts the source, which goes away at one second, so the change
    // falls inside the watch with time left to print it.
    const ProgramResult r = RunQncap({"status", "--watch", "--for", "3", "--board", "kauri",
                                      "--source", "hdmi:1280x720p60@0s,none@1s"});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t first = r.out.find("state: locked");
    // Each search starts where the one before it ended up, so the texts must come in this order:
    // locked, a change, then none. If "state: locked" is missing, the search from npos finds
    // nothing either, and the assertions below report it.
    const size_t change = r.out.find("changed: 0x", first);
    ASSERT_NE(first, std::string::npos) << r.out;
    ASSERT_NE(change, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("state: none", change), std::string::npos) << r.out;
    // A change is printed once: no update without bits.
    EXPECT_FALSE(Contains(r.out, "changed: 0x0\n")) << r.out;
}

TEST(ControlCommandsTest, InputsAndSwitches) {
    ProgramResult r = RunQncap({"select-input", "video", "vga", "--board", "birch", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"videoSelected\": \"vga\"")) << r.out;
    // Status 1, not 2: the lack of an SDI input counts as a mistake in the request, not as a
    // refusal by the device. The last command of this test, with a word that is neither on nor
    // off, ends the same way.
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
    // A value the device turns down gives status 2, and the message carries the name of the
    // device's status, so a script can tell it from a mistyped command.
    ProgramResult r = RunQncap({"input-override", "color", "9", "--board", "kauri"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "STATUS_INVALID_PARAMETER")) << r.err;
    r = RunQncap({"proc", "deinterlace=7", "--board", "kauri"});
    EXPECT_EQ(r.status, 2);
    // Several settings can go in one command, and the reply has to show both. A deinterlace value
    // of 2 is taken where 7 was refused just above.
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
    // The start of the absolute path depends on the directory the test runs in, so the path is
    // checked in two parts: that it begins with a slash, and that it keeps the relative part
    // given.
    EXPECT_TRUE(Contains(r.out, "path: /")) << r.out;
    EXPECT_TRUE(Contains(r.out, "/pictures/logo.png")) << r.out;
    // Without --preset the command goes to the live record.
    r = RunQncap({"osd", "path", "/nonexistent/osd.png", "enable", "--board", "kauri"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "STATUS_INVALID_PARAMETER")) << r.err;
    // An unknown stream name ends with status 1, unlike the missing picture above, which the
    // device itself refuses with 2.
    r = RunQncap({"osd", "--stream", "sideways", "--board", "kauri"});
    EXPECT_EQ(r.status, 1);
}

TEST(ControlCommandsTest, ExpertCommandsNeedAnAdministrator) {
    // The same register read is tried without and then with "--as admin", so the account is the
    // only difference between being denied and getting a value.
    ProgramResult r = RunQncap({"expert", "reg", "8", "--board", "kauri"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "STATUS_ACCESS_DENIED")) << r.err;
    r = RunQncap({"expert", "reg", "8", "--board", "kauri", "--as", "admin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "value: 0x10112")) << r.out;
    // Being an administrator does not lift the device's own checks: register 2 is refused as a bad
    // parameter, no longer as denied access.
    r = RunQncap({"expert", "reg", "2", "--board", "kauri", "--as", "admin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "STATUS_INVALID_PARAMETER")) << r.err;
}

// The steps build on one another: the header read from flash is saved to a file, and that file is
// then the data for both program commands. The read therefore has to succeed first, and its length
// sets how much is programmed.
TEST(ControlCommandsTest, ExpertFlash) {
    ScratchDir dir;
    const std::string header = dir.Path("header.bin");
    ProgramResult r =
        RunQncap({"expert", "flash", "read", "0x3F1000", "157", header, "--board", "kauri"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "STATUS_ACCESS_DENIED")) << r.err;

    // Unlike the read before it, `flash info` answers without "--as admin". The size is a plain
    // number in the JSON, while the address is a string in hexadecimal.
    r = RunQncap({"expert", "flash", "info", "--board", "kauri", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"flashBytes\": 4194304")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"informationRegion\": \"0x3f0000\"")) << r.out;

    // The firmware header where current boards keep it.
    r = RunQncap({"expert", "flash", "read", "0x3F1000", "157", header, "--board", "kauri", "--as",
                  "admin"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> bytes = ReadFile(header);
    // The size is asserted first because taking the first four bytes below would run past the end
    // of a shorter file.
    ASSERT_EQ(bytes.size(), 157u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QNFH");

    // A program is read back: over erased flash it holds, over the header (one byte on) it
    // cannot, as programming only clears bits.
    r = RunQncap(
        {"expert", "flash", "program", "0x200000", header, "--board", "kauri", "--as", "admin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "verified: yes")) << r.out;
    // One byte on, the header's "Q" (0x51) lands on the stored "N" (0x4E). Clearing bits can only
    // leave 0x51 & 0x4E = 0x40, so the read-back differs. The status is 1 because the failure
    // shows in qncap's comparison, not in a refusal by the device.
    r = RunQncap(
        {"expert", "flash", "program", "0x3F1001", header, "--board", "kauri", "--as", "admin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "was it erased")) << r.err;

    // The flash holds 4194304 bytes, which is 0x400000, so its last address is 0x3FFFFF and this
    // erase starts just past the end.
    r = RunQncap(
        {"expert", "flash", "erase", "0x400000", "4096", "--board", "kauri", "--as", "admin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "STATUS_INVALID_ADDRESS")) << r.err;
}

TEST(ControlCommandsTest, TimingAdjustmentsOfAnAnalogInput) {
    const std::string vga = "vga:1280x1024p60";
    ProgramResult r =
        RunQncap({"timing", "apply", "x=10", "clamp=5", "--board", "birch", "--source", vga});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "x: 10")) << r.out;
    EXPECT_TRUE(Contains(r.out, "size: 1280x1024")) << r.out;
    EXPECT_TRUE(Contains(r.out, "clamp: 5")) << r.out;

    // Only the width is given; the height of 1024 in the result comes from the source's current
    // timing.
    r = RunQncap(
        {"timing", "custom", "add", "width=1272", "--board", "birch", "--source", vga, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"size\": \"1272x1024\"")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"customTimings\": 1")) << r.out;

    r = RunQncap({"timing", "select", "0", "--board", "birch", "--source", vga});
    ASSERT_EQ(r.status, 0) << r.err;
    // This one needs no source: the list of custom resolutions can be set with nothing connected.
    r = RunQncap({"timing", "resolutions", "800x600,1024x768", "--board", "birch"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "customResolutions: 800x600 1024x768")) << r.out;

    // Mistakes on the way: nothing to adjust, a timing that is not offered, a bad size.
    const std::vector<std::vector<std::string>> mistakes = {
        {"timing", "apply", "x=10", "--board", "birch"},
        {"timing", "select", "3", "--board", "birch", "--source", vga},
        {"timing", "resolutions", "0x600", "--board", "birch"},
        {"timing", "phase", "64", "--board", "birch"},
    };
    for (const auto& args : mistakes) {
        r = RunQncap(args);
        // The message reads the second and third words of the command, so a new row needs at least
        // three entries.
        EXPECT_EQ(r.status, 1) << args[1] << " " << args[2];
    }
}

}  // namespace
}  // namespace qncap::test
