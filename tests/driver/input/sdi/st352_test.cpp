// The payload identifier decoding every SDI receiver shares, and its tables.
#include <gtest/gtest.h>

#include "driver/input/sdi/sdi_audio.h"
#include "driver/input/sdi/st352.h"

namespace qn::test {
namespace {

TEST(St352Test, PayloadsDecodeToTheirFields) {
    const struct {
        const char* what;
        St352Payload payload;
        bool valid;
        LONG scanning, depth, sampling, aspectX, aspectY;
        bool rgb;
    } cases[] = {
        // Code 5 (1080 3G level A): progressive transport and picture.
        {"1080p 3G-A", {{0x89, 0xCA, 0x80, 0x01}}, true, kSdiProgressive, 1, 0, 16, 9, false},
        // Byte 2 bit 6 set and bit 7 clear: a segmented frame.
        {"1080PsF", {{0x85, 0x46, 0xA0, 0x01}}, true, kSdiSegmentedFrame, 1, 0, 16, 9, false},
        {"1080i", {{0x85, 0x06, 0xA0, 0x01}}, true, kSdiInterlaced, 1, 0, 16, 9, false},
        // Codes 1, 4, 11, 13 take bit 6 alone; 1 and 13 carry the aspect in byte 3 bit 7.
        {"525 4:3", {{0x81, 0x06, 0x00, 0x01}}, true, kSdiInterlaced, 1, 0, 4, 3, false},
        {"525 16:9", {{0x81, 0x06, 0x80, 0x01}}, true, kSdiInterlaced, 1, 0, 16, 9, false},
        {"720p", {{0x84, 0x4B, 0x80, 0x00}}, true, kSdiProgressive, 0, 0, 16, 9, false},
        {"RGB 12-bit", {{0x89, 0xCA, 0x82, 0x02}}, true, kSdiProgressive, 2, 2, 16, 9, true},
        {"not version 1", {{0x05, 0xCA, 0x82, 0x02}}, false, kSdiProgressive, 2, 2, 16, 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const St352Fields f = DecodeSt352(c.payload);
        EXPECT_EQ(f.valid, c.valid);
        EXPECT_EQ(f.scanning, c.scanning);
        EXPECT_EQ(f.bitDepth, c.depth);
        EXPECT_EQ(f.sampling, c.sampling);
        EXPECT_EQ(f.aspectX, c.aspectX);
        EXPECT_EQ(f.aspectY, c.aspectY);
        EXPECT_EQ(f.rgb, c.rgb);
    }
    EXPECT_TRUE(DecodeSt352({{0xC1, 0, 0, 0}}).sdiType8);
    EXPECT_EQ(St352Payload::FromWord(0x01A04685u), (St352Payload{{0x85, 0x46, 0xA0, 0x01}}));
}

TEST(St352Test, PictureRateCodesGiveTheirPeriods) {
    EXPECT_EQ(PictureRatePeriod(0), 0u);
    EXPECT_EQ(PictureRatePeriod(2), 417083u);
    EXPECT_EQ(PictureRatePeriod(6), 333667u);
    EXPECT_EQ(PictureRatePeriod(10), 166833u);
    EXPECT_EQ(PictureRatePeriod(15), 83333u);
    EXPECT_EQ(PictureRatePeriod(16), 0u);
    EXPECT_EQ(FourLinkStandardPeriod(9), 166667u);
    EXPECT_EQ(FourLinkStandardPeriod(10), 0u);
}

TEST(SdiAudioTest, RatesSnapAndChannelStatusDecides) {
    EXPECT_EQ(SnapSdiSampleRate(47952), 48000u);  // 800 samples over 1/59.94 s
    EXPECT_EQ(SnapSdiSampleRate(48480), 48000u);
    EXPECT_EQ(SnapSdiSampleRate(48481), 0u);
    EXPECT_EQ(SnapSdiSampleRate(0), 0u);
    EXPECT_EQ(RateFromSamplesPerFrame(800, 166833), 47952u);
    // A count far beyond 32 bits of arithmetic still divides correctly.
    EXPECT_EQ(RateFromSamplesPerFrame(0xFFFFF, 166833), 62851773u);
    EXPECT_EQ(RateFromSamplesPerFrame(800, 0), 0u);

    // Within 1% of the channel-status rate that rate wins; beyond, the measurement does.
    EXPECT_EQ(ChooseSdiSampleRate(0, 48000), 48000u);
    EXPECT_EQ(ChooseSdiSampleRate(48000, 48000), 48000u);
    EXPECT_EQ(ChooseSdiSampleRate(48000, 47600), 47600u);
    EXPECT_EQ(ChooseSdiSampleRate(96000, 48000), 96000u);

    UCHAR cs[24] = {0x81, 0, 11 << 2};  // professional, 48 kHz, 24-bit words
    ChannelStatusAudio a = DecodeChannelStatus(cs);
    EXPECT_TRUE(a.linearPcm);
    EXPECT_EQ(a.sampleRate, 48000u);
    EXPECT_EQ(a.bitsPerSample, 24);
    UCHAR consumer[24] = {0x02, 0, 0, 0x03, 0x02};  // not PCM, 32 kHz, 16 bits
    a = DecodeChannelStatus(consumer);
    EXPECT_FALSE(a.linearPcm);
    EXPECT_EQ(a.sampleRate, 32000u);
    EXPECT_EQ(a.bitsPerSample, 16);
}

}  // namespace
}  // namespace qn::test
