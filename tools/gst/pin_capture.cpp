/*
 * Captures video frames from one pin of a simulated board. Open starts the machine, attaches the
 * source, opens the channel's filter and reads the pin's ranges; Start agrees on a format, creates
 * the pin and queues buffers, which then circulate through Next and Requeue. StopPin undoes Start,
 * and Close undoes everything. Steps that return a string report an error in it, with empty
 * meaning success. A filter_ or pin_ of 0 means not open, and the methods test for it before using
 * the client.
 */
#include "tools/gst/pin_capture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/kernel/host/clock.h"
#include "platform/ks/standard_sets.h"
#include "shared/control/property_sets.h"
#include "tools/qncap/device_view.h"

namespace qngst {
namespace {

using plat::ks::client::CompletedBuffer;
namespace clk = plat::clock;

// Room for the stream header with the video frame information directly behind it; each buffer is
// queued with a header of this size.
constexpr ULONG kHeaderSize = sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO);
constexpr int kVideoLocked = 3;

std::string WithStatus(std::string message, NTSTATUS status) {
    // The suffix takes 13 characters and a terminator, as in " (0xC00000A3)", so 16 bytes are
    // enough.
    char code[16];
    std::snprintf(code, sizeof code, " (0x%08X)", static_cast<unsigned>(status));
    return message + code;
}

}  // namespace

// Both limits are inclusive, and sizes must be whole multiples of the granularity, counted from
// zero and not from the minimum. With a step of 16, a width of 1920 (120 x 16) fits and 1930 does
// not. A step of 0 or less means no restriction and also keeps the remainder from dividing by
// zero.
bool RangeHolds(const KS_DATARANGE_VIDEO& range, unsigned width, unsigned height,
                long long frameInterval) {
    const KS_VIDEO_STREAM_CONFIG_CAPS& c = range.ConfigCaps;
    const long w = static_cast<long>(width), h = static_cast<long>(height);
    const bool sizeFits = w >= c.MinOutputSize.cx && w <= c.MaxOutputSize.cx &&
                          h >= c.MinOutputSize.cy && h <= c.MaxOutputSize.cy &&
                          (c.OutputGranularityX <= 0 || w % c.OutputGranularityX == 0) &&
                          (c.OutputGranularityY <= 0 || h % c.OutputGranularityY == 0);
    return sizeFits && frameInterval >= c.MinFrameInterval && frameInterval <= c.MaxFrameInterval;
}

PinCapture::~PinCapture() {
    Close();
}

std::string PinCapture::Open(const CaptureSettings& settings) {
    // Kept for later calls: the stream queries and the pin lookup depend on the preview setting.
    // When a later step fails, what was already built stays in place until Close or the destructor
    // removes it.
    settings_ = settings;
    const qn::sim::Preset* preset = qn::sim::FindPreset(settings.board);
    if (preset == nullptr) {
        std::string boards;
        for (const qn::sim::Preset& p : qn::sim::AllPresets())
            boards += (boards.empty() ? "" : ", ") + std::string(p.word);
        return "no board called '" + settings.board + "' (boards: " + boards + ")";
    }
    const std::optional<qncap::ChannelPlace> place = qncap::PlaceChannel(*preset, settings.channel);
    if (!place)
        return "board " + settings.board + " has no channel " + std::to_string(settings.channel);
    std::string error;
    const std::optional<qncap::SourceDescription> source =
        qncap::ParseSource(settings.source, &error);
    if (!source)
        return error;
    // The machine owns the client used by all later calls, so it has to exist before the source is
    // attached or the filter opened.
    machine_ = qncap::Machine::Start(*preset, place->function, &error);
    if (!machine_)
        return error;
    error = machine_->AttachSource(*place, *source);
    if (!error.empty())
        return error;

    const plat::ks::client::Client& client = machine_->client();
    const std::vector<qncap::FilterEntry> filters = qncap::PublishedFilters();
    const qncap::FilterEntry* video =
        qncap::FindFilter(filters, qncap::FilterKind::Video, place->channel);
    if (video == nullptr)
        return "channel " + std::to_string(settings.channel) + " has no video filter";
    NTSTATUS status = client.OpenFilter(video->entry.link, &filter_);
    if (!NT_SUCCESS(status))
        return WithStatus("cannot open the video filter", status);
    if (!qncap::FindPin(client, filter_,
                        settings.preview ? PINNAME_VIDEO_PREVIEW : PINNAME_VIDEO_CAPTURE, &pinId_))
        return std::string("the video filter has no ") +
               (settings.preview ? "preview" : "capture") + " pin";
    // The input's timing and colour are read for the caps, and the ranges advertise the input's
    // picture: give the receiver time to lock first.
    if (source->present) {
        // Polls every 20 ms for at most two seconds. Running out of time is not an error: Open
        // goes on with whatever ranges the pin then states. Without a source there is nothing to
        // lock to, so the wait is skipped.
        const int64_t deadline = clk::Now() + 2 * clk::kSecond;
        control::VideoSignalStatus input{};
        while (!(InputStatus(&input) && input.state == kVideoLocked) && clk::Now() < deadline)
            clk::SleepFor(20 * clk::kMillisecond);
    }
    status = ReadRanges(&ranges_);
    if (!NT_SUCCESS(status))
        return WithStatus("cannot read the pin's formats", status);
    return "";
}

// Fills the list with the pin's VIDEOINFO ranges. On failure the caller's list is left as it was,
// because it is cleared only after the query succeeds.
NTSTATUS PinCapture::ReadRanges(std::vector<KS_DATARANGE_VIDEO>* out) const {
    std::vector<std::vector<uint8_t>> ranges;
    const NTSTATUS status = machine_->client().DataRanges(filter_, pinId_, &ranges);
    if (!NT_SUCCESS(status))
        return status;
    out->clear();
    for (const std::vector<uint8_t>& bytes : ranges) {
        // Ranges can be of different lengths. One shorter than the video structure is passed over,
        // since the copy below would read beyond its end.
        if (bytes.size() < sizeof(KS_DATARANGE_VIDEO))
            continue;
        KS_DATARANGE_VIDEO range;
        std::memcpy(&range, bytes.data(), sizeof range);
        if (range.DataRange.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO)
            out->push_back(range);
    }
    return STATUS_SUCCESS;
}

NTSTATUS PinCapture::Get(ULONG id, void* value, ULONG size) const {
    if (filter_ == 0)
        return STATUS_INVALID_DEVICE_STATE;
    ULONG returned = 0;
    const NTSTATUS status =
        machine_->client().Get(filter_, PROPSETID_CAPTURE_DEVICE, id, value, size, &returned);
    // A successful but short answer is turned into a failure, so callers do not take a partly
    // filled structure for a complete one. An error from the client is passed on unchanged.
    if (NT_SUCCESS(status) && returned < size)
        return STATUS_BUFFER_TOO_SMALL;
    return status;
}

bool PinCapture::InputStatus(control::VideoSignalStatus* status) const {
    return NT_SUCCESS(Get(KSPROPERTY_CAPTURE_VIDEO_SIGNAL_STATUS, status, sizeof *status));
}

bool PinCapture::StreamStatus(control::StreamStatus* status) const {
    // Preview and capture streams have separate properties, so the id must follow the pin chosen
    // in Open.
    const ULONG id = settings_.preview ? KSPROPERTY_CAPTURE_PREVIEW_STREAM_STATUS
                                       : KSPROPERTY_CAPTURE_CAPTURE_STREAM_STATUS;
    return NT_SUCCESS(Get(id, status, sizeof *status));
}

bool PinCapture::StreamProcessing(VideoProcessingSettings* settings) const {
    const ULONG id = settings_.preview ? KSPROPERTY_CAPTURE_PREVIEW_PROCESSING
                                       : KSPROPERTY_CAPTURE_CAPTURE_PROCESSING;
    return NT_SUCCESS(Get(id, settings, sizeof *settings));
}

// Sets up a new stream, ending any earlier one first. If a step after the pin's creation fails,
// pin_ and clock_ keep their handles, and the next Start, Close or the destructor releases them.
std::string PinCapture::Start(const PinRequest& request, KS_DATAFORMAT_VIDEOINFOHEADER* format) {
    if (filter_ == 0)
        return "the video filter is not open";
    StopPin();
    const plat::ks::client::Client& client = machine_->client();
    // Read again: what Ranges() holds is shared with the caps queries of other threads.
    std::vector<KS_DATARANGE_VIDEO> now;
    NTSTATUS status = ReadRanges(&now);
    if (!NT_SUCCESS(status))
        return WithStatus("cannot read the pin's formats", status);
    // The request may carry a range read before the input changed. It only serves to match the
    // subformat; the range used from here on is the fresh one that still holds the size and
    // interval.
    const auto offered = std::find_if(now.begin(), now.end(), [&](const auto& r) {
        return r.DataRange.SubFormat == request.range.DataRange.SubFormat &&
               RangeHolds(r, request.width, request.height, request.frameInterval);
    });
    if (offered == now.end())
        return "the pin no longer offers that picture";
    KS_DATARANGE_VIDEO range = *offered;
    range.VideoInfoHeader.bmiHeader.biWidth = static_cast<LONG>(request.width);
    // RGB pictures are asked top-down, as GStreamer lays them out.
    const bool rgb = range.VideoInfoHeader.bmiHeader.biCompression == KS_BI_RGB;
    // In a bitmap header a negative height means the top row comes first: 1080 lines of RGB are
    // asked for as -1080. Other formats keep the positive height.
    range.VideoInfoHeader.bmiHeader.biHeight =
        rgb ? -static_cast<LONG>(request.height) : static_cast<LONG>(request.height);
    range.VideoInfoHeader.AvgTimePerFrame = request.frameInterval;
    std::vector<uint8_t> mine(sizeof range);
    std::memcpy(mine.data(), &range, sizeof range);
    std::vector<uint8_t> chosen;
    status = client.Intersect(filter_, pinId_, {mine}, &chosen);
    if (status == STATUS_NO_MATCH)
        return "the board cannot produce that picture";
    if (!NT_SUCCESS(status))
        return WithStatus("the filter refused the format", status);
    // Checked before the copy, which reads a full structure from the answer. The pin is then
    // created from all the bytes returned, including those beyond that structure.
    if (chosen.size() < sizeof *format)
        return "the filter's format is too short";
    std::memcpy(format, chosen.data(), sizeof *format);
    status = client.CreatePin(filter_, pinId_, chosen.data(), chosen.size(), &pin_);
    if (!NT_SUCCESS(status)) {
        pin_ = 0;
        return WithStatus("cannot create the pin", status);
    }

    std::vector<uint8_t> framingBytes;
    // These values hold if the pin gives no usable framing: four buffers of the format's image
    // size. Otherwise the pin's frame count is used, but at least 2, so a stated 1 becomes 2, and
    // the size is the larger of image and framing, so a buffer holds either.
    ULONG count = 4;
    ULONG size = format->VideoInfoHeader.bmiHeader.biSizeImage;
    if (NT_SUCCESS(client.Framing(pin_, &framingBytes)) &&
        framingBytes.size() >= sizeof(KSALLOCATOR_FRAMING_EX)) {
        KSALLOCATOR_FRAMING_EX framing;
        std::memcpy(&framing, framingBytes.data(), sizeof framing);
        count = std::max<ULONG>(framing.FramingItem[0].Frames, 2);
        size = std::max(size, framing.FramingItem[0].PhysicalRange.MaxFrameSize);
    }
    if (size == 0)
        return "the pin states no frame size";
    // The clock is optional. If it cannot be made, the stream starts without one, and the 0 tells
    // StopPin that there is nothing to detach or close.
    if (NT_SUCCESS(client.CreateClock(&clock_))) {
        client.SetClockState(clock_, KSSTATE_RUN);
        client.SetPinClock(pin_, clock_);
    } else {
        clock_ = 0;
    }
    // Buffers are taken from pause on.
    for (KSSTATE state : {KSSTATE_ACQUIRE, KSSTATE_PAUSE}) {
        status = client.SetState(pin_, state);
        if (!NT_SUCCESS(status))
            return WithStatus("the pin did not start", status);
    }
    // All buffers are queued while the pin is paused, so the first frames after the switch to run
    // have somewhere to go.
    for (ULONG i = 0; i < count; ++i) {
        status = client.QueueBuffer(pin_, plat::ks::client::BufferKind::ScatteredPages, size,
                                    kHeaderSize, nullptr);
        if (!NT_SUCCESS(status))
            return WithStatus("cannot queue buffers", status);
    }
    status = client.SetState(pin_, KSSTATE_RUN);
    if (!NT_SUCCESS(status))
        return WithStatus("the pin did not start", status);
    return "";
}

// Waits for a filled buffer. Start queues a fixed number, so each one has to go back through
// Requeue once its data has been used, or the pin runs out of them.
NTSTATUS PinCapture::Next(int64_t timeout, CompletedBuffer* done) const {
    if (pin_ == 0)
        return STATUS_INVALID_DEVICE_STATE;
    return machine_->client().WaitBuffer(pin_, timeout, done);
}

NTSTATUS PinCapture::Requeue(const CompletedBuffer& done) const {
    if (pin_ == 0)
        return STATUS_INVALID_DEVICE_STATE;
    return machine_->client().Requeue(pin_, done, nullptr);
}

// Steps down through pause to stop, then detaches the clock before closing it, so the pin does not
// refer to a closed clock. The results are ignored, so the handles are given up whatever the pin
// answers. Without a pin it does nothing.
void PinCapture::StopPin() {
    if (pin_ == 0)
        return;
    const plat::ks::client::Client& client = machine_->client();
    client.SetState(pin_, KSSTATE_PAUSE);
    client.SetState(pin_, KSSTATE_STOP);
    if (clock_ != 0) {
        client.SetPinClock(pin_, 0);
        client.Close(clock_);
        clock_ = 0;
    }
    client.Close(pin_);
    pin_ = 0;
}

// The pin and filter are closed while the machine still exists, because its client does the
// closing. The text from Shutdown is kept before the machine is destroyed and returned to the
// caller. A second call finds nothing open and returns an empty string.
std::string PinCapture::Close() {
    StopPin();
    if (filter_ != 0)
        machine_->client().Close(filter_);
    filter_ = 0;
    ranges_.clear();
    std::string left = machine_ ? machine_->Shutdown() : "";
    machine_.reset();
    return left;
}

}  // namespace qngst
