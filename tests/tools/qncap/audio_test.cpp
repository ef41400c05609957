// `qncap audio` end to end: a 997 Hz tone sent by a simulated HDMI source at 44.1, 48 and
// 96 kHz (and by SDI sources), captured through the driver at each of those pin rates into a WAV
// file, and measured in the file by numpy (frequency, level, THD+N); and a request the pin cannot
// serve.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/tools/qncap/run_program.h"

namespace qncap::test {
namespace {

struct Measured {
    unsigned rate = 0;
    double frequency = 0, level = 0, thdn = 0;
};

// The tone on `channel` of the file, after its first half second.
Measured Measure(const std::string& wav, int channel) {
    const ProgramResult r =
        RunProgram("/usr/bin/python3", {QNCAP_MEASURE_TONE, wav, std::to_string(channel), "0.5"});
    EXPECT_EQ(r.status, 0) << r.err;
    Measured m;
    std::istringstream(r.out) >> m.rate >> m.frequency >> m.level >> m.thdn;
    return m;
}

TEST(QncapAudio, ToneKeepsItsPitchLevelAndPurityAtEveryRatePair) {
    ScratchDir dir;
    for (const char* source : {"44100", "48000", "96000"}) {
        for (const char* pin : {"44100", "48000", "96000"}) {
            SCOPED_TRACE(std::string(source) + " Hz to " + pin + " Hz");
            const std::string wav = dir.Path(std::string(source) + "-" + pin + ".wav");
            const ProgramResult run =
                RunQncap({"audio", "--board", "kauri", "--source",
                          std::string("hdmi:1280x720p60,audio=") + source, "--rate", pin,
                          "--channels", "2", "--seconds", "2", "--out", wav});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("frames of 2 channels at " + std::string(pin) + " Hz"),
                      std::string::npos)
                << run.out;
            const Measured left = Measure(wav, 0);
            EXPECT_EQ(left.rate, std::stoul(pin));
            EXPECT_NEAR(left.frequency, 997, 0.05);
            // A sine of -6 dBFS peak is -9.03 dBFS RMS.
            EXPECT_NEAR(left.level, -9.03, 0.1);
            EXPECT_LT(left.thdn, -78);
            // The second channel carries its own tone.
            EXPECT_NEAR(Measure(wav, 1).frequency, 1497, 0.05);
        }
    }
}

// SDI embedded audio through an SDI-only board and one with HDMI beside it: the source's rate
// converted to the pin's, each channel with its own tone; without an audio option the SDI source
// sends one group at 48 kHz.
TEST(QncapAudio, SdiSourcesDeliverTheirEmbeddedTones) {
    ScratchDir dir;
    struct Case {
        const char* board;
        const char* source;
        const char* pin;
    };
    for (const Case& c : {Case{"dogwood", "sdi:1920x1080p59.94,3g-a,audio=96000", "48000"},
                          Case{"maple", "sdi:1280x720p50", "44100"}}) {
        SCOPED_TRACE(std::string(c.board) + " " + c.source);
        const std::string wav = dir.Path(std::string(c.board) + ".wav");
        const ProgramResult run =
            RunQncap({"audio", "--board", c.board, "--source", c.source, "--rate", c.pin,
                      "--channels", "2", "--seconds", "2", "--out", wav});
        ASSERT_EQ(run.status, 0) << run.err;
        const Measured left = Measure(wav, 0);
        EXPECT_EQ(left.rate, std::stoul(c.pin));
        EXPECT_NEAR(left.frequency, 997, 0.05);
        EXPECT_NEAR(left.level, -9.03, 0.1);
        EXPECT_LT(left.thdn, -78);
        EXPECT_NEAR(Measure(wav, 1).frequency, 1497, 0.05);
    }
}

TEST(QncapAudio, CaptureRecordsTheAudioBesideTheVideo) {
    ScratchDir dir;
    const ProgramResult run =
        RunQncap({"capture", "--board", "kauri", "--source", "hdmi:1280x720p60", "--format", "YUY2",
                  "--size", "640x360", "--seconds", "2", "--out", dir.Path("v.y4m"), "--audio",
                  dir.Path("a.wav")});
    ASSERT_EQ(run.status, 0) << run.err;
    const Measured m = Measure(dir.Path("a.wav"), 0);
    EXPECT_EQ(m.rate, 48000u);
    EXPECT_NEAR(m.frequency, 997, 0.05);
    EXPECT_NEAR(m.level, -9.03, 0.1);
    // As long as the video ran, within a few buffers.
    const auto bytes = ReadFile(dir.Path("a.wav")).size() - 44;
    EXPECT_NEAR(double(bytes) / 4, 2 * 48000, 3 * 480);
}

TEST(QncapAudio, RequestThePinCannotServeEndsWithStatusTwo) {
    ScratchDir dir;
    struct Case {
        const char* rate;
        const char* channels;
    };
    for (const Case& c : {Case{"22050", "2"}, Case{"48000", "9"}, Case{"384000", "2"}}) {
        const ProgramResult run =
            RunQncap({"audio", "--board", "kauri", "--source", "hdmi:1280x720p60", "--rate", c.rate,
                      "--channels", c.channels, "--seconds", "1", "--out", dir.Path("x.wav")});
        EXPECT_EQ(run.status, 2) << c.rate << " " << c.channels;
        EXPECT_NE(run.err.find("cannot deliver"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace qncap::test
