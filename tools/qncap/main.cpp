// qncap: captures from, lists and controls capture boards through the client API.
#include <cstdio>
#include <cstring>

#include "tools/qncap/commands.h"

namespace {

struct Command {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv);
};

constexpr Command kCommands[] = {
    {"demo", "exercise the platform layer (threads, timers, DPCs, interrupts, DMA, registry)",
     qncap::RunPlatformDemo},
    {"boards", "list the simulated board models", qncap::RunListBoards},
    {"up", "plug in a simulated board and read its identity (up <model|board id>)",
     qncap::RunBringUp},
    {"list", "list the filters and pins of a board's channels ([--board B])", qncap::RunList},
    {"formats", "list the formats, sizes and rates offered ([--board B] [--channel N])",
     qncap::RunFormats},
    {"capture",
     "capture into files: --board B --source hdmi:1920x1080p60 --format F --size WxH\n"
     "             [--fps R] (--frames N | --seconds T) --out FILE [--raw]\n"
     "             [--snapshot N:FILE.png]... [--csv FILE] [--low-latency] [--channel N]\n"
     "             [--preview] [--realtime]\n"
     "             sources: hdmi:1280x720p59.94, vga:1280x1024p60, vga:1920x1080p60,cvt-rb,\n"
     "             component:1920x1080i60, component:720x480i59.94",
     qncap::RunCapture},
};

int Usage(FILE* out) {
    std::fprintf(out, "usage: qncap <command> [options]\n\ncommands:\n");
    for (const Command& c : kCommands)
        std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    return out == stderr ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage(stderr);
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0)
        return Usage(stdout);
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0)
            return c.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "qncap: unknown command '%s'\n", argv[1]);
    return Usage(stderr);
}
