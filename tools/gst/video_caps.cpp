/*
 * Translates the driver's data ranges into GStreamer caps and back, maps its colour codes to a
 * colorimetry, and copies pictures from its memory layout into mapped frames. Offering caps and
 * finding the range for the chosen ones go through the same format filter, so a format that was
 * offered can be matched again when the pin starts. The functions keep no state; each works from
 * its arguments and one constant table of format names.
 */
#include "tools/gst/video_caps.h"

#include "tools/gst/pin_capture.h"

#include <algorithm>
#include <cstring>

namespace qngst {
namespace {

struct FormatName {
    const char* driver;
    GstVideoFormat gst;
};
// Formats whose layout both sides know.
constexpr FormatName kNames[] = {
    {"YUY2", GST_VIDEO_FORMAT_YUY2},  {"YUYV", GST_VIDEO_FORMAT_YUY2},
    {"UYVY", GST_VIDEO_FORMAT_UYVY},  {"YVYU", GST_VIDEO_FORMAT_YVYU},
    {"VYUY", GST_VIDEO_FORMAT_VYUY},  {"NV12", GST_VIDEO_FORMAT_NV12},
    {"NV21", GST_VIDEO_FORMAT_NV21},  {"I420", GST_VIDEO_FORMAT_I420},
    {"IYUV", GST_VIDEO_FORMAT_I420},  {"YV12", GST_VIDEO_FORMAT_YV12},
    {"I422", GST_VIDEO_FORMAT_Y42B},  {"NV16", GST_VIDEO_FORMAT_NV16},
    {"NV61", GST_VIDEO_FORMAT_NV61},  {"P010", GST_VIDEO_FORMAT_P010_10LE},
    {"Y800", GST_VIDEO_FORMAT_GRAY8}, {"GREY", GST_VIDEO_FORMAT_GRAY8},
    {"RGB24", GST_VIDEO_FORMAT_BGR},  {"RGB32", GST_VIDEO_FORMAT_BGRx},
};

// Intervals become denominators of frame rates, where a 0 would be invalid; 1 is the shortest that
// can be expressed.
long long ClampInterval(long long v) {
    return std::max(v, 1LL);
}

}  // namespace

// Matches the exact name, case included. Aliases such as YUY2 and YUYV lead to the same GStreamer
// format.
GstVideoFormat GstFormatOf(const qncap::VideoFormat& format) {
    for (const FormatName& n : kNames) {
        if (std::strcmp(n.driver, format.name) == 0)
            return n.gst;
    }
    return GST_VIDEO_FORMAT_UNKNOWN;
}

// Null both for a subtype qncap does not know and for one without a GStreamer counterpart, so
// callers skip the two alike.
const qncap::VideoFormat* CarriedFormat(const KS_DATARANGE_VIDEO& range) {
    const qncap::VideoFormat* f = qncap::FindVideoFormat(range.DataRange.SubFormat);
    return f != nullptr && GstFormatOf(*f) != GST_VIDEO_FORMAT_UNKNOWN ? f : nullptr;
}

GstCaps* CapsOfRanges(std::span<const KS_DATARANGE_VIDEO> ranges) {
    GstCaps* caps = gst_caps_new_empty();
    for (const KS_DATARANGE_VIDEO& range : ranges) {
        const qncap::VideoFormat* f = CarriedFormat(range);
        if (f == nullptr)
            continue;
        const KS_VIDEO_STREAM_CONFIG_CAPS& c = range.ConfigCaps;
        GstStructure* s = gst_structure_new("video/x-raw", "format", G_TYPE_STRING,
                                            gst_video_format_to_string(GstFormatOf(*f)), nullptr);
        auto size = [&](const char* field, long low, long high, long step) {
            GValue v = G_VALUE_INIT;
            // A GStreamer range needs its low end below its high end, so a fixed size is written
            // as a plain integer. The step of a real range is raised to at least 1, because a step
            // of 0 is not accepted.
            if (low == high) {
                g_value_init(&v, G_TYPE_INT);
                g_value_set_int(&v, static_cast<gint>(low));
            } else {
                g_value_init(&v, GST_TYPE_INT_RANGE);
                gst_value_set_int_range_step(&v, static_cast<gint>(low), static_cast<gint>(high),
                                             static_cast<gint>(std::max(step, 1L)));
            }
            gst_structure_take_value(s, field, &v);
        };
        size("width", c.MinOutputSize.cx, c.MaxOutputSize.cx, c.OutputGranularityX);
        size("height", c.MinOutputSize.cy, c.MaxOutputSize.cy, c.OutputGranularityY);
        // The fastest rate comes from the shortest interval.
        const long long shortest = ClampInterval(c.MinFrameInterval);
        // A maximum below the minimum is lifted to it: with 166667 and 0 both ends are 166667, and
        // the rate is fixed.
        const long long longest = ClampInterval(std::max(c.MaxFrameInterval, c.MinFrameInterval));
        GValue rate = G_VALUE_INIT;
        if (shortest == longest) {
            g_value_init(&rate, GST_TYPE_FRACTION);
            gst_value_set_fraction(&rate, 10000000, static_cast<gint>(shortest));
        } else {
            g_value_init(&rate, GST_TYPE_FRACTION_RANGE);
            // The ends swap, since a long interval is a low rate: intervals 166667 to 333333 give
            // about 30 to 60 fps.
            gst_value_set_fraction_range_full(&rate, 10000000, static_cast<gint>(longest), 10000000,
                                              static_cast<gint>(shortest));
        }
        gst_structure_take_value(s, "framerate", &rate);
        gst_structure_set(s, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, "interlace-mode",
                          G_TYPE_STRING, "progressive", nullptr);
        // Takes over the structure and drops it when an earlier one already covers it, so ranges
        // that repeat a picture do not repeat in the caps.
        caps = gst_caps_merge_structure(caps, s);
    }
    return caps;
}

// The first fitting range in the driver's order wins. The result points into the caller's ranges
// and is null when none fits.
const KS_DATARANGE_VIDEO* RangeFor(std::span<const KS_DATARANGE_VIDEO> ranges,
                                   GstVideoFormat format, unsigned width, unsigned height,
                                   long long frameInterval) {
    for (const KS_DATARANGE_VIDEO& range : ranges) {
        const qncap::VideoFormat* f = CarriedFormat(range);
        if (f != nullptr && GstFormatOf(*f) == format &&
            RangeHolds(range, width, height, frameInterval))
            return &range;
    }
    return nullptr;
}

// Matrix and range come from the stream, primaries and transfer from the input. A stream of matrix
// 3 and range 2 on an input of matrix 4 gives the BT.709 matrix, 16-235, and BT.2020 primaries and
// transfer. Codes without a case become unknown.
GstVideoColorimetry ColorimetryOf(const ColourCodes& stream, const ColourCodes& input) {
    GstVideoColorimetry c{};
    switch (stream.matrix) {
        case 1:
            c.matrix = GST_VIDEO_COLOR_MATRIX_RGB;
            break;
        case 2:
            c.matrix = GST_VIDEO_COLOR_MATRIX_BT601;
            break;
        case 3:
            c.matrix = GST_VIDEO_COLOR_MATRIX_BT709;
            break;
        case 4:
        case 5:
            c.matrix = GST_VIDEO_COLOR_MATRIX_BT2020;
            break;
        default:
            c.matrix = GST_VIDEO_COLOR_MATRIX_UNKNOWN;
            break;
    }
    c.range = stream.range == 1   ? GST_VIDEO_COLOR_RANGE_0_255
              : stream.range == 2 ? GST_VIDEO_COLOR_RANGE_16_235
                                  : GST_VIDEO_COLOR_RANGE_UNKNOWN;
    // The colour matrix converts between encodings only: the picture keeps the input's primaries
    // and transfer.
    switch (input.matrix) {
        case 1:  // RGB sources send sRGB
            c.primaries = GST_VIDEO_COLOR_PRIMARIES_BT709;
            c.transfer = GST_VIDEO_TRANSFER_SRGB;
            break;
        case 2:
            c.primaries = GST_VIDEO_COLOR_PRIMARIES_SMPTE170M;
            c.transfer = GST_VIDEO_TRANSFER_BT601;
            break;
        case 3:
            c.primaries = GST_VIDEO_COLOR_PRIMARIES_BT709;
            c.transfer = GST_VIDEO_TRANSFER_BT709;
            break;
        case 4:
        case 5:
            c.primaries = GST_VIDEO_COLOR_PRIMARIES_BT2020;
            c.transfer = GST_VIDEO_TRANSFER_BT2020_10;
            break;
        default:
            c.primaries = GST_VIDEO_COLOR_PRIMARIES_UNKNOWN;
            c.transfer = GST_VIDEO_TRANSFER_UNKNOWN;
            break;
    }
    return c;
}

bool CopyPicture(const qncap::VideoFormat& format, std::span<const uint8_t> bytes, bool bottomUp,
                 GstVideoFrame* frame) {
    const unsigned width = GST_VIDEO_FRAME_WIDTH(frame);
    const unsigned height = GST_VIDEO_FRAME_HEIGHT(frame);
    // Checked for the whole picture up front, so the loops below need no bounds test and a short
    // buffer leaves the frame unwritten.
    if (bytes.size() < qncap::PictureBytes(format, width, height))
        return false;
    // The driver's planes follow each other with no padding: the luma plane's lines are
    // LineBytes long, chroma lines as wide as their samples.
    const size_t cw = (width + (1u << format.chromaShiftX) - 1) >> format.chromaShiftX;
    // Rounded up so that an odd size keeps its last chroma line: 1081 lines with a shift of 1 give
    // 541.
    const size_t ch = (height + (1u << format.chromaShiftY) - 1) >> format.chromaShiftY;
    size_t offset = 0;
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(frame); ++p) {
        size_t lineBytes = qncap::LineBytes(format, width), lines = height;
        // Semi-planar formats hold both chroma samples in one plane, hence the factor 2: at
        // 1920x1080 with one-byte samples, halved both ways, that is 540 lines of 1920 bytes.
        if (p > 0) {
            lines = ch;
            lineBytes =
                cw * format.sampleBytes * (format.layout == qncap::Layout::SemiPlanar ? 2 : 1);
        }
        uint8_t* to = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, p));
        const size_t stride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(frame, p));
        // The frame's lines may be padded or shorter than the driver's; the smaller length keeps
        // each write inside its line.
        const size_t copy = std::min(lineBytes, stride);
        for (size_t y = 0; y < lines; ++y) {
            const size_t from = bottomUp ? lines - 1 - y : y;
            std::memcpy(to + y * stride, bytes.data() + offset + from * lineBytes, copy);
        }
        // Advances by the driver's full lines, not by the bytes copied, to reach the next plane.
        offset += lineBytes * lines;
    }
    return true;
}

}  // namespace qngst
