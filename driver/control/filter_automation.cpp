#include "driver/control/filter_automation.h"

#include <array>
#include <utility>

#include "driver/control/standard_video_properties.h"
#include "driver/core/support/ks_context.h"
#include "platform/ks/media_video.h"
#include "platform/ks/standard_sets.h"

namespace {

using control::CaptureSet;

// Every item of a set from the catalogue; gets and sets go to the filter's context.
template <CaptureSet Set>
constexpr auto ControlItems() {
    std::array<KSPROPERTY_ITEM, control::ItemCount(Set)> items{};
    ULONG n = 0;
    for (const control::CatalogueItem& item : control::kCatalogue) {
        if (!control::SetListsItem(Set, item))
            continue;
        items[n++] = {item.id,
                      (item.access & control::kAccessGet) != 0 ? &FilterContextProperty : nullptr,
                      item.minProperty,
                      control::MinimumData(Set, item),
                      (item.access & control::kAccessSet) != 0 ? &FilterContextProperty : nullptr,
                      nullptr};
    }
    return items;
}

constexpr auto kDeviceItems = ControlItems<control::kSetDevice>();
constexpr auto kBusItems = ControlItems<control::kSetBus>();
constexpr auto kHdmiItems = ControlItems<control::kSetHdmi>();
constexpr auto kTimingItems = ControlItems<control::kSetTiming>();
constexpr auto kOsdItems = ControlItems<control::kSetOsd>();
constexpr auto kVideoItems = ControlItems<control::kSetVideo>();

template <size_t N>
constexpr KSPROPERTY_SET ControlSet(const GUID& set, const std::array<KSPROPERTY_ITEM, N>& items) {
    return {&set, static_cast<ULONG>(N), items.data()};
}

// ---- the standard sets: answered by the filter's context ----

// Each picture control's basic support: a stepped range (step 1) and its default.
template <typename F>
constexpr auto PerProcAmpControl(F make) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return std::array{make(I)...};
    }
    (std::make_index_sequence<std::size(kProcAmpControls)>());
}
constexpr auto kProcAmpRanges = PerProcAmpControl([](size_t i) {
    return KSPROPERTY_STEPPING_LONG{
        1, 0, {kProcAmpControls[i].minimum, kProcAmpControls[i].maximum}};
});
constexpr auto kProcAmpDefaults =
    PerProcAmpControl([](size_t i) { return kProcAmpControls[i].defaultValue; });
constexpr auto kProcAmpLists = PerProcAmpControl([](size_t i) {
    return std::array<KSPROPERTY_MEMBERSLIST, 2>{{
        {{KSPROPERTY_MEMBER_STEPPEDRANGES, sizeof(KSPROPERTY_STEPPING_LONG), 1, 0},
         &kProcAmpRanges[i]},
        {{KSPROPERTY_MEMBER_VALUES, sizeof(LONG), 1, KSPROPERTY_MEMBER_FLAG_DEFAULT},
         &kProcAmpDefaults[i]},
    }};
});
constexpr auto kProcAmpValues = PerProcAmpControl([](size_t i) {
    return KSPROPERTY_VALUES{{KSPROPTYPESETID_General, VT_I4, 0}, 2, kProcAmpLists[i].data()};
});
constexpr auto kProcAmpItems = PerProcAmpControl([](size_t i) {
    return KSPROPERTY_ITEM{kProcAmpControls[i].id, &FilterContextProperty, 0, 0,
                           &FilterContextProperty, &kProcAmpValues[i]};
});

// The handlers check the sizes themselves: a short buffer is an invalid parameter.
const KSPROPERTY_ITEM kDecoderItems[] = {
    {KSPROPERTY_VIDEODECODER_CAPS, &FilterContextProperty, 0, 0, nullptr, nullptr},
    {KSPROPERTY_VIDEODECODER_STANDARD, &FilterContextProperty, 0, 0, &FilterContextProperty,
     nullptr},
    {KSPROPERTY_VIDEODECODER_STATUS, &FilterContextProperty, 0, 0, nullptr, nullptr},
};

const KSPROPERTY_ITEM kCrossbarItems[] = {
    {KSPROPERTY_CROSSBAR_CAPS, &FilterContextProperty, 0, 0, nullptr, nullptr},
    {KSPROPERTY_CROSSBAR_PININFO, &FilterContextProperty, 0, 0, nullptr, nullptr},
    {KSPROPERTY_CROSSBAR_CAN_ROUTE, &FilterContextProperty, 0, 0, nullptr, nullptr},
    {KSPROPERTY_CROSSBAR_ROUTE, &FilterContextProperty, 0, 0, &FilterContextProperty, nullptr},
};

const KSPROPERTY_SET kVideoSets[] = {
    ControlSet(PROPSETID_VIDCAP_VIDEOPROCAMP, kProcAmpItems),
    KsPropertySet(PROPSETID_VIDCAP_VIDEODECODER, kDecoderItems),
    ControlSet(PROPSETID_CAPTURE_DEVICE, kDeviceItems),
    ControlSet(PROPSETID_CAPTURE_BUS, kBusItems),
    ControlSet(PROPSETID_CAPTURE_OSD, kOsdItems),
    ControlSet(PROPSETID_CAPTURE_VIDEO, kVideoItems),
    ControlSet(PROPSETID_CAPTURE_HDMI, kHdmiItems),
    ControlSet(PROPSETID_CAPTURE_TIMING, kTimingItems),
};
constexpr ULONG kVideoTable1Sets = 6;

const KSPROPERTY_SET kAudioSets[] = {
    ControlSet(PROPSETID_CAPTURE_DEVICE, kDeviceItems),
    ControlSet(PROPSETID_CAPTURE_BUS, kBusItems),
    ControlSet(PROPSETID_CAPTURE_HDMI, kHdmiItems),
};

const KSPROPERTY_SET kCrossbarSets[] = {KsPropertySet(PROPSETID_VIDCAP_CROSSBAR, kCrossbarItems)};

constexpr KSAUTOMATION_TABLE Table(const KSPROPERTY_SET* sets, ULONG count) {
    return {count, sizeof(KSPROPERTY_ITEM), sets, 0, 0, nullptr, 0, 0, nullptr};
}

const KSAUTOMATION_TABLE kVideoTables[3] = {
    Table(kVideoSets, kVideoTable1Sets),
    Table(kVideoSets, kVideoTable1Sets + 1),
    Table(kVideoSets, kVideoTable1Sets + 2),
};
const KSAUTOMATION_TABLE kAudioTables[2] = {Table(kAudioSets, 2), Table(kAudioSets, 3)};
const KSAUTOMATION_TABLE kCrossbarTable = Table(kCrossbarSets, 1);

}  // namespace

ULONG VideoAutomationTableIndex(ULONG boardClass) {
    switch (boardClass) {
        case 1:
        case 2:
        case 4:
        case 7:
            return 3;
        case 0:
        case 5:
        case 8:
        case 13:
        case 16:
        case 17:
            return 1;
        default:
            return 2;
    }
}

control::BoardSets BoardSetsOf(ULONG boardClass) {
    switch (VideoAutomationTableIndex(boardClass)) {
        case 1:
            return control::BoardSets::kBase;
        case 2:
            return control::BoardSets::kWithHdmi;
        default:
            return control::BoardSets::kWithHdmiAndTiming;
    }
}

const KSAUTOMATION_TABLE* VideoAutomationTable(ULONG boardClass) {
    return &kVideoTables[VideoAutomationTableIndex(boardClass) - 1];
}

const KSAUTOMATION_TABLE* AudioAutomationTable(ULONG boardClass) {
    return &kAudioTables[VideoAutomationTableIndex(boardClass) == 1 ? 0 : 1];
}

const KSAUTOMATION_TABLE* CrossbarAutomationTable() {
    return &kCrossbarTable;
}
