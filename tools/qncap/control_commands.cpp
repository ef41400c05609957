// The control commands of qncap: what the property pages offer, from the command line, through
// the client API only. Each command sends the control protocol's property requests as bytes, as
// an application sends them, to the video filter of one channel, and prints what came back for
// a person or, with --json, as one JSON object with the same fields.
//
// Exit status: 0 on success, 2 when the device refuses a request, 1 for a failure on the way.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/host/clock.h"
#include "platform/kernel/status.h"
#include "platform/ks/client/client.h"
#include "platform/ks/media_video.h"
#include "shared/control/device_records.h"
#include "shared/control/notification_masks.h"
#include "shared/control/property_parameters.h"
#include "shared/control/property_sets.h"
#include "shared/control/status_records.h"
#include "shared/control/stream_records.h"
#include "shared/control/timing_records.h"
#include "tools/qncap/command_line.h"
#include "tools/qncap/commands.h"
#include "tools/qncap/control_output.h"
#include "tools/qncap/control_session.h"
#include "tools/qncap/device_view.h"
#include "tools/qncap/machine.h"

namespace qncap {
namespace {

using plat::ks::client::Caller;
using plat::ks::client::Client;
using plat::ks::client::Handle;

// ---- names ----

std::string HexBytes(const UCHAR* bytes, size_t count) {
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
        char two[4];
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}

const char* StateName(int32_t state) {
    static const char* const names[] = {"none", "unsupported", "locking", "locked"};
    return state >= 0 && state <= 3 ? names[state] : "unknown";
}
const char* ColourName(int32_t code) {
    static const char* const names[] = {"unknown", "RGB",     "BT.601",
                                        "BT.709",  "BT.2020", "BT.2020c"};
    return code >= 0 && code <= 5 ? names[code] : "unknown";
}
const char* RangeName(int32_t code) {
    static const char* const names[] = {"unknown", "full", "limited", "extended"};
    return code >= 0 && code <= 3 ? names[code] : "unknown";
}

struct InputName {
    const char* name;
    bool video;
    ULONG type;  // the code's type (code >> 8)
};
// HDMI, DVI-D and DisplayPort inputs share the digital type.
constexpr InputName kInputNames[] = {
    {"hdmi", true, 1},      {"dvi", true, 1},       {"dp", true, 1},    {"vga", true, 2},
    {"sdi", true, 4},       {"component", true, 8}, {"cvbs", true, 16}, {"svideo", true, 32},
    {"embedded", false, 1}, {"embedded", false, 2}, {"line", false, 4},
};

// The transfer rate of a PCI Express generation, per lane.
std::string LinkSpeed(int generation) {
    static const char* const rates[] = {"2.5 GT/s", "5 GT/s", "8 GT/s", "16 GT/s", "32 GT/s"};
    return generation >= 1 && generation <= 5 ? rates[generation - 1]
                                              : "generation " + std::to_string(generation);
}

const char* SdiTypeName(int32_t type) {
    static const char* const names[] = {"SD",
                                        "HD",
                                        "3G level A",
                                        "3G level B dual link",
                                        "3G level B dual stream",
                                        "dual link channel 1",
                                        "dual link channel 2",
                                        "6G mode 1",
                                        "6G mode 2",
                                        "12G",
                                        "dual-link HD",
                                        "dual-link 3G-A",
                                        "dual-link 3G-B",
                                        "dual-link 6G",
                                        "quad-link HD",
                                        "quad-link 3G-A",
                                        "quad-link 3G-B"};
    return type >= 0 && type <= 16 ? names[type] : "unknown";
}

const char* SdiSamplingName(int32_t code) {
    switch (code) {
        case 0:
            return "YCbCr 4:2:2";
        case 1:
            return "YCbCr 4:4:4";
        case 2:
            return "RGB 4:4:4";
        case 3:
            return "YCbCr 4:2:0";
        case 4:
            return "YCbCrA 4:2:2:4";
        case 5:
            return "YCbCrA 4:4:4:4";
        case 6:
            return "RGBA 4:4:4:4";
        case 8:
            return "YCbCrD 4:2:2:4";
        case 9:
            return "YCbCrD 4:4:4:4";
        case 10:
            return "RGBD 4:4:4:4";
        case 14:
            return "XYZ 4:4:4";
        default:
            return "unknown";
    }
}

// The SDI part of the input-specific status: link type, scanning, bit depth, sampling and the
// payload identifier.
void PrintSdi(const control::SdiStatusPart& sdi, ControlOutput& out) {
    static const char* const depths[] = {"8", "10", "12"};
    out.Text("sdiType", SdiTypeName(sdi.sdiType));
    out.Text("sdiScanning", sdi.scanning == 0   ? "interlaced"
                            : sdi.scanning == 1 ? "segmented frame"
                            : sdi.scanning == 3 ? "progressive"
                                                : "unknown");
    out.Text("sdiBitDepth",
             sdi.bitDepth >= 0 && sdi.bitDepth <= 2 ? depths[sdi.bitDepth] : "unknown");
    out.Text("sdiSampling", SdiSamplingName(sdi.sampling));
    out.Text("sdiPayload", sdi.payloadPresent ? HexBytes(sdi.payload, sizeof sdi.payload) : "none");
}

std::string InputCodeName(ULONG code, bool video) {
    const ULONG type = code >> 8;
    for (const InputName& n : kInputNames) {
        if (n.video == video && n.type == type) {
            const std::string base = video && type == 1 ? "hdmi" : n.name;
            return base + ((code & 0xFF) != 0 ? std::to_string(code & 0xFF) : "");
        }
    }
    return "none";
}

std::vector<ULONG> InputList(const ControlSession& s, bool video) {
    ULONG codes[64] = {};
    ULONG returned = 0;
    if (!NT_SUCCESS(s.Get(video ? KSPROPERTY_CAPTURE_VIDEO_INPUTS : KSPROPERTY_CAPTURE_AUDIO_INPUTS,
                          &codes, &returned)))
        return {};
    return std::vector<ULONG>(codes, codes + returned / sizeof(ULONG));
}

// ---- the commands ----

int Info(const ControlSession& s, ControlOutput& out) {
    control::DeviceInfo info{};
    NTSTATUS status = s.Get(KSPROPERTY_CAPTURE_DEVICE_INFO, &info);
    if (!NT_SUCCESS(status))
        return Refused("the device information", status);
    out.Text("family", info.familyName);
    out.Text("product", info.productName);
    out.Number("productId", info.productId);
    out.Text("revision", std::string(1, static_cast<char>(info.hardwareRevision)));
    out.Text("firmware", std::to_string(info.firmwareVersion >> 16) + "." +
                             std::to_string(info.firmwareVersion & 0xFFFF));
    out.Text("firmwareName", info.firmwareName);
    // The serial number is 15 characters with spaces for what is not a digit or capital.
    std::string serial(info.serialNumber, strnlen(info.serialNumber, sizeof info.serialNumber));
    serial.erase(serial.find_last_not_of(' ') + 1);
    out.Text("serial", serial);
    out.Text("driver", std::to_string(info.driverVersion >> 24) + "." +
                           std::to_string((info.driverVersion >> 16) & 0xFF) + "." +
                           std::to_string(info.driverVersion & 0xFFFF));
    out.Number("board", info.boardIndex);
    out.Number("channel", info.channelIndex);
    control::PcieInfo pcie{};
    status = s.Get(KSPROPERTY_CAPTURE_PCIE_INFO, &pcie);
    if (!NT_SUCCESS(status))
        return Refused("the PCI Express information", status);
    out.Number("bus", pcie.busNumber);
    out.Number("device", pcie.deviceNumber);
    out.Number("linkGeneration", pcie.linkGeneration);
    out.Number("linkWidth", pcie.linkWidth);
    out.Text("link", LinkSpeed(pcie.linkGeneration) + " x" + std::to_string(pcie.linkWidth));
    out.Number("memoryBytes", pcie.totalMemoryBytes);
    out.Number("freeMemoryBytes", pcie.freeMemoryBytes);
    control::DimensionLimits limits{};
    status = s.Get(KSPROPERTY_CAPTURE_DIMENSION_LIMITS, &limits);
    if (!NT_SUCCESS(status))
        return Refused("the dimension limits", status);
    out.Text("maxInput",
             std::to_string(limits.maxInputWidth) + "x" + std::to_string(limits.maxInputHeight));
    out.Text("maxOutput",
             std::to_string(limits.maxOutputWidth) + "x" + std::to_string(limits.maxOutputHeight));
    LONG temperature = 0;
    status = s.Get(KSPROPERTY_CAPTURE_CORE_TEMPERATURE, &temperature);
    if (!NT_SUCCESS(status))
        return Refused("the core temperature", status);
    out.Decimal("temperatureC", temperature / 10.0, 1);
    return 0;
}

int PrintStatus(const ControlSession& s, ControlOutput& out) {
    control::InputSpecificStatus specific{};
    control::VideoSignalStatus video{};
    control::AudioSignalStatus audio{};
    NTSTATUS status = s.Get(KSPROPERTY_CAPTURE_INPUT_SPECIFIC_STATUS, &specific);
    if (NT_SUCCESS(status))
        status = s.Get(KSPROPERTY_CAPTURE_VIDEO_SIGNAL_STATUS, &video);
    if (NT_SUCCESS(status))
        status = s.Get(KSPROPERTY_CAPTURE_AUDIO_SIGNAL_STATUS, &audio);
    if (!NT_SUCCESS(status))
        return Refused("the status records", status);
    out.Text("state", StateName(video.state));
    out.Text("timing",
             std::to_string(video.activeWidth) + "x" + std::to_string(video.activeHeight) + " of " +
                 std::to_string(video.totalWidth) + "x" + std::to_string(video.totalHeight));
    out.Decimal("rate", video.frameDuration != 0 ? 1e7 / video.frameDuration : 0.0, 3);
    out.Text("scan", video.interlaced  ? "interlaced"
                     : video.segmented ? "segmented"
                                       : "progressive");
    out.Text("colour", ColourName(video.colourFormat));
    out.Text("range", RangeName(video.quantization));
    out.Text("aspect", std::to_string(video.aspectX) + ":" + std::to_string(video.aspectY));
    const bool digital = specific.valid && specific.inputType == 1;
    out.Text("hdcp", !digital ? "n/a" : specific.hdmi.hdcpEncrypted ? "encrypted" : "clear");
    if (specific.valid && specific.inputType == 4)
        PrintSdi(specific.sdi, out);
    if (audio.channelPairs == 0) {
        out.Text("audio", "none");
    } else {
        int channels = 0;
        for (int bit = 0; bit < 4; ++bit)
            channels += (audio.channelPairs >> bit & 1) * 2;
        out.Text("audio", std::to_string(channels) + " channels, " +
                              std::to_string(audio.sampleRate) + " Hz, " +
                              std::to_string(audio.bitsPerSample) + " bits" +
                              (audio.linearPcm ? "" : ", compressed"));
    }
    return 0;
}

int Status(const ControlSession& s, const ControlOptions& options) {
    ControlOutput out(options.json);
    int result = PrintStatus(s, out);
    out.Print();
    if (result != 0 || !options.line->Has("watch"))
        return result;
    // Refreshed by a notification subscription: every change of the three records is printed,
    // for --updates changes (10 unless given) or, with --for, until that many seconds passed.
    unsigned long long updates = 10;
    if (const std::string* n = options.line->Value("updates")) {
        if (!ParseNumber(*n, 1, 1000000, &updates))
            return Broken("--updates takes a count");
    }
    unsigned long long seconds = 0;
    if (const std::string* n = options.line->Value("for")) {
        if (!ParseNumber(*n, 1, 1000000, &seconds))
            return Broken("--for takes a number of seconds");
        if (options.line->Value("updates") == nullptr)
            updates = ~0ull;
    }
    const int64_t deadline =
        plat::clock::Now() + static_cast<int64_t>(seconds) * plat::clock::kSecond;
    Handle event = 0;
    if (!NT_SUCCESS(s.client().CreateEvent(true, &event)))
        return Broken("cannot create an event");
    const control::NotifyRegisterParameters parameters{event, control::kInputPageNotifications};
    uint64_t handle = 0;
    NTSTATUS status = s.GetWith(KSPROPERTY_CAPTURE_NOTIFY_REGISTER, parameters, &handle);
    if (!NT_SUCCESS(status)) {
        s.client().CloseEvent(event);
        return Refused("a notification subscription", status);
    }
    for (unsigned long long shown = 0; shown < updates && result == 0;) {
        const int64_t left = deadline - plat::clock::Now();
        if (seconds != 0 && left <= 0)
            break;
        const NTSTATUS waited =
            s.client().WaitEvent(event, seconds != 0 ? left : plat::ks::client::kWaitForever);
        if (waited != STATUS_SUCCESS)
            break;
        uint64_t bits = 0;
        status =
            s.GetWith(KSPROPERTY_CAPTURE_NOTIFY_STATUS, control::HandleParameter{handle}, &bits);
        if (!NT_SUCCESS(status)) {
            result = Refused("the notification status", status);
            break;
        }
        if (bits == 0)
            continue;  // the bits of that signal were taken with an earlier read
        ControlOutput update(options.json);
        update.Hex("changed", bits);
        result = PrintStatus(s, update);
        update.Print();
        ++shown;
    }
    s.Request(KSPROPERTY_CAPTURE_NOTIFY_UNREGISTER, KSPROPERTY_TYPE_SET, nullptr, 0, &handle,
              sizeof handle, nullptr);
    s.client().CloseEvent(event);
    return result;
}

int Inputs(const ControlSession& s, ControlOutput& out) {
    for (const bool video : {true, false}) {
        const char* kind = video ? "video" : "audio";
        std::string names;
        for (ULONG code : InputList(s, video))
            names += (names.empty() ? "" : " ") + InputCodeName(code, video);
        out.Text(std::string(kind) + "Inputs", names);
        ULONG selected = 0;
        const NTSTATUS status = s.Get(
            video ? KSPROPERTY_CAPTURE_VIDEO_INPUT_SOURCE : KSPROPERTY_CAPTURE_AUDIO_INPUT_SOURCE,
            &selected);
        if (!NT_SUCCESS(status))
            return Refused(std::string("the selected ") + kind + " input", status);
        out.Text(std::string(kind) + "Selected", InputCodeName(selected, video));
    }
    UCHAR scan = 0;
    UCHAR link = 0;
    NTSTATUS status = s.Get(KSPROPERTY_CAPTURE_INPUT_SOURCE_SCAN, &scan);
    if (NT_SUCCESS(status))
        status = s.Get(KSPROPERTY_CAPTURE_AV_INPUT_SOURCE_LINK, &link);
    if (!NT_SUCCESS(status))
        return Refused("the input switches", status);
    out.Text("scan", scan ? "on" : "off");
    out.Text("avLink", link ? "on" : "off");
    return 0;
}

int SelectInput(const ControlSession& s, const ControlOptions& options, ControlOutput& out) {
    if (options.words.size() != 2 || (options.words[0] != "video" && options.words[0] != "audio"))
        return Broken("select-input takes video|audio and an input name");
    const bool video = options.words[0] == "video";
    const std::string& name = options.words[1];
    bool known = false;
    for (ULONG code : InputList(s, video)) {
        for (const InputName& n : kInputNames) {
            known = known || (n.video == video && name == n.name);
            if (n.video == video && name == n.name && n.type == code >> 8) {
                const NTSTATUS status = s.Set(video ? KSPROPERTY_CAPTURE_VIDEO_INPUT_SOURCE
                                                    : KSPROPERTY_CAPTURE_AUDIO_INPUT_SOURCE,
                                              code);
                if (!NT_SUCCESS(status))
                    return Refused("the input selection", status);
                out.Text(video ? "videoSelected" : "audioSelected", InputCodeName(code, video));
                return 0;
            }
        }
    }
    return Broken(known ? "the channel has no " + name + " input" : "unknown input " + name);
}

// on|off commands that set one byte.
int Switch(const ControlSession& s, const ControlOptions& options, ULONG id, const char* key) {
    if (options.words.size() != 1 || (options.words[0] != "on" && options.words[0] != "off"))
        return Broken(std::string(key) + " takes on or off");
    const UCHAR on = options.words[0] == "on" ? 1 : 0;
    const NTSTATUS status = s.Set(id, on);
    if (!NT_SUCCESS(status))
        return Refused(key, status);
    UCHAR now = 0;
    const NTSTATUS read = s.Get(id, &now);
    if (!NT_SUCCESS(read))
        return Refused(key, read);
    ControlOutput out(options.json);
    out.Text(key, now ? "on" : "off");
    out.Print();
    return 0;
}

int InfoFrames(const ControlSession& s, const ControlOptions& options, ControlOutput& out) {
    ULONG mask = 0;
    NTSTATUS status = s.Get(KSPROPERTY_CAPTURE_INFOFRAME_MASK, &mask);
    if (!NT_SUCCESS(status))
        return Refused("the InfoFrame mask", status);
    out.Hex("mask", mask);
    ULONG first = 0;
    ULONG last = 10;
    if (!options.words.empty() && options.words[0] != "all") {
        unsigned long long slot = 0;
        if (options.words.size() != 1 || !ParseNumber(options.words[0], 0, 10, &slot))
            return Broken("infoframe takes a slot from 0 to 10, or all");
        first = last = static_cast<ULONG>(slot);
    }
    for (ULONG slot = first; slot <= last; ++slot) {
        if (first != last && (mask >> slot & 1) == 0)
            continue;
        UCHAR packet[31] = {};
        status = s.GetWith(KSPROPERTY_CAPTURE_INFOFRAME, control::U32Parameter{slot}, &packet);
        if (!NT_SUCCESS(status)) {
            if (first == last)
                return Refused("InfoFrame " + std::to_string(slot), status);
            continue;
        }
        out.Text("slot" + std::to_string(slot), HexBytes(packet, sizeof packet));
    }
    return 0;
}

int InputOverride(const ControlSession& s, const ControlOptions& options, ControlOutput& out) {
    if (options.words.size() != 2)
        return Broken("input-override takes aspect|color|quant and a value or auto");
    const std::string& what = options.words[0];
    const std::string& value = options.words[1];
    const bool automatic = value == "auto";
    NTSTATUS status = STATUS_SUCCESS;
    if (what == "aspect") {
        LONG aspect[2] = {0, 0};
        if (!automatic) {
            const size_t colon = value.find(':');
            unsigned long long x = 0;
            unsigned long long y = 0;
            if (colon == std::string::npos || !ParseNumber(value.substr(0, colon), 1, 65535, &x) ||
                !ParseNumber(value.substr(colon + 1), 1, 65535, &y))
                return Broken("aspect takes X:Y or auto");
            aspect[0] = static_cast<LONG>(x);
            aspect[1] = static_cast<LONG>(y);
        }
        status = s.Set(KSPROPERTY_CAPTURE_VIDEO_INPUT_ASPECT, aspect);
        out.Text("aspect", automatic ? "auto" : value);
    } else if (what == "color" || what == "quant") {
        unsigned long long code = 0;
        if (!automatic && !ParseNumber(value, 0, 0xFFFFFFFF, &code))
            return Broken(what + " takes a code or auto");
        status = s.Set(what == "color" ? KSPROPERTY_CAPTURE_VIDEO_INPUT_COLOR_FORMAT
                                       : KSPROPERTY_CAPTURE_VIDEO_INPUT_QUANTIZATION,
                       static_cast<LONG>(code));
        out.Text(what, automatic         ? "auto"
                       : what == "color" ? ColourName(static_cast<int32_t>(code))
                                         : RangeName(static_cast<int32_t>(code)));
    } else {
        return Broken("input-override takes aspect, color or quant");
    }
    return NT_SUCCESS(status) ? 0 : Refused("the override", status);
}

struct ProcessingKey {
    const char* name;
    size_t offset;  // of the i32 (or u8 for lowLatency) in the record
    bool byte;
};
constexpr ProcessingKey kProcessingKeys[] = {
    {"switches", offsetof(VideoProcessingSettings, processSwitches), false},
    {"crop-left", offsetof(VideoProcessingSettings, cropLeft), false},
    {"crop-top", offsetof(VideoProcessingSettings, cropTop), false},
    {"crop-right", offsetof(VideoProcessingSettings, cropRight), false},
    {"crop-bottom", offsetof(VideoProcessingSettings, cropBottom), false},
    {"aspect-x", offsetof(VideoProcessingSettings, aspectX), false},
    {"aspect-y", offsetof(VideoProcessingSettings, aspectY), false},
    {"low-latency", offsetof(VideoProcessingSettings, lowLatency), true},
    {"colour", offsetof(VideoProcessingSettings, colorFormat), false},
    {"quantization", offsetof(VideoProcessingSettings, quantizationRange), false},
    {"saturation", offsetof(VideoProcessingSettings, saturationRange), false},
    {"deinterlace", offsetof(VideoProcessingSettings, deinterlaceMode), false},
    {"aspect-conversion", offsetof(VideoProcessingSettings, aspectConversion), false},
};

// The id of a stream item as --stream (capture or preview) and --preset choose it: `captureLive`
// is the capture stream's live id, whose stored preset is the id before it; the preview stream's
// ids follow the capture stream's six. 0 for a --stream that names neither.
ULONG StreamItemId(const ControlOptions& options, ULONG captureLive) {
    const std::string* stream = options.line->Value("stream");
    if (stream != nullptr && *stream != "capture" && *stream != "preview")
        return 0;
    constexpr ULONG kStreamItems =
        KSPROPERTY_CAPTURE_PREVIEW_STREAM_STATUS - KSPROPERTY_CAPTURE_CAPTURE_STREAM_STATUS;
    const bool preview = stream != nullptr && *stream == "preview";
    return captureLive - (options.line->Has("preset") ? 1 : 0) + (preview ? kStreamItems : 0);
}

int Processing(const ControlSession& s, const ControlOptions& options, ControlOutput& out) {
    const ULONG id = StreamItemId(options, KSPROPERTY_CAPTURE_CAPTURE_PROCESSING);
    if (id == 0)
        return Broken("--stream takes capture or preview");
    uint8_t record[sizeof(VideoProcessingSettings)] = {};
    NTSTATUS status = s.Get(id, &record);
    if (!NT_SUCCESS(status))
        return Refused("the processing record", status);
    for (const std::string& word : options.words) {
        const size_t equals = word.find('=');
        const ProcessingKey* key = nullptr;
        for (const ProcessingKey& k : kProcessingKeys) {
            if (equals != std::string::npos && word.compare(0, equals, k.name) == 0 &&
                std::strlen(k.name) == equals)
                key = &k;
        }
        long long value = 0;
        const std::string text = equals == std::string::npos ? "" : word.substr(equals + 1);
        char* end = nullptr;
        value = std::strtoll(text.c_str(), &end, 0);
        if (key == nullptr || text.empty() || *end != 0 || value < INT32_MIN || value > UINT32_MAX)
            return Broken("unknown processing setting " + word);
        if (key->byte) {
            record[key->offset] = static_cast<uint8_t>(value);
        } else {
            const int32_t v = static_cast<int32_t>(value);
            std::memcpy(record + key->offset, &v, 4);
        }
    }
    if (!options.words.empty()) {
        status = s.Set(id, record);
        if (!NT_SUCCESS(status))
            return Refused("the processing record", status);
        status = s.Get(id, &record);
        if (!NT_SUCCESS(status))
            return Refused("the processing record", status);
    }
    for (const ProcessingKey& k : kProcessingKeys) {
        int32_t v = 0;
        if (k.byte)
            v = record[k.offset];
        else
            std::memcpy(&v, record + k.offset, 4);
        out.Number(k.name, v);
    }
    return 0;
}

// The OSD of a stream: enable, disable, path FILE (made absolute), show. Without --preset the
// live record of this session's filter (it lasts while the filter is open); with it the stored
// record that new filters start from.
int Osd(const ControlSession& s, const ControlOptions& options, ControlOutput& out) {
    const ULONG id = StreamItemId(options, KSPROPERTY_CAPTURE_CAPTURE_OSD);
    if (id == 0)
        return Broken("--stream takes capture or preview");
    uint8_t record[sizeof(OsdSettings)] = {};
    NTSTATUS status = s.Get(id, &record);
    if (!NT_SUCCESS(status))
        return Refused("the OSD record", status);
    bool changed = false;
    for (size_t i = 0; i < options.words.size(); ++i) {
        const std::string& word = options.words[i];
        if (word == "enable" || word == "disable") {
            record[offsetof(OsdSettings, enabled)] = word == "enable" ? 1 : 0;
            changed = true;
        } else if (word == "path" && i + 1 < options.words.size()) {
            std::error_code failed;
            const std::u16string path =
                std::filesystem::absolute(options.words[++i], failed).u16string();
            if (failed || path.size() >= kOsdPathCharacters)
                return Broken("the OSD path must be at most " +
                              std::to_string(kOsdPathCharacters - 1) + " characters");
            uint8_t* text = record + offsetof(OsdSettings, path);
            std::memset(text, 0, kOsdPathCharacters * 2);
            for (size_t k = 0; k < path.size(); ++k) {
                text[2 * k] = static_cast<uint8_t>(path[k]);
                text[2 * k + 1] = static_cast<uint8_t>(path[k] >> 8);
            }
            changed = true;
        } else if (word != "show") {
            return Broken("osd takes enable, disable, path FILE or show, not " + word);
        }
    }
    if (changed) {
        status = s.Set(id, record);
        if (!NT_SUCCESS(status))
            return Refused("the OSD record", status);
        status = s.Get(id, &record);
        if (!NT_SUCCESS(status))
            return Refused("the OSD record", status);
    }
    std::u16string path;
    for (ULONG k = 0; k < kOsdPathCharacters; ++k) {
        const char16_t c =
            static_cast<char16_t>(record[offsetof(OsdSettings, path) + 2 * k] |
                                  record[offsetof(OsdSettings, path) + 2 * k + 1] << 8);
        if (c == 0)
            break;
        path.push_back(c);
    }
    out.Text("osd", record[offsetof(OsdSettings, enabled)] != 0 ? "enabled" : "disabled");
    out.Text("path", std::filesystem::path(path).string());
    return 0;
}

int Expert(const ControlSession& s, const ControlOptions& options, ControlOutput& out) {
    const auto& w = options.words;
    if (w.empty())
        return Broken("expert takes flash|reg|i2c|eeprom|clock");
    unsigned long long a = 0;
    unsigned long long b = 0;
    NTSTATUS status = STATUS_SUCCESS;
    if (w[0] == "reg") {
        if (w.size() < 2 || w.size() > 3 || !ParseNumber(w[1], 0, 0xFFFFFFFF, &a) ||
            (w.size() == 3 && !ParseNumber(w[2], 0, 0xFFFFFFFF, &b)))
            return Broken("expert reg takes an offset and, to write, a value");
        const control::U32Parameter offset{static_cast<uint32_t>(a)};
        if (w.size() == 3) {
            ULONG value = static_cast<ULONG>(b);
            status = s.Request(KSPROPERTY_CAPTURE_REGISTER, KSPROPERTY_TYPE_SET, &offset,
                               sizeof offset, &value, sizeof value, nullptr);
        }
        ULONG value = 0;
        if (NT_SUCCESS(status))
            status = s.GetWith(KSPROPERTY_CAPTURE_REGISTER, offset, &value);
        if (!NT_SUCCESS(status))
            return Refused("the register access", status);
        out.Hex("offset", a);
        out.Hex("value", value);
    } else if (w[0] == "clock") {
        uint64_t clock = 0;
        if (w.size() == 2) {
            if (!ParseNumber(w[1], 0, ~0ull, &a))
                return Broken("expert clock takes a value to load");
            status = s.Set(KSPROPERTY_CAPTURE_DEVICE_CLOCK, uint64_t{a});
        }
        if (NT_SUCCESS(status))
            status = s.Get(KSPROPERTY_CAPTURE_DEVICE_CLOCK, &clock);
        if (!NT_SUCCESS(status))
            return Refused("the clock access", status);
        out.Number("clock", clock);
    } else if (w[0] == "flash") {
        return ExpertFlash(s, options, out);
    } else if (w[0] == "eeprom" || w[0] == "i2c") {
        UCHAR bytes[16] = {};
        if (w[0] == "eeprom") {
            status =
                s.GetWith(KSPROPERTY_CAPTURE_EEPROM_READ, control::EepromReadParameters{}, &bytes);
        } else {
            if (w.size() != 4 || !ParseNumber(w[1], 0, 0xFFFFFFFF, &a) ||
                !ParseNumber(w[2], 0, 0xFF, &b))
                return Broken("expert i2c takes a bus, a device address and a register");
            unsigned long long reg = 0;
            if (!ParseNumber(w[3], 0, 0xFF, &reg))
                return Broken("expert i2c takes a bus, a device address and a register");
            status = s.GetWith(
                KSPROPERTY_CAPTURE_I2C_ACCESS,
                control::I2cAccessParameters{static_cast<uint32_t>(a), static_cast<uint8_t>(b),
                                             static_cast<uint8_t>(reg)},
                &bytes);
        }
        if (!NT_SUCCESS(status))
            return Refused("the " + w[0] + " read", status);
        out.Text("bytes", HexBytes(bytes, sizeof bytes));
    } else {
        return Broken("expert takes flash|reg|i2c|eeprom|clock");
    }
    return 0;
}

// Parses, opens the session and runs `body`; prints its fields when it succeeds.
template <typename Body>
int RunControl(int argc, char** argv, std::initializer_list<std::string_view> valued,
               std::initializer_list<std::string_view> flags, Body body) {
    std::string error;
    std::optional<ControlOptions> options = ParseControl(argc, argv, valued, flags, &error);
    if (!options) {
        std::fprintf(stderr, "qncap: %s\n", error.c_str());
        return kUsageError;
    }
    ControlSession session;
    error = session.Open(*options);
    if (!error.empty())
        return Broken(error);
    return body(session, *options);
}

template <typename Command>
int WithOutput(int argc, char** argv, std::initializer_list<std::string_view> valued,
               std::initializer_list<std::string_view> flags, Command command) {
    return RunControl(argc, argv, valued, flags,
                      [&](const ControlSession& s, const ControlOptions& o) {
                          ControlOutput out(o.json);
                          const int result = command(s, o, out);
                          if (result == 0)
                              out.Print();
                          return result;
                      });
}

}  // namespace

int RunInfo(int argc, char** argv) {
    return WithOutput(argc, argv, {}, {},
                      [](const ControlSession& s, const ControlOptions&, ControlOutput& out) {
                          return Info(s, out);
                      });
}

int RunStatus(int argc, char** argv) {
    return RunControl(argc, argv, {"updates", "for"}, {"watch"}, Status);
}

int RunInputs(int argc, char** argv) {
    return WithOutput(argc, argv, {}, {},
                      [](const ControlSession& s, const ControlOptions&, ControlOutput& out) {
                          return Inputs(s, out);
                      });
}

int RunSelectInput(int argc, char** argv) {
    return WithOutput(argc, argv, {}, {}, SelectInput);
}

int RunScan(int argc, char** argv) {
    return RunControl(argc, argv, {}, {}, [](const ControlSession& s, const ControlOptions& o) {
        return Switch(s, o, KSPROPERTY_CAPTURE_INPUT_SOURCE_SCAN, "scan");
    });
}

int RunAvLink(int argc, char** argv) {
    return RunControl(argc, argv, {}, {}, [](const ControlSession& s, const ControlOptions& o) {
        return Switch(s, o, KSPROPERTY_CAPTURE_AV_INPUT_SOURCE_LINK, "avLink");
    });
}

int RunHdcp(int argc, char** argv) {
    return RunControl(argc, argv, {}, {}, [](const ControlSession& s, const ControlOptions& o) {
        return Switch(s, o, KSPROPERTY_CAPTURE_HDCP_ENABLE, "hdcp");
    });
}

int RunInfoFrame(int argc, char** argv) {
    return WithOutput(argc, argv, {}, {}, InfoFrames);
}

int RunInputOverride(int argc, char** argv) {
    return WithOutput(argc, argv, {}, {}, InputOverride);
}

int RunProcessing(int argc, char** argv) {
    return WithOutput(argc, argv, {"stream"}, {"preset"}, Processing);
}

int RunOsd(int argc, char** argv) {
    return WithOutput(argc, argv, {"stream"}, {"preset"}, Osd);
}

int RunTiming(int argc, char** argv) {
    return WithOutput(argc, argv, {}, {}, TimingCommand);
}

int RunExpert(int argc, char** argv) {
    return WithOutput(argc, argv, {}, {}, Expert);
}

}  // namespace qncap
