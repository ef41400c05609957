// The four default EDIDs: byte for byte as the boards' documentation gives them, and what
// edid-decode reads from each (manufacturer, product, names, VICs, vendor blocks).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/input/edid/default_edids.h"
#include "tests/driver/input/edid/edid_decode.h"

namespace qn::test {
namespace {

// data/default_edids.txt: "kind N" and then sixteen lines "OOO: XX XX ...".
std::vector<std::vector<uint8_t>> ReferenceEdids() {
    // A file that cannot be opened makes the first getline fail, so the result is empty and the
    // caller's size check reports it.
    std::ifstream file(QN_EDID_TEST_DATA "/default_edids.txt");
    std::vector<std::vector<uint8_t>> kinds;
    std::string line;
    while (std::getline(file, line)) {
        // The number after "kind " is not read: a block's position in the file decides its index,
        // so the blocks must stay in kind order.
        if (line.rfind("kind ", 0) == 0) {
            kinds.emplace_back();
        } else if (!kinds.empty() && line.size() > 5 && line[3] == ':') {
            // Five characters are the three-digit offset, the colon and a space: "010: 00 FF"
            // leaves "00 FF". The offset itself is not checked. Lines ahead of the first "kind"
            // are skipped, so kinds.back() always exists here.
            std::istringstream bytes(line.substr(5));
            unsigned value;
            // The value is read as an unsigned because extracting into a uint8_t would take a
            // single character instead of a hex number.
            while (bytes >> std::hex >> value)
                kinds.back().push_back(uint8_t(value));
        }
    }
    return kinds;
}

TEST(DefaultEdidsTest, BytesAreExactAndEveryBlockSumsToZero) {
    const std::vector<std::vector<uint8_t>> reference = ReferenceEdids();
    // This has to end the test on a mismatch, since the loop indexes the reference by kind.
    ASSERT_EQ(reference.size(), kDefaultEdidKinds);
    for (LONG kind = 0; kind < LONG(kDefaultEdidKinds); ++kind) {
        SCOPED_TRACE(kind);
        const std::vector<uint8_t> edid = DefaultEdidBytes(kind);
        EXPECT_EQ(edid, reference[size_t(kind)]);
        // The checksums are recomputed on a copy. If that changes a byte, the table's own checksum
        // was wrong.
        std::vector<uint8_t> resummed = edid;
        FixChecksums(resummed);
        EXPECT_EQ(resummed, edid);
    }
}

TEST(DefaultEdidsTest, EdidDecodeReadsWhatEachKindOffers) {
    if (!EdidDecodeInstalled())
        GTEST_SKIP() << "edid-decode is not installed (scripts/packages.d/settings.txt)";
    struct Case {
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Indexed by kind, so the order matters. A kind added without an entry here would get two
    // empty lists and check no text at all.
    const Case cases[kDefaultEdidKinds] = {
        {{"Manufacturer: QNT", "Model: 57600", "Serial Number: 12345678", "week 1 of 2015",
          "'Lumenvector'", "max dotclock 170 MHz", "VIC  16:", "(native)", "VIC  21:", "Linear PCM",
          "Vendor-Specific Data Block (HDMI)", "Source physical address: 2.0.0.0",
          "Maximum TMDS clock: 225 MHz", "DC_48bit", "Basic audio support"},
         {"HDMI Forum"}},
        {{"Manufacturer: QNT", "Model: 53504", "week 1 of 2010", "'ZR200KT 4K'",
          "max dotclock 300 MHz", "VIC  63:", "VIC  64:", "Maximum TMDS clock: 300 MHz",
          "HDMI VIC 4:", "3840x2160   30.000000 Hz"},
         {"HDMI Forum"}},
        {{"Manufacturer: QNT", "Model: 1", "week 1 of 2016", "'QUENTARO'", "max dotclock 600 MHz",
          "VIC  97:", "VIC 102:", "AC-3", "DTS", "Source physical address: 1.0.0.0",
          "Maximum TMDS clock: 600 MHz", "Vendor-Specific Data Block (HDMI Forum)", "SCDC Present",
          "Video Capability Data Block", "YCbCr 4:2:0 Capability Map Data Block", "1366x768"},
         {}},
        {{"Manufacturer: QNT", "Model: 53504", "week 1 of 2013", "'ZR200KT-DVI'",
          "max dotclock 330 MHz", "VIC  63:", "3840x2160   30.000000 Hz"},
         {"Vendor-Specific Data Block", "Audio Data Block", "Speaker Allocation"}},
    };
    for (LONG kind = 0; kind < LONG(kDefaultEdidKinds); ++kind) {
        SCOPED_TRACE(kind);
        const std::optional<std::string> decoded = EdidDecode(DefaultEdidBytes(kind));
        // Stops before the dereferences below when the tool gave no output.
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(DecodedWhole(*decoded)) << *decoded;
        for (const std::string& part : cases[kind].present)
            EXPECT_TRUE(Has(*decoded, part)) << part << "\n" << *decoded;
        // Kind 3 names the vendor block without its suffix, which covers both the HDMI and the
        // HDMI Forum form.
        for (const std::string& part : cases[kind].absent)
            EXPECT_FALSE(Has(*decoded, part)) << part;
    }
}

}  // namespace
}  // namespace qn::test
