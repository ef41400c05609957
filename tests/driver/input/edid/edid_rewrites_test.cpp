// The rewrites of a loop-through sink's EDID as pure functions over a buffer, judged by
// edid-decode: what the HDMI rewrite adds, what the 300 MHz rewrite takes away, the extension
// count cut to what the receiver holds, and malformed EDIDs left exactly as they came.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/input/edid/edid_rewrites.h"
#include "sim/chips/ddc_sink.h"
#include "tests/driver/input/edid/edid_decode.h"

namespace qn::test {
namespace {

// A rewrite over a vector: the buffer the driver uses, the length in and out.
struct Rewritten {
    bool done;
    std::vector<uint8_t> edid;
};
using Rewrite = bool (*)(UCHAR (&)[kEdidBufferBytes], ULONG*);

Rewritten Apply(Rewrite rewrite, const std::vector<uint8_t>& in) {
    UCHAR buffer[kEdidBufferBytes] = {};
    std::memcpy(buffer, in.data(), std::min(in.size(), sizeof buffer));
    ULONG length = ULONG(in.size());
    const bool done = rewrite(buffer, &length);
    return {done, std::vector<uint8_t>(buffer, buffer + std::min<ULONG>(length, sizeof buffer))};
}

std::string Decoded(const std::vector<uint8_t>& edid) {
    const std::optional<std::string> text = EdidDecode(edid);
    return text ? *text : "";
}

class EdidRewriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!EdidDecodeInstalled())
            GTEST_SKIP() << "edid-decode is not installed (scripts/packages.d/settings.txt)";
    }
};

TEST_F(EdidRewriteTest, HdmiRewriteGivesADviSinkAnExtensionWithTheVendorBlock) {
    const std::vector<uint8_t> dvi = sim::DdcSink::DefaultEdid();
    const Rewritten r = Apply(RewriteEdidForHdmi, dvi);
    ASSERT_TRUE(r.done);
    ASSERT_EQ(r.edid.size(), 256u);
    EXPECT_TRUE(std::equal(dvi.begin(), dvi.begin() + 126, r.edid.begin()));
    const std::string d = Decoded(r.edid);
    EXPECT_TRUE(DecodedWhole(d)) << d;
    EXPECT_TRUE(Has(d, "Block 1, CTA-861 Extension Block")) << d;
    EXPECT_TRUE(Has(d, "Vendor-Specific Data Block (HDMI), OUI 00-0C-03")) << d;
    EXPECT_TRUE(Has(d, "Source physical address: 0.0.0.0")) << d;
    EXPECT_TRUE(Has(d, "Basic audio support")) << d;
    // Once is enough: a second rewrite finds the block and changes nothing.
    EXPECT_EQ(Apply(RewriteEdidForHdmi, r.edid).edid, r.edid);
}

TEST_F(EdidRewriteTest, HdmiRewriteInsertsTheBlockBeforeTheTimingsAndKeepsThem) {
    // Kind 3 is a DVI sink's EDID with a CTA-861 extension: VICs and a 4K detailed timing.
    const std::vector<uint8_t> dvi = DefaultEdidBytes(3);
    const Rewritten r = Apply(RewriteEdidForHdmi, dvi);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.edid[128 + 2], dvi[128 + 2] + 6);  // the detailed timings moved up
    const std::string before = Decoded(dvi), after = Decoded(r.edid);
    EXPECT_TRUE(DecodedWhole(after)) << after;
    EXPECT_FALSE(Has(before, "Vendor-Specific Data Block (HDMI)"));
    EXPECT_TRUE(Has(after, "Vendor-Specific Data Block (HDMI)")) << after;
    EXPECT_TRUE(Has(after, "Basic audio support")) << after;
    for (const char* kept : {"VIC  63:", "VIC  16:", "3840x2160   30.000000 Hz", "'ZR200KT-DVI'"})
        EXPECT_TRUE(Has(after, kept)) << kept << "\n" << after;
    // An HDMI EDID with audio is already what the rewrite makes.
    EXPECT_EQ(Apply(RewriteEdidForHdmi, DefaultEdidBytes(0)).edid, DefaultEdidBytes(0));
}

// The 4K60 sink loses every claim above 300 MHz; the rest of its capabilities stay.
TEST_F(EdidRewriteTest, ThreeHundredMegahertzRewriteLeavesNoHigherClaim) {
    std::vector<uint8_t> scdb = DefaultEdidBytes(2);
    // The same capabilities in the HDMI Forum's sink capability block instead of its vendor block.
    const size_t forum = Find(scdb, {0x67, 0xD8, 0x5D, 0xC4});
    ASSERT_LT(forum, scdb.size());
    const uint8_t capability[] = {0xE7, 0x79, 0x00, 0x01, 0x78, 0x80, 0x03, 0x00};
    std::memcpy(scdb.data() + forum, capability, sizeof capability);
    FixChecksums(scdb);
    ASSERT_TRUE(Has(Decoded(scdb), "HDMI Forum Sink Capability Data Block")) << Decoded(scdb);

    // The range limits in the base block's last descriptor slot instead of its third.
    std::vector<uint8_t> lastSlot = DefaultEdidBytes(2);
    std::swap_ranges(lastSlot.begin() + 0x5A, lastSlot.begin() + 0x6C, lastSlot.begin() + 0x6C);
    FixChecksums(lastSlot);
    ASSERT_TRUE(Has(Decoded(lastSlot), "max dotclock 600 MHz"));

    for (const std::vector<uint8_t>& sink : {DefaultEdidBytes(2), scdb, lastSlot}) {
        const std::string before = Decoded(sink);
        ASSERT_GT(HighestClaimedClock(before), 590.0);
        const Rewritten r = Apply(ReduceEdidTo300Mhz, sink);
        ASSERT_TRUE(r.done);
        const std::string after = Decoded(r.edid);
        EXPECT_TRUE(DecodedWhole(after)) << after;
        EXPECT_FALSE(Has(after, "HDMI Forum")) << after;
        EXPECT_TRUE(Has(after, "max dotclock 300 MHz")) << after;
        EXPECT_TRUE(Has(after, "Maximum TMDS clock: 300 MHz")) << after;
        EXPECT_TRUE(Has(after, "3840x2160   30.000000 Hz")) << after;  // 594 MHz halved
        EXPECT_LE(HighestClaimedClock(after), 300.0) << after;
        for (const char* kept : {"VIC  97:", "YCbCr 4:2:0 Capability Map Data Block",
                                 "Video Capability Data Block", "1366x768", "'QUENTARO'"})
            EXPECT_TRUE(Has(after, kept)) << kept << "\n" << after;
        // The freed bytes at the end of the extension are cleared.
        EXPECT_EQ(r.edid[128 + 2], sink[128 + 2] - 8);
        for (size_t i = 256 - 9; i < 255; ++i)
            EXPECT_EQ(r.edid[i], 0) << i;
    }
    // A sink without an extension still has its base block reduced.
    std::vector<uint8_t> base = DefaultEdidBytes(2);
    base.resize(128);
    base[126] = 0;
    FixChecksums(base);
    const Rewritten r = Apply(ReduceEdidTo300Mhz, base);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.edid.size(), 128u);
    EXPECT_LE(HighestClaimedClock(Decoded(r.edid)), 300.0) << Decoded(r.edid);
}

// A malformed sink EDID: what was done to a well-formed one, and which rewrites must refuse it.
struct MalformedCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool fixChecksums;  // the damage is not to a checksum
    bool hdmiOnly;      // only the HDMI rewrite cannot take it
};

TEST(EdidRewriteMalformedTest, WhatCannotBeReadSafelyIsLeftExactlyAsItCame) {
    const MalformedCase cases[] = {
        {"cut to 100 bytes", [](auto& e) { e.resize(100); }, false, false},
        {"header damaged", [](auto& e) { e[1] = 0x00; }, true, false},
        {"base checksum wrong", [](auto& e) { e[127] ^= 1; }, false, false},
        {"structure version 2", [](auto& e) { e[18] = 2; }, true, false},
        {"revision 1.2", [](auto& e) { e[19] = 2; }, true, false},
        {"an extension announced but not there", [](auto& e) { e.resize(128); }, false, false},
        {"two extensions announced", [](auto& e) { e[126] = 2; }, true, false},
        {"extension checksum wrong", [](auto& e) { e[255] ^= 1; }, false, false},
        {"extension not CTA-861", [](auto& e) { e[128] = 0x70; }, true, false},
        {"timing offset past the block", [](auto& e) { e[130] = 200; }, true, false},
        {"timing offset inside the header", [](auto& e) { e[130] = 2; }, true, false},
        {"data block past the timing offset", [](auto& e) { e[130] = 10; }, true, false},
        {"data block length past the block",
         [](auto& e) {
             // Blocks of 31 bytes from offset 4: the fourth runs from 100 to 132.
             e[130] = 127;
             for (size_t at = 128 + 4; at < 256; at += 32)
                 e[at] = 0x5F;
         },
         true, false},
        {"CTA-861 revision 2", [](auto& e) { e[129] = 2; }, true, true},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> edid = DefaultEdidBytes(2);
        c.damage(edid);
        if (c.fixChecksums)
            FixChecksums(edid);
        for (Rewrite rewrite : {RewriteEdidForHdmi, ReduceEdidTo300Mhz}) {
            if (c.hdmiOnly && rewrite == ReduceEdidTo300Mhz)
                continue;
            const Rewritten r = Apply(rewrite, edid);
            EXPECT_FALSE(r.done);
            EXPECT_EQ(r.edid, edid);
        }
    }
}

TEST(EdidRewriteMalformedTest, HdmiRewriteWithoutRoomForTheBlockChangesNothing) {
    // Kind 3 with a 13-byte vendor block of another company after its VICs and five 4K timings:
    // the six bytes of the HDMI block would run into the checksum.
    std::vector<uint8_t> edid = DefaultEdidBytes(3);
    const std::vector<uint8_t> timing(edid.begin() + 148, edid.begin() + 166);
    std::vector<uint8_t> extension(edid.begin() + 128, edid.begin() + 148);
    const std::vector<uint8_t> other = {0x6D, 0x01, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    extension.insert(extension.end(), other.begin(), other.end());
    extension[2] = uint8_t(extension.size());
    for (int i = 0; i < 5; ++i)
        extension.insert(extension.end(), timing.begin(), timing.end());
    extension.resize(128, 0);
    std::copy(extension.begin(), extension.end(), edid.begin() + 128);
    FixChecksums(edid);
    const Rewritten r = Apply(RewriteEdidForHdmi, edid);
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.edid, edid);
    // The 300 MHz rewrite reads it well.
    EXPECT_TRUE(Apply(ReduceEdidTo300Mhz, edid).done);
}

TEST(EdidFitTest, MoreExtensionsThanTheReceiverHoldsAreNotAnnounced) {
    struct Case {
        const char* what;
        size_t length;
        uint8_t count;
        bool cut;
        uint8_t presented;
    };
    const Case cases[] = {
        {"three extensions, one read", 256, 3, true, 1},
        {"one announced, none read", 128, 1, true, 0},
        {"one announced and read", 256, 1, false, 1},
        {"none", 128, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> edid = DefaultEdidBytes(0);
        edid.resize(c.length);
        edid[126] = c.count;
        FixChecksums(edid);
        const Rewritten r = Apply(FitEdidToReceiver, edid);
        EXPECT_EQ(r.done, c.cut);
        ASSERT_EQ(r.edid.size(), 128u * (1 + c.presented));
        EXPECT_EQ(r.edid[126], c.presented);
        std::vector<uint8_t> resummed = r.edid;
        FixChecksums(resummed);
        EXPECT_EQ(resummed, r.edid) << "checksums";
        EXPECT_TRUE(std::equal(edid.begin(), edid.begin() + 126, r.edid.begin()));
    }
    // A base block whose checksum is wrong is not made to look right.
    std::vector<uint8_t> broken = DefaultEdidBytes(0);
    broken[126] = 3;
    EXPECT_FALSE(Apply(FitEdidToReceiver, broken).done);
}

}  // namespace
}  // namespace qn::test
