// The element: its properties, its caps from the pin's data ranges, and a push source that copies
// each buffer the pin returns into a GStreamer buffer stamped with the driver's presentation time.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

// The platform's headers come before GLib's, which define TRUE and FALSE as macros.
#include "platform/kernel/host/clock.h"
#include "tools/gst/pin_capture.h"
#include "tools/gst/video_caps.h"

#include "tools/gst/qnlumen_src.h"

#include <gst/video/video.h>

namespace {

// Ids start at 1 because GObject reserves 0. A new id needs a case in SetProperty and in
// GetProperty besides its param spec in class_init.
enum Property : guint {
    kPropBoard = 1,
    kPropChannel,
    kPropPin,
    kPropSource,
    kPropDeviceHost,
};

enum PinChoice : gint { kPinCapture = 0, kPinPreview = 1 };

constexpr const char* kDefaultBoard = "kauri";
constexpr const char* kDefaultSource = "hdmi:1920x1080p60";
// 50 ms in 100 ns units. It bounds how long Create sits in one wait, and so roughly how long a
// flush takes to be noticed.
constexpr int64_t kWaitSlice = 50 * plat::clock::kMillisecond;

// Registers the enum type on first use. A type name can be registered once per process and
// class_init asks for the type twice, so the id stays in a static behind GLib's once guard, which
// also makes a second thread wait for the first.
GType PinChoiceType() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {
            {kPinCapture, "The capture pin", "capture"},
            {kPinPreview, "The preview pin", "preview"},
            {0, nullptr, nullptr},
        };
        g_once_init_leave(&type, g_enum_register_static("QnLumenSrcPin", values));
    }
    return type;
}

GST_DEBUG_CATEGORY_STATIC(qn_lumen_src_debug);
#define GST_CAT_DEFAULT qn_lumen_src_debug

// What the element keeps beside its GObject part.
struct SrcState {
    // These values have to agree with the defaults the param specs declare in class_init, since
    // GObject does not set a plain property to its declared default by itself.
    qngst::CaptureSettings settings{kDefaultBoard, 0, false, kDefaultSource};
    std::string deviceHost;  // the device host's socket; kept for when the element can use it
    qngst::PinCapture capture;
    GstVideoInfo info{};
    // Null until a pin start has succeeded, and again after a failed start or Stop; Create takes
    // null as not negotiated.
    const qncap::VideoFormat* format = nullptr;
    bool bottomUp = false;
    GstClockTime frameDuration = GST_CLOCK_TIME_NONE;
    // Driver presentation time (ns) plus this is the buffer's running time.
    bool haveOffset = false;
    // Signed, because it is negative whenever the driver's presentation time is ahead of the
    // pipeline's running time.
    GstClockTimeDiff offset = 0;
    // Written by Unlock and UnlockStop while Create polls it on the streaming thread, hence
    // atomic.
    std::atomic<bool> flushing{false};
    // Caps queries come from any thread; this keeps the machine from going away under them.
    std::mutex openClose;
};

}  // namespace

// GObject allocates this struct as zeroed memory and runs no C++ constructors, so the C++ members
// live behind a pointer that init creates and Finalize deletes. The parent has to stay the first
// member, because casts between the types reuse the same address.
struct _QnLumenSrc {
    GstPushSrc parent;
    SrcState* state;
};

G_DEFINE_TYPE(QnLumenSrc, qn_lumen_src, GST_TYPE_PUSH_SRC)

namespace {

SrcState& StateOf(gpointer object) {
    return *QN_LUMEN_SRC(object)->state;
}

// The formats listed are those the name table in video_caps.cpp maps to. One added there has to be
// added here too, or the pad could not negotiate it.
GstStaticPadTemplate kSrcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ YUY2, UYVY, YVYU, VYUY, NV12, NV21, I420, YV12, Y42B, "
                                        "NV16, NV61, P010_10LE, GRAY8, BGR, BGRx }")));

// Stores the value and nothing more: Start copies the settings when the element opens, so a later
// change waits for the next start. Null strings become empty ones because std::string cannot be
// built from null.
void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    SrcState& s = StateOf(object);
    GST_OBJECT_LOCK(object);
    switch (id) {
        case kPropBoard: {
            const gchar* text = g_value_get_string(value);
            s.settings.board = text != nullptr ? text : "";
            break;
        }
        case kPropChannel:
            s.settings.channel = g_value_get_uint(value);
            break;
        case kPropPin:
            s.settings.preview = g_value_get_enum(value) == kPinPreview;
            break;
        case kPropSource: {
            const gchar* text = g_value_get_string(value);
            s.settings.source = text != nullptr ? text : "";
            break;
        }
        case kPropDeviceHost: {
            const gchar* text = g_value_get_string(value);
            s.deviceHost = text != nullptr ? text : "";
            break;
        }
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
            break;
    }
    GST_OBJECT_UNLOCK(object);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    SrcState& s = StateOf(object);
    GST_OBJECT_LOCK(object);
    switch (id) {
        case kPropBoard:
            g_value_set_string(value, s.settings.board.c_str());
            break;
        case kPropChannel:
            g_value_set_uint(value, s.settings.channel);
            break;
        case kPropPin:
            g_value_set_enum(value, s.settings.preview ? kPinPreview : kPinCapture);
            break;
        case kPropSource:
            g_value_set_string(value, s.settings.source.c_str());
            break;
        case kPropDeviceHost:
            g_value_set_string(value, s.deviceHost.empty() ? nullptr : s.deviceHost.c_str());
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
            break;
    }
    GST_OBJECT_UNLOCK(object);
}

void Finalize(GObject* object) {
    delete QN_LUMEN_SRC(object)->state;
    QN_LUMEN_SRC(object)->state = nullptr;
    G_OBJECT_CLASS(qn_lumen_src_parent_class)->finalize(object);
}

// Opens the machine and the filter but runs no pin: the format is known only after negotiation,
// when Fixate or SetCaps calls StartPin.
gboolean Start(GstBaseSrc* base) {
    SrcState& s = StateOf(base);
    GST_OBJECT_LOCK(base);
    // Copied so that the object lock is not held through Open, which waits for the input to lock;
    // property access would block that long.
    const qngst::CaptureSettings settings = s.settings;
    const std::string deviceHost = s.deviceHost;
    GST_OBJECT_UNLOCK(base);
    if (!deviceHost.empty()) {
        GST_ELEMENT_ERROR(base, RESOURCE, SETTINGS,
                          ("device-host '%s': capturing through the device host is not "
                           "available yet; leave device-host unset to host the board here",
                           deviceHost.c_str()),
                          (nullptr));
        return FALSE;
    }
    // Held through the whole of Open, so a caps query from another thread waits and then sees
    // either the ranges of an open filter or the template.
    std::lock_guard<std::mutex> guard(s.openClose);
    const std::string error = s.capture.Open(settings);
    if (!error.empty()) {
        // Open can fail partway, for instance after the machine was started, so whatever it did
        // set up is taken down here.
        s.capture.Close();
        GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, ("%s", error.c_str()), (nullptr));
        return FALSE;
    }
    s.haveOffset = false;
    s.flushing = false;
    return TRUE;
}

gboolean Stop(GstBaseSrc* base) {
    SrcState& s = StateOf(base);
    std::lock_guard<std::mutex> guard(s.openClose);
    const std::string left = s.capture.Close();
    s.format = nullptr;
    if (!left.empty()) {
        GST_ELEMENT_WARNING(base, RESOURCE, CLOSE, ("the driver left resources behind"),
                            ("%s", left.c_str()));
    }
    return TRUE;
}

// Answers with the template until the filter is open, then with the narrower caps of the pin's
// ranges. The caller owns the result; the filter is only borrowed.
GstCaps* GetCaps(GstBaseSrc* base, GstCaps* filter) {
    SrcState& s = StateOf(base);
    std::unique_lock<std::mutex> guard(s.openClose);
    GstCaps* caps = s.capture.IsOpen() ? qngst::CapsOfRanges(s.capture.Ranges())
                                       : gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    guard.unlock();
    if (filter != nullptr) {
        // The filter goes first so that the result keeps the order of preference of whoever asked.
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

// The frame interval in 100 ns units, rounded: 60/1 gives 166667 and 60000/1001 gives 166833. A
// rate of 0/1, GStreamer's variable rate, gives 0 instead of a division by zero.
long long IntervalOf(const GstVideoInfo& info) {
    if (GST_VIDEO_INFO_FPS_N(&info) <= 0)
        return 0;
    return static_cast<long long>(
        std::llround(1e7 * GST_VIDEO_INFO_FPS_D(&info) / GST_VIDEO_INFO_FPS_N(&info)));
}

// Compares what the pin was created for. Colorimetry and interlace mode stay out of it: Fixate
// adds them once the pin runs, and comparing them would make the SetCaps that follows restart the
// pin.
bool SamePicture(const GstVideoInfo& a, const GstVideoInfo& b) {
    return GST_VIDEO_INFO_FORMAT(&a) == GST_VIDEO_INFO_FORMAT(&b) &&
           GST_VIDEO_INFO_WIDTH(&a) == GST_VIDEO_INFO_WIDTH(&b) &&
           GST_VIDEO_INFO_HEIGHT(&a) == GST_VIDEO_INFO_HEIGHT(&b) &&
           GST_VIDEO_INFO_FPS_N(&a) == GST_VIDEO_INFO_FPS_N(&b) &&
           GST_VIDEO_INFO_FPS_D(&a) == GST_VIDEO_INFO_FPS_D(&b);
}

// Creates and runs the pin for fixed caps, unless it runs with that picture already (each
// negotiation fixates and sets caps, and a restart loses frames). A message, or empty.
std::string StartPin(SrcState& s, const GstVideoInfo& info) {
    if (s.capture.IsRunning() && s.format != nullptr && SamePicture(s.info, info)) {
        s.info = info;
        return "";
    }
    const long long interval = IntervalOf(info);
    const KS_DATARANGE_VIDEO* range =
        qngst::RangeFor(s.capture.Ranges(), GST_VIDEO_INFO_FORMAT(&info),
                        GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), interval);
    if (range == nullptr)
        return "the pin offers no such format";
    const qngst::PinRequest request{*range, static_cast<unsigned>(GST_VIDEO_INFO_WIDTH(&info)),
                                    static_cast<unsigned>(GST_VIDEO_INFO_HEIGHT(&info)), interval};
    KS_DATAFORMAT_VIDEOINFOHEADER chosen{};
    // Cleared before the attempt, so that after a failed one Create reports missing negotiation
    // instead of reading pictures with the former format.
    s.format = nullptr;
    GST_INFO("starting the pin: %s %ux%u, %lld ns a frame",
             gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)), request.width,
             request.height, interval * 100);
    std::string error = s.capture.Start(request, &chosen);
    const KS_BITMAPINFOHEADER& bmi = chosen.VideoInfoHeader.bmiHeader;
    // The intersection may settle on another size, and CopyPicture would then take lines from the
    // wrong offsets. The height is compared without its sign, which tells the line order and not
    // the size.
    if (error.empty() && (bmi.biWidth != static_cast<LONG>(request.width) ||
                          std::abs(bmi.biHeight) != static_cast<LONG>(request.height)))
        error = "the pin chose another picture size (" + std::to_string(bmi.biWidth) + "x" +
                std::to_string(std::abs(bmi.biHeight)) + ")";
    if (!error.empty()) {
        // On a size mismatch the pin is already running, so it has to be stopped on this path too.
        s.capture.StopPin();
        return error;
    }
    s.format = qngst::CarriedFormat(*range);
    // For uncompressed RGB a positive biHeight means the bottom line comes first. YUV pictures are
    // top-down whatever the sign, hence the test of the layout.
    s.bottomUp = s.format->layout == qncap::Layout::PackedRgb && bmi.biHeight > 0;
    s.info = info;
    s.frameDuration =
        interval > 0 ? static_cast<GstClockTime>(interval) * 100 : GST_CLOCK_TIME_NONE;
    s.haveOffset = false;
    return "";
}

// The input's size and rate where the caps leave a choice; then the pin runs with the fixed caps
// and its stream tells the colorimetry: the matrix and range it converts to, with the input's
// primaries and transfer.
GstCaps* Fixate(GstBaseSrc* base, GstCaps* caps) {
    SrcState& s = StateOf(base);
    // The caps arrive with ownership. Truncating keeps the first structure, the most preferred
    // one, and the code below fills its open fields.
    caps = gst_caps_make_writable(caps);
    caps = gst_caps_truncate(caps);
    GstStructure* st = gst_caps_get_structure(caps, 0);
    control::VideoSignalStatus input{};
    const bool haveInput = s.capture.InputStatus(&input);
    // Without a locked input, the picture the driver offers first.
    long width = 0, height = 0, interval = 0;
    if (haveInput && input.state == 3 && input.activeWidth > 0 && input.activeHeight > 0 &&
        input.frameDuration > 0) {
        width = input.activeWidth;
        height = input.activeHeight;
        interval = static_cast<long>(input.frameDuration);
    } else {
        for (const KS_DATARANGE_VIDEO& range : s.capture.Ranges()) {
            if (qngst::CarriedFormat(range) == nullptr)
                continue;
            width = range.VideoInfoHeader.bmiHeader.biWidth;
            height = std::abs(range.VideoInfoHeader.bmiHeader.biHeight);
            interval = static_cast<long>(range.VideoInfoHeader.AvgTimePerFrame);
            break;
        }
    }
    if (width > 0 && height > 0 && interval > 0) {
        // Moves an open field to the nearest value its range allows; a size that downstream has
        // already fixed stays as it is.
        gst_structure_fixate_field_nearest_int(st, "width", static_cast<int>(width));
        gst_structure_fixate_field_nearest_int(st, "height", static_cast<int>(height));
        // The rate as the frame duration gives it, on a 1001 base where it is close.
        const double rate = 1e7 / static_cast<double>(interval);
        // The whole rate this one would be the 1001 variant of. An interval of 166833 gives
        // 59.9402, so 60 here, and 60/1.001 lies within 0.001 of the rate: the result is
        // 60000/1001. An interval of 166667 gives 59.9999, which misses 60/1.001 by about 0.06 and
        // becomes 60/1.
        const double ntsc = std::round(rate * 1.001);
        if (std::abs(rate - ntsc / 1.001) < 1e-3 && std::abs(rate - std::round(rate)) > 1e-3)
            gst_structure_fixate_field_nearest_fraction(st, "framerate",
                                                        static_cast<gint>(ntsc * 1000), 1001);
        else
            gst_structure_fixate_field_nearest_fraction(st, "framerate",
                                                        static_cast<gint>(std::lround(rate)), 1);
    }
    // Settles the fields still open, such as the format. It takes over the caps, so st must not be
    // used past this call.
    caps = GST_BASE_SRC_CLASS(qn_lumen_src_parent_class)->fixate(base, caps);
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps))
        return caps;
    // A failure here is reported by set_caps, which tries again.
    const std::string error = StartPin(s, info);
    control::StreamStatus stream{};
    if (!error.empty() || !s.capture.StreamStatus(&stream) || !stream.active) {
        GST_DEBUG_OBJECT(base, "no stream colour: %s", error.c_str());
        return caps;
    }
    const qngst::ColourCodes inputColour =
        haveInput ? qngst::ColourCodes{input.colourFormat, input.quantization}
                  : qngst::ColourCodes{};
    GstVideoColorimetry colorimetry =
        qngst::ColorimetryOf({stream.colorFormat, stream.quantizationRange}, inputColour);
    // GStreamer expects the RGB matrix with RGB formats, whatever matrix the stream reports.
    if (GST_VIDEO_INFO_IS_RGB(&info))
        colorimetry.matrix = GST_VIDEO_COLOR_MATRIX_RGB;
    gchar* text = gst_video_colorimetry_to_string(&colorimetry);
    if (text != nullptr) {
        gst_caps_set_simple(caps, "colorimetry", G_TYPE_STRING, text, nullptr);
        g_free(text);
    }
    // An interlaced input the stream weaves (its default) gives frames of two interleaved
    // fields; the other modes blend the fields or keep one, which is progressive.
    VideoProcessingSettings processing{};
    if (haveInput && input.interlaced && s.capture.StreamProcessing(&processing) &&
        processing.deinterlaceMode == 0) {
        gst_caps_set_simple(caps, "interlace-mode", G_TYPE_STRING, "interleaved", nullptr);
        GstVideoInfo woven;
        // Keeps the info in step with the final caps. The pin is not restarted for it, because
        // SamePicture ignores the interlace mode.
        if (gst_video_info_from_caps(&woven, caps))
            s.info = woven;
    }
    return caps;
}

// Receives the caps Fixate settled. Normally the pin already runs with that picture and StartPin
// just takes over the info; otherwise the pin is started here, or a failed start is repeated and
// its error posted.
gboolean SetCaps(GstBaseSrc* base, GstCaps* caps) {
    SrcState& s = StateOf(base);
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) {
        GST_ELEMENT_ERROR(base, CORE, NEGOTIATION, ("caps the element cannot read"),
                          ("%" GST_PTR_FORMAT, static_cast<void*>(caps)));
        return FALSE;
    }
    const std::string error = StartPin(s, info);
    if (!error.empty()) {
        GST_ELEMENT_ERROR(base, CORE, NEGOTIATION, ("%s", error.c_str()),
                          ("%" GST_PTR_FORMAT, static_cast<void*>(caps)));
        return FALSE;
    }
    return TRUE;
}

gboolean Query(GstBaseSrc* base, GstQuery* query) {
    SrcState& s = StateOf(base);
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY && GST_CLOCK_TIME_IS_VALID(s.frameDuration)) {
        // A frame is whole one frame period after its start.
        gst_query_set_latency(query, TRUE, s.frameDuration, s.frameDuration);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(qn_lumen_src_parent_class)->query(base, query);
}

// The base class calls this from another thread to get Create out of its wait. It raises a flag,
// which Create looks at before each slice.
gboolean Unlock(GstBaseSrc* base) {
    StateOf(base).flushing = true;
    return TRUE;
}

// Without this reset each later Create would return flushing at once.
gboolean UnlockStop(GstBaseSrc* base) {
    StateOf(base).flushing = false;
    return TRUE;
}

// The buffer's running time from the driver's presentation time: the first frame is placed at
// the running time it arrived less one frame period; later ones keep the driver's spacing.
void Stamp(GstBaseSrc* base, SrcState& s, const plat::ks::client::CompletedBuffer& done,
           GstBuffer* buffer) {
    // Without a valid time the buffer keeps its unset timestamp, and the offset is left for the
    // first frame that has one.
    if ((done.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) == 0)
        return;
    const GstClockTimeDiff presented =
        static_cast<GstClockTimeDiff>(done.header.PresentationTime.Time) * 100;
    if (!s.haveOffset) {
        GstClockTimeDiff now = 0;
        if (GstClock* clock = gst_element_get_clock(GST_ELEMENT(base))) {
            now = GST_CLOCK_DIFF(gst_element_get_base_time(GST_ELEMENT(base)),
                                 gst_clock_get_time(clock));
            gst_object_unref(clock);
        }
        if (GST_CLOCK_TIME_IS_VALID(s.frameDuration))
            now -= static_cast<GstClockTimeDiff>(s.frameDuration);
        // At 60 fps, a first frame presented at 1000 ms that arrives at running time 50 ms is
        // placed at 33.3 ms, so the offset is -966.7 ms; the next one, presented at 1016.7 ms,
        // lands at 50 ms. A frame that arrives within the first period is placed at 0.
        s.offset = std::max<GstClockTimeDiff>(now, 0) - presented;
        s.haveOffset = true;
    }
    const GstClockTimeDiff pts = presented + s.offset;
    // GstClockTime is unsigned, so a negative time would wrap to a huge one; the timestamp is left
    // unset instead.
    if (pts >= 0)
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(pts);
    GST_BUFFER_DURATION(buffer) = s.frameDuration;
}

// Delivers one buffer per call: waits for the pin, copies the picture, stamps it and gives the pin
// its buffer back. It needs the running pin and the format StartPin left.
GstFlowReturn Create(GstPushSrc* push, GstBuffer** out) {
    GstBaseSrc* base = GST_BASE_SRC(push);
    SrcState& s = StateOf(push);
    if (!s.capture.IsRunning() || s.format == nullptr) {
        GST_ELEMENT_ERROR(base, CORE, NEGOTIATION, ("no format was negotiated"), (nullptr));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    // As qncap waits: 2 s, or four frames when they are longer.
    const int64_t patience = std::max<int64_t>(
        2 * plat::clock::kSecond,
        GST_CLOCK_TIME_IS_VALID(s.frameDuration) ? static_cast<int64_t>(s.frameDuration) / 25 : 0);
    plat::ks::client::CompletedBuffer done;
    // Waits in slices so that a flush can end it. With the 2 s patience the 40th timeout in a row
    // is the error; at 1 fps the patience is four frames, 4 s, and it is the 80th.
    for (int64_t waited = 0;; waited += kWaitSlice) {
        if (s.flushing)
            return GST_FLOW_FLUSHING;
        const NTSTATUS status = s.capture.Next(kWaitSlice, &done);
        // STATUS_TIMEOUT counts as a success code for NT_SUCCESS, so it has to be ruled out by
        // name.
        if (NT_SUCCESS(status) && status != STATUS_TIMEOUT)
            break;
        if (status != STATUS_TIMEOUT) {
            GST_ELEMENT_ERROR(base, RESOURCE, READ, ("waiting for a frame failed"),
                              ("status 0x%08X", static_cast<unsigned>(status)));
            return GST_FLOW_ERROR;
        }
        if (waited + kWaitSlice >= patience) {
            GST_ELEMENT_ERROR(base, RESOURCE, READ,
                              ("no frame came back within %lld ms",
                               static_cast<long long>(patience / plat::clock::kMillisecond)),
                              (nullptr));
            return GST_FLOW_ERROR;
        }
    }
    const std::span<const uint8_t> bytes = done.Filled();
    GstBuffer* buffer = nullptr;
    GstFlowReturn flow = GST_FLOW_OK;
    // From here on failures are noted in flow instead of returned, because the pin's buffer must
    // reach Requeue either way; an early return would leave the pin one buffer short.
    if (!NT_SUCCESS(done.status) || bytes.empty()) {
        GST_ELEMENT_ERROR(base, RESOURCE, READ, ("the pin returned a buffer without a picture"),
                          ("status 0x%08X", static_cast<unsigned>(done.status)));
        flow = GST_FLOW_ERROR;
    } else {
        buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&s.info), nullptr);
        GstVideoFrame frame;
        if (buffer == nullptr || !gst_video_frame_map(&frame, &s.info, buffer, GST_MAP_WRITE)) {
            flow = GST_FLOW_ERROR;
        } else {
            const bool whole = qngst::CopyPicture(*s.format, bytes, s.bottomUp, &frame);
            // Unmapped before the result is looked at, so a short picture does not leave the
            // buffer mapped.
            gst_video_frame_unmap(&frame);
            if (!whole) {
                GST_ELEMENT_ERROR(base, RESOURCE, READ, ("the pin returned a short picture"),
                                  ("%zu bytes", bytes.size()));
                flow = GST_FLOW_ERROR;
            }
        }
        if (flow == GST_FLOW_OK) {
            Stamp(base, s, done, buffer);
            if (done.HasFrameInfo())
                GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(done.FrameInfo().PictureNumber);
        }
    }
    // Comes after the copy because bytes is a view of the pin's own buffer, which the driver may
    // fill again once it is queued.
    const NTSTATUS requeued = s.capture.Requeue(done);
    if (flow == GST_FLOW_OK && !NT_SUCCESS(requeued)) {
        GST_ELEMENT_ERROR(base, RESOURCE, READ, ("cannot queue the buffer again"),
                          ("status 0x%08X", static_cast<unsigned>(requeued)));
        flow = GST_FLOW_ERROR;
    }
    if (flow != GST_FLOW_OK) {
        if (buffer != nullptr)
            gst_buffer_unref(buffer);
        return flow;
    }
    *out = buffer;
    return GST_FLOW_OK;
}

}  // namespace

static void qn_lumen_src_class_init(QnLumenSrcClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass* push = GST_PUSH_SRC_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;
    // MUTABLE_READY announces that changes count up to the READY state, which fits Start reading
    // the settings once. STATIC_STRINGS lets GObject keep the literals below without copying them.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(
        object, kPropBoard,
        g_param_spec_string("board", "Board", "The simulated board's model word (e.g. kauri)",
                            kDefaultBoard, flags));
    g_object_class_install_property(
        object, kPropChannel,
        g_param_spec_uint("channel", "Channel", "The board-wide channel number", 0, 63, 0, flags));
    g_object_class_install_property(
        object, kPropPin,
        g_param_spec_enum("pin", "Pin", "The video filter's pin to capture from", PinChoiceType(),
                          kPinCapture, flags));
    g_object_class_install_property(
        object, kPropSource,
        g_param_spec_string("source", "Source",
                            "The simulated signal at the channel's input, as qncap takes it "
                            "(e.g. hdmi:1920x1080p60, sdi:1920x1080p59.94,3g-a, none)",
                            kDefaultSource, flags));
    g_object_class_install_property(
        object, kPropDeviceHost,
        g_param_spec_string("device-host", "Device host socket",
                            "The device host service's socket; not available yet (leave unset "
                            "to host the board in this process)",
                            nullptr, flags));
    gst_element_class_set_static_metadata(
        element, "QNLumenvector video source", "Source/Video/Hardware",
        "Captures video from a channel of a simulated QNLumenvector capture board",
        "QNLumenvector");
    gst_element_class_add_static_pad_template(element, &kSrcTemplate);
    base->start = Start;
    base->stop = Stop;
    base->get_caps = GetCaps;
    base->fixate = Fixate;
    base->set_caps = SetCaps;
    base->query = Query;
    base->unlock = Unlock;
    base->unlock_stop = UnlockStop;
    push->create = Create;
    gst_type_mark_as_plugin_api(PinChoiceType(), static_cast<GstPluginAPIFlags>(0));
}

static void qn_lumen_src_init(QnLumenSrc* self) {
    self->state = new SrcState();
    // A live source produces nothing while paused, so Create runs once the pipeline is playing and
    // its clock can give Stamp a running time.
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

gboolean QnLumenSrcRegister(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(qn_lumen_src_debug, "qnlumensrc", 0, "QNLumenvector video source");
    // With rank NONE autoplugging passes the element over; a pipeline has to name it.
    return gst_element_register(plugin, "qnlumensrc", GST_RANK_NONE, QN_TYPE_LUMEN_SRC);
}
