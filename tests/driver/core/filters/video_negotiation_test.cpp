// Negotiating a video format with the capture pin as an application does: the ranges offered,
// intersection, pin creation with good, mismatching, malformed and out-of-range formats, and
// what the created pin reports (framing, dropped frames, state changes).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/board/video/pixel_formats.h"
#include "driver/core/device/capture_device.h"
#include "platform/ks/media_video.h"
#include "platform/ks/standard_sets.h"
#include "sim/video/signal_source.h"
#include "tests/driver/core/filters/filter_fixture.h"

namespace qn::test {
namespace {

using plat::ks::client::Handle;
using Bytes = std::vector<uint8_t>;

constexpr ULONG kCapturePin = 0;
constexpr ULONG kRgb32 = 0;  // biCompression of the RGB rows

const KS_DATARANGE_VIDEO& AsRange(const Bytes& bytes) {
    return *reinterpret_cast<const KS_DATARANGE_VIDEO*>(bytes.data());
}

class VideoNegotiationTest : public DeviceTest {
  protected:
    plat::ks::client::Client& client() { return system_->client(); }

    // Starts `board` with the firmware given and opens its (first) video filter.
    void Open(const char* board, uint32_t firmware = 0x10020) {
        qn::system::SystemOptions options;
        options.board.firmwareVersion = firmware;
        ASSERT_NE(Make(board, options), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        const auto entries = Interfaces(KSCATEGORY_VIDEO);
        ASSERT_FALSE(entries.empty());
        ASSERT_EQ(client().OpenFilter(entries[0].link, &filter_), STATUS_SUCCESS);
        ASSERT_EQ(client().DataRanges(filter_, kCapturePin, &ranges_), STATUS_SUCCESS);
    }

    // The first offered range of the format with this compression.
    const KS_DATARANGE_VIDEO* RangeOf(ULONG compression, ULONG bitCount = 0) {
        for (const Bytes& r : ranges_) {
            const KS_BITMAPINFOHEADER& bmi = AsRange(r).VideoInfoHeader.bmiHeader;
            if (bmi.biCompression == compression && (bitCount == 0 || bmi.biBitCount == bitCount))
                return &AsRange(r);
        }
        return nullptr;
    }

    NTSTATUS CreatePin(const Bytes& format, Handle* pin) {
        return client().CreatePin(filter_, kCapturePin, format.data(), format.size(), pin);
    }

    Handle filter_ = 0;
    std::vector<Bytes> ranges_;
};

// The formats offered depend on the firmware: 13 before 0x1001B, all 19 from it on; the default
// size is the preferred 1920x1080 at 30 frames a second.
TEST_F(VideoNegotiationTest, FormatsFollowTheFirmware) {
    for (const auto& [firmware, formats] : {std::pair{0x1001Au, 13u}, std::pair{0x1001Bu, 19u}}) {
        SCOPED_TRACE(firmware);
        Open("kauri", firmware);
        // Every size (the default) repeats the formats in the same order.
        ASSERT_EQ(ranges_.size() % formats, 0u);
        ASSERT_GT(ranges_.size(), formats);
        EXPECT_EQ(AsRange(ranges_[formats]).DataRange.SubFormat, FormatCatalogue[0].subtype);
        for (ULONG i = 0; i < formats; ++i) {
            const KS_DATARANGE_VIDEO& r = AsRange(ranges_[i]);
            EXPECT_EQ(r.DataRange.SubFormat, FormatCatalogue[i].subtype) << i;
            EXPECT_EQ(r.VideoInfoHeader.bmiHeader.biWidth, 1920);
            EXPECT_EQ(r.VideoInfoHeader.bmiHeader.biHeight, 1080);
            EXPECT_EQ(r.VideoInfoHeader.AvgTimePerFrame, 333333);
        }
        // A format the firmware does not offer cannot be had.
        const bool extended = formats == 19;
        EXPECT_EQ(RangeOf(Fourcc::P010) != nullptr, extended);
        Teardown();
    }
}

// Pin creation: the size within the output limits and on the format's granularity, the image
// size large enough, the bitmap header well formed and inside the format, the frame interval
// between 4 ms and 1 s.
TEST_F(VideoNegotiationTest, PinCreationChecksTheFormat) {
    Open("kauri");
    struct Case {
        const char* what;
        ULONG compression;
        LONG width, height;
        LONGLONG interval;
        LONGLONG imageDelta;
        ULONG biSize;  // 0: leave 40
        NTSTATUS expected;
    };
    const Case cases[] = {
        {"YUY2 1080p30", Fourcc::YUY2, 1920, 1080, 333333, 0, 0, STATUS_SUCCESS},
        {"NV12 smallest", Fourcc::NV12, 64, 64, 333333, 0, 0, STATUS_SUCCESS},
        {"RGB32 top-down", kRgb32, 1920, -1080, 333333, 0, 0, STATUS_SUCCESS},
        {"fastest interval", Fourcc::YUY2, 1280, 720, 40000, 0, 0, STATUS_SUCCESS},
        {"slowest interval", Fourcc::YUY2, 1280, 720, 10000000, 0, 0, STATUS_SUCCESS},
        {"larger image size", Fourcc::UYVY, 640, 480, 333333, 4096, 0, STATUS_SUCCESS},
        {"odd width for 4:2:2", Fourcc::YUY2, 1921, 1080, 333333, 0, 0, STATUS_NO_MATCH},
        {"odd height for 4:2:0", Fourcc::NV12, 1920, 1081, 333333, 0, 0, STATUS_NO_MATCH},
        {"below 64", Fourcc::YUY2, 62, 64, 333333, 0, 0, STATUS_NO_MATCH},
        {"above the maximum", Fourcc::YUY2, 4098, 2160, 333333, 0, 0, STATUS_NO_MATCH},
        {"interval too short", Fourcc::YUY2, 1280, 720, 39999, 0, 0, STATUS_NO_MATCH},
        {"interval too long", Fourcc::YUY2, 1280, 720, 10000001, 0, 0, STATUS_NO_MATCH},
        {"no interval", Fourcc::YUY2, 1280, 720, 0, 0, 0, STATUS_NO_MATCH},
        {"image one byte short", Fourcc::YUY2, 1920, 1080, 333333, -1, 0, STATUS_INVALID_PARAMETER},
        {"bitmap header too short", Fourcc::YUY2, 1920, 1080, 333333, 0, 39,
         STATUS_INVALID_PARAMETER},
        {"bitmap header past the format", Fourcc::YUY2, 1920, 1080, 333333, 0, 41,
         STATUS_INVALID_PARAMETER},
        {"bitmap header size that wraps", Fourcc::YUY2, 1920, 1080, 333333, 0, 0xFFFFFFF0u,
         STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KS_DATARANGE_VIDEO* range = RangeOf(c.compression, c.compression == kRgb32 ? 32 : 0);
        ASSERT_NE(range, nullptr);
        Bytes format = FormatFrom(*range, c.width, c.height, c.interval, c.imageDelta);
        if (c.biSize != 0) {
            reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data())
                ->VideoInfoHeader.bmiHeader.biSize = c.biSize;
        }
        Handle pin = 0;
        EXPECT_EQ(CreatePin(format, &pin), c.expected);
        if (pin != 0) {
            EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
        }
    }
}

// Formats the pin could not serve are refused at creation, and intersection never offers them:
// a bit count the pixel format does not have, a target rectangle outside the bitmap or off the
// format's granularity, bitmap sizes that are negative, zero or the most negative height, and an
// image size that holds the target but not the bitmap.
TEST_F(VideoNegotiationTest, FormatsThePinCannotServeAreRefused) {
    Open("kauri");
    struct Case {
        const char* what;
        ULONG compression;
        ULONG rangeBits;  // which range (0: the first of the compression)
        LONG width, height;
        KS_RECT target;
        USHORT bitCount;      // 0: the range's
        LONGLONG imageDelta;  // added to the bitmap's image size
        NTSTATUS expected;
    };
    constexpr LONG kMin = -2147483647 - 1;
    const Case cases[] = {
        {"target inside the bitmap",
         Fourcc::YUY2,
         0,
         1920,
         1080,
         {640, 360, 1920, 1080},
         0,
         0,
         STATUS_SUCCESS},
        {"YUY2 with 24 bits", Fourcc::YUY2, 0, 1280, 720, {}, 24, 0, STATUS_NO_MATCH},
        {"NV12 with 16 bits", Fourcc::NV12, 0, 1280, 720, {}, 16, 0, STATUS_NO_MATCH},
        {"RGB32 with 24 bits", kRgb32, 32, 1280, 720, {}, 24, 0, STATUS_NO_MATCH},
        {"target larger than the bitmap",
         Fourcc::YUY2,
         0,
         640,
         360,
         {0, 0, 1280, 720},
         0,
         0,
         STATUS_INVALID_PARAMETER},
        {"target right of the bitmap",
         Fourcc::YUY2,
         0,
         1280,
         720,
         {640, 0, 1344, 720},
         0,
         0,
         STATUS_INVALID_PARAMETER},
        {"target above the bitmap",
         Fourcc::YUY2,
         0,
         1280,
         720,
         {0, -8, 640, 360},
         0,
         0,
         STATUS_INVALID_PARAMETER},
        {"target on an odd column for 4:2:2",
         Fourcc::YUY2,
         0,
         1280,
         720,
         {1, 0, 641, 360},
         0,
         0,
         STATUS_INVALID_PARAMETER},
        {"target on an odd line for 4:2:0",
         Fourcc::NV12,
         0,
         1280,
         720,
         {0, 1, 640, 361},
         0,
         0,
         STATUS_INVALID_PARAMETER},
        {"most negative height with a target",
         Fourcc::YUY2,
         0,
         1280,
         kMin,
         {0, 0, 640, 360},
         0,
         0,
         STATUS_INVALID_PARAMETER},
        {"most negative height", kRgb32, 32, 1280, kMin, {}, 0, 0, STATUS_INVALID_PARAMETER},
        {"negative width with a target",
         Fourcc::YUY2,
         0,
         -1280,
         720,
         {0, 0, 640, 360},
         0,
         0,
         STATUS_INVALID_PARAMETER},
        {"zero height with a target",
         Fourcc::YUY2,
         0,
         1280,
         0,
         {0, 0, 640, 360},
         0,
         0,
         STATUS_INVALID_PARAMETER},
        {"image size of the target only",
         Fourcc::YUY2,
         0,
         1920,
         1080,
         {0, 0, 640, 360},
         0,
         640 * 360 * 2 - 1920 * 1080 * 2,
         STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KS_DATARANGE_VIDEO* range = RangeOf(c.compression, c.rangeBits);
        ASSERT_NE(range, nullptr);
        Bytes format = FormatFrom(*range, 64, 64, 333333);
        auto* f = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data());
        KS_BITMAPINFOHEADER& bmi = f->VideoInfoHeader.bmiHeader;
        bmi.biWidth = c.width;
        bmi.biHeight = c.height;
        if (c.bitCount != 0)
            bmi.biBitCount = c.bitCount;
        const uint64_t w = c.width > 0 ? static_cast<uint64_t>(c.width) : 0;
        const uint64_t h = c.height > 0 ? static_cast<uint64_t>(c.height) : 0;
        bmi.biSizeImage = static_cast<ULONG>(
            static_cast<LONGLONG>(
                h * ((w * range->VideoInfoHeader.bmiHeader.biBitCount + 31) / 32 * 4)) +
            c.imageDelta);
        if (c.compression == Fourcc::NV12)
            bmi.biSizeImage = static_cast<ULONG>(w * h * 3 / 2);
        f->VideoInfoHeader.rcTarget = c.target;
        Handle pin = 0;
        EXPECT_EQ(CreatePin(format, &pin), c.expected);
        if (pin != 0) {
            EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
        }

        // The same picture asked for through intersection (which computes the image size
        // itself): offered exactly when a pin can be created with the result.
        Bytes caller(sizeof(KS_DATARANGE_VIDEO));
        std::memcpy(caller.data(), range, sizeof(KS_DATARANGE_VIDEO));
        auto* r = reinterpret_cast<KS_DATARANGE_VIDEO*>(caller.data());
        r->VideoInfoHeader = f->VideoInfoHeader;
        Bytes result;
        const NTSTATUS intersected = client().Intersect(filter_, kCapturePin, {caller}, &result);
        const bool servable = c.expected == STATUS_SUCCESS || c.imageDelta != 0;
        EXPECT_EQ(intersected, servable ? STATUS_SUCCESS : STATUS_NO_MATCH);
        if (intersected == STATUS_SUCCESS) {
            ASSERT_EQ(CreatePin(result, &pin), STATUS_SUCCESS);
            EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
        }
    }
    // Intersection does not pass on an interval that creation refuses.
    Bytes caller(sizeof(KS_DATARANGE_VIDEO));
    std::memcpy(caller.data(), RangeOf(Fourcc::YUY2), sizeof(KS_DATARANGE_VIDEO));
    reinterpret_cast<KS_DATARANGE_VIDEO*>(caller.data())->VideoInfoHeader.AvgTimePerFrame = 0;
    Bytes result;
    EXPECT_EQ(client().Intersect(filter_, kCapturePin, {caller}, &result), STATUS_NO_MATCH);
}

// A created pin wants ten buffers of exactly its image size, reports its frames as none yet, runs
// and stops; a format change is checked like creation and a refused one keeps the old format.
TEST_F(VideoNegotiationTest, CreatedPinFramingStateAndFormatChange) {
    Open("kauri");
    const KS_DATARANGE_VIDEO* yuy2 = RangeOf(Fourcc::YUY2);
    ASSERT_NE(yuy2, nullptr);
    const Bytes format = FormatFrom(*yuy2, 1280, 720, 166833);
    Handle pin = 0;
    ASSERT_EQ(CreatePin(format, &pin), STATUS_SUCCESS);

    Bytes framing;
    ASSERT_EQ(client().Framing(pin, &framing), STATUS_SUCCESS);
    ASSERT_GE(framing.size(), sizeof(KSALLOCATOR_FRAMING_EX));
    const auto* f = reinterpret_cast<const KSALLOCATOR_FRAMING_EX*>(framing.data());
    EXPECT_EQ(f->FramingItem[0].Frames, 10u);
    EXPECT_EQ(f->FramingItem[0].PhysicalRange.MinFrameSize, 1280u * 720 * 2);
    EXPECT_EQ(f->FramingItem[0].PhysicalRange.MaxFrameSize, 1280u * 720 * 2);
    EXPECT_EQ(f->FramingItem[0].FramingRange.Range.MaxFrameSize, 1280u * 720 * 2);

    KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped{};
    ULONG returned = 0;
    ASSERT_EQ(client().Get(pin, PROPSETID_VIDCAP_DROPPEDFRAMES, KSPROPERTY_DROPPEDFRAMES_CURRENT,
                           &dropped, sizeof dropped, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, 48u);
    EXPECT_EQ(dropped.PictureNumber, 0);
    EXPECT_EQ(dropped.DropCount, 0);
    EXPECT_EQ(dropped.AverageFrameSize, 1280u * 2 * 720);  // first plane: stride x height

    for (KSSTATE state :
         {KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN, KSSTATE_PAUSE, KSSTATE_STOP}) {
        EXPECT_EQ(client().SetState(pin, state), STATUS_SUCCESS) << state;
    }

    const Bytes odd = FormatFrom(*yuy2, 1279, 720, 166833);
    EXPECT_EQ(client().SetFormat(pin, odd.data(), odd.size()), STATUS_NO_MATCH);
    const Bytes smaller = FormatFrom(*yuy2, 640, 360, 333333);
    EXPECT_EQ(client().SetFormat(pin, smaller.data(), smaller.size()), STATUS_SUCCESS);
    ASSERT_EQ(client().Get(pin, PROPSETID_VIDCAP_DROPPEDFRAMES, KSPROPERTY_DROPPEDFRAMES_CURRENT,
                           &dropped, sizeof dropped, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(dropped.AverageFrameSize, 640u * 2 * 360);
    EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
}

// Intersection: the caller's size and interval are taken as given, the sizes recomputed from
// them; the sizing protocol, mismatching capabilities and malformed bitmap headers.
TEST_F(VideoNegotiationTest, Intersection) {
    Open("kauri");
    const KS_DATARANGE_VIDEO* rgb32 = RangeOf(kRgb32, 32);
    ASSERT_NE(rgb32, nullptr);

    auto callerRange = [&](LONG width, LONG height, LONGLONG interval) {
        Bytes bytes(sizeof(KS_DATARANGE_VIDEO));
        std::memcpy(bytes.data(), rgb32, sizeof(KS_DATARANGE_VIDEO));
        auto* r = reinterpret_cast<KS_DATARANGE_VIDEO*>(bytes.data());
        r->VideoInfoHeader.bmiHeader.biWidth = width;
        r->VideoInfoHeader.bmiHeader.biHeight = height;
        r->VideoInfoHeader.AvgTimePerFrame = interval;
        return bytes;
    };
    for (LONG height : {1080, -1080}) {
        SCOPED_TRACE(height);
        Bytes format;
        ASSERT_EQ(
            client().Intersect(filter_, kCapturePin, {callerRange(1920, height, 166833)}, &format),
            STATUS_SUCCESS);
        ASSERT_EQ(format.size(), sizeof(KS_DATAFORMAT_VIDEOINFOHEADER));
        const auto* f = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data());
        EXPECT_EQ(f->DataFormat.FormatSize, 152u);
        EXPECT_EQ(f->DataFormat.SampleSize, 8294400u);
        EXPECT_EQ(f->VideoInfoHeader.bmiHeader.biSizeImage, 8294400u);
        EXPECT_EQ(f->VideoInfoHeader.bmiHeader.biHeight, height);
        // 8 294 400 bytes 59.94 times a second.
        EXPECT_EQ(f->VideoInfoHeader.dwBitRate, 0x7FFFFFFFu);
        // The result creates a pin.
        Handle pin = 0;
        ASSERT_EQ(client().CreatePin(filter_, kCapturePin, format.data(), format.size(), &pin),
                  STATUS_SUCCESS);
        EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
    }
    Bytes format;
    // A small picture's bit rate: 640x480x4 bytes at 30 frames a second.
    ASSERT_EQ(client().Intersect(filter_, kCapturePin, {callerRange(640, 480, 333333)}, &format),
              STATUS_SUCCESS);
    EXPECT_EQ(reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data())
                  ->VideoInfoHeader.dwBitRate,
              (640u * 480 * 4 * 80000000ull + 333333 / 2) / 333333);

    // Different capabilities: no match.
    Bytes other = callerRange(1920, 1080, 333333);
    reinterpret_cast<KS_DATARANGE_VIDEO*>(other.data())->ConfigCaps.MaxOutputSize.cx -= 2;
    EXPECT_EQ(client().Intersect(filter_, kCapturePin, {other}, &format), STATUS_NO_MATCH);
    // Bitmap headers the range cannot hold, or too short ones.
    for (ULONG biSize : {39u, 41u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(biSize);
        Bytes bad = callerRange(1920, 1080, 333333);
        reinterpret_cast<KS_DATARANGE_VIDEO*>(bad.data())->VideoInfoHeader.bmiHeader.biSize =
            biSize;
        EXPECT_EQ(client().Intersect(filter_, kCapturePin, {bad}, &format),
                  STATUS_INVALID_PARAMETER);
    }
}

// A board whose outputs stop at 2048 wide offers the sizes that fit, in table order.
TEST_F(VideoNegotiationTest, SizesWithinTheBoardMaximum) {
    WriteChannelSetting(u"Lumenvector Juniper", 3, u"DimensionList", 1);
    qn::system::SystemOptions options;
    options.board.boardIndex = 3;
    ASSERT_NE(Make("juniper", options), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    const LONG maxWidth = device().Board().maxOutputWidth;
    const LONG maxHeight = device().Board().maxOutputHeight;
    const auto entries = Interfaces(KSCATEGORY_VIDEO);
    ASSERT_EQ(client().OpenFilter(entries[0].link, &filter_), STATUS_SUCCESS);
    ASSERT_EQ(client().DataRanges(filter_, kCapturePin, &ranges_), STATUS_SUCCESS);
    const size_t formats = 19;
    ASSERT_EQ(ranges_.size() % formats, 0u);
    const struct {
        LONG w, h;
    } table[] = {{1920, 1080}, {640, 360},   {640, 480},   {720, 480},   {720, 576},   {768, 576},
                 {800, 600},   {854, 480},   {960, 540},   {1024, 576},  {1024, 768},  {1152, 864},
                 {1280, 720},  {1280, 800},  {1280, 960},  {1280, 1024}, {1366, 768},  {1440, 900},
                 {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}, {2048, 1536}, {2048, 2048},
                 {1920, 2160}, {3840, 2160}, {4096, 2160}};
    std::vector<std::pair<LONG, LONG>> expected;
    for (const auto& s : table) {
        if (s.w <= maxWidth && s.h <= maxHeight)
            expected.emplace_back(s.w, s.h);
    }
    ASSERT_EQ(ranges_.size(), formats * expected.size());
    for (size_t i = 0; i < ranges_.size(); ++i) {
        const KS_BITMAPINFOHEADER& bmi = AsRange(ranges_[i]).VideoInfoHeader.bmiHeader;
        EXPECT_EQ(std::pair(bmi.biWidth, bmi.biHeight), expected[i / formats]) << i;
        EXPECT_EQ(AsRange(ranges_[i]).ConfigCaps.MaxOutputSize.cx, maxWidth);
    }
}

// The first size follows the input picture, fitted to the output limits and granularity: every
// format's first range can be connected as offered, even when the input is a pixel wider than
// the largest output allowed.
TEST_F(VideoNegotiationTest, FirstSizeFollowingTheInputCanBeConnected) {
    WriteChannelSetting(u"Lumenvector Kauri", 5, u"MaxOutWidth", 1279);
    qn::system::SystemOptions options;
    options.board.boardIndex = 5;
    ASSERT_NE(Make("kauri", options), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    ASSERT_TRUE(fn().ConnectSource(0, std::make_shared<sim::TestPatternSource>(
                                          sim::SignalTiming::P720(60), sim::SignalColour{})));
    Advance(500 * kMillisecond);
    const auto entries = Interfaces(KSCATEGORY_VIDEO);
    ASSERT_EQ(client().OpenFilter(entries[0].link, &filter_), STATUS_SUCCESS);
    ASSERT_EQ(client().DataRanges(filter_, kCapturePin, &ranges_), STATUS_SUCCESS);
    const size_t formats = 19;
    ASSERT_GE(ranges_.size(), formats);
    for (size_t i = 0; i < formats; ++i) {
        const KS_DATARANGE_VIDEO& r = AsRange(ranges_[i]);
        const KS_BITMAPINFOHEADER& bmi = r.VideoInfoHeader.bmiHeader;
        SCOPED_TRACE(testing::Message()
                     << "range " << i << ": " << bmi.biWidth << "x" << bmi.biHeight);
        // The input's 16:9 picture within 1279 columns.
        EXPECT_LE(bmi.biWidth, 1279);
        EXPECT_GE(bmi.biWidth, 1276);
        EXPECT_GE(bmi.biHeight, 718);
        const Bytes format =
            FormatFrom(r, bmi.biWidth, bmi.biHeight, r.VideoInfoHeader.AvgTimePerFrame);
        Handle pin = 0;
        ASSERT_EQ(CreatePin(format, &pin), STATUS_SUCCESS);
        EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
    }
}

}  // namespace
}  // namespace qn::test
