// Listing the simulated board models and bringing one up on the machine: the driver is loaded and
// started on each of its PCI functions, and what each device found is printed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>
#include "driver/input/status/input_object.h"
#include "platform/kernel/host/clock.h"
#include "sim/board.h"

#include "tools/qncap/command_line.h"
#include "tools/qncap/commands.h"
#include "tools/qncap/machine.h"
#include "tools/system/system.h"

namespace qncap {

int RunSources(int argc, char** argv) {
    std::string error;
    // No options are declared, so the parsed line itself is not needed, only whether parsing
    // succeeded.
    if (!CommandLine::Parse(argc, argv, {}, {}, &error)) {
        std::fprintf(stderr, "qncap: %s\n", error.c_str());
        return kUsageError;
    }
    std::fputs(SourcesHelp().c_str(), stdout);
    return 0;
}

int RunListBoards(int argc, char** argv) {
    std::string error;
    const auto line = CommandLine::Parse(argc, argv, {}, {"json"}, &error);
    if (!line) {
        std::fprintf(stderr, "qncap: %s\n", error.c_str());
        return kUsageError;
    }
    if (line->Has("json")) {
        // The ordered variant keeps the keys in the order written here, where the plain json type
        // would sort them by name. JSON has no hexadecimal numbers, so a board id of 0x100 appears
        // as 256, unlike in the table below.
        nlohmann::ordered_json boards = nlohmann::ordered_json::array();
        for (const qn::sim::Preset& p : qn::sim::AllPresets()) {
            boards.push_back({{"model", p.word},
                              {"name", p.name},
                              {"boardId", p.boardId},
                              {"revision", p.defaultRevision},
                              {"functions", p.functions},
                              {"channels", p.channels},
                              {"summary", p.summary}});
        }
        // The outer braces wrap the array in an object with the single key "boards", and dump
        // without an indent puts it all on one line.
        std::printf("%s\n", nlohmann::ordered_json{{"boards", boards}}.dump().c_str());
        return 0;
    }
    std::printf("%-9s %-6s %-9s %-4s %-4s %s\n", "model", "id", "revision", "fns", "chs",
                "summary");
    for (const qn::sim::Preset& p : qn::sim::AllPresets()) {
        std::printf("%-9s 0x%03X 0x%06X %-4u %-4u %s\n", p.word, p.boardId, p.defaultRevision,
                    p.functions, p.channels, p.summary);
    }
    return 0;
}

namespace {

const char* ModeName(InterruptMode mode) {
    switch (mode) {
        case InterruptMode::LineBased:
            return "line-based";
        case InterruptMode::MessageBased:
            return "message-signalled";
        case InterruptMode::FullySpecified:
            return "fully specified";
        case InterruptMode::Legacy:
            return "line-based (legacy connection)";
        default:
            return "not connected";
    }
}

// The texts say what a status means when starting this driver, not its general meaning, so they
// suit only the result of StartStatus. The caller prints the number as well, which still tells
// apart the codes that fall to the default.
const char* StatusText(NTSTATUS status) {
    switch (status) {
        case STATUS_SUCCESS:
            return "success";
        case STATUS_INSUFFICIENT_RESOURCES:
            return "insufficient resources";
        case STATUS_DEVICE_CONFIGURATION_ERROR:
            return "resource list incomplete";
        case STATUS_INTERNAL_ERROR:
            return "board does not answer or is of an unknown model";
        case STATUS_FAIL_CHECK:
            return "board logic never became ready";
        default:
            return "failure";
    }
}

// Names of the input source codes the board classes offer.
const char* VideoSourceName(InputSourceCode code) {
    switch (code) {
        case 0x100:
            return "HDMI/DVI-D/DisplayPort";
        case 0x200:
            return "VGA";
        case 0x400:
            return "SDI";
        case 0x800:
            return "component";
        case 0x1000:
            return "composite";
        case 0x2000:
            return "S-Video";
        default:
            return "unknown";
    }
}

// Audio codes are numbered separately from video ones: 0x200 is VGA as a video source but sound
// embedded in SDI here. The code alone does not tell which table applies, so the caller has to
// pass the matching function.
const char* AudioSourceName(InputSourceCode code) {
    switch (code) {
        case 0x100:
            return "embedded in HDMI";
        case 0x200:
            return "embedded in SDI";
        case 0x400:
            return "line input";
        default:
            return "unknown";
    }
}

// The name function selects the code table. Two video codes print as "video inputs: 0x0100
// HDMI/DVI-D/DisplayPort, 0x0200 VGA"; a null list or a zero count prints "none", and a null list
// is not read whatever the count says.
void PrintInputs(const char* kind, const InputSourceCode* codes, ULONG count,
                 const char* (*name)(InputSourceCode)) {
    std::printf("      %s inputs:", kind);
    if (codes == nullptr || count == 0)
        std::printf(" none");
    for (ULONG i = 0; i < count && codes != nullptr; ++i)
        std::printf("%s 0x%04X %s", i == 0 ? "" : ",", static_cast<unsigned>(codes[i]),
                    name(codes[i]));
    std::printf("\n");
}

// Each channel's input object: its video and audio inputs.
void PrintChannelInputs(const CaptureDevice& device) {
    for (LONG c = 0; c < device.Board().channelCount; ++c) {
        InputObject* input = device.Input(static_cast<ULONG>(c));
        // A channel without an input object is reported and passed over; it does not count as a
        // failure of the bring-up.
        if (input == nullptr) {
            std::printf("    channel %d: no input object\n", static_cast<int>(c));
            continue;
        }
        std::printf("    channel %d:\n", static_cast<int>(c));
        ULONG count = 0;
        const InputSourceCode* video = input->GetVideoInputs(&count);
        PrintInputs("video", video, count, VideoSourceName);
        // The count is overwritten by this call, so the video list has to be printed first.
        const InputSourceCode* audio = input->GetAudioInputs(&count);
        PrintInputs("audio", audio, count, AudioSourceName);
    }
}

}  // namespace

// Starts the driver on every function of the board, through Plug and Play as the system would,
// and reports what each device found; then stops and removes them again.
int RunBringUp(int argc, char** argv) {
    // The model is the first word, or --board.
    const bool word = argc > 0 && argv[0][0] != '-';
    std::string error;
    // A leading model word is stepped over so that the parser sees only the options after it.
    const auto line =
        CommandLine::Parse(argc - (word ? 1 : 0), argv + (word ? 1 : 0), {"board"}, {}, &error);
    // The word wins when --board is given too. The model stays empty when neither is there, or
    // when parsing failed and there was no word.
    const std::string model = word                         ? argv[0]
                              : line && line->Has("board") ? *line->Value("board")
                                                           : "";
    // Testing the parsed line keeps a parser message from being replaced by this one. The next
    // check does the same through the empty error, so the first problem found is the one printed.
    if (line && model.empty())
        error = "up takes a model word or board id (see 'qncap boards')";
    const qn::sim::Preset* preset = model.empty() ? nullptr : qn::sim::FindPreset(model);
    if (error.empty() && preset == nullptr)
        error = "no board model '" + model + "' (see 'qncap boards')";
    // Past this point the preset is not null, since a missing one has set the error.
    if (!error.empty()) {
        std::fprintf(stderr, "qncap: %s\n", error.c_str());
        return kUsageError;
    }
    // The clock is chosen and this thread registered before any system is created.
    plat::clock::UseRealClock();
    plat::clock::RegisterThread("qncap");
    std::printf("Lumenvector %s (board id 0x%03X): %u PCI function(s)%s\n", preset->name,
                preset->boardId, preset->functions,
                preset->switchDeviceId != 0 ? " behind a PCI Express switch" : "");
    // Counts problems rather than functions: one function can add two, by failing to stop and by
    // leaving something behind. Only whether it is zero matters in the end.
    int failures = 0;
    // Every function gets a system of its own, which is torn down before the next is created. A
    // failure does not end the loop, so one run reports on all functions of the board.
    for (size_t f = 0; f < preset->functions; ++f) {
        qn::system::SystemOptions options;
        options.function = f;
        auto system = qn::system::System::Create(*preset, options);
        if (!system) {
            std::printf("  function %zu: the driver could not be loaded for it\n", f);
            ++failures;
            // There is no system to tear down in this case.
            continue;
        }
        const NTSTATUS status = system->StartStatus();
        // A failed start still goes on to the teardown below, so leftovers of a half-finished
        // start are reported too.
        if (!NT_SUCCESS(status)) {
            std::printf("  function %zu: start failed, 0x%08X (%s)\n", f,
                        static_cast<unsigned>(status), StatusText(status));
            ++failures;
        } else {
            // The device is fetched only after a successful start, and the reference is used only
            // while the system exists.
            const CaptureDevice& device = *system->Device();
            const BoardInfo& board = device.Board();
            std::printf(
                "  function %zu: %s, class %u, board %u channel %u, %d capture channel(s), "
                "revision 0x%08X, firmware 0x%08X, %s interrupt%s, %u transfer path(s): "
                "started\n",
                f, board.modelName, board.boardClass, board.boardIndex, board.channelIndex,
                static_cast<int>(board.channelCount), board.hardwareRevision, board.firmwareVersion,
                ModeName(device.Interrupts()), device.Polling() ? " (polled)" : "",
                device.TransferPathCount());
            PrintChannelInputs(device);
            // The stop comes after the inputs are printed, as they are read from the running
            // device. A failed stop has no line of its own and shows only in the closing message
            // and the exit status.
            if (!NT_SUCCESS(system->Stop()))
                ++failures;
        }
        // The returned text lists what remained after removal; empty means nothing did.
        const std::string left = system->Teardown();
        if (!left.empty()) {
            std::printf("  function %zu: left behind after removal:\n%s", f, left.c_str());
            ++failures;
        }
    }
    std::printf("%s\n", failures == 0 ? "every function started, stopped and was removed cleanly"
                                      : "some functions did not come up");
    return failures == 0 ? 0 : 1;
}

}  // namespace qncap
