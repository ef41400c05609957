#include "driver/control/filter_automation.h"

#include <array>

#include "driver/core/support/ks_context.h"
#include "platform/ks/media_video.h"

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

// The picture-control and decoder sets are declared so that clients find them; their items
// come with the standard property handlers. Until then the runtime answers every item of them
// as one the filter does not have.
constexpr KSPROPERTY_SET EmptySet(const GUID& set) {
    return {&set, 0, nullptr};
}

const KSPROPERTY_SET kVideoSets[] = {
    EmptySet(PROPSETID_VIDCAP_VIDEOPROCAMP),
    EmptySet(PROPSETID_VIDCAP_VIDEODECODER),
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

const KSPROPERTY_SET kCrossbarSets[] = {EmptySet(PROPSETID_VIDCAP_CROSSBAR)};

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
