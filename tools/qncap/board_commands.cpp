// Listing the simulated board models and bringing one up on the machine: its PCI functions are
// plugged in, their register windows mapped from the start resources, and the identity read back
// through them, as a driver's start does first.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/host/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/memory.h"
#include "sim/board.h"
#include "tools/qncap/commands.h"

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

const CM_PARTIAL_RESOURCE_DESCRIPTOR* FindResource(PCM_RESOURCE_LIST list, UCHAR type) {
    const CM_PARTIAL_RESOURCE_LIST& partial = list->List[0].PartialResourceList;
    for (ULONG i = 0; i < partial.Count; ++i) {
        if (partial.PartialDescriptors[i].Type == type)
            return &partial.PartialDescriptors[i];
    }
    return nullptr;
}

}  // namespace

int RunBringUp(int argc, char** argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: qncap up <model word or board id>\n");
        return 2;
    }
    plat::clock::UseRealClock();
    plat::clock::RegisterThread("qncap");
    auto board = qn::sim::Board::Create(argv[0]);
    if (!board) {
        std::fprintf(stderr, "qncap: no board model '%s' (see 'qncap boards')\n", argv[0]);
        return 2;
    }
    const qn::sim::Preset& p = board->preset();
    std::printf("Lumenvector %s (board id 0x%03X): %zu PCI function(s)%s\n", p.name, p.boardId,
                board->FunctionCount(),
                p.switchDeviceId != 0 ? " behind a PCI Express switch" : "");
    int failures = 0;
    for (size_t f = 0; f < board->FunctionCount(); ++f) {
        auto lists = board->Resources(f);
        const auto* memory = FindResource(lists.Translated(), CmResourceTypeMemory);
        const auto* interrupt = FindResource(lists.Translated(), CmResourceTypeInterrupt);
        if (memory == nullptr || interrupt == nullptr) {
            std::printf("  function %zu: resources incomplete\n", f);
            ++failures;
            continue;
        }
        PVOID window = MmMapIoSpace(memory->u.Memory.Start, memory->u.Memory.Length, MmNonCached);
        if (window == nullptr) {
            std::printf("  function %zu: register window could not be mapped\n", f);
            ++failures;
            continue;
        }
        auto reg = [&](ULONG offset) {
            return READ_REGISTER_ULONG(
                reinterpret_cast<volatile ULONG*>(static_cast<char*>(window) + offset));
        };
        const ULONG revision = reg(0);
        const ULONG firmware = reg(4);
        const ULONG id = reg(8) & 0xFFFF;
        const ULONG indexes = reg(12) & 0xFF;
        std::printf(
            "  function %zu: BAR 0x%llX (%u KiB), %s interrupt vector %u; identity: board id "
            "0x%03X, "
            "revision 0x%08X, firmware 0x%08X, board %u channel %u\n",
            f, static_cast<unsigned long long>(memory->u.Memory.Start.QuadPart),
            memory->u.Memory.Length / 1024,
            (interrupt->Flags & CM_RESOURCE_INTERRUPT_MESSAGE) ? "message-capable" : "line",
            interrupt->u.Interrupt.Vector, id, revision, firmware, indexes >> 4, indexes & 0xF);
        if (id != p.boardId)
            ++failures;
        MmUnmapIoSpace(window, memory->u.Memory.Length);
    }
    std::printf("%s\n", failures == 0 ? "identity read back through every register window"
                                      : "some functions did not come up");
    std::printf("(the driver that takes the board from here is not built yet)\n");
    return failures == 0 ? 0 : 1;
}

}  // namespace qncap
