// qncap edid run as a program on one state directory: load, save and reset through the control
// protocol, each in a process of its own, so that what one run stored is what the next reads
// back from the registry; files the HDMI page would refuse or cut; and the short reading of an
// EDID that --decode falls back to without edid-decode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "driver/input/edid/default_edids.h"
#include "tests/tools/qncap/run_program.h"
#include "tools/qncap/edid_reading.h"

namespace qncap::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<uint8_t> Default(long kind) {
    return std::vector<uint8_t>(DefaultEdid(kind), DefaultEdid(kind) + kDefaultEdidBytes);
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void FixChecksum(std::vector<uint8_t>& edid) {
    uint8_t sum = 0;
    for (size_t i = 0; i < 127; ++i)
        sum = uint8_t(sum + edid[i]);
    edid[127] = uint8_t(0x100 - sum);
}

// Every run of the test shares one state directory, as runs of qncap on one machine do.
class EdidCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* previous = std::getenv("QN_STATE_DIR"))
            previous_ = previous;
        ASSERT_EQ(::setenv("QN_STATE_DIR", dir_.Path("state").c_str(), 1), 0);
    }
    void TearDown() override {
        if (previous_.empty())
            ::unsetenv("QN_STATE_DIR");
        else
            ::setenv("QN_STATE_DIR", previous_.c_str(), 1);
    }
    // The EDID as `edid save` writes it.
    std::vector<uint8_t> Saved(const char* board) {
        const std::string path = dir_.Path("saved.bin");
        const ProgramResult r = RunQncap({"edid", "save", path, "--board", board});
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadFile(path);
    }

    ScratchDir dir_;
    std::string previous_;
};

TEST_F(EdidCommandTest, LoadSaveAndResetSurviveEachRun) {
    // Kauri presents the 4K I2C models' default EDID.
    EXPECT_EQ(Saved("kauri"), Default(1));

    // A 300-byte file: its first 256 bytes are loaded, with a warning.
    std::vector<uint8_t> user = Default(0);
    user[0x10] = 0x2A;
    FixChecksum(user);
    std::vector<uint8_t> file = user;
    file.resize(300, 0xEE);
    Write(dir_.Path("user.bin"), file);
    ProgramResult r = RunQncap({"edid", "load", dir_.Path("user.bin"), "--board", "kauri"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "the first 256 are loaded")) << r.err;
    EXPECT_TRUE(Contains(r.out, "loaded: 256 bytes")) << r.out;
    EXPECT_EQ(Saved("kauri"), user);

    // A 128-byte EDID is stored as 128 bytes.
    std::vector<uint8_t> base = user;
    base.resize(128);
    base[126] = 0;
    FixChecksum(base);
    Write(dir_.Path("base.bin"), base);
    r = RunQncap({"edid", "load", dir_.Path("base.bin"), "--board", "kauri"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Saved("kauri"), base);

    // Files without the header are refused before anything is sent.
    for (const std::vector<uint8_t>& bad :
         {std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0}}) {
        Write(dir_.Path("bad.bin"), bad);
        r = RunQncap({"edid", "load", dir_.Path("bad.bin"), "--board", "kauri"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, "not an EDID")) << r.err;
    }
    EXPECT_EQ(Saved("kauri"), base);

    r = RunQncap({"edid", "reset", "--board", "kauri"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Saved("kauri"), Default(1));
}

TEST_F(EdidCommandTest, ShowsHexDecodedAndRefusesBoardsWithoutHdmi) {
    ProgramResult r = RunQncap({"edid", "show", "--board", "nutmeg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "00: 00 FF FF FF FF FF FF 00 45 D4 01 00 01 00 00 00\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "F0: 1D 74 00 00 1E 00 00 00 00 00 00 00 00 00 00 CF\n")) << r.out;
    r = RunQncap({"edid", "show", "--decode", "--board", "nutmeg"});
    ASSERT_EQ(r.status, 0) << r.err;
    // edid-decode's words or our own, both name the maker and the monitor.
    EXPECT_TRUE(Contains(r.out, "QNT")) << r.out;
    EXPECT_TRUE(Contains(r.out, "QUENTARO")) << r.out;
    r = RunQncap({"edid", "show", "--board", "kauri", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"length\": 256")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"bytes\": \"00FFFFFFFFFFFF0045D400D1")) << r.out;

    r = RunQncap({"edid", "show", "--board", "dogwood"});  // SDI only: no HDMI set
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "STATUS_PROPSET_NOT_FOUND")) << r.err;
    r = RunQncap({"edid", "load", "--board", "kauri"});
    EXPECT_EQ(r.status, 1);
}

TEST(EdidReadingTest, ReadsIdentityNamesAndChecksums) {
    std::vector<uint8_t> edid = Default(1);
    std::string text = ReadEdidBriefly(edid);
    for (const char* part :
         {"manufacturer: QNT\n", "product: 0xD100\n", "serial: 0x00BC614E\n",
          "made: week 1 of 2010\n", "version: 1.3\n", "timing: 2560x1600, 268.50 MHz\n",
          "name: ZR200KT 4K\n", "range: 25-120 Hz, 12-255 kHz, 300 MHz\n", "extensions: 1\n",
          "block 1: CTA-861 extension, revision 3\n", "checksums: right\n"})
        EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
    edid[200] ^= 1;
    EXPECT_TRUE(Contains(ReadEdidBriefly(edid), "checksums: wrong in block 1\n"));
    edid.resize(128);
    EXPECT_TRUE(Contains(ReadEdidBriefly(edid), "more extensions announced than the bytes hold"));
    edid.resize(6);
    EXPECT_TRUE(Contains(ReadEdidBriefly(edid), "header: missing"));
}

}  // namespace
}  // namespace qncap::test
