// A running audio pin on a simulated board, as an application has it: the system is started, an
// HDMI source with audio (or the six-channel board's line inputs) drives the input, the audio
// filter is opened through the client, a capture pin is made with a format the filter offers,
// and its buffers are queued and taken back. Also what the tests measure in the samples.
#pragma once

#include <optional>
#include <vector>

#include "platform/ks/client/client.h"
#include "platform/ks/media_audio.h"
#include "sim/signal/hdmi_source.h"
#include "tests/driver/core/filters/filter_fixture.h"

namespace qn::test {

using plat::ks::client::CompletedBuffer;
using plat::ks::client::Handle;

class AudioTest : public DeviceTest {
  public:
    // What a pin delivered: interleaved samples, with the completed buffers' headers.
    struct Captured {
        std::vector<int16_t> samples;
        std::vector<KSSTREAM_HEADER> headers;
    };

  protected:
    plat::ks::client::Client& client() { return system_->client(); }

    // Starts the kauri board with the DWORD settings given, plugs an HDMI source of 720p60 that
    // sends `audio` (rate 0: none), renders no pixels, and opens the audio filter.
    void OpenHdmi(const sim::LinkAudio& audio,
                  const std::vector<std::pair<const char16_t*, ULONG>>& settings = {});
    // Plugs another HDMI source (null: unplugs).
    void Plug(const sim::LinkAudio& audio);
    // Lets time pass until channel `channel`'s input reports audio; false after 5 s.
    bool WaitForAudio(ULONG channel = 0);

    // The filter's format for `rate` and `channels` (from an intersection of a caller's range of
    // exactly that rate and channel count).
    std::vector<uint8_t> Format(ULONG rate, ULONG channels, Handle filter = 0);
    Handle CreatePin(ULONG rate, ULONG channels, Handle filter = 0);
    // Stop to pause, `buffers` buffers of `bytes` (0: the pin's framing size), then run.
    void Run(Handle pin, int buffers, ULONG bytes = 0);
    void Queue(Handle pin, int count, ULONG bytes);
    CompletedBuffer Take(Handle pin, LONGLONG timeout = 2 * plat::clock::kSecond);
    // Takes and requeues buffers until `frames` sample frames have come.
    Captured Collect(Handle pin, size_t frames, ULONG channels);
    // The pin's framing size.
    ULONG FramingBytes(Handle pin);
    // A node request of `kind` (get, set, basic support) to the audio filter on `channel`.
    NTSTATUS NodeRequest(ULONG kind, ULONG node, ULONG id, LONG channel, void* data, size_t length,
                         ULONG* returned = nullptr);
    // A node property of the audio filter on `channel`.
    NTSTATUS NodeGet(ULONG node, ULONG id, LONG channel, LONG* value);
    NTSTATUS NodeSet(ULONG node, ULONG id, LONG channel, LONG value);

    // One channel of interleaved samples.
    static std::vector<double> ChannelOf(const std::vector<int16_t>& samples, ULONG channels,
                                         ULONG channel);
    // The frequency of a tone from its rising zero crossings (interpolated), in Hz.
    static double ToneFrequency(const std::vector<double>& x, double rate);
    // The peak level of a signal relative to full scale, in dB.
    static double PeakDb(const std::vector<double>& x);

    Handle filter_ = 0;
    std::shared_ptr<sim::HdmiSource> source_;
};

}  // namespace qn::test
