// `qncap capture` from SDI sources: the caption pin's pairs written as an SCC file that ffmpeg
// reads back into the text the source sent, and the SDI source forms the command line takes.
#include <gtest/gtest.h>

#include "tests/tools/qncap/capture_csv.h"
#include "tests/tools/qncap/run_program.h"
#include "tools/qncap/caption_file.h"
#include "tools/qncap/machine.h"

namespace qncap::test {
namespace {

TEST(QncapSdiTest, CaptionTextSurvivesThePinAndTheSccFile) {
    ScratchDir dir;
    const std::string scc = dir.Path("captions.scc"), srt = dir.Path("captions.srt");
    const ProgramResult run =
        RunQncap({"capture", "--board", "dogwood", "--source",
                  "sdi:720x486i59.94,captions=Hello, SDI 42", "--format", "YUY2", "--size",
                  "720x480", "--seconds", "4", "--out", dir.Path("clip.y4m"), "--captions", scc});
    ASSERT_EQ(run.status, 0) << run.err;
    const ProgramResult ffmpeg = RunProgram("ffmpeg", {"-loglevel", "error", "-y", "-i", scc, srt});
    ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.err;
    const std::vector<uint8_t> bytes = ReadFile(srt);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("Hello, SDI 42"), std::string::npos) << text;
    // One caption, shown after the source began it and erased two seconds later.
    EXPECT_NE(text.find("00:00:00,"), std::string::npos) << text;
    EXPECT_EQ(text.find("2\n"), std::string::npos) << text;
}

// A 2160p50 source on four 12G links locks (after five frames or so) and its pictures carry
// consecutive frame codes one source frame apart. (The driver's tests capture it on both
// four-link boards.)
TEST(QncapSdiTest, QuadLink12gSourceIsCaptured) {
    ScratchDir dir;
    const std::string csv = dir.Path("clip.csv");
    const ProgramResult run =
        RunQncap({"capture", "--board", "spruce", "--source", "sdi:3840x2160p50,quad,12g",
                  "--format", "YUY2", "--size", "1920x1080", "--frames", "10", "--out",
                  dir.Path("clip.y4m"), "--csv", csv});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<CsvCode> codes = CsvCodes(csv);
    ASSERT_GE(codes.size(), 4u) << run.out;
    // The first picture after the lock can come twice: it is left out.
    for (size_t i = 2; i < codes.size(); ++i) {
        EXPECT_EQ(codes[i].counter, codes[i - 1].counter + 1) << i;
        EXPECT_NEAR(codes[i].end - codes[i - 1].end, 200000, 2) << i;
    }
}

TEST(QncapSdiTest, SccLinesGroupThePairsThatArrivedTogether) {
    const std::vector<TimedPair> pairs = {
        {0, {0x94, 0x20}}, {0, {0x94, 0x20}}, {10000000, {0xC8, 0x49}}, {36036000, {0x94, 0x2C}}};
    EXPECT_EQ(SccText(pairs),
              "Scenarist_SCC V1.0\n\n00:00:00:00\t9420 9420\n00:00:01:00\tc849\n"
              "00:00:03:18\t942c\n");
}

TEST(QncapSdiTest, SdiSourcesParseWithTheirOptions) {
    std::string error;
    auto s = ParseSource("sdi:1920x1080p59.94,3g-a", &error);
    ASSERT_TRUE(s.has_value()) << error;
    ASSERT_TRUE(s->sdi.has_value());
    EXPECT_EQ(s->sdi->rate, qn::sim::SdiRate::G3A);
    EXPECT_EQ(s->frameRate.num, 60000u);
    EXPECT_EQ(s->frameRate.den, 1001u);
    s = ParseSource("sdi:3840x2160p50,quad", &error);
    ASSERT_TRUE(s.has_value()) << error;
    EXPECT_EQ(s->sdi->links, qn::sim::SdiLinks::Quad);
    s = ParseSource("sdi:720x486i59.94,captions=A, B", &error);
    ASSERT_TRUE(s.has_value()) << error;
    EXPECT_EQ(s->captions, "A, B");
    EXPECT_EQ(s->frameRate.num, 30000u);
    // Embedded audio: a rate and as many groups of four channels as asked for.
    struct Audio {
        const char* text;
        uint32_t rate;
        uint8_t groups;
    };
    for (const Audio& a : {Audio{"sdi:1920x1080p50,audio=96000", 96000, 0x1},
                           Audio{"sdi:1920x1080p50,audio=44100x8", 44100, 0x3},
                           Audio{"sdi:720x486i59.94,audio=48000x16,captions=X", 48000, 0xF}}) {
        s = ParseSource(a.text, &error);
        ASSERT_TRUE(s.has_value()) << a.text << ": " << error;
        EXPECT_EQ(s->sdi->audio.sampleRate, a.rate) << a.text;
        EXPECT_EQ(s->sdi->audio.groups, a.groups) << a.text;
    }
    for (const char* bad : {"sdi:1920x1080p59.94,4g", "sdi:1920x1080", "sdi:1920x1080p7.3",
                            "sdi:720x486i59.94,captions=", "sdi:1920x1080p50,audio=22050",
                            "sdi:1920x1080p50,audio=48000x6", "sdi:1920x1080p50,audio=48000x20",
                            "sdi:1920x1080p50,audio=48000x0",
                            "sdi:1920x1080p50,audio=", "sdi:1920x1080p50,audio=48k"}) {
        EXPECT_FALSE(ParseSource(bad, &error).has_value()) << bad;
        EXPECT_NE(error.find("bad source"), std::string::npos) << bad;
    }
}

}  // namespace
}  // namespace qncap::test
