// The four-link SDI receiver: quad, dual and single-link decodes with their fall-back order and
// configuration words, and whole systems on the four-link boards.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "driver/input/sdi/four_link_decode.h"
#include "driver/input/sdi/four_link_receiver.h"
#include "tests/driver/input/sdi/sdi_fixture.h"

namespace qn::test {
namespace {

// A locked 3G link of 1920 x 1080 at 50 Hz with `payload`.
FourLinkLinkState Link3g(St352Payload payload, bool levelB = false) {
    FourLinkLinkState l{};
    l.locked = true;
    l.levelB = levelB;
    l.rateClass = 3;
    l.payload = payload;
    l.totalWidth = 2640;
    l.activeWidth = 1920;
    l.field1Total = 1125;
    l.field1Active = 1080;
    l.frameDuration = 200000;
    return l;
}

constexpr St352Payload kQuad3gA{{0x97, 0xC9, 0x80, 0x01}};
constexpr ULONG kAllLinksAndPairs =
    0xF | FourLinkStatus::kQuad | 0x3F << FourLinkStatus::kPairShift;

TEST(FourLinkDecodeTest, QuadFallsBackToPairsThenToSingleLinks) {
    FourLinkLinkState links[4] = {Link3g(kQuad3gA), Link3g(kQuad3gA), Link3g(kQuad3gA),
                                  Link3g(kQuad3gA)};
    FourLinkPicture p{};
    // Identical 0x97 payloads on four links: one quad-link picture even with the pair bits set.
    ASSERT_TRUE(DecodeFourLinkPicture(links, kAllLinksAndPairs, &p));
    EXPECT_EQ(p.sdiType, 15);
    EXPECT_EQ(p.mask, 0xFu);
    EXPECT_EQ(p.activeWidth, 3840u);
    EXPECT_EQ(p.field1Active, 2160u);
    EXPECT_EQ(p.colour, kSdiColourBt709);
    EXPECT_EQ(FourLinkConfigurationWord(p), 1u << 21 | 1u << 16 | 3u << 8 | 0xFu << 4 | 3);

    // One link differs: no quad. Links 0 and 1 carry a dual-link 3G level A pair (0x94).
    const St352Payload dual0{{0x94, 0xC9, 0x80, 0x01}}, dual1{{0x94, 0xC9, 0x80, 0x41}};
    links[0] = Link3g(dual0);
    links[1] = Link3g(dual1);
    ASSERT_TRUE(DecodeFourLinkPicture(links, kAllLinksAndPairs, &p));
    EXPECT_EQ(p.sdiType, 11);
    EXPECT_EQ(p.mask, 0x3u);
    EXPECT_EQ(p.order, 4u);  // link 1 numbers itself above link 0: (b << 2) | a
    EXPECT_EQ(FourLinkConfigurationWord(p), 5u << 16 | 4u << 8 | 0x3u << 4 | 3);

    // No pair decodes: the first locked link on its own (0x97 alone is a 3G level A picture).
    links[0] = Link3g(kQuad3gA);
    ASSERT_TRUE(DecodeFourLinkPicture(links, kAllLinksAndPairs, &p));
    EXPECT_EQ(p.sdiType, 2);
    EXPECT_EQ(p.mask, 0x1u);
    EXPECT_EQ(p.activeWidth, 1920u);
}

TEST(FourLinkDecodeTest, SingleLinkRulesByRateClass) {
    const struct {
        const char* what;
        ULONG rateClass;
        bool levelB, interlaced;
        St352Payload payload;
        ULONG width, lines1, lines2;
        LONG type, scanning, depth, colour, aspectX, aspectY;
        ULONG outWidth, outLines1, formatCode, linkCode;
        LONG yOffset;
    } cases[] = {
        // 525 lines over two fields: 240 each, four lines (two a field) down.
        {"SD 525",
         1,
         false,
         true,
         {{0x81, 0x06, 0x80, 0x00}},
         1440,
         244,
         243,
         0,
         0,
         0,
         kSdiColourBt601,
         16,
         9,
         720,
         240,
         0,
         0,
         2},
        {"HD PsF",
         2,
         false,
         true,
         {{0x85, 0x46, 0x20, 0x01}},
         1920,
         540,
         540,
         1,
         1,
         1,
         kSdiColourBt709,
         16,
         9,
         1920,
         540,
         1,
         0,
         0},
        {"3G-A RGB 12-bit",
         3,
         false,
         false,
         {{0x89, 0xCA, 0x82, 0x02}},
         1920,
         1080,
         0,
         2,
         3,
         2,
         kSdiColourRgb,
         16,
         9,
         960,
         1080,
         4,
         0,
         0},
        {"6G level B",
         4,
         true,
         false,
         {{0xC0, 0xCA, 0x20, 0x01}},
         1920,
         1080,
         0,
         7,
         3,
         1,
         kSdiColourBt2020,
         16,
         9,
         3840,
         2160,
         1,
         1,
         0},
        {"12G",
         5,
         false,
         false,
         {{0xCE, 0xCA, 0x80, 0x01}},
         3840,
         1080,
         0,
         9,
         3,
         1,
         kSdiColourBt709,
         16,
         9,
         3840,
         2160,
         1,
         1,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FourLinkLinkState links[4] = {};
        links[0] = Link3g(c.payload, c.levelB);
        links[0].rateClass = c.rateClass;
        links[0].interlaced = c.interlaced;
        links[0].activeWidth = c.width;
        links[0].field1Active = c.lines1;
        links[0].field2Active = c.lines2;
        FourLinkPicture p{};
        ASSERT_TRUE(DecodeFourLinkPicture(links, 0x1, &p));
        EXPECT_EQ(p.sdiType, c.type);
        EXPECT_EQ(p.scanning, c.scanning);
        EXPECT_EQ(p.bitDepth, c.depth);
        EXPECT_EQ(p.colour, c.colour);
        EXPECT_EQ(p.aspectX, c.aspectX);
        EXPECT_EQ(p.aspectY, c.aspectY);
        EXPECT_EQ(p.activeWidth, c.outWidth);
        EXPECT_EQ(p.field1Active, c.outLines1);
        EXPECT_EQ(p.formatCode, c.formatCode);
        EXPECT_EQ(p.linkCode, c.linkCode);
        EXPECT_EQ(p.yOffset, c.yOffset);
    }
    // Rate classes 0, 6 and 7 have no single-link decode.
    for (ULONG rateClass : {0u, 6u, 7u}) {
        FourLinkLinkState links[4] = {};
        links[0] = Link3g(kQuad3gA);
        links[0].rateClass = rateClass;
        FourLinkPicture p{};
        EXPECT_FALSE(DecodeFourLinkPicture(links, 0x1, &p)) << rateClass;
    }
}

class FourLinkSystemTest : public SdiTest {};

TEST_F(FourLinkSystemTest, SourcesOnSpruceAndTheConfigurationWord) {
    Start("spruce");
    fn().Video().SetPixelWork(false);
    const struct {
        const char* source;
        LONG type;
        LONG width, height;
        ULONG duration;
        uint32_t linkMask;
    } cases[] = {
        {"3840x2160p50,quad,3g-a", 15, 3840, 2160, 200000, 0xF},
        {"3840x2160p30,dual,3g-b", 12, 3840, 2160, 333333, 0x3},
        {"3840x2160p60,12g", 9, 3840, 2160, 166667, 0x1},
        // No quad-link 12G decode: every 12G link carries the whole picture, link 0 is taken.
        {"3840x2160p50,quad,12g", 9, 3840, 2160, 200000, 0x1},
        {"3840x2160p50,dual,12g", 9, 3840, 2160, 200000, 0x1},
        {"1920x1080p59.94,3g-a", 2, 1920, 1080, 166833, 0x1},
        // 487 active lines in the two fields: 240 each, the picture two lines a field down.
        {"720x486i59.94", 0, 720, 480, 333667, 0x1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        sim::SdiSignal s = Parse(c.source);
        s.audio.groups = 0x3;
        Connect(s);
        const InputStatusSet r = Poll();
        EXPECT_EQ(+r.video.state, kSignalLocked);
        EXPECT_EQ(+r.specific.sdi.sdiType, c.type);
        EXPECT_EQ(+r.video.activeWidth, c.width);
        EXPECT_EQ(+r.video.activeHeight, c.height);
        EXPECT_EQ(ULONG{r.video.frameDuration}, c.duration);
        EXPECT_EQ((fn().FourLinkReceiver()->Configuration() >> 4) & 0xF, c.linkMask);
        EXPECT_EQ(+r.audio.channelPairs, 15);
        EXPECT_EQ(+r.audio.sampleRate, 48000u);
        EXPECT_EQ(+r.audio.bitsPerSample, c.type == 0 ? 20 : 24);
        EXPECT_EQ(+r.audio.sourceSelector, 1 << 4 | 0 << 2 | 1);
        EXPECT_EQ(+r.video.yOffset, c.type == 0 ? 2 : 0);
    }
    fn().ConnectSdiSource(0, nullptr, {});
    EXPECT_EQ(+Poll().video.state, kSignalNone);
}

}  // namespace
}  // namespace qn::test

namespace qn::test {
namespace {

// The four-link block as plain registers, with the writes to the configuration word kept.
class FourLinkRegisters final : public RegisterAccess {
  public:
    ULONG ReadRegister(ULONG offset) override {
        auto it = words.find(offset);
        return it == words.end() ? 0 : it->second;
    }
    void WriteRegister(ULONG offset, ULONG value) override {
        if (offset == BlockBase::kFourLinkSdiReceiver + FourLinkRegister::kStatus)
            configurations.push_back(value);
    }
    void SleepMilliseconds(ULONG) override {}
    void WaitMicroseconds(ULONG) override {}
    void DelayMicroseconds(ULONG) override {}

    void Link(ULONG n, ULONG status, ULONG payload) {
        const ULONG base = BlockBase::kFourLinkSdiReceiver + 32 + 32 * n;
        words[base] = status;
        words[base + 4] = payload;
        words[base + 12] = 2200 | 1920u << 16;
        words[base + 16] = 1125 | 1080u << 16;
        words[base + 24] = 2083333;  // 1/60 s of 125 MHz
    }
    std::map<ULONG, ULONG> words;
    std::vector<ULONG> configurations;
};

TEST(FourLinkReceiverTest, NothingDecodableClearsAndForgetsTheConfiguration) {
    FourLinkRegisters regs;
    FourLinkReceiver receiver;
    receiver.Attach(&regs);
    const ULONG statusWord = BlockBase::kFourLinkSdiReceiver + FourLinkRegister::kStatus;
    regs.words[statusWord] = 0x1 | FourLinkStatus::kPictureLocked;
    regs.Link(0, 1 | 3 << 4 | 1 << 12, 0x0180CB89);  // 3G 1080p60, payload 0x89
    InputStatusSet records{};
    receiver.Measure(records, 4096, 2160);
    EXPECT_EQ(+records.video.state, kSignalLocked);
    EXPECT_EQ(ULONG{records.video.frameDuration}, 166667u);
    ASSERT_EQ(regs.configurations.size(), 1u);
    const ULONG word = regs.configurations[0];
    EXPECT_EQ(word, 1u << 16 | 1u << 4 | 3);
    receiver.Measure(records, 4096, 2160);
    EXPECT_EQ(regs.configurations.size(), 1u);  // unchanged: not written again

    // Rate classes 0, 6 and 7 have no decode: Unsupported, the word 0, and the next decode writes
    // its word again.
    for (ULONG rateClass : {0u, 6u, 7u}) {
        regs.Link(0, 1 | rateClass << 4 | 1 << 12, 0x0180CB89);
        records = InputStatusSet{};
        receiver.Measure(records, 4096, 2160);
        EXPECT_EQ(+records.video.state, kSignalUnsupported) << rateClass;
        EXPECT_EQ(regs.configurations.back(), 0u) << rateClass;
        EXPECT_EQ(receiver.Configuration(), 0u);
    }
    regs.Link(0, 1 | 3 << 4 | 1 << 12, 0x0180CB89);
    receiver.Measure(records, 4096, 2160);
    EXPECT_EQ(regs.configurations.back(), word);
}

// The model's status bit 31 must not lock a configuration that leaves out a link the picture
// needs or names one the source does not use.
TEST_F(FourLinkSystemTest, ModelLocksOnlyConfigurationsThatCarryThePicture) {
    Start("quince");
    fn().Video().SetPixelWork(false);
    const struct {
        const char* source;
        uint32_t word;
        bool locked;
    } cases[] = {
        {"3840x2160p50,quad,12g", 0x1 << 4 | 3, true},
        {"3840x2160p50,quad,12g", 0x8 << 4 | 3, true},
        {"3840x2160p50,quad,12g", 0x3 << 4 | 3, false},
        {"3840x2160p50,quad,12g", 0x1 << 4, false},  // not marked valid
        {"3840x2160p50,dual,12g", 0x4 << 4 | 3, false},
        {"3840x2160p50,quad,3g-a", 0xF << 4 | 3, true},
        {"3840x2160p50,quad,3g-a", 0x1 << 4 | 3, false},
    };
    sim::FourLinkReceiverBlock& block = *fn().FourLinkReceiver();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " word 0x" << std::hex << c.word);
        Connect(Parse(c.source));
        block.Write(sim::FourLinkReceiverBlock::kStatus, c.word);
        EXPECT_EQ((block.Read(sim::FourLinkReceiverBlock::kStatus) >> 31) != 0, c.locked);
    }
}

}  // namespace
}  // namespace qn::test
