// The runtime's gate in front of the handlers, for every item of every set a filter carries:
// the kinds it supports, its minimum property size and its minimum data size (with the
// subsets' own minimums), on one board of each table. None of these requests reaches a handler.
#include <iterator>
#include <set>

#include "platform/ks/media_video.h"
#include "tests/driver/control/control_fixture.h"
#include "tests/driver/core/filters/filter_fixture.h"

namespace qn::test {
namespace {

using control::BoardSets;
using control::CaptureSet;

// Which sets the board's filters carry, by its class: classes with analog RGB inputs add the
// HDMI and timing sets, the simplest classes neither.
BoardSets ExpectedBoardSets(ULONG boardClass) {
    static const std::set<ULONG> timing = {1, 2, 4, 7};
    static const std::set<ULONG> base = {0, 5, 8, 13, 16, 17};
    return timing.count(boardClass) ? BoardSets::kWithHdmiAndTiming
           : base.count(boardClass) ? BoardSets::kBase
                                    : BoardSets::kWithHdmi;
}

// The catalogue as the protocol lists it: id, get, set, minimum property and minimum data (in
// the device set).
struct WrittenItem {
    ULONG id;
    bool get;
    bool set;
    ULONG minProperty;
    ULONG minData;
};
constexpr WrittenItem kWritten[] = {
    {0, true, false, 24, 224},         // DEVICE_INFO
    {1, true, false, 24, 1},           // PCIE_INFO
    {2, true, false, 24, 12},          // DIMENSION_LIMITS
    {3, true, false, 24, 4},           // RESERVED_3
    {4, true, false, 24, 0},           // DEVICE_INSTANCE_ID
    {5, true, false, 24, 16},          // FLASH_INFO
    {6, false, true, 24, 8},           // FLASH_ERASE
    {7, true, true, 28, 1},            // FLASH_DATA
    {8, false, true, 24, 4},           // BOARD_CONTROL
    {9, false, true, 24, 4},           // STOP_CONTROL_VALUE
    {10, true, true, 24, 8},           // DEVICE_CLOCK
    {11, false, true, 24, 8},          // CLOCK_ALARM
    {12, true, false, 32, 8},          // TIMER_CREATE
    {13, false, true, 24, 8},          // TIMER_DELETE
    {14, false, true, 24, 16},         // TIMER_SCHEDULE
    {15, true, false, 40, 8},          // NOTIFY_REGISTER
    {16, false, true, 24, 8},          // NOTIFY_UNREGISTER
    {17, true, false, 32, 8},          // NOTIFY_STATUS
    {18, false, true, 32, 8},          // NOTIFY_MASK
    {19, true, false, 24, 13},         // FRAME_RING_STATUS
    {20, true, false, 28, 64},         // FRAME_SLOT_INFO
    {21, false, true, 24, 8},          // DIRECT_VIDEO_OPEN
    {22, false, true, 24, 185},        // DIRECT_VIDEO_REQUEST
    {23, true, false, 24, 26},         // DIRECT_VIDEO_RESULT
    {24, false, true, 24, 0},          // DIRECT_VIDEO_CLOSE
    {25, false, true, 24, 0},          // DIRECT_AUDIO_OPEN
    {26, true, false, 24, 6168},       // DIRECT_AUDIO_FRAME
    {27, false, true, 24, 0},          // DIRECT_AUDIO_CLOSE
    {28, true, false, 24, 4},          // VIDEO_INPUT_COUNT
    {29, true, false, 24, 4},          // VIDEO_INPUTS
    {30, true, false, 24, 4},          // AUDIO_INPUT_COUNT
    {31, true, false, 24, 4},          // AUDIO_INPUTS
    {32, true, true, 24, 1},           // INPUT_SOURCE_SCAN
    {33, true, false, 24, 1},          // INPUT_SOURCE_SCANNING
    {34, true, true, 24, 1},           // AV_INPUT_SOURCE_LINK
    {35, true, true, 24, 4},           // VIDEO_INPUT_SOURCE
    {36, true, true, 24, 4},           // AUDIO_INPUT_SOURCE
    {37, true, true, 24, 0},           // EDID
    {38, true, false, 24, 61},         // INPUT_SPECIFIC_STATUS
    {39, true, false, 24, 58},         // VIDEO_SIGNAL_STATUS
    {40, true, false, 24, 33},         // AUDIO_SIGNAL_STATUS
    {41, true, false, 24, 4},          // INFOFRAME_MASK
    {42, true, false, 28, 31},         // INFOFRAME
    {43, true, true, 24, 8},           // VIDEO_INPUT_ASPECT
    {44, true, true, 24, 4},           // VIDEO_INPUT_COLOR_FORMAT
    {45, true, true, 24, 4},           // VIDEO_INPUT_QUANTIZATION
    {46, true, false, 24, 37},         // CAPTURE_STREAM_STATUS
    {47, true, true, 24, 49},          // CAPTURE_PROCESSING_PRESET
    {48, true, true, 24, 49},          // CAPTURE_PROCESSING
    {49, true, true, 24, 521},         // CAPTURE_OSD_PRESET
    {50, true, true, 24, 521},         // CAPTURE_OSD
    {51, true, true, 24, 76},          // CAPTURE_OVERLAY
    {52, true, false, 24, 37},         // PREVIEW_STREAM_STATUS
    {53, true, true, 24, 49},          // PREVIEW_PROCESSING_PRESET
    {54, true, true, 24, 49},          // PREVIEW_PROCESSING
    {55, true, true, 24, 521},         // PREVIEW_OSD_PRESET
    {56, true, true, 24, 521},         // PREVIEW_OSD
    {57, true, true, 24, 76},          // PREVIEW_OVERLAY
    {58, true, false, 24, 4},          // CORE_TEMPERATURE
    {59, true, false, 28, 8},          // OVERLAY_IMAGE_CREATE
    {60, true, false, 32, 4},          // OVERLAY_IMAGE_ADDREF
    {61, true, false, 32, 4},          // OVERLAY_IMAGE_RELEASE
    {62, false, true, 24, 52},         // OVERLAY_IMAGE_UPLOAD
    {63, true, true, 24, 1},           // AUTO_H_ALIGN
    {64, true, true, 24, 1},           // SAMPLING_PHASE
    {65, true, true, 24, 1},           // AUTO_SAMPLING_PHASE_ADJUST
    {66, false, true, 24, 28},         // SELECT_TIMING
    {67, true, false, 24, 28},         // PREFERRED_TIMINGS
    {68, false, true, 24, 27},         // APPLY_CUSTOM_TIMING
    {69, true, false, 24, 4},          // CUSTOM_TIMING_COUNT
    {70, true, true, 24, 0},           // CUSTOM_TIMINGS
    {71, true, false, 24, 4},          // CUSTOM_RESOLUTION_COUNT
    {72, true, true, 24, 0},           // CUSTOM_RESOLUTIONS
    {73, false, true, 24, 12},         // USER_BUFFER_PIN
    {74, false, true, 24, 8},          // USER_BUFFER_UNPIN
    {75, false, true, 24, 5},          // AUX_COMMAND
    {76, true, false, 24, 260},        // AUX_MESSAGE
    {0x20000000, true, true, 24, 1},   // HDCP_ENABLE
    {0x40000004, true, false, 28, 1},  // EEPROM_READ
    {0x40000005, true, true, 30, 1},   // I2C_ACCESS
    {0x40000006, true, true, 28, 4},   // REGISTER
    {0x40000007, true, true, 30, 2},   // AUX_REGISTER
};

// The sets that list an id besides the device set, and the subsets' own minimums.
bool SetLists(CaptureSet set, ULONG id) {
    switch (set) {
        case control::kSetDevice:
            return true;
        case control::kSetBus:
            return id == 1;
        case control::kSetHdmi:
            return id == 37 || id == 41 || id == 42;
        case control::kSetTiming:
            return id >= 63 && id <= 72;
        case control::kSetOsd:
            return id >= 49 && id <= 51;
        case control::kSetVideo:
            return id >= 46 && id <= 57;
    }
    return false;
}
ULONG MinDataIn(CaptureSet set, const WrittenItem& item) {
    if (set == control::kSetBus && item.id == 1)
        return 17;
    if (set == control::kSetHdmi && item.id == 37)
        return 1;
    if (set == control::kSetTiming && item.id == 67)
        return 224;
    return item.minData;
}

// The shared catalogue the driver's tables are built from says the same.
TEST(ControlCatalogueTest, AgreesWithTheWrittenCatalogue) {
    ASSERT_EQ(control::kCatalogueSize, std::size(kWritten));
    for (const WrittenItem& w : kWritten) {
        SCOPED_TRACE(w.id);
        const control::CatalogueItem* item = control::FindCatalogueItem(w.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ((item->access & control::kAccessGet) != 0, w.get);
        EXPECT_EQ((item->access & control::kAccessSet) != 0, w.set);
        EXPECT_EQ(item->minProperty, w.minProperty);
        for (ULONG s = 0; s < control::kCaptureSetCount; ++s) {
            const auto set = static_cast<CaptureSet>(s);
            EXPECT_EQ(control::SetListsItem(set, *item), SetLists(set, w.id)) << s;
            if (SetLists(set, w.id)) {
                EXPECT_EQ(control::MinimumData(set, *item), MinDataIn(set, w)) << s;
            }
        }
    }
}

class AutomationGateTest : public ControlTest {
  protected:
    void ExpectGate(Handle filter, control::ControlFilter kind, BoardSets board) {
        const ULONG carried = control::CarriedSets(kind, board);
        for (ULONG s = 0; s < control::kCaptureSetCount; ++s) {
            const auto set = static_cast<CaptureSet>(s);
            const GUID& guid = *control::kCaptureSetGuids[s];
            SCOPED_TRACE(s);
            const bool carries = (carried & control::SetBit(set)) != 0;
            EXPECT_EQ(Send(user_, filter, guid, 0, KSPROPERTY_TYPE_SETSUPPORT, {}, {}).status,
                      carries ? STATUS_SUCCESS : STATUS_PROPSET_NOT_FOUND);
            if (!carries)
                continue;
            for (const WrittenItem& item : kWritten) {
                SCOPED_TRACE(item.id);
                if (!SetLists(set, item.id)) {
                    EXPECT_EQ(Get(item.id, 4096, Bytes(64), guid).status, STATUS_NOT_FOUND);
                    continue;
                }
                ExpectItemGate(filter, guid, item, MinDataIn(set, item));
            }
        }
    }

    void ExpectItemGate(Handle filter, const GUID& set, const WrittenItem& item, ULONG minData) {
        const Bytes parameters(item.minProperty - sizeof(KSPROPERTY));
        for (const ULONG kind : {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET}) {
            const bool supported = kind == KSPROPERTY_TYPE_GET ? item.get : item.set;
            if (!supported) {
                EXPECT_EQ(
                    Send(user_, filter, set, item.id, kind, parameters, Bytes(minData + 64)).status,
                    STATUS_INVALID_DEVICE_REQUEST);
                continue;
            }
            if (item.minProperty > sizeof(KSPROPERTY)) {
                const Bytes shorter(parameters.size() - 1);
                EXPECT_EQ(Send(user_, filter, set, item.id, kind, shorter, Bytes(minData)).status,
                          STATUS_INVALID_BUFFER_SIZE);
            }
            if (minData > 0) {
                const Reply r =
                    Send(user_, filter, set, item.id, kind, parameters, Bytes(minData - 1));
                EXPECT_EQ(r.status,
                          minData == 1 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL);
                EXPECT_EQ(r.returned, minData);
            }
        }
    }
};

TEST_F(AutomationGateTest, EveryItemOfEverySetOnEachTable) {
    for (const char* board : {"dogwood", "kauri", "birch"}) {
        SCOPED_TRACE(board);
        Open(board);
        const BoardSets sets = ExpectedBoardSets(device().Board().boardClass);
        ExpectGate(video_, control::ControlFilter::kVideo, sets);
        ExpectGate(audio_, control::ControlFilter::kAudio, sets);
        CloseFilters();
        Teardown();
    }
}

// The same item answers through every set that lists it, and the subsets' larger minimums hold
// only in the subset: PCIE_INFO with 16 bytes passes the device set's gate and is answered by
// the handler as too small, but is stopped at the bus set's gate.
TEST_F(AutomationGateTest, SubsetMinimumsApplyOnlyInTheirSet) {
    Open("birch");
    Reply r = Get(KSPROPERTY_CAPTURE_PCIE_INFO, 16);
    EXPECT_EQ(r.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(r.returned, 0u);  // from the handler, not the gate
    r = Get(KSPROPERTY_CAPTURE_PCIE_INFO, 16, {}, PROPSETID_CAPTURE_BUS);
    EXPECT_EQ(r.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(r.returned, 17u);  // the gate's
    EXPECT_EQ(Get(KSPROPERTY_CAPTURE_PCIE_INFO, 17, {}, PROPSETID_CAPTURE_BUS).status,
              STATUS_SUCCESS);

    // Preferred timings: 28 bytes pass the device set's gate, the handler wants room for eight.
    r = Get(KSPROPERTY_CAPTURE_PREFERRED_TIMINGS, 28);
    EXPECT_EQ(r.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(r.returned, 0u);
    r = Get(KSPROPERTY_CAPTURE_PREFERRED_TIMINGS, 223, {}, PROPSETID_CAPTURE_TIMING);
    EXPECT_EQ(r.returned, 224u);
    EXPECT_EQ(Get(KSPROPERTY_CAPTURE_PREFERRED_TIMINGS, 224, {}, PROPSETID_CAPTURE_TIMING).status,
              STATUS_SUCCESS);

    // The same status read through the device set and the video set.
    const Reply viaDevice = Get(KSPROPERTY_CAPTURE_CAPTURE_STREAM_STATUS, 37);
    const Reply viaVideo =
        Get(KSPROPERTY_CAPTURE_CAPTURE_STREAM_STATUS, 37, {}, PROPSETID_CAPTURE_VIDEO);
    EXPECT_EQ(viaDevice.status, STATUS_SUCCESS);
    EXPECT_EQ(viaVideo.status, STATUS_SUCCESS);
    EXPECT_EQ(viaDevice.data, viaVideo.data);
    CloseFilters();
}

}  // namespace
}  // namespace qn::test
