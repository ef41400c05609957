/*
 * Puts a PNG over a running capture and takes it off again by sending overlay properties to the
 * video filter. Place decodes the file, has the device make an image of that size, uploads the
 * pixels and then sets the rectangles, and each step needs the one before. The handle in image_
 * ties the two methods together: zero means there is nothing to undo. Call Remove after a Place
 * that failed late as well, since the image may already exist, and before placing again, since a
 * second Place overwrites the handle.
 */
#include "tools/qncap/capture_overlay.h"

#include <png.h>

#include <cstring>

#include "platform/kernel/status.h"
#include "shared/control/property_parameters.h"
#include "shared/control/property_sets.h"
#include "shared/control/session_records.h"
#include "shared/control/stream_records.h"
#include "tools/qncap/device_view.h"

namespace qncap {
namespace {

using plat::ks::client::Client;
using plat::ks::client::Handle;

// Builds the property as one block, the KSPROPERTY header with the parameters directly behind it,
// while data travels in a buffer of its own. A get receives its answer in data, and a set passes
// its record there.
NTSTATUS Send(const Client& client, Handle filter, ULONG id, ULONG kind, const void* parameters,
              size_t parameterBytes, void* data, size_t dataBytes) {
    std::vector<uint8_t> property(sizeof(KSPROPERTY) + parameterBytes);
    const KSPROPERTY header{PROPSETID_CAPTURE_DEVICE, id, kind};
    std::memcpy(property.data(), &header, sizeof header);
    // Set requests here pass a null pointer with zero bytes, which must not reach memcpy.
    if (parameterBytes != 0)
        std::memcpy(property.data() + sizeof header, parameters, parameterBytes);
    ULONG returned = 0;
    return client.Property(filter, property.data(), property.size(), data, dataBytes, &returned);
}

std::string Refused(const std::string& what, NTSTATUS status) {
    return what + " was refused: " + NtStatusName(status);
}

}  // namespace

std::string CaptureOverlay::Place(const Client& client, Handle filter, const CaptureRequest& r) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, r.overlay.c_str()))
        return "cannot read " + r.overlay + " as a PNG";
    png.format = PNG_FORMAT_BGRA;
    // The device's size record holds 16-bit sides, so a larger side would be cut off by the casts
    // below.
    if (png.width == 0 || png.height == 0 || png.width > 65535 || png.height > 65535) {
        png_image_free(&png);
        return r.overlay + " is too large for an overlay";
    }
    // One zeroed buffer for all rows without padding, matching the row stride of 0 given to libpng
    // below.
    pixels_.assign(size_t{PNG_IMAGE_SIZE(png)}, 0);
    if (!png_image_finish_read(&png, nullptr, pixels_.data(), 0, nullptr)) {
        png_image_free(&png);
        return "cannot decode " + r.overlay;
    }
    const control::OverlayImageSize size{static_cast<uint16_t>(png.width),
                                         static_cast<uint16_t>(png.height)};
    NTSTATUS status = Send(client, filter, KSPROPERTY_CAPTURE_OVERLAY_IMAGE_CREATE,
                           KSPROPERTY_TYPE_GET, &size, sizeof size, &image_, sizeof image_);
    if (!NT_SUCCESS(status)) {
        // Whatever the refused call left here, Remove must find no handle to release.
        image_ = 0;
        return Refused(
            "an overlay image of " + std::to_string(png.width) + "x" + std::to_string(png.height),
            status);
    }
    control::OverlayUpload upload{};
    upload.image = image_;
    upload.sourceFormat = 1;  // 32-bit with alpha, B G R A in memory
    upload.width = size.width;
    upload.height = size.height;
    upload.bufferAddress = reinterpret_cast<uint64_t>(pixels_.data());
    upload.bufferBytes = static_cast<uint32_t>(pixels_.size());
    // Bytes from one row to the next: a picture 320 pixels wide gives 1280.
    upload.stride = static_cast<int32_t>(png.width * 4);
    status = Send(client, filter, KSPROPERTY_CAPTURE_OVERLAY_IMAGE_UPLOAD, KSPROPERTY_TYPE_SET,
                  nullptr, 0, &upload, sizeof upload);
    if (!NT_SUCCESS(status))
        return Refused("the overlay's upload", status);

    control::OverlaySettings settings{};
    settings.image = image_;
    std::vector<CaptureRequest::OverlayRect> rects = r.overlayRects;
    if (rects.empty())
        rects.push_back({0, 0, size.width, size.height});
    for (size_t i = 0; i < rects.size(); ++i) {
        // Turns position and size into edges: 16,16,320,180 becomes 16,16,336,196.
        // ParseCaptureRequest caps the list at four rectangles, and a request filled in another
        // way must keep to that limit.
        const control::Rectangle q{int32_t(rects[i].x), int32_t(rects[i].y),
                                   int32_t(rects[i].x + rects[i].width),
                                   int32_t(rects[i].y + rects[i].height)};
        std::memcpy(reinterpret_cast<uint8_t*>(&settings) +
                        offsetof(control::OverlaySettings, rectangles) + i * sizeof q,
                    &q, sizeof q);
    }
    settings.rectangleCount = static_cast<uint32_t>(rects.size());
    // Noted before the send so that Remove addresses the same stream.
    preview_ = r.preview;
    status =
        Send(client, filter,
             preview_ ? KSPROPERTY_CAPTURE_PREVIEW_OVERLAY : KSPROPERTY_CAPTURE_CAPTURE_OVERLAY,
             KSPROPERTY_TYPE_SET, nullptr, 0, &settings, sizeof settings);
    if (!NT_SUCCESS(status))
        return Refused("the overlay's placement", status);
    return "";
}

void CaptureOverlay::Remove(const Client& client, Handle filter) {
    if (image_ == 0)
        return;
    // A zeroed record names no image and no rectangles. It goes out before the release, so the
    // stream stops naming the image first.
    control::OverlaySettings none{};
    (void)Send(client, filter,
               preview_ ? KSPROPERTY_CAPTURE_PREVIEW_OVERLAY : KSPROPERTY_CAPTURE_CAPTURE_OVERLAY,
               KSPROPERTY_TYPE_SET, nullptr, 0, &none, sizeof none);
    const control::HandleParameter handle{image_};
    uint32_t count = 0;
    (void)Send(client, filter, KSPROPERTY_CAPTURE_OVERLAY_IMAGE_RELEASE, KSPROPERTY_TYPE_GET,
               &handle, sizeof handle, &count, sizeof count);
    image_ = 0;
}

}  // namespace qncap
