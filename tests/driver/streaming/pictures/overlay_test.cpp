// Client overlay images: made in board memory, filled from a client's buffer, placed over a
// stream with rectangles; shown in place of the stream's OSD while they have rectangles; and the
// references that keep them alive, one per filter, given back when a filter closes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "driver/core/device/capture_device.h"
#include "shared/control/property_parameters.h"
#include "shared/control/property_sets.h"
#include "shared/control/session_records.h"
#include "shared/control/stream_records.h"
#include "tests/driver/streaming/pictures/png_writer.h"
#include "tests/driver/streaming/video/stream_fixture.h"

namespace qn::test {
namespace {

constexpr LONG kWidth = 640;
constexpr LONG kHeight = 360;

struct Bgr {
    uint8_t b, g, r;
    bool operator==(const Bgr&) const = default;
};

class OverlayTest : public StreamTest {
  protected:
    // A request with parameters behind the header and a data buffer of `data`.
    NTSTATUS Send(Handle filter, ULONG id, ULONG kind, const void* parameters,
                  size_t parameterBytes, void* data, size_t dataBytes) {
        std::vector<uint8_t> property(sizeof(KSPROPERTY) + parameterBytes);
        const KSPROPERTY header{PROPSETID_CAPTURE_DEVICE, id, kind};
        std::memcpy(property.data(), &header, sizeof header);
        if (parameterBytes != 0)
            std::memcpy(property.data() + sizeof header, parameters, parameterBytes);
        ULONG returned = 0;
        return client().Property(filter, property.data(), property.size(), data, dataBytes,
                                 &returned);
    }
    NTSTATUS Create(Handle filter, uint16_t width, uint16_t height, uint64_t* image) {
        const control::OverlayImageSize size{width, height};
        return Send(filter, KSPROPERTY_CAPTURE_OVERLAY_IMAGE_CREATE, KSPROPERTY_TYPE_GET, &size,
                    sizeof size, image, sizeof *image);
    }
    NTSTATUS Reference(Handle filter, ULONG id, uint64_t image, uint32_t* count) {
        const control::HandleParameter handle{image};
        return Send(filter, id, KSPROPERTY_TYPE_GET, &handle, sizeof handle, count, sizeof *count);
    }
    NTSTATUS Place(uint64_t image, std::vector<control::Rectangle> rectangles) {
        control::OverlaySettings s{};
        s.image = image;
        // At most the record's four are copied; the count says how many were asked for.
        const size_t copied = std::min<size_t>(rectangles.size(), 4);
        if (copied != 0) {
            std::memcpy(
                reinterpret_cast<uint8_t*>(&s) + offsetof(control::OverlaySettings, rectangles),
                rectangles.data(), copied * sizeof(control::Rectangle));
        }
        s.rectangleCount = static_cast<uint32_t>(rectangles.size());
        return Send(filter_, KSPROPERTY_CAPTURE_CAPTURE_OVERLAY, KSPROPERTY_TYPE_SET, nullptr, 0,
                    &s, sizeof s);
    }
    // The next RGB32 frame (bottom-up) of the running pin.
    std::vector<uint8_t> NextFrame(Handle pin) {
        CompletedBuffer stale;
        while (client().WaitBuffer(pin, 0, &stale) == STATUS_SUCCESS) {
        }
        Queue(pin, 1);
        return Take(pin).Bytes();
    }
    static Bgr At(const std::vector<uint8_t>& frame, LONG x, LONG y) {
        const size_t at = (static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4;
        return {frame[at], frame[at + 1], frame[at + 2]};
    }
};

// A 200 x 100 image, its left half opaque green and its right half transparent, filled from a
// buffer the driver locks for the upload (read from (4, 2) of a larger picture), shown through a
// rectangle from (10, 20) to (210, 120). The image lies over the output from its top-left corner
// and the rectangle says which part of it shows: the green exactly, the transparent half, the
// part of the rectangle below the image and everything outside show the video.
// An OSD on the same stream gives way to the image and comes back when its rectangles go.
TEST_F(OverlayTest, ImageIsShownOverTheVideoInPlaceOfTheOsd) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("qn-overlay-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto osd = folder / "osd.png";
    WritePngFile(osd, 320, 180, true, [](uint32_t x, uint32_t y) {
        return x < 160 && y < 90 ? std::array<uint8_t, 4>{255, 0, 0, 255}
                                 : std::array<uint8_t, 4>{0, 0, 0, 0};
    });
    Open(sim::SignalTiming::P1080(60));
    ASSERT_TRUE(WaitForCapture());
    const Handle pin = CreatePin(0, kWidth, kHeight, k30Fps, false, 32);
    Run(pin, 1);
    const std::vector<uint8_t> plain = NextFrame(pin);

    uint64_t image = 0;
    ASSERT_EQ(Create(filter_, 200, 100, &image), STATUS_SUCCESS);
    ASSERT_NE(image, 0u);
    constexpr uint32_t kStride = 210 * 4;
    std::vector<uint8_t> source(size_t(kStride) * 104, 0);
    for (uint32_t y = 0; y < 100; ++y)
        for (uint32_t x = 0; x < 100; ++x) {
            uint8_t* p = &source[size_t(y + 2) * kStride + (x + 4) * 4];
            p[1] = 255;  // B G R A
            p[3] = 255;
        }
    control::OverlayUpload upload{};
    upload.image = image;
    upload.sourceFormat = 1;
    upload.width = 200;
    upload.height = 100;
    upload.bufferAddress = reinterpret_cast<uint64_t>(source.data());
    upload.bufferBytes = static_cast<uint32_t>(source.size());
    upload.stride = kStride;
    upload.sourceX = 4;
    upload.sourceY = 2;
    ASSERT_EQ(Send(filter_, KSPROPERTY_CAPTURE_OVERLAY_IMAGE_UPLOAD, KSPROPERTY_TYPE_SET, nullptr,
                   0, &upload, sizeof upload),
              STATUS_SUCCESS);

    OsdSettings settings{};
    settings.enabled = 1;
    const std::u16string path = osd.u16string();
    std::memcpy(reinterpret_cast<uint8_t*>(&settings) + offsetof(OsdSettings, path), path.data(),
                path.size() * 2);
    ASSERT_EQ(Send(filter_, KSPROPERTY_CAPTURE_CAPTURE_OSD, KSPROPERTY_TYPE_SET, nullptr, 0,
                   &settings, sizeof settings),
              STATUS_SUCCESS);
    ASSERT_EQ(Place(image, {{10, 20, 210, 120}}), STATUS_SUCCESS);
    std::vector<uint8_t> shown = NextFrame(pin);
    EXPECT_EQ(At(shown, 12, 22), (Bgr{0, 255, 0}));
    EXPECT_EQ(At(shown, 99, 99), (Bgr{0, 255, 0}));
    EXPECT_EQ(At(shown, 50, 110), At(plain, 50, 110));  // in the rectangle, below the image
    EXPECT_EQ(At(shown, 150, 60), At(plain, 150, 60));  // the image's transparent half
    EXPECT_EQ(At(shown, 5, 5), At(plain, 5, 5));        // the OSD's place, but the image wins
    EXPECT_EQ(At(shown, 300, 200), At(plain, 300, 200));

    ASSERT_EQ(Place(image, {}), STATUS_SUCCESS);
    shown = NextFrame(pin);
    EXPECT_EQ(At(shown, 5, 5), (Bgr{0, 0, 255}));  // the OSD's red again
    EXPECT_EQ(At(shown, 300, 200), At(plain, 300, 200));

    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
    std::filesystem::remove_all(folder);
}

// References: the creator holds one and cannot take a second; another filter can, once; only a
// holder can release; a dead handle is refused everywhere; a filter that closes gives its
// references back, and the board memory of an image returns with its last one.
TEST_F(OverlayTest, ReferencesKeepImagesAliveAndCloseWithTheirFilters) {
    Open(sim::SignalTiming::P1080(60));
    const ULONG64 freeBefore = device().FreeBoardMemoryBytes();
    Handle other = 0;
    const auto* entry = FindInterface(KSCATEGORY_VIDEO, u"Video");
    ASSERT_NE(entry, nullptr);
    uint64_t image = 0;
    ASSERT_EQ(Create(filter_, 64, 32, &image), STATUS_SUCCESS);
    EXPECT_LT(device().FreeBoardMemoryBytes(), freeBefore);
    uint32_t count = 0;
    EXPECT_EQ(Reference(filter_, KSPROPERTY_CAPTURE_OVERLAY_IMAGE_ADDREF, image, &count),
              STATUS_INVALID_PARAMETER);
    ASSERT_EQ(client().OpenFilter(entry->link, &other), STATUS_SUCCESS);
    EXPECT_EQ(Reference(other, KSPROPERTY_CAPTURE_OVERLAY_IMAGE_RELEASE, image, &count),
              STATUS_INVALID_PARAMETER);
    ASSERT_EQ(Reference(other, KSPROPERTY_CAPTURE_OVERLAY_IMAGE_ADDREF, image, &count),
              STATUS_SUCCESS);
    EXPECT_EQ(count, 2u);
    // The stream's placement holds one more.
    ASSERT_EQ(Place(image, {{0, 0, 8, 8}}), STATUS_SUCCESS);
    ASSERT_EQ(Reference(filter_, KSPROPERTY_CAPTURE_OVERLAY_IMAGE_RELEASE, image, &count),
              STATUS_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(client().Close(other), STATUS_SUCCESS);  // gives its reference back
    ASSERT_EQ(Place(0, {}), STATUS_SUCCESS);           // and the stream's goes
    EXPECT_EQ(device().FreeBoardMemoryBytes(), freeBefore);
    EXPECT_EQ(Place(image, {{0, 0, 8, 8}}), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Reference(filter_, KSPROPERTY_CAPTURE_OVERLAY_IMAGE_ADDREF, image, &count),
              STATUS_INVALID_PARAMETER);
    // Rectangles that could not be drawn are refused when placed.
    ASSERT_EQ(Create(filter_, 16, 16, &image), STATUS_SUCCESS);
    EXPECT_EQ(Place(image, {{8, 0, 4, 4}}), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Place(image, {{-1, 0, 4, 4}}), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Place(image, {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}}),
              STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qn::test
