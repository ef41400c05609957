// Pin factory properties answered by the runtime, and data intersection.
#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/ks/ks_fixture.h"

namespace qn::test::ks {
namespace {

// Queries pin factory 0 of the video filter, partly through the client's helpers and partly with
// hand-built property requests where the exact bytes or buffer sizes matter. Replies are copied
// out of byte vectors into structures before being read. What the runtime reports is compared with
// the test driver's descriptor, and intersections also reach the driver's own handler.
class PinFactoryTest : public KsTest {};

// Built with the same helper as the fixture's Yuy2() format, so the two subtypes compare equal.
const GUID kYuy2Subtype = KsFourccSubtype(KsFourcc('Y', 'U', 'Y', '2'));

TEST_F(PinFactoryTest, ReportsThePinAsItsDescriptorDescribesIt) {
    const Handle filter = OpenVideoFilter(user_);
    ULONG count = 0;
    EXPECT_EQ(user_.PinFactoryCount(filter, &count), STATUS_SUCCESS);
    EXPECT_EQ(count, 1u);
    plat::ks::client::PinFactoryInfo info;
    ASSERT_EQ(user_.PinFactory(filter, 0, &info), STATUS_SUCCESS);
    EXPECT_EQ(info.dataFlow, KSPIN_DATAFLOW_OUT);
    EXPECT_EQ(info.communication, KSPIN_COMMUNICATION_BOTH);
    EXPECT_EQ(info.category, PINNAME_VIDEO_CAPTURE);
    // This is the PINNAME_VIDEO_CAPTURE GUID written out as text, the same value as the category
    // above.
    EXPECT_EQ(info.name, u"{FB6C4281-0353-11D1-905F-0000C0CC16BA}");
    EXPECT_EQ(info.instances.PossibleCount, 1u);
    EXPECT_EQ(info.instances.CurrentCount, 0u);
    EXPECT_EQ(info.necessaryInstances, 0u);
    ASSERT_EQ(info.mediums.size(), 2u);
    EXPECT_EQ(info.mediums[1].Set, kTestMediumSet);
    EXPECT_EQ(info.mediums[1].Id, 7u);
    ASSERT_EQ(info.dataRanges.size(), kRangeCount);
    KS_DATARANGE_VIDEO rgb;
    // The size is asserted first, since the copy below reads a whole KS_DATARANGE_VIDEO from the
    // vector.
    ASSERT_EQ(info.dataRanges[2].size(), sizeof(rgb));
    std::memcpy(&rgb, info.dataRanges[2].data(), sizeof(rgb));
    EXPECT_EQ(rgb.DataRange.SubFormat, MEDIASUBTYPE_RGB32);
    EXPECT_EQ(rgb.VideoInfoHeader.bmiHeader.biBitCount, 32);

    const Handle pin = CreateCapturePin(user_, filter);
    ASSERT_EQ(user_.PinFactory(filter, 0, &info), STATUS_SUCCESS);
    // The same query gave 0 before the pin was created, so the count is taken at the time of the
    // call.
    EXPECT_EQ(info.instances.CurrentCount, 1u);
    // The filter has one pin factory, so 0 is the only valid id and 1 is the first one out of
    // range.
    EXPECT_EQ(user_.PinFactory(filter, 1, &info), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(user_.Close(pin), STATUS_SUCCESS);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PinFactoryTest, DataRangesAreReadAsTheDriverLeavesThemNow) {
    const Handle filter = OpenVideoFilter(user_);
    // Changed after the filter was opened: the query must read the driver's ranges again and not
    // return a copy taken at start or open.
    RewriteFirstRangeWidth(Device(), 1280);
    std::vector<std::vector<uint8_t>> ranges;
    ASSERT_EQ(user_.DataRanges(filter, 0, &ranges), STATUS_SUCCESS);
    KS_DATARANGE_VIDEO first;
    std::memcpy(&first, ranges[0].data(), sizeof(first));
    EXPECT_EQ(first.VideoInfoHeader.bmiHeader.biWidth, 1280);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PinFactoryTest, ListsFollowTheSizeQueryProtocol) {
    const Handle filter = OpenVideoFilter(user_);
    KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, 0, 0};
    ULONG size = 0;
    // No output buffer at all is a question for the size. The answer is an overflow status, with
    // the needed length in size.
    EXPECT_EQ(user_.Property(filter, &request, sizeof(request), nullptr, 0, &size),
              STATUS_BUFFER_OVERFLOW);
    // A list is a KSMULTIPLE_ITEM header followed by its entries. The ranges here all have the
    // same size, so a multiplication gives the total.
    const ULONG expected = sizeof(KSMULTIPLE_ITEM) + kRangeCount * sizeof(KS_DATARANGE_VIDEO);
    EXPECT_EQ(size, expected);
    ULONG reported = 0;
    // A buffer with room for just one ULONG also asks for the size, but this time it succeeds and
    // the length is written into the buffer.
    EXPECT_EQ(user_.Property(filter, &request, sizeof(request), &reported, sizeof(reported), &size),
              STATUS_SUCCESS);
    EXPECT_EQ(reported, expected);
    // One byte short of the whole list. Nothing is returned in part: the call fails and reports
    // the full size again.
    std::vector<uint8_t> small(expected - 1);
    EXPECT_EQ(user_.Property(filter, &request, sizeof(request), small.data(), small.size(), &size),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, expected);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PinFactoryTest, IntersectionAsksForTheSizeThenReturnsTheDriversFormat) {
    const Handle filter = OpenVideoFilter(user_);
    KS_DATARANGE_VIDEO wanted = MakeCallerRange(kYuy2Subtype);
    wanted.VideoInfoHeader.bmiHeader.biWidth = 320;
    std::vector<uint8_t> format;
    // The inner braces hold a begin and an end pointer, which make one byte vector, so the list
    // contains a single caller range.
    ASSERT_EQ(user_.Intersect(filter, 0,
                              {{reinterpret_cast<uint8_t*>(&wanted),
                                reinterpret_cast<uint8_t*>(&wanted) + sizeof(wanted)}},
                              &format),
              STATUS_SUCCESS);
    ASSERT_EQ(format.size(), sizeof(KS_DATAFORMAT_VIDEOINFOHEADER));
    KS_DATAFORMAT_VIDEOINFOHEADER result;
    std::memcpy(&result, format.data(), sizeof(result));
    EXPECT_EQ(result.DataFormat.SubFormat, kYuy2Subtype);
    EXPECT_EQ(result.VideoInfoHeader.bmiHeader.biWidth, 320);
    // Only the width was set in this test; the matching height is part of the format the driver's
    // handler returned.
    EXPECT_EQ(result.VideoInfoHeader.bmiHeader.biHeight, 240);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PinFactoryTest, IntersectionTriesEachCallerRangeInTurnAndReportsNoMatch) {
    const Handle filter = OpenVideoFilter(user_);
    // Copies as many bytes as the static type has, so a plain KSDATARANGE gives only the header
    // and a KS_DATARANGE_VIDEO gives the whole video range.
    auto bytes = [](const auto& range) {
        const auto* p = reinterpret_cast<const uint8_t*>(&range);
        return std::vector<uint8_t>(p, p + sizeof(range));
    };
    KSDATARANGE audio{};
    audio.FormatSize = sizeof(audio);
    audio.MajorFormat = GuidFromText("73647561-0000-0010-8000-00AA00389B71");
    KS_DATARANGE_VIDEO rgb = MakeCallerRange(MEDIASUBTYPE_RGB32);
    std::vector<uint8_t> format;
    // The audio range matches nothing on this pin and is passed over without failing the request;
    // the RGB32 range after it supplies the format.
    ASSERT_EQ(user_.Intersect(filter, 0, {bytes(audio), bytes(rgb)}, &format), STATUS_SUCCESS);
    KSDATAFORMAT header;
    std::memcpy(&header, format.data(), sizeof(header));
    EXPECT_EQ(header.SubFormat, MEDIASUBTYPE_RGB32);

    EXPECT_EQ(user_.Intersect(filter, 0, {bytes(audio)}, &format), STATUS_NO_MATCH);
    // A caller range the driver's handler refuses (too short for a video range).
    KSDATARANGE shortVideo = MakeCallerRange(kYuy2Subtype).DataRange;
    shortVideo.FormatSize = sizeof(shortVideo);
    EXPECT_EQ(user_.Intersect(filter, 0, {bytes(shortVideo)}, &format), STATUS_NO_MATCH);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PinFactoryTest, MalformedIntersectionListsAreRefused) {
    const Handle filter = OpenVideoFilter(user_);
    struct Case {
        const char* what;
        ULONG listSize;
        ULONG count;
        ULONG rangeSize;
    };
    const KS_DATARANGE_VIDEO range = MakeCallerRange(kYuy2Subtype);
    // Each case breaks one rule while the request keeps its real length. The numbers sit next to
    // the limits: 4 is less than the 8 bytes of KSMULTIPLE_ITEM, 63 is one less than the 64 bytes
    // of KSDATARANGE, and a count of 2 promises a second range where there is space for one.
    const Case cases[] = {
        {"list size beyond the request", sizeof(KSMULTIPLE_ITEM) + sizeof(range) + 8, 1,
         sizeof(range)},
        {"list size below its header", 4, 1, sizeof(range)},
        {"count beyond the ranges given", sizeof(KSMULTIPLE_ITEM) + sizeof(range), 2,
         sizeof(range)},
        {"range size beyond the list", sizeof(KSMULTIPLE_ITEM) + sizeof(range), 1,
         sizeof(range) + 1},
        {"range size below its header", sizeof(KSMULTIPLE_ITEM) + sizeof(range), 1, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The layout is the property request, then the list header, then one range, without gaps.
        std::vector<uint8_t> request(sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + sizeof(range));
        const KSP_PIN p{
            {KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}, 0, 0};
        // The list size includes this header as well as the ranges behind it.
        const KSMULTIPLE_ITEM list{c.listSize, c.count};
        KS_DATARANGE_VIDEO r = range;
        r.DataRange.FormatSize = c.rangeSize;
        std::memcpy(request.data(), &p, sizeof(p));
        std::memcpy(request.data() + sizeof(p), &list, sizeof(list));
        std::memcpy(request.data() + sizeof(p) + sizeof(list), &r, sizeof(r));
        // A real output buffer, so that the call is not taken for a size query.
        std::vector<uint8_t> out(512);
        ULONG returned = 0;
        EXPECT_EQ(user_.Property(filter, request.data(), request.size(), out.data(), out.size(),
                                 &returned),
                  STATUS_INVALID_PARAMETER);
    }
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

TEST_F(PinFactoryTest, TopologyDescribesTheFiltersNodesAndConnections) {
    const Handle filter = OpenVideoFilter(user_);
    std::vector<uint8_t> data(256);
    ULONG returned = 0;
    ASSERT_EQ(user_.Get(filter, KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, data.data(),
                        data.size(), &returned),
              STATUS_SUCCESS);
    KSMULTIPLE_ITEM header;
    std::memcpy(&header, data.data(), sizeof(header));
    EXPECT_EQ(header.Count, 2u);
    EXPECT_EQ(returned, sizeof(header) + 2 * sizeof(KSTOPOLOGY_CONNECTION));
    KSTOPOLOGY_CONNECTION last;
    // Skips the header and one connection to reach the second and last.
    std::memcpy(&last, data.data() + sizeof(header) + sizeof(last), sizeof(last));
    // KSFILTER_NODE stands for the filter itself, so this connection leads out to one of its pins
    // and not to another node.
    EXPECT_EQ(last.ToNode, KSFILTER_NODE);
    ASSERT_EQ(user_.Get(filter, KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, data.data(),
                        data.size(), &returned),
              STATUS_SUCCESS);
    GUID type;
    // The node list has the same header, followed by a type GUID for each node. The second query
    // has overwritten the connections in data.
    std::memcpy(&type, data.data() + sizeof(header), sizeof(type));
    EXPECT_EQ(type, kTestNodeType);
    EXPECT_EQ(user_.Close(filter), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test::ks
