// The simulated machine a capture runs on, and everything qncap sets up on it before an
// application would open a filter: the board with the driver started on the function that serves
// the chosen channel, the signal at the channel's input, and the low-latency setting in the
// channel's registry key. Nothing here is what an application could do through the client API.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/chips/analog_source.h"
#include "sim/video/signal_source.h"
#include "tools/qncap/picture_files.h"
#include "tools/system/system.h"

namespace qncap {

// A simulated source as the user describes it: "hdmi:1920x1080p60", "hdmi:1280x720p59.94",
// "hdmi:1920x1080i60" (interlaced: the rate counts fields).
// Analog sources: "vga:1280x1024p60", "vga:1920x1080p60,cvt-rb", "component:1920x1080i60",
// "component:720x480i59.94" (options in sim/chips/analog_source.h).
struct SourceDescription {
    qn::sim::SignalTiming timing;
    qn::sim::SignalColour colour;
    Rate frameRate;                               // whole frames a second
    std::optional<qn::sim::AnalogSignal> analog;  // a VGA or component source
};
// Empty, with `error` set, when the text names no raster the sources can draw.
std::optional<SourceDescription> ParseSource(std::string_view text, std::string* error);

// Where a board-wide channel number lives.
struct ChannelPlace {
    size_t function = 0;
    unsigned channel = 0;  // on that function
};
// Empty when the board has no such channel.
std::optional<ChannelPlace> PlaceChannel(const qn::sim::Preset& preset, unsigned channel);

class Machine {
  public:
    // Plugs in the board and starts the driver on `function`. Empty, with `error` set, when the
    // driver does not come up.
    static std::unique_ptr<Machine> Start(const qn::sim::Preset& preset, size_t function,
                                          std::string* error);
    ~Machine();

    qn::system::System& system() { return *system_; }
    plat::ks::client::Client& client() { return system_->client(); }

    // Connects the source to the channel's HDMI input: the capture engine draws the pattern on
    // the platform clock from now on and the HDMI receiver reports it to the driver. An analog
    // source goes to its connector of the front end, and the device restarts with that input
    // selected. An error message, or empty.
    std::string AttachSource(unsigned channel, const SourceDescription& source);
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

    // Removes the device and the board; what the driver left behind, or empty.
    std::string Shutdown();

  private:
    explicit Machine(std::unique_ptr<qn::system::System> system, size_t function)
        : system_(std::move(system)), function_(function) {}

    std::unique_ptr<qn::system::System> system_;
    size_t function_;
};

}  // namespace qncap
