// The simulated machine a capture runs on, and everything qncap sets up on it before an
// application would open a filter: the board with the driver started on the function that serves
// the chosen channel, the signal at the channel's input, and the low-latency setting in the
// channel's registry key. Nothing here is what an application could do through the client API.
#pragma once

#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ks/client/remote_transport.h"
#include "sim/chips/analog_source.h"
#include "sim/signal/hdmi_source.h"
#include "sim/signal/tv_signal.h"
#include "sim/video/sdi_signal.h"
#include "sim/video/signal_source.h"
#include "tools/qncap/picture_files.h"
#include "tools/system/system.h"

namespace qncap {

// A simulated source as the user describes it: "<input>:<width>x<height><p|i><rate>" with
// options after commas, e.g. "hdmi:1920x1080p60", "hdmi:1920x1080i60" (interlaced: the rate
// counts fields), "hdmi:3840x2160p30,ycbcr420,10bit,hdcp,audio=48000", "dvi:1920x1200p60",
// "dp:1920x1080p60"; "none" for nothing plugged in; an SDI source with its rate class, links and
// captions: "sdi:1920x1080p59.94,3g-a", "sdi:3840x2160p50,quad",
// "sdi:720x486i59.94,captions=TEXT" (the caption text runs to the end); analog sources:
// "vga:1280x1024p60", "vga:1920x1080p60,cvt-rb", "component:1920x1080i60",
// "component:720x480i59.94" (options in sim/chips/analog_source.h); composite and S-Video
// sources by TV standard: "cvbs:pal", "svideo:ntsc", "cvbs:secam,noburst" (sim/signal/tv_signal.h).
struct SourceDescription {
    qn::sim::SignalTiming timing;
    qn::sim::SignalColour colour;
    qn::sim::HdmiLink link;
    Rate frameRate;  // whole frames a second
    bool present = true;
    std::optional<qn::sim::SdiSignal> sdi;
    std::string captions;  // SDI or 525-line TV: a CEA-608 caption the source sends
    std::optional<qn::sim::AnalogSignal> analog;  // a VGA or component source
    std::optional<qn::sim::TvSignal> tv;          // a composite or S-Video source
};
// Empty, with `error` set, when the text names no raster the sources can draw.
std::optional<SourceDescription> ParseSource(std::string_view text, std::string* error);

// A timeline of sources: entries separated by commas, each ending in "@<time>" (seconds, or
// "ms"), e.g. "hdmi:1920x1080p60@0s,none@2s,hdmi:1280x720p50,ycbcr422,10bit@3s". Without any
// "@" the text is one source from the start. Times must rise.
struct TimedSource {
    int64_t at = 0;  // 100 ns units from the start
    SourceDescription source;
};
std::optional<std::vector<TimedSource>> ParseSourceTimeline(std::string_view text,
                                                            std::string* error);
// What `qncap sources` prints: the inputs, rasters and options that can be simulated, with
// examples.
std::string SourcesHelp();

// The text a source's picture shows a person: the board, the board-wide channel and the input,
// then the timing as a user writes it ("1920x1080p60", "1920x1080i59.94": fields for interlaced).
std::vector<std::string> PictureCaption(const qn::sim::Preset& preset, unsigned channel,
                                        const SourceDescription& source);

// Where a board-wide channel number lives.
struct ChannelPlace {
    size_t function = 0;
    unsigned channel = 0;  // on that function
};
// Empty when the board has no such channel.
std::optional<ChannelPlace> PlaceChannel(const qn::sim::Preset& preset, unsigned channel);

// The device host to use instead of a machine of qncap's own: the one at `socket` (--host)
// when given, else one that answers at $QNLUMEND_SOCKET (or /run/qnlumend.sock). Null with
// `error` empty when none runs (qncap then hosts the driver itself), or with `error` set when the
// host asked for cannot be reached.
std::shared_ptr<plat::ks::client::RemoteTransport> ConnectHost(const std::string* socket,
                                                               plat::ks::client::Caller wanted,
                                                               std::string* error);

class Machine {
  public:
    // Plugs in the board and starts the driver on `function`. Empty, with `error` set, when the
    // driver does not come up.
    static std::unique_ptr<Machine> Start(const qn::sim::Preset& preset, size_t function,
                                          std::string* error);
    // The same with devices on several functions of the board (the first is the primary one).
    static std::unique_ptr<Machine> Start(const qn::sim::Preset& preset,
                                          std::span<const size_t> functions, std::string* error);
    ~Machine();

    qn::system::System& system() { return *system_; }
    plat::ks::client::Client& client() { return system_->client(); }

    // Connects the source to the channel's HDMI input: the capture engine draws the pattern on
    // the platform clock from now on and the HDMI receiver reports it to the driver. An analog
    // source goes to its connector of the front end, and the device restarts with that input
    // selected. An error message, or empty.
    std::string AttachSource(unsigned channel, const SourceDescription& source);
    std::string AttachSource(const ChannelPlace& place, const SourceDescription& source);
    // Plays a timeline of sources on the channel's input from now on (an SDI source only as the
    // one entry at the start).
    std::string PlaySources(unsigned channel, const std::vector<TimedSource>& timeline);
    std::string PlaySources(const ChannelPlace& place, const std::vector<TimedSource>& timeline);
    // Turns on the low-latency mode of the capture (or preview) stream of the device's channels
    // and restarts the device so that its settings are read again. An error message, or empty.
    std::string EnableLowLatency(bool preview);
    // Writes DWORD values into the channel's registry key and restarts the device so that it
    // reads them. An error message, or empty.
    struct ChannelValue {
        const char16_t* name;
        ULONG value;
    };
    std::string SetChannelValues(std::span<const ChannelValue> values);
    // The board's time base minus the platform clock, to place the board's time stamps (as the
    // frame code carries them) on the platform clock.
    int64_t BoardTimeOffset();
    int64_t BoardTimeOffset(size_t function);

    // Removes the device and the board; what the driver left behind, or empty.
    std::string Shutdown();

  private:
    // A composite or S-Video source at the channel's decoder, that input selected.
    std::string AttachTv(const ChannelPlace& place, const qn::sim::TvSignal& tv,
                         const std::string& captions);

    Machine(const qn::sim::Preset& preset, std::unique_ptr<qn::system::System> system,
            std::span<const size_t> functions)
        : preset_(preset),
          system_(std::move(system)),
          functions_(functions.begin(), functions.end()) {}

    const qn::sim::Preset& preset_;
    // The analog signals connected, with their captions; the front end keeps pointers to them,
    // so they outlive the board.
    std::list<qn::sim::AnalogSignal> analogSignals_;
    std::unique_ptr<qn::system::System> system_;
    std::vector<size_t> functions_;  // with devices; the first is the primary one
};

}  // namespace qncap
