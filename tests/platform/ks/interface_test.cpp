// Device interfaces: enumeration by category, cached filter data, opening by link.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/pool.h"
#include "platform/ks/device_interface.h"
#include "tests/platform/ks/ks_fixture.h"

namespace qn::test::ks {
namespace {

// Looks at the device's interfaces from the client side: a category is enumerated, the entry's
// cached pin data is compared with what the driver describes, and the entry's link is used to open
// a filter. The tests rely on KsTest having started the device, since a stopped one has no active
// interfaces.
class InterfaceTest : public KsTest {};

// Folds only A to Z, which is enough for the ASCII links used here. The string is taken by value,
// so the caller's copy keeps its case.
std::u16string Lower(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return s;
}

TEST_F(InterfaceTest, EachCategoryListsTheFactoryWithItsReferenceAndCachedData) {
    for (const GUID& category : {KSCATEGORY_CAPTURE, KSCATEGORY_VIDEO}) {
        const auto entries = plat::ks::client::EnumerateInterfaces(category);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].referenceString, u"Video");
        EXPECT_EQ(entries[0].category, category);
        ASSERT_TRUE(entries[0].hasCachedData);
        ASSERT_EQ(entries[0].cachedData.pins.size(), 1u);
        const plat::ks::CachedPin& pin = entries[0].cachedData.pins[0];
        EXPECT_TRUE(pin.output);
        EXPECT_EQ(pin.category, PINNAME_VIDEO_CAPTURE);
        // Checked before indexing, because the next line reads the third range.
        ASSERT_EQ(pin.mediaTypes.size(), kRangeCount);
        EXPECT_EQ(pin.mediaTypes[2].sub, MEDIASUBTYPE_RGB32);
        EXPECT_EQ(pin.mediums.size(), 2u);
    }
    const auto capture = plat::ks::client::EnumerateInterfaces(KSCATEGORY_CAPTURE);
    // Indexing is in bounds here because the loop above ended the test unless this category had
    // exactly one entry.
    EXPECT_EQ(capture[0].link, kVideoLink);
    EXPECT_EQ(capture[0].friendlyName, kFriendlyName);
}

TEST_F(InterfaceTest, AFilterWithoutPinsPublishesItsMediums) {
    const auto entries = plat::ks::client::EnumerateInterfaces(KSCATEGORY_CROSSBAR);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].referenceString, u"Crossbar");
    ASSERT_TRUE(entries[0].hasCachedData);
    const auto& pins = entries[0].cachedData.pins;
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_FALSE(pins[0].output);
    EXPECT_TRUE(pins[1].output);
    EXPECT_EQ(pins[1].mediums.at(0).Set, kTestMediumSet);
    EXPECT_EQ(pins[1].mediums.at(0).Id, 8u);
    Handle filter = 0;
    ASSERT_EQ(user_.OpenFilter(entries[0].link, &filter), STATUS_SUCCESS);
    // A value the call has to overwrite, so the zero expected below cannot be a leftover.
    ULONG count = 99;
    EXPECT_EQ(user_.PinFactoryCount(filter, &count), STATUS_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(InterfaceTest, LinksOpenWithoutRegardToCaseAndUnknownOnesDoNot) {
    Handle filter = 0;
    ASSERT_EQ(user_.OpenFilter(Lower(kVideoLink), &filter), STATUS_SUCCESS);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
    std::u16string other = kVideoLink;
    // Turns the final "Video" into "VideX": same device and category, but a reference string
    // nobody registered.
    other.back() = u'X';
    EXPECT_EQ(user_.OpenFilter(other, &filter), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(user_.OpenFilter(u"", &filter), STATUS_OBJECT_NAME_NOT_FOUND);
    // A failed open must leave 0 in the output, not the value of the handle closed above.
    EXPECT_EQ(filter, 0u);
}

TEST_F(InterfaceTest, AStoppedDevicesInterfacesAreInactive) {
    ASSERT_EQ(plat::ks::host::StopDevice(device_), STATUS_SUCCESS);
    EXPECT_TRUE(plat::ks::client::EnumerateInterfaces(KSCATEGORY_VIDEO).empty());
    Handle filter = 0;
    EXPECT_EQ(user_.OpenFilter(kVideoLink, &filter), STATUS_OBJECT_NAME_NOT_FOUND);
    // Still registered: listed when inactive ones are asked for.
    for (ULONG flags : {ULONG{0}, DEVICE_INTERFACE_INCLUDE_NONACTIVE}) {
        PWSTR list = nullptr;
        ASSERT_EQ(IoGetDeviceInterfaces(&KSCATEGORY_CAPTURE, pdo_, flags, &list), STATUS_SUCCESS);
        // The list is a run of null-terminated strings ended by an empty one. Building from the
        // pointer copies just the first, which is empty when nothing is listed, and the copy must
        // be made before the pool block is freed.
        const std::u16string first(list);
        ExFreePool(list);
        if (flags == 0) {
            EXPECT_TRUE(first.empty());
        } else {
            EXPECT_EQ(Lower(first), Lower(std::u16string(u"\\??\\") + (kVideoLink + 4)));
        }
    }
}

}  // namespace
}  // namespace qn::test::ks
