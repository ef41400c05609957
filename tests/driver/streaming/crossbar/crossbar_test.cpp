// The crossbar as an application sees it through the client API: its pins and their connector
// types on every board with several video inputs, the mediums that tie it to the video filter,
// its routes (which are the input-scan and video-input settings), and what it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/core/device/capture_device.h"
#include "platform/ks/media_video.h"
#include "platform/ks/standard_sets.h"
#include "tests/driver/core/filters/filter_fixture.h"

namespace qn::test {
namespace {

using plat::ks::client::Handle;

constexpr GUID kInputMediumSet = GuidFromText("98F7603F-F0B0-4802-A9D2-14C65E283273");
constexpr GUID kOutputMediumSet = GuidFromText("98F7602F-F0B0-4802-A9D2-14C65E283273");
constexpr ULONG kNone = 0xFFFFFFFF;

class CrossbarTest : public DeviceTest {
  protected:
    plat::ks::client::Client& client() { return system_->client(); }

    // Starts `board` (with DWORD settings stored in its channel key first) and opens its
    // crossbar.
    void Open(const char* board, const char16_t* model,
              const std::vector<std::pair<const char16_t*, ULONG>>& settings = {}) {
        for (const auto& [name, value] : settings)
            WriteChannelSetting(model, 0, name, value);
        ASSERT_NE(Make(board), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        const auto* entry = FindInterface(KSCATEGORY_CROSSBAR, u"Crossbar");
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(client().OpenFilter(entry->link, &crossbar_), STATUS_SUCCESS);
    }
    void TearDown() override {
        if (crossbar_ != 0) {
            EXPECT_EQ(client().Close(crossbar_), STATUS_SUCCESS);
        }
        DeviceTest::TearDown();
    }

    // A get of a crossbar record: the record goes as the property and comes back as the data.
    template <typename T>
    NTSTATUS Get(ULONG id, T* record, size_t dataBytes = sizeof(T)) {
        record->Property = {PROPSETID_VIDCAP_CROSSBAR, id, KSPROPERTY_TYPE_GET};
        std::vector<uint8_t> data(dataBytes);
        ULONG returned = 0;
        const NTSTATUS status =
            client().Property(crossbar_, record, sizeof(T), data.data(), data.size(), &returned);
        if (NT_SUCCESS(status)) {
            EXPECT_EQ(returned, sizeof(T));
            std::memcpy(record, data.data(), sizeof(T));
        }
        return status;
    }
    KSPROPERTY_CROSSBAR_PININFO_S PinInfo(KSPIN_DATAFLOW direction, ULONG index,
                                          NTSTATUS expected = STATUS_SUCCESS) {
        KSPROPERTY_CROSSBAR_PININFO_S info{};
        info.Direction = direction;
        info.Index = index;
        EXPECT_EQ(Get(KSPROPERTY_CROSSBAR_PININFO, &info), expected);
        return info;
    }
    ULONG Route() {
        KSPROPERTY_CROSSBAR_ROUTE_S route{};
        EXPECT_EQ(Get(KSPROPERTY_CROSSBAR_ROUTE, &route), STATUS_SUCCESS);
        return route.IndexInputPin;
    }
    NTSTATUS SetRoute(ULONG input, ULONG output = 0) {
        KSPROPERTY_CROSSBAR_ROUTE_S route{};
        route.Property = {PROPSETID_VIDCAP_CROSSBAR, KSPROPERTY_CROSSBAR_ROUTE,
                          KSPROPERTY_TYPE_SET};
        route.IndexInputPin = input;
        route.IndexOutputPin = output;
        KSPROPERTY_CROSSBAR_ROUTE_S data = route;
        ULONG returned = 0;
        return client().Property(crossbar_, &route, sizeof route, &data, sizeof data, &returned);
    }
    struct Selection {
        bool scan;
        ULONG source;
        bool operator==(const Selection&) const = default;
    };
    // Opens the channel's video filter and finds its analog-video-in pin (`*pinId` is the pin
    // count when it has none).
    Handle OpenVideo(ULONG* pinId, plat::ks::client::PinFactoryInfo* pin) {
        const auto* video = FindInterface(KSCATEGORY_VIDEO, u"Video");
        EXPECT_NE(video, nullptr);
        Handle filter = 0;
        if (video == nullptr || client().OpenFilter(video->link, &filter) != STATUS_SUCCESS)
            return 0;
        ULONG count = 0;
        EXPECT_EQ(client().PinFactoryCount(filter, &count), STATUS_SUCCESS);
        for (*pinId = 0; *pinId < count; ++*pinId) {
            EXPECT_EQ(client().PinFactory(filter, *pinId, pin), STATUS_SUCCESS);
            if (pin->category == PINNAME_VIDEO_ANALOGVIDEOIN)
                break;
        }
        return filter;
    }
    Selection Settings() {
        const SettingsValues v = device().Settings().Values();
        return {v.inputSourceScan, v.videoInputSource};
    }

    Handle crossbar_ = 0;
};

// Every board with several video inputs: the automatic-scan pin and one pin per input with the
// connector type of its kind, one video-decoder output, all with the device's mediums; pins that
// do not exist are refused; the crossbar carries the channel's friendly name.
TEST_F(CrossbarTest, PinsAndConnectorTypesByBoard) {
    struct Case {
        const char* board;
        const char16_t* model;
        std::vector<ULONG> inputTypes;
    };
    const Case cases[] = {
        // SDI, HDMI, VGA, component, S-Video, composite
        {"alder", u"Lumenvector Alder", {1, 7, 6, 4, 5, 3, 2}},
        // DVI-D (digital: serial) and VGA
        {"birch", u"Lumenvector Birch", {1, 6, 4}},
        // HDMI, component, S-Video, composite
        {"cedar", u"Lumenvector Cedar", {1, 6, 5, 3, 2}},
        // SDI and HDMI
        {"maple", u"Lumenvector Maple", {1, 7, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        Open(c.board, c.model);
        const ULONG instance = device().InstanceNumber();
        KSPROPERTY_CROSSBAR_CAPS_S caps{};
        ASSERT_EQ(Get(KSPROPERTY_CROSSBAR_CAPS, &caps), STATUS_SUCCESS);
        EXPECT_EQ(caps.NumberOfInputs, c.inputTypes.size());
        EXPECT_EQ(caps.NumberOfOutputs, 1u);
        for (ULONG i = 0; i < c.inputTypes.size(); ++i) {
            const auto info = PinInfo(KSPIN_DATAFLOW_IN, i);
            EXPECT_EQ(info.PinType, c.inputTypes[i]) << "input " << i;
            EXPECT_EQ(info.RelatedPinIndex, kNone);
            EXPECT_EQ(info.Medium.Set, kInputMediumSet);
            EXPECT_EQ(info.Medium.Id, instance);
        }
        const auto output = PinInfo(KSPIN_DATAFLOW_OUT, 0);
        EXPECT_EQ(output.PinType, ULONG{KS_PhysConn_Video_VideoDecoder});
        EXPECT_EQ(output.RelatedPinIndex, kNone);
        EXPECT_EQ(output.Medium.Set, kOutputMediumSet);
        EXPECT_EQ(output.Medium.Id, instance);
        PinInfo(KSPIN_DATAFLOW_IN, ULONG(c.inputTypes.size()), STATUS_INVALID_PARAMETER);
        PinInfo(KSPIN_DATAFLOW_OUT, 1, STATUS_INVALID_PARAMETER);
        PinInfo(static_cast<KSPIN_DATAFLOW>(0), 0, STATUS_INVALID_PARAMETER);

        const auto* entry = FindInterface(KSCATEGORY_CROSSBAR, u"Crossbar");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(Narrow(entry->friendlyName), "XBar (00 " + Narrow(c.model) + ")");
        EXPECT_EQ(client().Close(crossbar_), STATUS_SUCCESS);
        crossbar_ = 0;
        Teardown();
    }
}

// A graph builder connects the crossbar to the video filter by medium: the crossbar's output
// medium (as the property and as the registered interface say) is the one the video filter's
// analog-video-in pin declares, and that pin is created over it and over no other.
TEST_F(CrossbarTest, OutputMediumConnectsToTheVideoFilter) {
    Open("maple", u"Lumenvector Maple");
    const KSPIN_MEDIUM medium = PinInfo(KSPIN_DATAFLOW_OUT, 0).Medium;
    const auto* entry = FindInterface(KSCATEGORY_CROSSBAR, u"Crossbar");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->hasCachedData);
    ASSERT_EQ(entry->cachedData.pins.size(), 3u);
    ASSERT_EQ(entry->cachedData.pins[2].mediums.size(), 1u);
    EXPECT_EQ(entry->cachedData.pins[2].mediums[0].Set, medium.Set);
    EXPECT_EQ(entry->cachedData.pins[2].mediums[0].Id, medium.Id);

    ULONG pinId = 0;
    plat::ks::client::PinFactoryInfo in;
    const Handle filter = OpenVideo(&pinId, &in);
    ASSERT_NE(filter, 0u);
    ASSERT_EQ(in.category, PINNAME_VIDEO_ANALOGVIDEOIN);
    ASSERT_EQ(in.mediums.size(), 1u);
    EXPECT_EQ(in.mediums[0].Set, medium.Set);
    EXPECT_EQ(in.mediums[0].Id, medium.Id);
    ASSERT_EQ(in.dataRanges.size(), 1u);
    // The analog-video range is itself a whole format.
    const std::vector<uint8_t>& format = in.dataRanges[0];

    KSPIN_MEDIUM other = medium;
    other.Id += 1;
    Handle pin = 0;
    EXPECT_NE(client().CreatePin(filter, pinId, format.data(), format.size(), &pin, &other),
              STATUS_SUCCESS);
    ASSERT_EQ(client().CreatePin(filter, pinId, format.data(), format.size(), &pin, &medium),
              STATUS_SUCCESS);
    EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(filter), STATUS_SUCCESS);
}

// Input 0 turns scanning on and stays the route until another input is chosen; choosing input k
// turns scanning off and selects source k - 1, in the settings and on the input object alike;
// an input above the last, or an output other than 0, is refused and changes nothing.
TEST_F(CrossbarTest, RoutesAreTheScanAndInputSettings) {
    Open("maple", u"Lumenvector Maple");  // SDI, HDMI
    ASSERT_EQ(Settings(), (Selection{true, 0}));
    EXPECT_EQ(Route(), 0u);

    ASSERT_EQ(SetRoute(2), STATUS_SUCCESS);
    EXPECT_EQ(Settings(), (Selection{false, kVideoHdmi}));
    EXPECT_EQ(Route(), 2u);
    EXPECT_EQ(device().Input(0)->GetVideoInput(), kVideoHdmi);

    ASSERT_EQ(SetRoute(1), STATUS_SUCCESS);
    EXPECT_EQ(Settings(), (Selection{false, kVideoSdi}));
    EXPECT_EQ(Route(), 1u);

    for (const auto& [input, output] :
         {std::pair{3u, 0u}, {1000u, 0u}, {0xFFFFFFFFu, 0u}, {2u, 1u}}) {
        SCOPED_TRACE(testing::Message() << "input " << input << " output " << output);
        EXPECT_EQ(SetRoute(input, output), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(Settings(), (Selection{false, kVideoSdi}));
    }

    ASSERT_EQ(SetRoute(0), STATUS_SUCCESS);
    EXPECT_EQ(Settings().scan, true);
    EXPECT_EQ(Route(), 0u);
    Advance(2000 * kMillisecond);  // scanning moves from input to input; the route stays 0
    EXPECT_EQ(Route(), 0u);

    KSPROPERTY_CROSSBAR_ROUTE_S canRoute{};
    for (const auto& [input, output, can] :
         {std::tuple{0u, 0u, 1u}, {2u, 0u, 1u}, {3u, 0u, 0u}, {1u, 1u, 0u}}) {
        canRoute.IndexInputPin = input;
        canRoute.IndexOutputPin = output;
        ASSERT_EQ(Get(KSPROPERTY_CROSSBAR_CAN_ROUTE, &canRoute), STATUS_SUCCESS);
        EXPECT_EQ(canRoute.CanRoute, can) << input << " to " << output;
    }
}

// A video input setting that is not one of the channel's inputs reads as input 0.
TEST_F(CrossbarTest, AnUnknownStoredInputReadsAsInputZero) {
    Open("maple", u"Lumenvector Maple", {{u"InputSourceScan", 0}, {u"VideoInputSource", 0x1000}});
    ASSERT_EQ(Settings(), (Selection{false, 0x1000}));
    EXPECT_EQ(Route(), 0u);
}

// A route set while the device sleeps (the crossbar open, the service thread gone) is refused,
// not reported as done, and changes nothing; after the wake it works again.
TEST_F(CrossbarTest, ARouteIsRefusedWhileTheDeviceSleeps) {
    Open("maple", u"Lumenvector Maple");
    ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
    const Selection before = Settings();
    EXPECT_EQ(SetRoute(2), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(Settings(), before);
    ASSERT_EQ(system_->SetPower(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(SetRoute(2), STATUS_SUCCESS);
    EXPECT_EQ(Settings(), (Selection{false, kVideoHdmi}));
}

// Requests whose buffers are shorter than their record are invalid parameters.
TEST_F(CrossbarTest, ShortBuffersAreRefused) {
    Open("birch", u"Lumenvector Birch");
    KSPROPERTY_CROSSBAR_CAPS_S caps{};
    EXPECT_EQ(Get(KSPROPERTY_CROSSBAR_CAPS, &caps, sizeof caps - 1), STATUS_INVALID_PARAMETER);
    KSPROPERTY_CROSSBAR_PININFO_S info{};
    info.Direction = KSPIN_DATAFLOW_IN;
    EXPECT_EQ(Get(KSPROPERTY_CROSSBAR_PININFO, &info, sizeof info - 1), STATUS_INVALID_PARAMETER);
    KSPROPERTY_CROSSBAR_ROUTE_S route{};
    EXPECT_EQ(Get(KSPROPERTY_CROSSBAR_ROUTE, &route, sizeof route - 4), STATUS_INVALID_PARAMETER);
    // The property itself must carry the record a get asks about.
    const KSPROPERTY header{PROPSETID_VIDCAP_CROSSBAR, KSPROPERTY_CROSSBAR_PININFO,
                            KSPROPERTY_TYPE_GET};
    ULONG returned = 0;
    EXPECT_EQ(client().Property(crossbar_, &header, sizeof header, &info, sizeof info, &returned),
              STATUS_INVALID_PARAMETER);
}

// With "EnableXBar" off a board with several inputs publishes no crossbar and its video filter
// no analog-video-in pin.
TEST_F(CrossbarTest, EnableXBarOffPublishesNoCrossbar) {
    WriteChannelSetting(u"Lumenvector Maple", 0, u"EnableXBar", 0);
    ASSERT_NE(Make("maple"), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    EXPECT_TRUE(Interfaces(KSCATEGORY_CROSSBAR).empty());
    ULONG pinId = 0;
    plat::ks::client::PinFactoryInfo last;
    const Handle filter = OpenVideo(&pinId, &last);
    ASSERT_NE(filter, 0u);
    EXPECT_NE(last.category, PINNAME_VIDEO_ANALOGVIDEOIN);
    EXPECT_EQ(client().Close(filter), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test
