// Composite and S-Video sources captured end to end, through the client API, on the boards that
// have them: the decoder locks, the driver places the capture window where the decoder puts the
// picture, and an application gets the pattern's frames with their codes and colours (grey when
// the source sends no colour burst).
#include <gtest/gtest.h>

#include <string>

#include "sim/signal/tv_signal.h"
#include "tests/driver/input/analog/case_names.h"
#include "tests/driver/input/input_capture_fixture.h"

namespace qn::test {
namespace {

struct CaptureCase {
    const char* board;
    const char16_t* model;
    unsigned channel;
    InputSourceCode input;
    const char* source;
};

class TvCaptureTest : public InputCaptureTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(TvCaptureTest, FramesCarryTheirCodesAndColours) {
    const CaptureCase& c = GetParam();
    StartWithInput(c.board, c.model, c.input);
    sim::TvSignal signal;
    std::string error;
    ASSERT_TRUE(sim::ParseTvSource(c.source, &signal, &error)) << error;
    ASSERT_TRUE(fn().ConnectTvSource(c.channel, &signal));
    // The six-channel function numbers its filters' reference strings from 1.
    OpenVideoFilter(std::string(c.board) == "yew"
                        ? u"Video" + std::u16string(1, char16_t(u'1' + c.channel))
                        : u"Video");
    ASSERT_TRUE(WaitForChannel(c.channel));
    const bool lines625 = signal.Lines625();
    ExpectCodedBarFrames(720, lines625 ? 576 : 480, lines625 ? 400000 : 333667, signal.colourBurst);
    Teardown();
}

INSTANTIATE_TEST_SUITE_P(
    Boards, TvCaptureTest,
    ::testing::Values(CaptureCase{"cedar", u"Lumenvector Cedar", 0, kVideoCvbs, "cvbs:pal"},
                      CaptureCase{"cedar", u"Lumenvector Cedar", 0, kVideoSvideo, "svideo:ntsc"},
                      CaptureCase{"cedar", u"Lumenvector Cedar", 0, kVideoCvbs,
                                  "cvbs:secam,noburst"},
                      CaptureCase{"alder", u"Lumenvector Alder", 0, kVideoCvbs, "cvbs:ntsc"},
                      CaptureCase{"alder", u"Lumenvector Alder", 0, kVideoSvideo, "svideo:pal"},
                      CaptureCase{"yew", u"Lumenvector Yew", 0, kVideoCvbs, "cvbs:pal"},
                      CaptureCase{"yew", u"Lumenvector Yew", 4, kVideoCvbs, "cvbs:ntsc"}),
    [](const ::testing::TestParamInfo<CaptureCase>& param) {
        return BoardAndSourceName(param) + "_" + std::to_string(param.param.channel);
    });

}  // namespace
}  // namespace qn::test
