#include "tools/qncap/machine.h"

#include <cstring>
#include <mutex>

#include "driver/settings/settings_keys.h"
#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/ustring.h"

namespace qncap {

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
    return PlaySources(channel, {TimedSource{0, source}});
}

std::string Machine::PlaySources(unsigned channel, const std::vector<TimedSource>& timeline) {
    qn::sim::Function& function = system_->board().function(function_);
    if (!function.HasDigitalInput(channel))
        return "the board has no simulated HDMI, DVI or DisplayPort input on that channel";
    std::vector<qn::sim::Function::TimedSource> sources;
    for (const TimedSource& entry : timeline) {
        const SourceDescription& s = entry.source;
        sources.push_back(
            {entry.at, s.present ? std::make_shared<qn::sim::HdmiSource>(s.timing, s.colour, s.link)
                                 : nullptr});
    }
    if (!function.PlaySources(channel, std::move(sources)))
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
