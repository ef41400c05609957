#include "shared/control/property_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace control {
namespace {

std::vector<ULONG> IdsOf(CaptureSet set) {
    std::vector<ULONG> ids;
    for (const CatalogueItem& item : kCatalogue) {
        if (SetListsItem(set, item))
            ids.push_back(item.id);
    }
    return ids;
}

std::vector<ULONG> Range(ULONG first, ULONG last) {
    std::vector<ULONG> ids;
    for (ULONG id = first; id <= last; ++id)
        ids.push_back(id);
    return ids;
}

TEST(PropertyCatalogue, SubsetsListTheirItems) {
    EXPECT_EQ(IdsOf(kSetBus), (std::vector<ULONG>{1}));
    EXPECT_EQ(IdsOf(kSetHdmi), (std::vector<ULONG>{37, 41, 42}));
    EXPECT_EQ(IdsOf(kSetTiming), Range(63, 72));
    EXPECT_EQ(IdsOf(kSetOsd), (std::vector<ULONG>{49, 50, 51}));
    EXPECT_EQ(IdsOf(kSetVideo), Range(46, 57));
    // The device set lists everything: ids 0 to 76 and the five high ids, each once.
    const std::vector<ULONG> device = IdsOf(kSetDevice);
    const std::set<ULONG> all(device.begin(), device.end());
    std::set<ULONG> expected;
    for (ULONG id : Range(0, 76))
        expected.insert(id);
    for (ULONG id : {0x20000000u, 0x40000004u, 0x40000005u, 0x40000006u, 0x40000007u})
        expected.insert(id);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(device.size(), expected.size());
    EXPECT_EQ(kCatalogueSize, expected.size());
}

TEST(PropertyCatalogue, SubsetsRaiseTheirMinimums) {
    struct Case {
        ULONG id;
        CaptureSet set;
        ULONG minData;
    };
    const Case cases[] = {
        {KSPROPERTY_CAPTURE_PCIE_INFO, kSetDevice, 1},
        {KSPROPERTY_CAPTURE_PCIE_INFO, kSetBus, 17},
        {KSPROPERTY_CAPTURE_EDID, kSetDevice, 0},
        {KSPROPERTY_CAPTURE_EDID, kSetHdmi, 1},
        {KSPROPERTY_CAPTURE_PREFERRED_TIMINGS, kSetDevice, 28},
        {KSPROPERTY_CAPTURE_PREFERRED_TIMINGS, kSetTiming, 224},
        {KSPROPERTY_CAPTURE_INFOFRAME, kSetHdmi, 31},
        {KSPROPERTY_CAPTURE_CAPTURE_OSD, kSetOsd, 521},
    };
    for (const Case& c : cases) {
        const CatalogueItem* item = FindCatalogueItem(c.id);
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(MinimumData(c.set, *item), c.minData) << c.id << " in set " << c.set;
    }
}

TEST(PropertyCatalogue, TableOrder) {
    // By id, except 73 and 74 after 24, and 75, 76 and 0x20000000 after 72; the 0x4000000x last.
    std::vector<ULONG> expected = Range(0, 24);
    expected.insert(expected.end(), {73, 74});
    for (ULONG id : Range(25, 72))
        expected.push_back(id);
    expected.insert(expected.end(),
                    {75, 76, 0x20000000, 0x40000004, 0x40000005, 0x40000006, 0x40000007});
    std::vector<ULONG> order;
    for (const CatalogueItem& item : kCatalogue)
        order.push_back(item.id);
    EXPECT_EQ(order, expected);
}

TEST(PropertyCatalogue, DiagnosticItemsNeedAnAdministrator) {
    for (const CatalogueItem& item : kCatalogue) {
        EXPECT_EQ(item.adminAccess & ~item.access, 0) << item.id;
    }
    const ULONG adminGetAndSet[] = {KSPROPERTY_CAPTURE_FLASH_DATA, KSPROPERTY_CAPTURE_I2C_ACCESS,
                                    KSPROPERTY_CAPTURE_REGISTER, KSPROPERTY_CAPTURE_AUX_REGISTER};
    for (ULONG id : adminGetAndSet)
        EXPECT_EQ(FindCatalogueItem(id)->adminAccess, kAccessGetSet) << id;
    // Reading the clock is for everyone; setting it is not.
    EXPECT_EQ(FindCatalogueItem(KSPROPERTY_CAPTURE_DEVICE_CLOCK)->adminAccess, kAccessSet);
    EXPECT_EQ(FindCatalogueItem(KSPROPERTY_CAPTURE_VIDEO_SIGNAL_STATUS)->adminAccess, 0);
}

TEST(PropertyCatalogue, CarriedSetsByFilterAndBoard) {
    const ULONG video = SetBit(kSetDevice) | SetBit(kSetBus) | SetBit(kSetOsd) | SetBit(kSetVideo);
    const ULONG audio = SetBit(kSetDevice) | SetBit(kSetBus);
    EXPECT_EQ(CarriedSets(ControlFilter::kVideo, BoardSets::kBase), video);
    EXPECT_EQ(CarriedSets(ControlFilter::kVideo, BoardSets::kWithHdmi), video | SetBit(kSetHdmi));
    EXPECT_EQ(CarriedSets(ControlFilter::kVideo, BoardSets::kWithHdmiAndTiming),
              video | SetBit(kSetHdmi) | SetBit(kSetTiming));
    EXPECT_EQ(CarriedSets(ControlFilter::kAudio, BoardSets::kBase), audio);
    EXPECT_EQ(CarriedSets(ControlFilter::kAudio, BoardSets::kWithHdmiAndTiming),
              audio | SetBit(kSetHdmi));
    EXPECT_EQ(CarriedSets(ControlFilter::kCrossbar, BoardSets::kWithHdmiAndTiming), 0u);

    CaptureSet found = kSetDevice;
    EXPECT_TRUE(FindCaptureSet(GuidFromText("3A45B934-FF5C-42AA-A5A2-43771B93EBEF"), found));
    EXPECT_EQ(found, kSetOsd);
    EXPECT_FALSE(FindCaptureSet(GuidFromText("3A45B936-FF5C-42AA-A5A2-43771B93EBEF"), found));
}

}  // namespace
}  // namespace control
