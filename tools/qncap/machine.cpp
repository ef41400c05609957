#include "tools/qncap/machine.h"

#include <charconv>
#include <cstring>
#include <mutex>

#include "driver/input/status/input_object.h"
#include "driver/settings/settings_keys.h"
#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/ustring.h"

namespace qncap {
namespace {

using qn::sim::SignalTiming;

// "60", "59.94", "29.97", "23.976", "50", ... as a nominal whole rate and whether it is the
// 1000/1001 variant.
bool ParseRate(std::string_view text, unsigned* nominal, bool* drop) {
    struct Known {
        const char* text;
        unsigned nominal;
        bool drop;
    };
    static constexpr Known kRates[] = {
        {"60", 60, false}, {"59.94", 60, true},  {"50", 50, false},
        {"30", 30, false}, {"29.97", 30, true},  {"25", 25, false},
        {"24", 24, false}, {"23.976", 24, true}, {"23.98", 24, true},
    };
    for (const Known& k : kRates) {
        if (text == k.text) {
            *nominal = k.nominal;
            *drop = k.drop;
            return true;
        }
    }
    return false;
}

bool ParseUnsigned(std::string_view text, unsigned* value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// CTA-861 rasters by active size, scan and nominal rate (fields for interlaced).
std::optional<SignalTiming> Raster(unsigned w, unsigned h, bool interlaced, unsigned rate) {
    if (w == 1920 && h == 1080 && interlaced && (rate == 60 || rate == 50))
        return SignalTiming::I1080(rate);
    if (interlaced)
        return std::nullopt;
    if (w == 1920 && h == 1080) {
        if (rate == 60 || rate == 50)
            return SignalTiming::P1080(rate);
        SignalTiming t = SignalTiming::P1080(60);
        t.pixelClockHz = 74250000;
        // Total width 2200 (30), 2640 (25), 2750 (24) at 74.25 MHz.
        t.hFrontPorch = rate == 30 ? 88 : rate == 25 ? 528 : rate == 24 ? 638 : 0;
        return t.hFrontPorch != 0 ? std::optional(t) : std::nullopt;
    }
    if (w == 1280 && h == 720 && (rate == 60 || rate == 50))
        return SignalTiming::P720(rate);
    if (w == 3840 && h == 2160 && (rate == 60 || rate == 30))
        return SignalTiming::P2160(rate);
    if (w == 720 && h == 480 && rate == 60) {
        SignalTiming t = SignalTiming::P480();  // 27 MHz: 59.94 frames a second
        t.pixelClockHz = 27027000;
        return t;
    }
    return std::nullopt;
}

uint32_t Gcd(uint64_t a, uint64_t b) {
    while (b != 0) {
        const uint64_t r = a % b;
        a = b;
        b = r;
    }
    return static_cast<uint32_t>(a);
}

std::optional<SourceDescription> ParseAnalog(std::string_view text, std::string* error) {
    qn::sim::AnalogSignal signal;
    if (!qn::sim::ParseAnalogSource(std::string(text), &signal, error))
        return std::nullopt;
    SourceDescription described;
    described.timing = signal.timing;
    described.colour = signal.Colour();
    // Frames a second as the raster runs: the clock over the pixels of a frame.
    const uint64_t pixels = uint64_t{signal.timing.HTotal()} * signal.timing.VTotal() *
                            (signal.timing.interlaced ? 2 : 1);
    const uint32_t divisor = Gcd(signal.timing.pixelClockHz, pixels);
    described.frameRate =
        Rate{signal.timing.pixelClockHz / divisor, static_cast<uint32_t>(pixels / divisor)};
    described.analog = signal;
    return described;
}

}  // namespace

std::optional<SourceDescription> ParseSource(std::string_view text, std::string* error) {
    const auto fail = [&](const std::string& why) -> std::optional<SourceDescription> {
        *error = "bad source '" + std::string(text) + "': " + why;
        return std::nullopt;
    };
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return fail("expected <input>:<width>x<height><p|i><rate>, e.g. hdmi:1920x1080p60");
    if (text.substr(0, colon) == "vga" || text.substr(0, colon) == "component")
        return ParseAnalog(text, error);
    if (text.substr(0, colon) != "hdmi")
        return fail("the simulated inputs are 'hdmi', 'vga' and 'component'");
    const std::string_view mode = text.substr(colon + 1);
    const size_t x = mode.find('x');
    const size_t scan = mode.find_first_of("pi", x == std::string_view::npos ? 0 : x);
    unsigned w = 0, h = 0, nominal = 0;
    bool drop = false;
    if (x == std::string_view::npos || scan == std::string_view::npos ||
        !ParseUnsigned(mode.substr(0, x), &w) ||
        !ParseUnsigned(mode.substr(x + 1, scan - x - 1), &h) ||
        !ParseRate(mode.substr(scan + 1), &nominal, &drop)) {
        return fail("expected <width>x<height><p|i><rate> with a rate such as 60 or 59.94");
    }
    const bool interlaced = mode[scan] == 'i';
    std::optional<SignalTiming> timing = Raster(w, h, interlaced, nominal);
    if (!timing)
        return fail("no simulated raster of that size, scan and rate");
    if (drop)
        timing->pixelClockHz = static_cast<uint32_t>(uint64_t{timing->pixelClockHz} * 1000 / 1001);
    SourceDescription described;
    described.timing = *timing;
    described.colour = qn::sim::SignalColour{
        h >= 720 ? qn::sim::ColourFormat::Bt709 : qn::sim::ColourFormat::Bt601,
        qn::sim::QuantRange::Limited, 8};
    const unsigned frames = interlaced ? nominal / 2 : nominal;
    described.frameRate = drop ? Rate{frames * 1000, 1001} : Rate{frames, 1};
    return described;
}

std::optional<ChannelPlace> PlaceChannel(const qn::sim::Preset& preset, unsigned channel) {
    const unsigned perFunction = preset.channels == 0 ? 1 : preset.channels;
    if (channel >= perFunction * preset.functions)
        return std::nullopt;
    return ChannelPlace{channel / perFunction, channel % perFunction};
}

std::unique_ptr<Machine> Machine::Start(const qn::sim::Preset& preset, size_t function,
                                        std::string* error) {
    qn::system::SystemOptions options;
    options.function = function;
    auto system = qn::system::System::Create(preset, options);
    if (!system) {
        *error = "the driver could not be loaded for the board";
        return nullptr;
    }
    if (!NT_SUCCESS(system->StartStatus())) {
        char text[64];
        std::snprintf(text, sizeof text, "the device did not start (0x%08X)",
                      static_cast<unsigned>(system->StartStatus()));
        *error = text;
        return nullptr;
    }
    return std::unique_ptr<Machine>(new Machine(std::move(system), function));
}

Machine::~Machine() {
    Shutdown();
}

std::string Machine::AttachSource(unsigned channel, const SourceDescription& source) {
    qn::sim::Function& function = system_->board().function(function_);
    if (source.analog) {
        const bool vga = source.analog->connector == qn::sim::AnalogConnector::Vga;
        const InputSourceCode code = vga ? kVideoVga : kVideoComponent;
        InputObject* input = system_->Device()->Input(channel);
        if (function.AnalogFrontEnd() == nullptr || input == nullptr ||
            !input->IsVideoInputSupported(code))
            return vga ? "the board has no VGA input on that channel"
                       : "the board has no component input on that channel";
        const ChannelValue select[] = {{u"InputSourceScan", 0}, {u"VideoInputSource", code}};
        if (std::string failed = SetChannelValues(select); !failed.empty())
            return failed;
        if (!function.ConnectAnalogSource(channel, &*source.analog))
            return "the board has no analog front end on that channel";
        return "";
    }
    if (function.HdmiReceiverOf(channel) == nullptr)
        return "the board has no simulated HDMI receiver on that channel";
    auto pattern = std::make_shared<qn::sim::TestPatternSource>(source.timing, source.colour);
    if (!function.ConnectSource(channel, pattern))
        return "the board has no such channel";
    return "";
}

std::string Machine::EnableLowLatency(bool preview) {
    const ChannelValue on{
        preview ? u"VideoPreviewPresetLowLatency" : u"VideoCapturePresetLowLatency", 1};
    return SetChannelValues({&on, 1});
}

std::string Machine::SetChannelValues(std::span<const ChannelValue> values) {
    const BoardInfo& info = system_->Device()->Board();
    char16_t channelKey[kChannelKeyNameCharacters] = {};
    if (!NT_SUCCESS(ChannelKeyName(info, channelKey, kChannelKeyNameCharacters)))
        return "the channel's settings key has no name";
    const std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" +
                                std::u16string(qn::system::kServiceName) + u"\\" +
                                info.modelNameWide + u"\\" + channelKey;
    // The device saves its settings when it stops: values written while it runs would be
    // overwritten. It reads them again when it starts.
    if (!NT_SUCCESS(system_->Stop()))
        return "the device did not stop";
    HANDLE key = nullptr;
    NTSTATUS status = plat::registry::CreateKeyPath(path, KEY_ALL_ACCESS, &key);
    for (size_t i = 0; NT_SUCCESS(status) && i < values.size(); ++i) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, values[i].name);
        ULONG value = values[i].value;
        status = ZwSetValueKey(key, &name, 0, REG_DWORD, &value, sizeof value);
    }
    if (key != nullptr)
        ZwClose(key);
    // Started again in any case, so that a failed write does not leave the device stopped.
    const NTSTATUS started = system_->Start();
    if (!NT_SUCCESS(status))
        return "cannot write the channel's settings";
    if (!NT_SUCCESS(started))
        return "the device did not restart with the new settings";
    return "";
}

int64_t Machine::BoardTimeOffset() {
    qn::sim::Board& board = system_->board();
    std::lock_guard<std::mutex> lock(board.model().Lock());
    const uint64_t counter = board.function(function_).Clock().Counter();
    return static_cast<int64_t>(counter) - plat::clock::Now();
}

std::string Machine::Shutdown() {
    return system_ ? system_->Teardown() : "";
}

}  // namespace qncap
