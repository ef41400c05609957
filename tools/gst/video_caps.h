// The driver's video formats as GStreamer's raw video caps: which of the pin's subtypes GStreamer
// can name, the caps of the pin's data ranges, the colorimetry of the pictures, and the copy of a
// picture from the driver's layout (lines packed as the driver writes them) into a GStreamer
// video frame (lines at GStreamer's strides).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The platform's headers come before GLib's, which define TRUE and FALSE as macros.
#include "platform/ks/media_video.h"
#include "tools/qncap/video_format.h"

#include <gst/gst.h>
#include <gst/video/video.h>

namespace qngst {

// GStreamer's name for a driver format; GST_VIDEO_FORMAT_UNKNOWN when it has none (or the
// picture's layout is not known well enough to copy it).
GstVideoFormat GstFormatOf(const qncap::VideoFormat& format);
// The driver format of a range's subtype that GStreamer can carry, or null.
const qncap::VideoFormat* CarriedFormat(const KS_DATARANGE_VIDEO& range);

// video/x-raw caps for every range whose format GStreamer can carry, in the driver's order;
// sizes with the range's granularity, rates from its frame intervals.
GstCaps* CapsOfRanges(std::span<const KS_DATARANGE_VIDEO> ranges);

// The first range of `format` that holds the size and frame interval, or null.
const KS_DATARANGE_VIDEO* RangeFor(std::span<const KS_DATARANGE_VIDEO> ranges,
                                   GstVideoFormat format, unsigned width, unsigned height,
                                   long long frameInterval);

// Colour codes of the status records (the input's and the stream's).
struct ColourCodes {
    int32_t matrix = 0;  // 0 unknown, 1 RGB, 2 BT.601, 3 BT.709, 4 BT.2020, 5 BT.2020c
    int32_t range = 0;   // 0 unknown, 1 full, 2 limited
};
// The colorimetry of pictures the stream produces with `stream` codes from an input sending
// `input`: matrix and range as the stream converts to, primaries and transfer as the input's.
GstVideoColorimetry ColorimetryOf(const ColourCodes& stream, const ColourCodes& input);

// Copies a picture in the driver's layout into the mapped frame; false when the bytes are too
// few. `bottomUp` says the driver's first line is the picture's bottom one.
bool CopyPicture(const qncap::VideoFormat& format, std::span<const uint8_t> bytes, bool bottomUp,
                 GstVideoFrame* frame);

}  // namespace qngst
