// What qnlumensrc does through the client API, apart from GStreamer: hosts the simulated machine
// on the real clock with the source at the channel's input, opens the channel's video filter,
// reads the pin's data ranges and the input's status, negotiates one format with the filter and
// runs the pin with buffers of its framing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ks/client/client.h"
#include "platform/ks/media_video.h"
#include "shared/control/status_records.h"
#include "shared/control/stream_records.h"
#include "shared/stream_settings.h"
#include "tools/qncap/machine.h"

namespace qngst {

struct CaptureSettings {
    std::string board;     // a model word, e.g. "kauri"
    unsigned channel = 0;  // board-wide
    bool preview = false;  // the preview pin instead of the capture pin
    std::string source;    // qncap's source text, e.g. "hdmi:1920x1080p60"
};

// The picture the pin was asked for.
struct PinRequest {
    KS_DATARANGE_VIDEO range;  // one of the pin's ranges
    unsigned width = 0, height = 0;
    long long frameInterval = 0;  // 100 ns units
};

// Whether the range can produce a picture of that size (within its limits and granularity) at
// that frame interval.
bool RangeHolds(const KS_DATARANGE_VIDEO& range, unsigned width, unsigned height,
                long long frameInterval);

class PinCapture {
  public:
    PinCapture() = default;
    ~PinCapture();
    PinCapture(const PinCapture&) = delete;
    PinCapture& operator=(const PinCapture&) = delete;

    // Starts the machine, attaches the source, waits for the input to lock and opens the
    // channel's video filter and its pin. A message, or empty.
    std::string Open(const CaptureSettings& settings);
    bool IsOpen() const { return filter_ != 0; }

    // The pin's video ranges in the driver's order, as they were when last read (the driver
    // advertises the input's picture in them, so they change with the input).
    const std::vector<KS_DATARANGE_VIDEO>& Ranges() const { return ranges_; }
    // The input's video status; false when the driver does not answer.
    bool InputStatus(control::VideoSignalStatus* status) const;
    // The pin's stream: its status (format, colour and range once a format is set) and its
    // processing settings (deinterlacing among them).
    bool StreamStatus(control::StreamStatus* status) const;
    bool StreamProcessing(VideoProcessingSettings* settings) const;

    // Creates the pin with the request as the filter intersects it, and runs it: the request's
    // range is taken as the pin offers it now (the same subtype, holding the picture). A message,
    // or empty; `format` receives the format the pin runs with.
    std::string Start(const PinRequest& request, KS_DATAFORMAT_VIDEOINFOHEADER* format);
    bool IsRunning() const { return pin_ != 0; }

    // The next buffer that came back, waiting at most `timeout` (100 ns units).
    NTSTATUS Next(int64_t timeout, plat::ks::client::CompletedBuffer* done) const;
    // Gives a buffer back to the pin once its bytes were copied.
    NTSTATUS Requeue(const plat::ks::client::CompletedBuffer& done) const;

    // Stops and closes the pin (the filter stays open).
    void StopPin();
    // Closes everything and removes the machine; what the driver left behind, or empty.
    std::string Close();

  private:
    NTSTATUS ReadRanges(std::vector<KS_DATARANGE_VIDEO>* ranges) const;
    NTSTATUS Get(ULONG id, void* value, ULONG size) const;

    CaptureSettings settings_;
    std::unique_ptr<qncap::Machine> machine_;
    plat::ks::client::Handle filter_ = 0;
    plat::ks::client::Handle pin_ = 0;
    plat::ks::client::Handle clock_ = 0;
    ULONG pinId_ = 0;
    std::vector<KS_DATARANGE_VIDEO> ranges_;
};

}  // namespace qngst
