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
#include "tools/qncap/device_view.h"
#include "tools/qncap/machine.h"

namespace qncap {
namespace {

using plat::ks::client::Caller;
using plat::ks::client::Client;
using plat::ks::client::Handle;

constexpr int kExitFailure = 1;
constexpr int kExitRefused = 2;

// What every control command takes, and the words before its options.
struct ControlOptions {
    // Null only until ParseControl succeeds; a successful parse leaves a board model here, which
    // ControlSession::Open dereferences without checking.
    const qn::sim::Preset* board = nullptr;
    // Numbered across the whole board, not within one function. PlaceChannel turns it into a
    // function and a channel of that function.
    unsigned channel = 0;
    bool json = false;
    // Empty when --source is absent. It is set only together with a simulated machine started by
    // this process, since Open turns it down when a device host is in use.
    std::optional<SourceDescription> source;
    Caller caller = Caller::User;
    // The arguments that do not begin with "--", in the order given and without the command's
    // name, so that "select-input video hdmi" leaves "video" and "hdmi" here.
    std::vector<std::string> words;
    // Kept after parsing because the common fields above cover only the shared options. Open still
    // looks up "host" here, and the commands look up their own, such as "watch", "updates",
    // "stream" and "preset".
    std::optional<CommandLine> line;
};

// Splits the words from the options and checks both. Empty, with `error` set, on a mistake.
std::optional<ControlOptions> ParseControl(int argc, char** argv,
                                           std::initializer_list<std::string_view> valued,
                                           std::initializer_list<std::string_view> flags,
                                           std::string* error) {
    // Options that take a value must be in this list, not only accepted by the parser: the loop
    // below uses it to tell an option's value from a word of the command.
    std::vector<std::string_view> allValued = {"board", "channel", "source", "as", "host"};
    allValued.insert(allValued.end(), valued.begin(), valued.end());
    std::vector<std::string_view> allFlags = {"json"};
    allFlags.insert(allFlags.end(), flags.begin(), flags.end());

    ControlOptions options;
    std::vector<char*> rest;
    // The scan starts at argv[0], so the caller has to pass the arguments that follow the
    // command's name. Words and options may be mixed: "video --board kauri hdmi" gives the words
    // "video" and "hdmi" and sends "--board" and "kauri" to the option parser.
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            options.words.emplace_back(arg);
            continue;
        }
        rest.push_back(argv[i]);
        // The text after the dashes is compared whole. "--channel" matches and takes the next
        // argument with it; "--channel=2" gives "channel=2", matches nothing and goes on as a
        // single argument, which is right because its value is already inside it.
        const bool takesValue =
            std::find(allValued.begin(), allValued.end(), arg.substr(2)) != allValued.end();
        // When a valued option comes last there is nothing to take, so it is passed on alone and
        // the option parser reports the missing value.
        if (takesValue && i + 1 < argc)
            rest.push_back(argv[++i]);
    }
    options.line = CommandLine::ParseLists(static_cast<int>(rest.size()), rest.data(), allValued,
                                           allFlags, error);
    if (!options.line)
        return std::nullopt;
    const std::string* board = options.line->Value("board");
    // This check has to come before SelectBoards, which reads a null name as a request for every
    // model. Without it a missing --board would quietly pick the first model.
    if (board == nullptr) {
        *error = "--board is required";
        return std::nullopt;
    }
    const auto boards = SelectBoards(board, error);
    if (boards.empty())
        return std::nullopt;
    options.board = boards[0];
    if (const std::string* channel = options.line->Value("channel")) {
        unsigned long long value = 0;
        // The number is checked twice: first as text within 0 to 63, then against the board
        // through PlaceChannel. Open relies on the second check, because it dereferences
        // PlaceChannel's result for the same board and channel.
        if (!ParseNumber(*channel, 0, 63, &value) ||
            !PlaceChannel(*options.board, unsigned(value))) {
            *error = "the board has no channel " + *channel;
            return std::nullopt;
        }
        options.channel = static_cast<unsigned>(value);
    }
    if (const std::string* source = options.line->Value("source")) {
        options.source = ParseSource(*source, error);
        if (!options.source)
            return std::nullopt;
    }
    if (const std::string* as = options.line->Value("as")) {
        // Leaving out --as, or giving "user", keeps the default Caller::User. Any other word is an
        // error rather than a silent fall back to the user's rights.
        if (*as == "admin" || *as == "administrator") {
            options.caller = Caller::Administrator;
        } else if (*as != "user") {
            *error = "--as takes user or admin";
            return std::nullopt;
        }
    }
    options.json = options.line->Has("json");
    return options;
}

// The machine with the channel's video filter open for the caller.
class ControlSession {
  public:
    // A message, or empty when the filter is open.
    std::string Open(const ControlOptions& options) {
        // Dereferenced without a test because ParseControl has already refused channels that
        // PlaceChannel cannot place.
        const ChannelPlace place = *PlaceChannel(*options.board, options.channel);
        std::string error;
        auto host = ConnectHost(options.line->Value("host"), options.caller, &error);
        // The error text has to be looked at before the pointer. A null host with no error means
        // that no device host is to be used, and the simulated machine is started instead.
        if (!error.empty())
            return error;
        // A source is attached through machine_, which exists only when this process runs the
        // simulation, so the combination is refused here instead of the source being dropped
        // unnoticed.
        if (host != nullptr && options.source)
            return "the device host's sources are set on its own command line";
        if (host == nullptr) {
            // Only the function that holds the channel is started. This is why the later filter
            // lookup uses function 0 for a local machine and place.function for a device host.
            machine_ = Machine::Start(*options.board, place.function, &error);
            if (!machine_)
                return error;
            if (options.source) {
                error = machine_->AttachSource(place.channel, *options.source);
                if (!error.empty())
                    return error;
            }
        }
        // The connection is handed over to the client here, and `host` must not be used
        // afterwards. Later code asks client_->IsRemote() instead.
        client_ = std::make_unique<Client>(options.caller, std::move(host));
        std::vector<FilterEntry> filters = PublishedFilters(*client_);
        if (client_->IsRemote()) {
            // A device host may serve several boards: keep this model's filters, named
            // "Video (00-0 Lumenvector Kauri)".
            const std::u16string model =
                u" " +
                std::u16string(options.board->name,
                               options.board->name + std::strlen(options.board->name)) +
                u")";
            // Keeps the names that end in the model's suffix, for example " Lumenvector Kauri)".
            // The size test comes first because n.size() - model.size() is unsigned: for a shorter
            // name it would wrap round to a huge position and compare would throw. The leading
            // space in the suffix stops a model from matching the tail of a longer word.
            std::erase_if(filters, [&](const FilterEntry& f) {
                const std::u16string& n = f.entry.friendlyName;
                return n.size() < model.size() ||
                       n.compare(n.size() - model.size(), model.size(), model) != 0;
            });
        }
        // A device host serves every function of its board; qncap starts only the one it needs.
        const FilterEntry* video = FindFilter(filters, FilterKind::Video, place.channel,
                                              client_->IsRemote() ? place.function : 0);
        // `video` points into `filters`, so that list must stay alive and unchanged until
        // OpenFilter has used the entry's link.
        if (video == nullptr)
            return "channel " + std::to_string(options.channel) + " has no video filter";
        const NTSTATUS status = client_->OpenFilter(video->entry.link, &filter_);
        if (!NT_SUCCESS(status))
            return std::string("cannot open the video filter: ") + NtStatusName(status);
        // Only a source attached a moment ago needs the wait. With no source given, the command
        // goes straight on.
        if (options.source)
            WaitForLock();
        return "";
    }

    // The filter is closed while the machine behind it is still running, and the machine is shut
    // down after that. The tests cover an Open that failed early: client_ or machine_ may be null,
    // and filter_ stays 0 until a filter is open. The client object itself goes before the machine
    // object, as members are destroyed in reverse order of declaration.
    ~ControlSession() {
        if (client_ && filter_ != 0)
            client_->Close(filter_);
        if (machine_)
            machine_->Shutdown();
    }

    // Valid only after a successful Open, because client_ is null before that.
    const Client& client() const { return *client_; }
    Handle filter() const { return filter_; }

    // The one path by which this class sends a property. The request is laid out as a KSPROPERTY
    // header followed directly by the parameters, while the value travels in the separate data
    // buffer, which is read for a SET and filled for a GET. `kind` chooses between the two.
    // `returned` receives the byte count and may be null.
    NTSTATUS Request(ULONG id, ULONG kind, const void* parameters, size_t parametersBytes,
                     void* data, size_t dataBytes, ULONG* returned) const {
        std::vector<uint8_t> property(sizeof(KSPROPERTY) + parametersBytes);
        const KSPROPERTY header{PROPSETID_CAPTURE_DEVICE, id, kind};
        std::memcpy(property.data(), &header, sizeof header);
        // Requests without parameters pass a null pointer, and memcpy must not be given one even
        // for zero bytes.
        if (parametersBytes != 0)
            std::memcpy(property.data() + sizeof header, parameters, parametersBytes);
        // Stands in when the caller does not want the byte count, so that the client is given
        // somewhere to write it in either case.
        ULONG ignored = 0;
        return client_->Property(filter_, property.data(), property.size(), data, dataBytes,
                                 returned != nullptr ? returned : &ignored);
    }
    // The size asked for is sizeof(T), and T may be an array. Passing the address of a ULONG[64]
    // therefore offers the device 256 bytes, whereas passing a pointer to the first element would
    // offer only four.
    template <typename T>
    NTSTATUS Get(ULONG id, T* value, ULONG* returned = nullptr) const {
        return Request(id, KSPROPERTY_TYPE_GET, nullptr, 0, value, sizeof(T), returned);
    }
    // As Get, but `parameters` is copied byte for byte behind the header, so P must be a plain
    // record with exactly the layout the property expects.
    template <typename T, typename P>
    NTSTATUS GetWith(ULONG id, const P& parameters, T* value, ULONG* returned = nullptr) const {
        return Request(id, KSPROPERTY_TYPE_GET, &parameters, sizeof(P), value, sizeof(T), returned);
    }
    // Request takes a writable data pointer because it serves reads as well, so the constant value
    // is copied into a buffer first. T decides how many bytes are sent: a UCHAR sends one, a
    // LONG[2] sends both numbers. The caller has to pass the exact type the property expects.
    template <typename T>
    NTSTATUS Set(ULONG id, const T& value) const {
        std::vector<uint8_t> copy(sizeof(T));
        std::memcpy(copy.data(), &value, sizeof(T));
        return Request(id, KSPROPERTY_TYPE_SET, nullptr, 0, copy.data(), copy.size(), nullptr);
    }

  private:
    // A source needs a moment to be measured and locked; wait up to two seconds for it.
    void WaitForLock() {
        // Forty rounds of 50 ms make the two seconds. A failed read counts as not locked yet.
        // Running out of time is not an error: the command goes on and shows whatever state the
        // channel is in, which matters for sources that do not lock.
        for (int i = 0; i < 40; ++i) {
            control::VideoSignalStatus status{};
            if (NT_SUCCESS(Get(KSPROPERTY_CAPTURE_VIDEO_SIGNAL_STATUS, &status)) &&
                status.state == 3)
                return;
            plat::clock::SleepFor(50 * plat::clock::kMillisecond);
        }
    }

    std::unique_ptr<Machine> machine_;
    std::unique_ptr<Client> client_;
    Handle filter_ = 0;
};

// Returns the exit status as well as printing, so that a command can end with "return
// Broken(...)". It is used for wrong words and for failures on the way.
int Broken(const std::string& message) {
    std::fprintf(stderr, "qncap: %s\n", message.c_str());
    return kExitFailure;
}

// For requests that reached the device and came back with a failing status. `what` completes the
// sentence "the device refused ...", so it is written as a noun phrase.
int Refused(const std::string& what, NTSTATUS status) {
    std::fprintf(stderr, "qncap: the device refused %s: %s\n", what.c_str(), NtStatusName(status));
    return kExitRefused;
}

// ---- names ----

const char* StateName(int32_t state) {
    static const char* const names[] = {"none", "unsupported", "locking", "locked"};
    // The range test guards the table: the number comes from the device, and a code outside the
    // table must give "unknown" instead of an out-of-bounds read. ColourName and RangeName do the
    // same.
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

// A code holds the type above its low byte and a number in the low byte, which is added to the
// name unless it is 0. For video, 0x0102 has type 1 and number 2 and becomes "hdmi2"; 0x0200 has
// type 2 and number 0 and becomes "vga". A type missing from the table, such as that of code 0,
// gives "none".
std::string InputCodeName(ULONG code, bool video) {
    const ULONG type = code >> 8;
    for (const InputName& n : kInputNames) {
        // The video flag must match too, because the two kinds reuse type numbers: type 4 is "sdi"
        // for video and "line" for audio.
        if (n.video == video && n.type == type) {
            // Type 1 stands for three names in the table, and the code alone cannot tell them
            // apart, so all of them are shown as "hdmi".
            const std::string base = video && type == 1 ? "hdmi" : n.name;
            return base + ((code & 0xFF) != 0 ? std::to_string(code & 0xFF) : "");
        }
    }
    return "none";
}

// Returns the codes in the device's order, at most 64 of them. A refused request gives an empty
// list, which callers cannot tell from a channel that has no inputs.
std::vector<ULONG> InputList(const ControlSession& s, bool video) {
    ULONG codes[64] = {};
    ULONG returned = 0;
    if (!NT_SUCCESS(s.Get(video ? KSPROPERTY_CAPTURE_VIDEO_INPUTS : KSPROPERTY_CAPTURE_AUDIO_INPUTS,
                          &codes, &returned)))
        return {};
    // `returned` counts bytes, so it is divided by the size of a code: 12 bytes are three inputs.
    // Without this the unused zeros of the array would be listed as inputs.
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
    // The revision is a character code, so it is turned into a one-letter string rather than
    // printed as a number.
    out.Text("revision", std::string(1, static_cast<char>(info.hardwareRevision)));
    // The major number is in the high 16 bits and the minor in the low 16: 0x00010002 is shown as
    // "1.2".
    out.Text("firmware", std::to_string(info.firmwareVersion >> 16) + "." +
                             std::to_string(info.firmwareVersion & 0xFFFF));
    out.Text("firmwareName", info.firmwareName);
    // Packed differently from the firmware version: 8 bits, 8 bits and 16 bits, so 0x01020003 is
    // shown as "1.2.3".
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
    // The device reports tenths of a degree: 453 is shown as 45.3.
    out.Decimal("temperatureC", temperature / 10.0, 1);
    return 0;
}

// Reads all three records before adding the first field, so a refusal leaves `out` as it was
// given. Shared by the single status and by each update of --watch.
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
    // The frame duration is in units of 100 ns, ten million to the second: 166833 gives 59.940. A
    // duration of 0, as there may be without a signal, is shown as 0 instead of being divided by.
    out.Decimal("rate", video.frameDuration != 0 ? 1e7 / video.frameDuration : 0.0, 3);
    out.Text("scan", video.interlaced  ? "interlaced"
                     : video.segmented ? "segmented"
                                       : "progressive");
    out.Text("colour", ColourName(video.colourFormat));
    out.Text("range", RangeName(video.quantization));
    out.Text("aspect", std::to_string(video.aspectX) + ":" + std::to_string(video.aspectY));
    // The HDMI part of the record is used only when the record is valid and the input has the
    // digital type 1; for other inputs the encryption flag is not looked at and "n/a" is shown.
    const bool digital = specific.valid && specific.inputType == 1;
    out.Text("hdcp", !digital ? "n/a" : specific.hdmi.hdcpEncrypted ? "encrypted" : "clear");
    if (audio.channelPairs == 0) {
        out.Text("audio", "none");
    } else {
        int channels = 0;
        // Each of the low four bits stands for one pair of channels: 0b0011 gives 2 + 2 = 4
        // channels, and all four bits give 8. The shift binds tighter than the &, so the
        // expression tests one bit at a time.
        for (int bit = 0; bit < 4; ++bit)
            channels += (audio.channelPairs >> bit & 1) * 2;
        out.Text("audio", std::to_string(channels) + " channels, " +
                              std::to_string(audio.sampleRate) + " Hz, " +
                              std::to_string(audio.bitsPerSample) + " bits" +
                              (audio.linearPcm ? "" : ", compressed"));
    }
    return 0;
}

// Prints by itself instead of going through WithOutput, because --watch needs a separate output
// for each update. Without --watch, it ends after the first one and --updates is not looked at.
int Status(const ControlSession& s, const ControlOptions& options) {
    ControlOutput out(options.json);
    int result = PrintStatus(s, out);
    out.Print();
    if (result != 0 || !options.line->Has("watch"))
        return result;
    // Refreshed by a notification subscription: every change of the three records is printed.
    unsigned long long updates = 10;
    if (const std::string* n = options.line->Value("updates")) {
        // Checked before the event is created, so this return has nothing to release. The status
        // printed above is not counted among the updates.
        if (!ParseNumber(*n, 1, 1000000, &updates))
            return Broken("--updates takes a count");
    }
    Handle event = 0;
    if (!NT_SUCCESS(s.client().CreateEvent(false, &event)))
        return Broken("cannot create an event");
    // The subscription ties the event to the notifications in the mask; the device signals the
    // event and the program then asks what changed. The returned handle names the subscription in
    // the later requests, while the event stays the client's own.
    const control::NotifyRegisterParameters parameters{event, control::kInputPageNotifications};
    uint64_t handle = 0;
    // Registering is sent as a read, because the request has to bring the new handle back as its
    // value.
    NTSTATUS status = s.GetWith(KSPROPERTY_CAPTURE_NOTIFY_REGISTER, parameters, &handle);
    if (!NT_SUCCESS(status)) {
        s.client().CloseEvent(event);
        return Refused("a notification subscription", status);
    }
    // From here to the end of the function errors leave the loop with break, or through `result`,
    // and not with return, so that the subscription and the event below are released on each path.
    for (unsigned long long i = 0; i < updates && result == 0; ++i) {
        // There is no time limit: with a steady signal the command waits here until something
        // changes. A wait that ends in any other way stops the watch and keeps the result so far.
        if (s.client().WaitEvent(event, plat::ks::client::kWaitForever) != STATUS_SUCCESS)
            break;
        uint64_t bits = 0;
        // Fetches the bits that say which notifications came in. They are printed as "changed"
        // ahead of the freshly read records, so an update shows both the reason and the new state.
        status =
            s.GetWith(KSPROPERTY_CAPTURE_NOTIFY_STATUS, control::HandleParameter{handle}, &bits);
        if (!NT_SUCCESS(status)) {
            result = Refused("the notification status", status);
            break;
        }
        ControlOutput update(options.json);
        update.Hex("changed", bits);
        result = PrintStatus(s, update);
        update.Print();
    }
    // Unregister first, then close: while the subscription exists the device may still signal the
    // event. The status is not checked, as the command is ending anyway and its result is already
    // decided.
    s.Request(KSPROPERTY_CAPTURE_NOTIFY_UNREGISTER, KSPROPERTY_TYPE_SET, nullptr, 0, &handle,
              sizeof handle, nullptr);
    s.client().CloseEvent(event);
    return result;
}

// Runs the same steps for video and then audio, building the keys from the kind: "videoInputs",
// "videoSelected", "audioInputs", "audioSelected". A refused list shows as an empty one, but a
// refused selection ends the command.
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

// Turns a name into a code by way of the channel's own input list, so only a code the device has
// listed is sent. The first listed input of the right type wins. Names are the plain ones of
// kInputNames, without a number: "hdmi" is accepted, "hdmi2" is not.
int SelectInput(const ControlSession& s, const ControlOptions& options, ControlOutput& out) {
    if (options.words.size() != 2 || (options.words[0] != "video" && options.words[0] != "audio"))
        return Broken("select-input takes video|audio and an input name");
    const bool video = options.words[0] == "video";
    const std::string& name = options.words[1];
    bool known = false;
    for (ULONG code : InputList(s, video)) {
        for (const InputName& n : kInputNames) {
            // Remembers that the name exists for this kind even when the current code has another
            // type, so that the message at the end can tell a missing input from a misspelt name.
            known = known || (n.video == video && name == n.name);
            // "dvi" has type 1 in the table and so matches a listed code 0x0100, just as "hdmi"
            // and "dp" do.
            if (n.video == video && name == n.name && n.type == code >> 8) {
                const NTSTATUS status = s.Set(video ? KSPROPERTY_CAPTURE_VIDEO_INPUT_SOURCE
                                                    : KSPROPERTY_CAPTURE_AUDIO_INPUT_SOURCE,
                                              code);
                if (!NT_SUCCESS(status))
                    return Refused("the input selection", status);
                // The name is made from the code that was set, not from the word typed, so a
                // digital input chosen as "dp" is reported as "hdmi".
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
    // Must stay a UCHAR: Set takes the number of bytes to send from the type, and an int here
    // would send four.
    const UCHAR on = options.words[0] == "on" ? 1 : 0;
    const NTSTATUS status = s.Set(id, on);
    if (!NT_SUCCESS(status))
        return Refused(key, status);
    // Read back so that the command reports the state the device holds, and not simply the word it
    // was given.
    UCHAR now = 0;
    const NTSTATUS read = s.Get(id, &now);
    if (!NT_SUCCESS(read))
        return Refused(key, read);
    ControlOutput out(options.json);
    out.Text(key, now ? "on" : "off");
    out.Print();
    return 0;
}

// Bit n of the mask stands for slot n. With no word, or with "all", it goes through slots 0 to 10
// and shows those whose bit is set; with a number it asks for that slot alone.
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
        // The mask only filters the full listing. A slot asked for by number is requested even
        // when its bit is clear, so the user gets the device's own answer. With a mask of 0x5 the
        // listing asks for slots 0 and 2.
        if (first != last && (mask >> slot & 1) == 0)
            continue;
        UCHAR packet[31] = {};
        status = s.GetWith(KSPROPERTY_CAPTURE_INFOFRAME, control::U32Parameter{slot}, &packet);
        if (!NT_SUCCESS(status)) {
            // A refusal is an error only for the slot the user named. In the listing the slot is
            // left out and the others are still shown.
            if (first == last)
                return Refused("InfoFrame " + std::to_string(slot), status);
            continue;
        }
        std::string hex;
        for (UCHAR b : packet) {
            // Room for two digits and the closing zero; the 31 bytes of a packet become 62 digits.
            char two[4];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        out.Text("slot" + std::to_string(slot), hex);
    }
    return 0;
}

// "auto" is sent as zeros: 0 and 0 for the aspect, 0 for a colour or quantization code. The fields
// are added before the status is tested, which is harmless because WithOutput prints nothing after
// a refusal.
int InputOverride(const ControlSession& s, const ControlOptions& options, ControlOutput& out) {
    if (options.words.size() != 2)
        return Broken("input-override takes aspect|color|quant and a value or auto");
    const std::string& what = options.words[0];
    const std::string& value = options.words[1];
    const bool automatic = value == "auto";
    NTSTATUS status = STATUS_SUCCESS;
    if (what == "aspect") {
        // Sent as one value of two LONGs, X first: "16:9" becomes {16, 9}. Both parts must be at
        // least 1, so the zeros that mean automatic cannot be typed as a ratio.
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
        // The name comes from the code that was sent; a code outside the name tables is still sent
        // and is shown as "unknown".
        out.Text(what, automatic         ? "auto"
                       : what == "color" ? ColourName(static_cast<int32_t>(code))
                                         : RangeName(static_cast<int32_t>(code)));
    } else {
        return Broken("input-override takes aspect, color or quant");
    }
    return NT_SUCCESS(status) ? 0 : Refused("the override", status);
}

// Ties a word of the command line to a place in VideoProcessingSettings. The same table serves for
// changing and for printing, so a new setting needs only a new row, with `byte` matching the width
// of the member.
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

// Reads the whole record, changes the named members and writes the whole record back, so settings
// that are not named keep their values. With no words it only reads and prints. --stream and
// --preset choose which of four records is meant; capture is the default stream.
int Processing(const ControlSession& s, const ControlOptions& options, ControlOutput& out) {
    const std::string* stream = options.line->Value("stream");
    if (stream != nullptr && *stream != "capture" && *stream != "preview")
        return Broken("--stream takes capture or preview");
    const bool preview = stream != nullptr && *stream == "preview";
    const bool preset = options.line->Has("preset");
    const ULONG id = preview ? (preset ? KSPROPERTY_CAPTURE_PREVIEW_PROCESSING_PRESET
                                       : KSPROPERTY_CAPTURE_PREVIEW_PROCESSING)
                             : (preset ? KSPROPERTY_CAPTURE_CAPTURE_PROCESSING_PRESET
                                       : KSPROPERTY_CAPTURE_CAPTURE_PROCESSING);
    // Held as bytes so that a member can be reached by its offset. Get and Set take the size of
    // the array, which is that of the full record.
    uint8_t record[sizeof(VideoProcessingSettings)] = {};
    NTSTATUS status = s.Get(id, &record);
    if (!NT_SUCCESS(status))
        return Refused("the processing record", status);
    // All words are checked and applied to the local copy before anything is sent, so one bad word
    // leaves the device unchanged. If a setting is named twice, the later one counts.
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
        // Base 0 accepts decimal, hexadecimal and octal: "16" and "0x10" are both 16, while "010"
        // is 8.
        value = std::strtoll(text.c_str(), &end, 0);
        // The test for empty text is needed because strtoll reads "" as 0 and stops at its end,
        // which would let "crop-left=" through as 0. The upper limit is that of an unsigned number
        // so that bit patterns fit: 4294967295 is stored as the same 32 bits as -1.
        if (key == nullptr || text.empty() || *end != 0 || value < INT32_MIN || value > UINT32_MAX)
            return Broken("unknown processing setting " + word);
        if (key->byte) {
            record[key->offset] = static_cast<uint8_t>(value);
        } else {
            const int32_t v = static_cast<int32_t>(value);
            // memcpy writes the four bytes without assuming that the byte array is aligned for an
            // int32_t.
            std::memcpy(record + key->offset, &v, 4);
        }
    }
    if (!options.words.empty()) {
        status = s.Set(id, record);
        if (!NT_SUCCESS(status))
            return Refused("the processing record", status);
        // The record is read again so that the values printed are those the device holds after the
        // change.
        status = s.Get(id, &record);
        if (!NT_SUCCESS(status))
            return Refused("the processing record", status);
    }
    for (const ProcessingKey& k : kProcessingKeys) {
        int32_t v = 0;
        // A one-byte member is read on its own; copying four bytes from its offset would mix in
        // the members or padding after it.
        if (k.byte)
            v = record[k.offset];
        else
            std::memcpy(&v, record + k.offset, 4);
        out.Number(k.name, v);
    }
    return 0;
}

int Timing(const ControlSession& s, ControlOutput& out) {
    control::TimingRecord timings[control::kPreferredTimings] = {};
    ULONG returned = 0;
    NTSTATUS status = s.Request(KSPROPERTY_CAPTURE_PREFERRED_TIMINGS, KSPROPERTY_TYPE_GET, nullptr,
                                0, timings, sizeof timings, &returned);
    if (!NT_SUCCESS(status))
        return Refused("the preferred timings", status);
    // The device may return fewer timings than the array has room for; the byte count tells how
    // many entries are filled, and the rest are not shown.
    const ULONG count = returned / sizeof(control::TimingRecord);
    out.Number("preferred", count);
    for (ULONG i = 0; i < count; ++i) {
        const control::TimingRecord& t = timings[i];
        // The active size, "i" or "p" for the scan, and the pixel clock, for example "1920x1080p
        // at 148500000 Hz".
        out.Text("timing" + std::to_string(i),
                 std::to_string(t.hActive) + "x" + std::to_string(t.vActive) +
                     (t.interlaced ? "i" : "p") + " at " + std::to_string(t.pixelClock) + " Hz");
    }
    ULONG customTimings = 0;
    ULONG customResolutions = 0;
    UCHAR phase = 0;
    status = s.Get(KSPROPERTY_CAPTURE_CUSTOM_TIMING_COUNT, &customTimings);
    if (NT_SUCCESS(status))
        status = s.Get(KSPROPERTY_CAPTURE_CUSTOM_RESOLUTION_COUNT, &customResolutions);
    if (NT_SUCCESS(status))
        status = s.Get(KSPROPERTY_CAPTURE_SAMPLING_PHASE, &phase);
    if (!NT_SUCCESS(status))
        return Refused("the timing settings", status);
    out.Number("customTimings", customTimings);
    out.Number("customResolutions", customResolutions);
    out.Number("samplingPhase", phase);
    return 0;
}

// The first word picks the operation and the others are its arguments. Arguments are checked
// before the request that uses them, with ranges that fit the record's fields, so the casts below
// lose nothing.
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
        // The offset goes along as a parameter behind the property header, and the register's
        // value is the data, for reading and writing alike.
        const control::U32Parameter offset{static_cast<uint32_t>(a)};
        if (w.size() == 3) {
            ULONG value = static_cast<ULONG>(b);
            status = s.Request(KSPROPERTY_CAPTURE_REGISTER, KSPROPERTY_TYPE_SET, &offset,
                               sizeof offset, &value, sizeof value, nullptr);
        }
        // After a write the register is read again, so "value" is what it now holds, which may
        // differ from what was written. A refused write skips the read, and its status is the one
        // reported.
        ULONG value = 0;
        if (NT_SUCCESS(status))
            status = s.GetWith(KSPROPERTY_CAPTURE_REGISTER, offset, &value);
        if (!NT_SUCCESS(status))
            return Refused("the register access", status);
        out.Hex("offset", a);
        out.Hex("value", value);
    } else if (w[0] == "clock") {
        uint64_t clock = 0;
        // With a second word the clock is loaded first and then read; without it the clock is only
        // read. The full 64-bit range is accepted.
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
        control::FlashInfo info{};
        status = s.Get(KSPROPERTY_CAPTURE_FLASH_INFO, &info);
        if (!NT_SUCCESS(status))
            return Refused("the flash information", status);
        out.Number("flashBytes", info.usableBytes);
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
    if (!options)
        return Broken(error);
    // Declared after the options and destroyed before them. It lives until `body` has returned, so
    // the filter stays open for the whole command and is closed on each way out, including a
    // failed Open.
    ControlSession session;
    error = session.Open(*options);
    if (!error.empty())
        return Broken(error);
    // The body's return value becomes the exit status of the command. Bodies that print more than
    // once, or build their own output, are run from here directly.
    return body(session, *options);
}

template <typename Command>
int WithOutput(int argc, char** argv, std::initializer_list<std::string_view> valued,
               std::initializer_list<std::string_view> flags, Command command) {
    // The lambda may capture by reference because RunControl calls it before returning.
    return RunControl(argc, argv, valued, flags,
                      [&](const ControlSession& s, const ControlOptions& o) {
                          ControlOutput out(o.json);
                          const int result = command(s, o, out);
                          // Fields are collected first and printed only on success, so a command
                          // that fails halfway leaves just its error message and no partial list
                          // or JSON object.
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
    // Goes to RunControl directly because Status creates one output for each update.
    return RunControl(argc, argv, {"updates"}, {"watch"}, Status);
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
    // Switch makes its own output, so this and the two on|off commands below do not use
    // WithOutput.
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
    // "stream" is given as a valued option so that ParseControl keeps "preview" with it; otherwise
    // the word would be taken for a processing setting and refused.
    return WithOutput(argc, argv, {"stream"}, {"preset"}, Processing);
}

int RunTiming(int argc, char** argv) {
    return WithOutput(argc, argv, {}, {},
                      [](const ControlSession& s, const ControlOptions&, ControlOutput& out) {
                          return Timing(s, out);
                      });
}

int RunExpert(int argc, char** argv) {
    return WithOutput(argc, argv, {}, {}, Expert);
}

}  // namespace qncap
