// What a device publishes for its channels, seen as an application sees it: interfaces and their
// reference strings, friendly names, the video filter's pins and the automation tables, for every
// board model and for the settings that change them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "driver/core/device/capture_device.h"
#include "driver/core/filters/channel_filters.h"
#include "driver/core/support/pool_tags.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/ks/media_audio.h"
#include "platform/ks/standard_sets.h"
#include "sim/presets/presets.h"
#include "tests/driver/core/filters/filter_fixture.h"

namespace qn::test {
namespace {

using plat::ks::client::Handle;
using plat::ks::client::PinFactoryInfo;

constexpr GUID kCustom[6] = {
    GuidFromText("3A45B930-FF5C-42AA-A5A2-43771B93EBEF"),
    GuidFromText("3A45B931-FF5C-42AA-A5A2-43771B93EBEF"),
    GuidFromText("3A45B932-FF5C-42AA-A5A2-43771B93EBEF"),
    GuidFromText("3A45B933-FF5C-42AA-A5A2-43771B93EBEF"),
    GuidFromText("3A45B934-FF5C-42AA-A5A2-43771B93EBEF"),
    GuidFromText("3A45B935-FF5C-42AA-A5A2-43771B93EBEF"),
};

// The video table each board class carries: the classes with analog RGB inputs get the timing
// set ({..33}), the simplest classes neither it nor {..32}.
int ExpectedVideoTable(ULONG boardClass) {
    static const std::set<ULONG> table3 = {1, 2, 4, 7};
    static const std::set<ULONG> table1 = {0, 5, 8, 13, 16, 17};
    return table3.count(boardClass) ? 3 : table1.count(boardClass) ? 1 : 2;
}

class FilterPublicationTest : public DeviceTest {
  protected:
    std::u16string ModelName() const { return std::u16string(device().Board().modelNameWide); }
    const CaptureDevice& device() const { return *system_->Device(); }
    plat::ks::client::Client& client() { return system_->client(); }

    Handle Open(const GUID& category, const std::u16string& reference) {
        const auto* entry = FindInterface(category, reference);
        EXPECT_NE(entry, nullptr) << Narrow(reference);
        if (entry == nullptr)
            return 0;
        Handle filter = 0;
        EXPECT_EQ(client().OpenFilter(entry->link, &filter), STATUS_SUCCESS);
        return filter;
    }

    std::vector<PinFactoryInfo> Pins(Handle filter) {
        ULONG count = 0;
        EXPECT_EQ(client().PinFactoryCount(filter, &count), STATUS_SUCCESS);
        std::vector<PinFactoryInfo> pins(count);
        for (ULONG i = 0; i < count; ++i)
            EXPECT_EQ(client().PinFactory(filter, i, &pins[i]), STATUS_SUCCESS);
        return pins;
    }
};

// Every board model: one video and one audio interface per channel under the right reference
// string and default name, the video filter's capture and preview pins,
// preview on by default, the audio filter's two pins and nodes, and the automation tables of the
// board class.
TEST_F(FilterPublicationTest, EveryBoardModel) {
    for (const qn::sim::Preset& preset : qn::sim::AllPresets()) {
        SCOPED_TRACE(preset.name);
        ASSERT_NE(Make(preset), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        const BoardInfo& board = device().Board();
        const std::u16string model = ModelName();
        EXPECT_EQ(Narrow(model), std::string("Lumenvector ") + preset.name);
        const int channels = board.channelCount;
        ASSERT_EQ(channels, preset.channels);

        EXPECT_EQ(Interfaces(KSCATEGORY_VIDEO).size(), size_t(channels));
        EXPECT_EQ(Interfaces(KSCATEGORY_AUDIO).size(), size_t(channels));
        EXPECT_EQ(Interfaces(KSCATEGORY_CAPTURE).size(), size_t(2 * channels));
        // Channel 0's video inputs decide the crossbar (two or more inputs, EnableXBar on by
        // default) and the closed-caption pin (an SDI, composite or S-Video input).
        ULONG inputCount = 0;
        const InputSourceCode* inputs = device().Input(0)->GetVideoInputs(&inputCount);
        const bool crossbar = inputCount >= 2;
        bool caption = false;
        for (ULONG i = 0; i < inputCount; ++i) {
            const ULONG type = static_cast<ULONG>(inputs[i]) >> 8;
            caption |= static_cast<ULONG>(inputs[i]) < 0x2100 &&
                       (type == 0x04 || type == 0x10 || type == 0x20);
        }
        EXPECT_EQ(Interfaces(KSCATEGORY_CROSSBAR).size(), crossbar ? size_t(channels) : 0u);

        for (int c = 0; c < channels; ++c) {
            const bool numbered = preset.channels > 1;
            const std::u16string number =
                numbered ? std::u16string(1, char16_t(u'1' + c)) : std::u16string();
            // Default names by model kind: several channels in one function, several functions,
            // or a single channel.
            std::u16string suffix;
            if (numbered)
                suffix = number + u" (00 " + model + u")";
            else if (preset.functions > 1)
                suffix = u"(00-0 " + model + u")";
            else
                suffix = u"(00 " + model + u")";
            for (const auto& [category, kind] :
                 {std::pair{&KSCATEGORY_VIDEO, u"Video"}, std::pair{&KSCATEGORY_AUDIO, u"Audio"}}) {
                const auto* entry = FindInterface(*category, kind + number);
                ASSERT_NE(entry, nullptr) << Narrow(kind + number);
                EXPECT_EQ(Narrow(entry->friendlyName),
                          Narrow(kind + std::u16string(u" ") + suffix));
            }

            const Handle video = Open(KSCATEGORY_VIDEO, u"Video" + number);
            // Preview is on by default; then the caption pin and the analog-video-in pin that
            // the crossbar connects to, when present.
            const auto pins = Pins(video);
            ASSERT_EQ(pins.size(), 2u + (caption ? 1u : 0u) + (crossbar ? 1u : 0u));
            EXPECT_EQ(pins[0].category, PINNAME_VIDEO_CAPTURE);
            EXPECT_EQ(pins[1].category, PINNAME_VIDEO_PREVIEW);
            if (crossbar) {
                EXPECT_EQ(pins.back().category, PINNAME_VIDEO_ANALOGVIDEOIN);
            }
            EXPECT_EQ(pins[0].dataFlow, KSPIN_DATAFLOW_OUT);
            EXPECT_EQ(pins[0].instances.PossibleCount, 1u);
            const int table = ExpectedVideoTable(board.boardClass);
            EXPECT_TRUE(SupportsSet(client(), video, PROPSETID_VIDCAP_VIDEOPROCAMP));
            EXPECT_TRUE(SupportsSet(client(), video, PROPSETID_VIDCAP_VIDEODECODER));
            for (int s : {0, 1, 4, 5})
                EXPECT_TRUE(SupportsSet(client(), video, kCustom[s])) << s;
            EXPECT_EQ(SupportsSet(client(), video, kCustom[2]), table >= 2);
            EXPECT_EQ(SupportsSet(client(), video, kCustom[3]), table == 3);
            EXPECT_EQ(client().Close(video), STATUS_SUCCESS);

            const Handle audio = Open(KSCATEGORY_AUDIO, u"Audio" + number);
            const auto audioPins = Pins(audio);
            ASSERT_EQ(audioPins.size(), 2u);
            EXPECT_EQ(audioPins[0].category, PINNAME_CAPTURE);
            EXPECT_EQ(audioPins[1].category, KSNODETYPE_LINE_CONNECTOR);
            EXPECT_TRUE(SupportsSet(client(), audio, kCustom[0]));
            EXPECT_TRUE(SupportsSet(client(), audio, kCustom[1]));
            EXPECT_EQ(SupportsSet(client(), audio, kCustom[2]), table >= 2);
            EXPECT_FALSE(SupportsSet(client(), audio, PROPSETID_VIDCAP_VIDEOPROCAMP));
            EXPECT_EQ(client().Close(audio), STATUS_SUCCESS);
        }
        Teardown();
    }
}

// The six-channel function: the bridge pin of each audio filter has its own name.
TEST_F(FilterPublicationTest, SixChannelBridgePinNames) {
    ASSERT_NE(Make("yew"), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    for (int c = 0; c < 6; ++c) {
        const Handle audio =
            Open(KSCATEGORY_AUDIO, u"Audio" + std::u16string(1, char16_t(u'1' + c)));
        PinFactoryInfo bridge;
        ASSERT_EQ(client().PinFactory(audio, 1, &bridge), STATUS_SUCCESS);
        // The name property of a pin is its name GUID as text.
        EXPECT_NE(bridge.name.find(u"1CD7030" + std::u16string(1, char16_t(u'1' + c))),
                  std::u16string::npos)
            << Narrow(bridge.name);
        EXPECT_EQ(client().Close(audio), STATUS_SUCCESS);
    }
}

// Settings that shape the video filter, each on a board of its own (the settings live in the
// channel's key).
TEST_F(FilterPublicationTest, SettingsShapeTheVideoFilter) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char16_t*, ULONG>> settings;
        size_t pins;
        ULONG rangesPerPin;  // formats x sizes on the capture pin
    };
    // Kauri's firmware offers all 19 formats; it goes to 4096x2160, so all 27 sizes fit.
    const Case cases[] = {
        {"defaults: preview, all sizes", {}, 2, 19 * 27},
        {"no preview, first size", {{u"EnablePreview", 0}, {u"DimensionList", 0}}, 1, 19},
        {"first size only", {{u"DimensionList", 0}}, 2, 19},
        {"all sizes up to 1280x720",
         {{u"EnablePreview", 0}, {u"MaxOutWidth", 1280}, {u"MaxOutHeight", 720}},
         1,
         // 640x360, 640x480, 720x480, 720x576, 768x576, 800x600, 854x480, 960x540, 1024x576
         // and 1280x720
         19 * 10},
    };
    int board = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, value] : c.settings)
            WriteChannelSetting(u"Lumenvector Kauri", board, name, value);
        qn::system::SystemOptions options;
        options.board.boardIndex = static_cast<uint8_t>(board++);
        ASSERT_NE(Make("kauri", options), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        const Handle video = Open(KSCATEGORY_VIDEO, u"Video");
        const auto pins = Pins(video);
        ASSERT_EQ(pins.size(), c.pins);
        EXPECT_EQ(pins.back().category,
                  c.pins == 2 ? PINNAME_VIDEO_PREVIEW : PINNAME_VIDEO_CAPTURE);
        for (const auto& pin : pins)
            EXPECT_EQ(pin.dataRanges.size(), c.rangesPerPin);
        // The cached data shows one range per format only.
        const auto* entry = FindInterface(KSCATEGORY_VIDEO, u"Video");
        ASSERT_TRUE(entry->hasCachedData);
        ASSERT_EQ(entry->cachedData.pins.size(), c.pins);
        EXPECT_EQ(entry->cachedData.pins[0].mediaTypes.size(), 19u);
        EXPECT_EQ(client().Close(video), STATUS_SUCCESS);
        Teardown();
    }
}

// Name templates: the placeholders expand; a replacement that would not fit stays unexpanded.
TEST_F(FilterPublicationTest, FriendlyNamesFromTemplates) {
    struct Case {
        std::u16string videoTemplate;
        std::string expected;
    };
    const std::u16string filler(50, u'x');
    const Case cases[] = {
        {u"%n #%b/%c", "Lumenvector Kauri #07/0"},
        {u"Cam %c of %n", "Cam 0 of Lumenvector Kauri"},
        // 50 + "Lumenvector Kauri" would not fit in 63 characters: %n stays, %b expands.
        {filler + u"%b%n", Narrow(filler) + "07%n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.videoTemplate));
        WriteChannelText(u"Lumenvector Kauri", 7, u"VideoFilterName", c.videoTemplate);
        qn::system::SystemOptions options;
        options.board.boardIndex = 7;
        ASSERT_NE(Make("kauri", options), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        const auto* entry = FindInterface(KSCATEGORY_VIDEO, u"Video");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(Narrow(entry->friendlyName), c.expected);
        Teardown();
    }
}

// A start that fails at any allocation leaves no factory, interface or driver memory behind, and
// the device starts again with exactly one set of filters.
TEST_F(FilterPublicationTest, FailedStartsLeaveNoFilters) {
    qn::system::SystemOptions options;
    options.start = false;
    ASSERT_NE(Make("juniper", options), nullptr);
    const uint64_t idleBlocks = plat::pool::LiveBlocks(kDriverPoolTag);
    unsigned failed = 0;
    for (uint64_t n = 0;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        plat::faults::Arm(plat::pool::kFaultAny, n, 1);
        const NTSTATUS status = system_->Start();
        const bool hit = plat::faults::Failures(plat::pool::kFaultAny) > 0;
        plat::faults::DisarmAll();
        if (!hit) {
            ASSERT_EQ(status, STATUS_SUCCESS);
            break;
        }
        if (!NT_SUCCESS(status)) {
            ++failed;
            EXPECT_TRUE(Interfaces(KSCATEGORY_VIDEO).empty());
            EXPECT_TRUE(Interfaces(KSCATEGORY_AUDIO).empty());
            EXPECT_EQ(device().ChannelFilters(), nullptr);
        } else {
            ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
        }
        ASSERT_EQ(plat::pool::LiveBlocks(kDriverPoolTag), idleBlocks) << plat::pool::LeakReport();
        ASSERT_LT(n, 10000u);
    }
    EXPECT_GT(failed, 0u);
    EXPECT_EQ(Interfaces(KSCATEGORY_VIDEO).size(), 1u);
    EXPECT_EQ(Interfaces(KSCATEGORY_AUDIO).size(), 1u);
    // The runtime refusing a factory fails the start the same way.
    ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
    for (uint64_t skip : {0, 1}) {
        plat::faults::Arm("ks.factory", skip, 1);
        EXPECT_EQ(system_->Start(), STATUS_INSUFFICIENT_RESOURCES);
        plat::faults::DisarmAll();
        EXPECT_TRUE(Interfaces(KSCATEGORY_CAPTURE).empty());
        ASSERT_EQ(plat::pool::LiveBlocks(kDriverPoolTag), idleBlocks) << plat::pool::LeakReport();
    }
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
    EXPECT_EQ(Interfaces(KSCATEGORY_CAPTURE).size(), 2u);
}

// Across stops and starts that fail at any factory or allocation, a crossbar board never keeps a
// crossbar interface it should not have, leaks nothing, and publishes exactly one crossbar on the
// next start. (The runtime also frees create items flagged free-on-stop, so this checks the
// outcome, not which of the two releases the factory.)
TEST_F(FilterPublicationTest, CrossbarPublishedOnceAcrossStopsAndFailedStarts) {
    ASSERT_NE(Make("alder"), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    ASSERT_EQ(Interfaces(KSCATEGORY_CROSSBAR).size(), 1u);
    ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
    const uint64_t idleBlocks = plat::pool::LiveBlocks(kDriverPoolTag);
    for (uint64_t skip : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "factory " << skip);
        plat::faults::Arm("ks.factory", skip, 1);
        EXPECT_EQ(system_->Start(), STATUS_INSUFFICIENT_RESOURCES);
        plat::faults::DisarmAll();
        EXPECT_TRUE(Interfaces(KSCATEGORY_CROSSBAR).empty());
        ASSERT_EQ(plat::pool::LiveBlocks(kDriverPoolTag), idleBlocks) << plat::pool::LeakReport();
    }
    // Starts that fail after the crossbar exists (any later allocation) release it as well.
    for (uint64_t n = 0;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        plat::faults::Arm(plat::pool::kFaultAny, n, 1);
        const NTSTATUS status = system_->Start();
        const bool hit = plat::faults::Failures(plat::pool::kFaultAny) > 0;
        plat::faults::DisarmAll();
        if (!hit)
            break;
        if (NT_SUCCESS(status)) {
            ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
        }
        EXPECT_TRUE(Interfaces(KSCATEGORY_CROSSBAR).empty());
        ASSERT_EQ(plat::pool::LiveBlocks(kDriverPoolTag), idleBlocks) << plat::pool::LeakReport();
        ASSERT_LT(n, 10000u);
    }
    ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
        EXPECT_EQ(Interfaces(KSCATEGORY_CROSSBAR).size(), 1u);
        ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
        EXPECT_EQ(plat::pool::LiveBlocks(kDriverPoolTag), idleBlocks) << plat::pool::LeakReport();
    }
}

}  // namespace
}  // namespace qn::test
