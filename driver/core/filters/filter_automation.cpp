#include "driver/core/filters/filter_automation.h"

#include "platform/ks/media_video.h"

// The sets are declared so that clients find them; their items are filled in by the property
// handlers of the control protocol, the picture controls and the crossbar. Until then the
// runtime answers every item of them as one the filter does not have.
namespace {

constexpr KSPROPERTY_SET Set(const GUID& set) {
    return {&set, 0, nullptr};
}

const KSPROPERTY_SET kVideoSets[] = {
    Set(PROPSETID_VIDCAP_VIDEOPROCAMP),
    Set(PROPSETID_VIDCAP_VIDEODECODER),
    Set(kCaptureSet0),
    Set(kCaptureSet1),
    Set(kCaptureSet4),
    Set(kCaptureSet5),
    Set(kCaptureSet2),
    Set(kCaptureSet3),
};
constexpr ULONG kVideoTable1Sets = 6;

const KSPROPERTY_SET kAudioSets[] = {Set(kCaptureSet0), Set(kCaptureSet1), Set(kCaptureSet2)};

const KSPROPERTY_SET kCrossbarSets[] = {Set(PROPSETID_VIDCAP_CROSSBAR)};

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

const KSAUTOMATION_TABLE* VideoAutomationTable(ULONG boardClass) {
    return &kVideoTables[VideoAutomationTableIndex(boardClass) - 1];
}

const KSAUTOMATION_TABLE* AudioAutomationTable(ULONG boardClass) {
    return &kAudioTables[VideoAutomationTableIndex(boardClass) == 1 ? 0 : 1];
}

const KSAUTOMATION_TABLE* CrossbarAutomationTable() {
    return &kCrossbarTable;
}
