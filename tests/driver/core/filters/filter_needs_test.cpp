// Which optional filters a channel gets from channel 0's input list: a crossbar with two or more
// video inputs (when enabled), a closed-caption pin with an input that can carry captions.
#include <gtest/gtest.h>

#include <vector>

#include "driver/core/filters/channel_filters.h"
#include "driver/input/status/input_object.h"

namespace {

class ListedInputs final : public InputObject {
  public:
    explicit ListedInputs(std::vector<InputSourceCode> video) : video_(std::move(video)) {}
    const InputSourceCode* GetVideoInputs(ULONG* count) override {
        *count = static_cast<ULONG>(video_.size());
        return video_.data();
    }
    const InputSourceCode* GetAudioInputs(ULONG* count) override {
        *count = 0;
        return nullptr;
    }

  private:
    std::vector<InputSourceCode> video_;
};

TEST(FilterNeedsTest, FromChannelZeroInputs) {
    struct Case {
        const char* what;
        std::vector<InputSourceCode> inputs;
        bool enableCrossbar;
        bool crossbar;
        bool captions;
    };
    const Case cases[] = {
        {"HDMI only", {kVideoHdmi}, true, false, false},
        {"HDMI and VGA", {kVideoHdmi, kVideoVga}, true, true, false},
        {"HDMI and VGA, crossbar off", {kVideoHdmi, kVideoVga}, false, false, false},
        {"SDI alone", {kVideoSdi}, true, false, true},
        {"composite and S-Video", {kVideoCvbs, kVideoSvideo}, true, true, true},
        {"component", {kVideoComponent, kVideoHdmi}, true, true, false},
        {"second SDI link", {kVideoSdi + 1}, false, false, true},
        {"past the S-Video codes", {0x2100}, false, false, false},
        {"none", {}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListedInputs input(c.inputs);
        const ChannelFilterNeeds needs = FilterNeedsOf(&input, c.enableCrossbar);
        EXPECT_EQ(needs.crossbar, c.crossbar);
        EXPECT_EQ(needs.closedCaption, c.captions);
    }
    const ChannelFilterNeeds none = FilterNeedsOf(nullptr, true);
    EXPECT_FALSE(none.crossbar);
    EXPECT_FALSE(none.closedCaption);
}

}  // namespace
