// qncap edid: the EDID a channel's HDMI input presents, through the control protocol as the HDMI
// page reaches it: show it (as hex, or decoded), save it to a file, load a file into it, reset
// it to the board's default.
//
//   qncap edid show [--decode] --board B [--channel N] [--json]
//   qncap edid save FILE --board B [--channel N]
//   qncap edid load FILE --board B [--channel N]
//   qncap edid reset --board B [--channel N]
//
// The stored EDID lives in the channel's settings, in the registry of the state directory
// ($QN_STATE_DIR): what load and reset change survives the program.
//
// Exit status: 0 on success, 2 when the device refuses a request, 1 for a failure on the way.
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ks/client/client.h"
#include "shared/control/property_sets.h"
#include "tools/qncap/command_line.h"
#include "tools/qncap/commands.h"
#include "tools/qncap/control_output.h"
#include "tools/qncap/control_session.h"
#include "tools/qncap/device_view.h"
#include "tools/qncap/edid_reading.h"
#include "tools/qncap/machine.h"

namespace qncap {
namespace {

using plat::ks::client::Client;
using plat::ks::client::Handle;

constexpr size_t kEdidBytes = 256;

// The channel's video filter, open on a started machine.
class EdidSession {
  public:
    std::string Open(const qn::sim::Preset& board, unsigned channel) {
        const std::optional<ChannelPlace> place = PlaceChannel(board, channel);
        if (!place)
            return "the board has no channel " + std::to_string(channel);
        std::string error;
        machine_ = Machine::Start(board, place->function, &error);
        if (!machine_)
            return error;
        client_ = std::make_unique<Client>(plat::ks::client::Caller::User);
        const std::vector<FilterEntry> filters = PublishedFilters();
        const FilterEntry* video = FindFilter(filters, FilterKind::Video, place->channel);
        if (video == nullptr)
            return "channel " + std::to_string(channel) + " has no video filter";
        const NTSTATUS status = client_->OpenFilter(video->entry.link, &filter_);
        if (!NT_SUCCESS(status))
            return std::string("cannot open the video filter: ") + NtStatusName(status);
        return "";
    }
    ~EdidSession() {
        if (client_ && filter_ != 0)
            client_->Close(filter_);
        if (machine_)
            machine_->Shutdown();
    }

    // The presented EDID's stored bytes, read through the HDMI set.
    NTSTATUS Read(std::vector<uint8_t>* edid) const {
        edid->assign(kEdidBytes, 0);
        ULONG returned = 0;
        const NTSTATUS status = Request(PROPSETID_CAPTURE_HDMI, KSPROPERTY_TYPE_GET, edid->data(),
                                        ULONG(edid->size()), &returned);
        edid->resize(NT_SUCCESS(status) ? std::min<size_t>(returned, kEdidBytes) : 0);
        return status;
    }
    // New bytes through the HDMI set; none (the board's default) through the device set, whose
    // EDID item takes an empty payload.
    NTSTATUS Write(std::vector<uint8_t> edid) const {
        ULONG returned = 0;
        return Request(edid.empty() ? PROPSETID_CAPTURE_DEVICE : PROPSETID_CAPTURE_HDMI,
                       KSPROPERTY_TYPE_SET, edid.empty() ? nullptr : edid.data(),
                       ULONG(edid.size()), &returned);
    }

  private:
    NTSTATUS Request(const GUID& set, ULONG kind, void* data, ULONG bytes, ULONG* returned) const {
        const KSPROPERTY header{set, KSPROPERTY_CAPTURE_EDID, kind};
        return client_->Property(filter_, &header, sizeof header, data, bytes, returned);
    }

    std::unique_ptr<Machine> machine_;
    std::unique_ptr<Client> client_;
    Handle filter_ = 0;
};

int Show(const EdidSession& s, bool decode, bool json) {
    std::vector<uint8_t> edid;
    const NTSTATUS status = s.Read(&edid);
    if (!NT_SUCCESS(status))
        return Refused("the EDID", status);
    if (json) {
        ControlOutput out(true);
        out.Number("length", long(edid.size()));
        std::string hex;
        char text[3];
        for (uint8_t b : edid) {
            std::snprintf(text, sizeof text, "%02X", b);
            hex += text;
        }
        out.Text("bytes", hex);
        if (decode)
            out.Text("reading", ReadEdidBriefly(edid));
        out.Print();
        return 0;
    }
    if (!decode) {
        std::fputs(EdidHexDump(edid).c_str(), stdout);
        return 0;
    }
    const std::optional<std::string> decoded = RunEdidDecode(edid, false);
    std::fputs((decoded ? *decoded : ReadEdidBriefly(edid)).c_str(), stdout);
    return 0;
}

int Save(const EdidSession& s, const std::string& path) {
    std::vector<uint8_t> edid;
    const NTSTATUS status = s.Read(&edid);
    if (!NT_SUCCESS(status))
        return Refused("the EDID", status);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return Broken("cannot create " + path);
    file.write(reinterpret_cast<const char*>(edid.data()), std::streamsize(edid.size()));
    file.close();
    if (!file)
        return Broken("cannot write " + path);
    std::printf("saved %zu bytes to %s\n", edid.size(), path.c_str());
    return 0;
}

// What the device holds after a change, in a line.
int Report(const EdidSession& s, const char* what) {
    std::vector<uint8_t> edid;
    const NTSTATUS status = s.Read(&edid);
    if (!NT_SUCCESS(status))
        return Refused("the EDID", status);
    std::printf("%s: %zu bytes\n", what, edid.size());
    return 0;
}

int Load(const EdidSession& s, const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Broken("cannot open " + path);
    // One byte more than is kept, to tell a longer file.
    std::vector<uint8_t> edid(kEdidBytes + 1);
    file.read(reinterpret_cast<char*>(edid.data()), std::streamsize(edid.size()));
    edid.resize(size_t(file.gcount()));
    if (!HasEdidHeader(edid))
        return Broken(path +
                      " is not an EDID: it does not begin with the EDID header "
                      "00 FF FF FF FF FF FF 00; nothing was loaded");
    if (edid.size() > kEdidBytes) {
        std::fprintf(stderr,
                     "qncap: warning: %s holds more than %zu bytes; the first %zu are "
                     "loaded\n",
                     path.c_str(), kEdidBytes, kEdidBytes);
        edid.resize(kEdidBytes);
    }
    const std::string reading = ReadEdidBriefly(edid);
    if (reading.find("checksums: right") == std::string::npos ||
        reading.find("note: ") != std::string::npos)
        std::fprintf(stderr, "qncap: warning: %s is not a whole, valid EDID (loaded as it is)\n",
                     path.c_str());
    const NTSTATUS status = s.Write(edid);
    if (!NT_SUCCESS(status))
        return Refused("the EDID", status);
    return Report(s, "loaded");
}

}  // namespace

int RunEdid(int argc, char** argv) {
    std::vector<std::string> words;
    std::vector<char*> options;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
            options.push_back(argv[i]);
            if ((arg == "--board" || arg == "--channel") && i + 1 < argc)
                options.push_back(argv[++i]);
        } else {
            words.push_back(arg);
        }
    }
    std::string error;
    const std::optional<CommandLine> line = CommandLine::Parse(
        int(options.size()), options.data(), {"board", "channel"}, {"decode", "json"}, &error);
    if (!line)
        return Broken(error);
    const std::string action = words.empty() ? "" : words[0];
    const bool takesFile = action == "save" || action == "load";
    if ((action != "show" && action != "reset" && !takesFile) ||
        words.size() != (takesFile ? 2u : 1u))
        return Broken("edid takes show [--decode], save FILE, load FILE or reset");
    const std::string* board = line->Value("board");
    if (board == nullptr)
        return Broken("--board is required");
    const std::vector<const qn::sim::Preset*> boards = SelectBoards(board, &error);
    if (boards.empty())
        return Broken(error);
    unsigned long long channel = 0;
    if (const std::string* text = line->Value("channel");
        text != nullptr && !ParseNumber(*text, 0, 63, &channel))
        return Broken("--channel takes a channel number");

    EdidSession session;
    error = session.Open(*boards[0], unsigned(channel));
    if (!error.empty())
        return Broken(error);
    if (action == "show")
        return Show(session, line->Has("decode"), line->Has("json"));
    if (action == "save")
        return Save(session, words[1]);
    if (action == "load")
        return Load(session, words[1]);
    const NTSTATUS status = session.Write({});
    if (!NT_SUCCESS(status))
        return Refused("the EDID reset", status);
    return Report(session, "reset to the board's default");
}

}  // namespace qncap
