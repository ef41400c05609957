// Listing the simulated board models and bringing one up on the machine: the driver is loaded and
// started on each of its PCI functions, and what each device found is printed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/host/clock.h"
#include "sim/board.h"
#include "tools/qncap/commands.h"
#include "tools/system/system.h"

namespace qncap {

int RunListBoards(int argc, char** argv) {
    (void)argc;
    (void)argv;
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

}  // namespace

// Starts the driver on every function of the board, through Plug and Play as the system would,
// and reports what each device found; then stops and removes them again.
int RunBringUp(int argc, char** argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: qncap up <model word or board id>\n");
        return 2;
    }
    plat::clock::UseRealClock();
    plat::clock::RegisterThread("qncap");
    const qn::sim::Preset* preset = qn::sim::FindPreset(argv[0]);
    if (preset == nullptr) {
        std::fprintf(stderr, "qncap: no board model '%s' (see 'qncap boards')\n", argv[0]);
        return 2;
    }
    std::printf("Lumenvector %s (board id 0x%03X): %u PCI function(s)%s\n", preset->name,
                preset->boardId, preset->functions,
                preset->switchDeviceId != 0 ? " behind a PCI Express switch" : "");
    int failures = 0;
    for (size_t f = 0; f < preset->functions; ++f) {
        qn::system::SystemOptions options;
        options.function = f;
        auto system = qn::system::System::Create(*preset, options);
        if (!system) {
            std::printf("  function %zu: the driver could not be loaded for it\n", f);
            ++failures;
            continue;
        }
        const NTSTATUS status = system->StartStatus();
        if (!NT_SUCCESS(status)) {
            std::printf("  function %zu: start failed, 0x%08X (%s)\n", f,
                        static_cast<unsigned>(status), StatusText(status));
            ++failures;
        } else {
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
            if (!NT_SUCCESS(system->Stop()))
                ++failures;
        }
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
