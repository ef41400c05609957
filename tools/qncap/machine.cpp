/*
 * Runs the driver on a simulated board and puts signals on its inputs. Start creates the system
 * for one or more functions and hands out a Machine only if the device started. The attach calls
 * all lead to PlaySources, which picks the SDI, analog, TV or digital path from the first timeline
 * entry. Analog and some TV sources first change the input selection through SetChannelValues,
 * which stops the system, writes the registry and starts it again. Methods that return a string
 * give an empty one on success and a message on failure.
 */
#include "tools/qncap/machine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "driver/input/status/input_object.h"
#include "driver/settings/settings_keys.h"
#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/ustring.h"

namespace qncap {

// Splits a board-wide channel into a function and a channel within it. With 2 channels on each of
// 2 functions, channel 3 becomes function 1, channel 1, and channel 4 gives no place. PlaySources
// does the reverse sum for its captions.
std::optional<ChannelPlace> PlaceChannel(const qn::sim::Preset& preset, unsigned channel) {
    const unsigned perFunction = preset.channels == 0 ? 1 : preset.channels;
    if (channel >= perFunction * preset.functions)
        return std::nullopt;
    return ChannelPlace{channel / perFunction, channel % perFunction};
}

// Gives the two caption lines drawn into a test picture: board, channel and input first, then size
// and rate. The channel is printed as passed in, so callers hand over the board-wide number. HDMI
// is the fallback when no other kind applies.
std::vector<std::string> PictureCaption(const qn::sim::Preset& preset, unsigned channel,
                                        const SourceDescription& source) {
    const char* input = "HDMI";
    if (source.sdi)
        input = "SDI";
    else if (source.analog)
        input = source.analog->connector == qn::sim::AnalogConnector::Vga ? "VGA" : "COMPONENT";
    else if (source.link.kind == qn::sim::LinkKind::Dvi)
        input = "DVI";
    else if (source.link.kind == qn::sim::LinkKind::DisplayPort)
        input = "DP";
    const qn::sim::SignalTiming& t = source.timing;
    // The rate as written: fields a second when interlaced, two decimals where not whole.
    const double rate = static_cast<double>(source.frameRate.num) * (t.interlaced ? 2 : 1) /
                        std::max<uint32_t>(1, source.frameRate.den);
    char text[64];
    // Compared with a small tolerance, because the division may leave a whole rate slightly off.
    if (std::fabs(rate - std::round(rate)) < 1e-6)
        std::snprintf(text, sizeof text, "%ux%u%c%.0f", unsigned{t.hActive}, t.FrameHeight(),
                      t.interlaced ? 'i' : 'p', rate);
    else
        std::snprintf(text, sizeof text, "%ux%u%c%.2f", unsigned{t.hActive}, t.FrameHeight(),
                      t.interlaced ? 'i' : 'p', rate);
    return {std::string(preset.name) + "  CH " + std::to_string(channel) + "  " + input, text};
}

// Picks the socket in this order: the argument, the environment variable, the built-in path.
// Failure to connect is explained in error only for a socket the caller named; otherwise error
// stays empty, so a caller can tell a bad choice from a default that did not answer.
std::shared_ptr<plat::ks::client::RemoteTransport> ConnectHost(const std::string* socket,
                                                               plat::ks::client::Caller wanted,
                                                               std::string* error) {
    error->clear();
    if (socket != nullptr)
        return plat::ks::client::RemoteTransport::Connect(*socket, wanted, error);
    const char* fromEnvironment = std::getenv("QNLUMEND_SOCKET");
    std::string ignored;
    return plat::ks::client::RemoteTransport::Connect(
        fromEnvironment != nullptr ? fromEnvironment : "/run/qnlumend.sock", wanted, &ignored);
}

std::unique_ptr<Machine> Machine::Start(const qn::sim::Preset& preset, size_t function,
                                        std::string* error) {
    const size_t functions[] = {function};
    return Start(preset, functions, error);
}

// The order of functions matters: the first becomes functions_[0], which the overloads that take a
// bare channel use. For {1, 0} those calls act on function 1.
std::unique_ptr<Machine> Machine::Start(const qn::sim::Preset& preset,
                                        std::span<const size_t> functions, std::string* error) {
    // Checked first because functions[0] and begin() + 1 below need at least one element.
    if (functions.empty()) {
        *error = "no function to start the driver on";
        return nullptr;
    }
    qn::system::SystemOptions options;
    options.function = functions[0];
    options.moreFunctions.assign(functions.begin() + 1, functions.end());
    auto system = qn::system::System::Create(preset, options);
    if (!system) {
        *error = "the driver could not be loaded for the board";
        return nullptr;
    }
    // A system can exist although its device failed to start. Returning here destroys it, so
    // callers never receive a Machine whose device did not start.
    if (!NT_SUCCESS(system->StartStatus())) {
        char text[64];
        std::snprintf(text, sizeof text, "the device did not start (0x%08X)",
                      static_cast<unsigned>(system->StartStatus()));
        *error = text;
        return nullptr;
    }
    return std::unique_ptr<Machine>(new Machine(preset, std::move(system), functions));
}

// Covers callers that did not shut down themselves; the text about leftovers is dropped. After an
// explicit Shutdown this runs Teardown a second time, so Teardown has to accept being repeated.
Machine::~Machine() {
    Shutdown();
}

// Here channel counts within the machine's first function, not across the board; a board-wide
// number goes through PlaceChannel and the overload below.
std::string Machine::AttachSource(unsigned channel, const SourceDescription& source) {
    return AttachSource(ChannelPlace{functions_[0], channel}, source);
}

// A single source is a timeline with one entry at time 0, which also meets the condition that SDI,
// analog and TV sources set.
std::string Machine::AttachSource(const ChannelPlace& place, const SourceDescription& source) {
    return PlaySources(place, {TimedSource{0, source}});
}

std::string Machine::PlaySources(unsigned channel, const std::vector<TimedSource>& timeline) {
    return PlaySources(ChannelPlace{functions_[0], channel}, timeline);
}

// Only digital sources may change over time; the other kinds must be the single entry, at time 0.
// An empty timeline passes the three special cases and reaches the digital path with no sources.
std::string Machine::PlaySources(const ChannelPlace& place,
                                 const std::vector<TimedSource>& timeline) {
    const unsigned channel = place.channel;
    qn::sim::Function& function = system_->board().function(place.function);
    const unsigned perFunction = preset_.channels == 0 ? 1u : preset_.channels;
    // Used for captions only, while the simulator calls take the channel within the function.
    // Function 1, channel 0 with 2 channels per function is captioned as channel 2.
    const unsigned boardChannel = static_cast<unsigned>(place.function) * perFunction + channel;
    if (!timeline.empty() && timeline.front().source.sdi) {
        if (timeline.size() != 1 || timeline.front().at != 0)
            return "an SDI source plays from the start, alone";
        const SourceDescription& source = timeline.front().source;
        auto pattern = std::make_shared<qn::sim::TestPatternSource>(source.timing, source.colour);
        pattern->SetCaption(PictureCaption(preset_, boardChannel, source));
        if (!function.ConnectSdiSource(channel, pattern, *source.sdi))
            return "the board has no simulated SDI receiver on that channel";
        // The frame period can be fractional, and SendCaptionText is given a whole number.
        const int64_t period = std::llround(source.sdi->FramePeriodUnits());
        if (!source.captions.empty() &&
            !function.SendCaptionText(channel, source.captions, 500 * plat::clock::kMillisecond,
                                      period, 2 * plat::clock::kSecond))
            return "the board's SDI receiver takes no captions";
        return "";
    }
    if (!timeline.empty() && timeline.front().source.analog) {
        if (timeline.size() != 1 || timeline.front().at != 0)
            return "an analog source plays from the start, alone";
        // The machine keeps its own copy, because the caption has to be added to it and
        // ConnectAnalogSource is given its address.
        qn::sim::AnalogSignal& analog =
            analogSignals_.emplace_back(*timeline.front().source.analog);
        analog.caption = PictureCaption(preset_, boardChannel, timeline.front().source);
        const bool vga = analog.connector == qn::sim::AnalogConnector::Vga;
        const InputSourceCode code = vga ? kVideoVga : kVideoComponent;
        InputObject* input = system_->DeviceOf(place.function)->Input(channel);
        // All of this is tested before the settings are written, so a board without the input is
        // refused without restarting its device.
        if (function.AnalogFrontEnd() == nullptr || input == nullptr ||
            !input->IsVideoInputSupported(code))
            return vga ? "the board has no VGA input on that channel"
                       : "the board has no component input on that channel";
        // Both values go into one call, so the device restarts once. The source is connected only
        // after that restart.
        const ChannelValue select[] = {{u"InputSourceScan", 0}, {u"VideoInputSource", code}};
        if (std::string failed = SetChannelValues(select); !failed.empty())
            return failed;
        if (!function.ConnectAnalogSource(channel, &analog))
            return "the board has no analog front end on that channel";
        return "";
    }
    if (!timeline.empty() && timeline.front().source.tv) {
        if (timeline.size() != 1 || timeline.front().at != 0)
            return "a composite or S-Video source plays from the start, alone";
        return AttachTv(place, *timeline.front().source.tv, timeline.front().source.captions);
    }
    if (!function.HasDigitalInput(channel))
        return "the board has no simulated HDMI, DVI or DisplayPort input on that channel";
    std::vector<qn::sim::Function::TimedSource> sources;
    for (const TimedSource& entry : timeline) {
        const SourceDescription& s = entry.source;
        // The first entry was sorted out above, so this catches a non-digital source later in the
        // timeline.
        if (s.sdi || s.analog || s.tv)
            return "an SDI, analog or TV source plays from the start, alone";
        std::shared_ptr<qn::sim::HdmiSource> hdmi;
        // An entry whose source is not present passes a null pointer, which leaves the channel
        // without a source from that time on.
        if (s.present) {
            hdmi = std::make_shared<qn::sim::HdmiSource>(s.timing, s.colour, s.link);
            hdmi->Picture()->SetCaption(PictureCaption(preset_, boardChannel, s));
        }
        sources.push_back({entry.at, std::move(hdmi)});
    }
    if (!function.PlaySources(channel, std::move(sources)))
        return "the board has no such channel";
    return "";
}

// Connects a composite or S-Video signal. The same message serves when the driver does not support
// the input and when the simulated board refuses the source.
std::string Machine::AttachTv(const ChannelPlace& place, const qn::sim::TvSignal& tv,
                              const std::string& captions) {
    const bool svideo = tv.connector == qn::sim::TvConnector::SVideo;
    const InputSourceCode code = svideo ? kVideoSvideo : kVideoCvbs;
    const char* missing = svideo ? "the board has no S-Video input on that channel"
                                 : "the board has no composite input on that channel";
    InputObject* input = system_->DeviceOf(place.function)->Input(place.channel);
    if (input == nullptr || !input->IsVideoInputSupported(code))
        return missing;
    // An input object with a choice of inputs is told to use this one.
    ULONG count = 0;
    input->GetVideoInputs(&count);
    // With a single input there is nothing to select, so the restart in SetChannelValues is
    // avoided.
    if (count > 1) {
        const ChannelValue select[] = {{u"InputSourceScan", 0}, {u"VideoInputSource", code}};
        if (std::string failed = SetChannelValues(select); !failed.empty())
            return failed;
    }
    qn::sim::Function& function = system_->board().function(place.function);
    if (!function.ConnectTvSource(place.channel, &tv))
        return missing;
    // A pair a frame, on the field that carries line 21.
    const int64_t period = std::llround(1e7 * 1001 / 30000);
    if (!captions.empty() &&
        !function.SendLine21Text(place.channel, captions, 500 * plat::clock::kMillisecond, period,
                                 2 * plat::clock::kSecond))
        return "the board takes no line-21 captions on that channel";
    return "";
}

// Writes a single value of 1 for either the preview or the capture setting. It goes through
// SetChannelValues, so the device restarts.
std::string Machine::EnableLowLatency(bool preview) {
    const ChannelValue on{
        preview ? u"VideoPreviewPresetLowLatency" : u"VideoCapturePresetLowLatency", 1};
    return SetChannelValues({&on, 1});
}

// Writes the same values under the settings key of every function this machine runs, not just one.
// The whole system is stopped and started once around all the writes.
std::string Machine::SetChannelValues(std::span<const ChannelValue> values) {
    std::vector<std::u16string> paths;
    // The key paths are built while the device still runs, so a failure here returns without
    // having stopped anything.
    for (size_t function : functions_) {
        const BoardInfo& info = system_->DeviceOf(function)->Board();
        char16_t channelKey[kChannelKeyNameCharacters] = {};
        if (!NT_SUCCESS(ChannelKeyName(info, channelKey, kChannelKeyNameCharacters)))
            return "the channel's settings key has no name";
        paths.push_back(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" +
                        std::u16string(qn::system::kServiceName) + u"\\" + info.modelNameWide +
                        u"\\" + channelKey);
    }
    // The device saves its settings when it stops: values written while it runs would be
    // overwritten. It reads them again when it starts.
    if (!NT_SUCCESS(system_->Stop()))
        return "the device did not stop";
    NTSTATUS status = STATUS_SUCCESS;
    // Both loops end at the first failure; values written before it stay in the registry.
    for (size_t p = 0; NT_SUCCESS(status) && p < paths.size(); ++p) {
        HANDLE key = nullptr;
        status = plat::registry::CreateKeyPath(paths[p], KEY_ALL_ACCESS, &key);
        for (size_t i = 0; NT_SUCCESS(status) && i < values.size(); ++i) {
            UNICODE_STRING name;
            RtlInitUnicodeString(&name, values[i].name);
            ULONG value = values[i].value;
            status = ZwSetValueKey(key, &name, 0, REG_DWORD, &value, sizeof value);
        }
        // Reached after a failed write too, so an opened key is closed on either outcome.
        if (key != nullptr)
            ZwClose(key);
    }
    // Started again in any case, so that a failed write does not leave the device stopped.
    const NTSTATUS started = system_->Start();
    // The write is reported ahead of the restart: if both failed, the caller hears about the
    // settings.
    if (!NT_SUCCESS(status))
        return "cannot write the channel's settings";
    if (!NT_SUCCESS(started))
        return "the device did not restart with the new settings";
    return "";
}

int64_t Machine::BoardTimeOffset() {
    return BoardTimeOffset(functions_[0]);
}

// Gives the board clock minus the host clock, to be added to a host time to get board time: a
// counter of 5000 at host time 2000 gives 3000. The result is negative when the board's counter is
// behind.
int64_t Machine::BoardTimeOffset(size_t function) {
    qn::sim::Board& board = system_->board();
    // Taken before both clocks are read, so that waiting for the lock cannot fall between the two
    // readings and distort the difference.
    std::lock_guard<std::mutex> lock(board.model().Lock());
    const uint64_t counter = board.function(function).Clock().Counter();
    return static_cast<int64_t>(counter) - plat::clock::Now();
}

// Returns Teardown's account of what was left behind, empty when there is nothing to report or no
// system.
std::string Machine::Shutdown() {
    return system_ ? system_->Teardown() : "";
}

}  // namespace qncap
