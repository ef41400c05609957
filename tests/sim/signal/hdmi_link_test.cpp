// What a simulated digital source puts on its link: InfoFrames, TMDS rates, audio clock
// regeneration and channel status, 3D rasters; and what it reads from the sink on hot-plug.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/chips/receiver_chip.h"
#include "sim/signal/hdmi_link.h"
#include "sim/signal/hdmi_source.h"

namespace qn::sim::test {
namespace {

// Sets fields to distinctive values on one link, then reads them back from the packet bytes. A DVI
// link serves as the opposite case and must yield nothing in any slot.
TEST(HdmiLinkTest, EveryInfoFrameSumsToZeroAndCarriesItsFields) {
    HdmiLink link;
    link.encoding = PixelEncoding::Ycbcr422;
    link.vic = 16;
    link.pictureAspect = 2;
    link.layout = Layout3d::SideBySide;
    link.hdr = true;
    link.audio.sampleRate = 48000;
    link.audio.channels = 8;
    HdmiSource source(SignalTiming::P1080(60), {ColourFormat::Bt709, QuantRange::Full, 10}, link);
    for (unsigned slot : {0u, 1u, 2u, 4u, 10u}) {
        const std::vector<uint8_t> p = source.InfoFrame(slot);
        ASSERT_FALSE(p.empty()) << slot;
        EXPECT_TRUE(ChecksumValid(p)) << slot;
        // Three header bytes and the checksum come before the payload, whose length is p[2]. Data
        // byte n therefore sits at index 3 + n, which puts the VIC, data byte 4, at index 7.
        EXPECT_EQ(p.size(), 4u + p[2]) << slot;
    }
    const std::vector<uint8_t> avi = source.InfoFrame(0);
    EXPECT_EQ(avi[4] >> 5 & 3, 1);  // Y1Y0 4:2:2
    EXPECT_EQ(avi[5] >> 6, 2);      // C1C0 BT.709
    EXPECT_EQ(avi[5] >> 4 & 3, 2);  // M1M0 16:9
    EXPECT_EQ(avi[7], 16);          // VIC
    EXPECT_EQ(avi[8] >> 6, 1);      // YQ full
    const std::vector<uint8_t> vsif = source.InfoFrame(4);
    // The 24-bit identifier is sent low byte first, as 0x03, 0x0C, 0x00.
    EXPECT_EQ(vsif[4] | vsif[5] << 8 | vsif[6] << 16, 0x000C03);
    EXPECT_EQ(vsif[7] >> 5, 2);                // 3D format
    EXPECT_EQ(vsif[8] >> 4, 8);                // side by side (half)
    // The field holds the channel count less one.
    EXPECT_EQ(source.InfoFrame(1)[4] & 7, 7);  // eight channels

    HdmiLink dvi;
    dvi.kind = LinkKind::Dvi;
    HdmiSource plain(SignalTiming::P720(60), {}, dvi);
    for (unsigned slot = 0; slot < HdmiSource::kSlots; ++slot)
        EXPECT_TRUE(plain.InfoFrame(slot).empty()) << slot;
}

TEST(HdmiLinkTest, TmdsRateFollowsEncodingAndDepth) {
    const SignalTiming uhd = SignalTiming::P2160(60);  // 594 MHz
    struct Case {
        PixelEncoding encoding;
        unsigned depth;
        uint64_t hz;
    };
    // Depth scales the rate by depth / 8, so 10 bits turn 594 MHz into 742.5 MHz. 4:2:2 is the
    // exception and keeps the pixel rate at 12 bits. 4:2:0 halves the rate before scaling: 297
    // MHz, then 371.25 MHz at 10 bits.
    const Case cases[] = {
        {PixelEncoding::Rgb, 8, 594000000},       {PixelEncoding::Ycbcr444, 10, 742500000},
        {PixelEncoding::Ycbcr422, 12, 594000000}, {PixelEncoding::Ycbcr420, 8, 297000000},
        {PixelEncoding::Ycbcr420, 10, 371250000}, {PixelEncoding::Rgb, 16, 1188000000},
    };
    for (const Case& c : cases) {
        HdmiLink link;
        link.encoding = c.encoding;
        link.depth = c.depth;
        EXPECT_EQ(TmdsCharacterRateHz(uhd, link), c.hz)
            << static_cast<int>(c.encoding) << " " << c.depth;
    }
}

TEST(HdmiLinkTest, ClockRegenerationGivesTheSampleRateBack) {
    for (unsigned rate : {32000u, 44100u, 48000u, 96000u, 192000u, 22050u}) {
        for (uint64_t tmds : {74250000ull, 148500000ull, 297000000ull}) {
            const AcrValues acr = RecommendedAcr(rate, tmds);
            // CTS is a divisor in the next step, so a zero has to end the test here.
            ASSERT_NE(acr.cts, 0u);
            // The sink's side of the calculation. For 48 kHz at 148.5 MHz, N = 6144 pairs with CTS
            // = 148500, and 148500000 x 6144 / (128 x 148500) is 48000 again. The tolerance leaves
            // room for CTS being a whole number.
            const double fs = double(tmds) * acr.n / (128.0 * acr.cts);
            EXPECT_NEAR(fs, rate, rate * 1e-5) << rate << " at " << tmds;
        }
    }
    EXPECT_EQ(RecommendedAcr(48000, 148500000).n, 6144u);
    EXPECT_EQ(RecommendedAcr(44100, 148500000).n, 6272u);
    // A sample rate of zero yields CTS zero, which callers must check before dividing.
    EXPECT_EQ(RecommendedAcr(0, 148500000).cts, 0u);
}

TEST(HdmiLinkTest, ChannelStatusCodesRateAndWordLength) {
    LinkAudio a;
    a.sampleRate = 48000;
    a.bits = 24;
    std::vector<uint8_t> cs = ChannelStatusBytes(a);
    EXPECT_EQ(cs[0] & 3, 0);  // consumer, linear PCM
    EXPECT_EQ(cs[3] & 0x0F, 2);
    // In the consumer layout the low half of byte 4 codes the word length, and 11 means 24 bits.
    EXPECT_EQ(cs[4] & 0x0F, 11);
    a.professional = true;
    a.sampleRate = 96000;
    a.linearPcm = false;
    cs = ChannelStatusBytes(a);
    // Professional status uses another layout: bit 0 marks it, bit 1 marks audio that is not
    // linear PCM, and the top two bits stay clear. The rate moves to bits 3 to 6 of byte 4, where
    // 2 means 96 kHz.
    EXPECT_EQ(cs[0] & 0xC3, 0x03);
    EXPECT_EQ(cs[4] >> 3 & 0x0F, 2);
}

TEST(HdmiLinkTest, FramePackingCarriesBothViewsAndTheGap) {
    const SignalTiming p = SignalTiming::P720(60);
    const SignalTiming packed = LinkRaster(p, Layout3d::FramePacking);
    // Two 720-line views with 30 lines between them make 1470 active lines. The total doubles from
    // 750 to 1500, so the clock must double as well.
    EXPECT_EQ(packed.vActive, 2 * 720 + 30);
    EXPECT_EQ(packed.VTotal(), 2 * p.VTotal());
    EXPECT_EQ(packed.pixelClockHz, 2 * p.pixelClockHz);  // the same frame rate
    // Top and bottom squeezes both views into the ordinary raster, so its height does not change.
    EXPECT_EQ(LinkRaster(p, Layout3d::TopAndBottom).vActive, 720);
}

TEST(HdmiLinkTest, SourceReadsThePresentedEdidOnEachRisingHotPlug) {
    ReceiverChip chip(ReceiverChip::Kind::HdmiReceiver, 0x98);
    chip.SetReset(false);
    // Shared with the chip, so the test can still ask the source what it has read.
    auto source = std::make_shared<HdmiSource>(SignalTiming::P720(60), SignalColour{}, HdmiLink{});
    chip.ConnectSource(source, source->Raster());
    EXPECT_EQ(source->EdidReads(), 0u);  // hot-plug low
    // The EDID RAM is enabled with a two-block EDID and HDCP is offered.
    for (unsigned i = 0; i < 256; ++i)
        chip.Set(ReceiverChip::kEdidMap, static_cast<uint8_t>(i), static_cast<uint8_t>(i));
    chip.Set(ReceiverChip::kRepeaterMap, 0x74, 0x01);
    chip.Set(ReceiverChip::kHdmiMap, 0x00, 0x08);
    chip.SetHotPlug(true);
    EXPECT_EQ(source->EdidReads(), 1u);
    EXPECT_EQ(source->EdidRead().size(), 256u);
    // Each byte holds its own index, so offset 200 proves that the second 128-byte block was read
    // too.
    EXPECT_EQ(source->EdidRead()[200], 200);
    EXPECT_TRUE(source->HdcpOffered());
    chip.SetHotPlug(true);  // no edge
    EXPECT_EQ(source->EdidReads(), 1u);
    // The line must fall first, or the next high would be no edge and the source would keep its
    // earlier result.
    chip.SetHotPlug(false);
    chip.Set(ReceiverChip::kRepeaterMap, 0x74, 0x00);
    // Differs from the earlier write only in bit 7, and the source then no longer sees HDCP
    // offered.
    chip.Set(ReceiverChip::kHdmiMap, 0x00, 0x88);
    chip.SetHotPlug(true);
    // The count rises even though this read finds no EDID, and the empty result replaces the 256
    // bytes from before.
    EXPECT_EQ(source->EdidReads(), 2u);
    EXPECT_TRUE(source->EdidRead().empty());
    EXPECT_FALSE(source->HdcpOffered());
}

}  // namespace
}  // namespace qn::sim::test
