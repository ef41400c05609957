// The runtime's gate in front of the handlers, for every item of every set a filter carries:
// the kinds it supports, its minimum property size and its minimum data size (with the
// subsets' own minimums), on one board of each table. None of these requests reaches a handler.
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
            for (const control::CatalogueItem& item : control::kCatalogue) {
                SCOPED_TRACE(item.id);
                if (!control::SetListsItem(set, item)) {
                    EXPECT_EQ(Get(item.id, 4096, Bytes(64), guid).status, STATUS_NOT_FOUND);
                    continue;
                }
                ExpectItemGate(filter, guid, item, control::MinimumData(set, item));
            }
        }
    }

    void ExpectItemGate(Handle filter, const GUID& set, const control::CatalogueItem& item,
                        ULONG minData) {
        const Bytes parameters(item.minProperty - sizeof(KSPROPERTY));
        for (const ULONG kind : {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET}) {
            const bool supported =
                (item.access &
                 (kind == KSPROPERTY_TYPE_GET ? control::kAccessGet : control::kAccessSet)) != 0;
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
