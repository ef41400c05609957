// qncap: captures from, lists and controls capture boards through the client API.
#include <cstdio>
#include <cstring>

#include "shared/control/device_records.h"
#include "tools/qncap/command_line.h"
#include "tools/qncap/commands.h"

namespace {

// An entry ties the name typed on the command line to its help text and its function. `run` gets
// only the arguments after the command's name, so its argv[0] is the first option and not a
// program name. What it returns becomes the exit status of the process.
struct Command {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv);
};

// The order here is the order of the help listing. Find returns the first exact match, so a second
// entry with the same name could never be reached.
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
     "capture into files: --board B --source SOURCE[@T,...] --format F --size WxH\n"
     "             [--fps R] (--frames N | --seconds T) --out FILE [--raw]\n"
     "             [--snapshot N:FILE.png]... [--csv FILE] [--captions FILE.scc]\n"
     "             [--low-latency] [--channel N[,N...]]... (several: each into FILE-chN.ext)\n"
     "             [--preview] [--realtime] [--audio FILE.wav]\n"
     "             ('qncap sources' lists the sources)",
     qncap::RunCapture},
    {"audio", "capture audio: --board B --source S [--rate R] [--channels C] (--seconds T | --frames N) --out FILE.wav [--csv FILE]", qncap::RunAudio},
    {"sources", "list the sources that can be simulated, with examples", qncap::RunSources},
    // The controls; each takes --board B [--channel N] [--json] [--source S] [--as user|admin].
    {"info", "board, firmware and bus information", qncap::RunInfo},
    {"status", "the input's signal status ([--watch [--updates N]])", qncap::RunStatus},
    {"inputs", "the channel's inputs and which are selected", qncap::RunInputs},
    {"select-input",
     "select an input: video|audio NAME (hdmi, dvi, dp, sdi, vga, component,\n"
     "             cvbs, svideo, line, embedded)",
     qncap::RunSelectInput},
    {"scan", "automatic input scanning: on|off", qncap::RunScan},
    {"av-link", "audio input follows the video input: on|off", qncap::RunAvLink},
    {"infoframe", "InfoFrames of the input: [SLOT|all]", qncap::RunInfoFrame},
    {"hdcp", "HDCP on the input: on|off", qncap::RunHdcp},
    {"edid", "the input's EDID: show [--decode], save FILE, load FILE, reset", qncap::RunEdid},
    {"input-override", "override what the input reports: aspect|color|quant VALUE|auto",
     qncap::RunInputOverride},
    {"proc", "processing: [--stream capture|preview] [--preset] [KEY=VALUE...]",
     qncap::RunProcessing},
    {"osd", "OSD picture: [--stream capture|preview] [--preset] enable|disable|path FILE|show",
     qncap::RunOsd},
    {"procamp", "picture controls: get | set KEY=VALUE...", qncap::RunProcAmp},
    {"crossbar", "the crossbar's pins, mediums and route ([route IN OUT])", qncap::RunCrossbar},
    {"timing", "analog timing: preferred timings, custom lists, sampling phase", qncap::RunTiming},
    {"expert", "diagnostics (administrators only): flash|reg|i2c|eeprom|clock ...",
     qncap::RunExpert},
};

// The stream tells why the text is printed: on stdout the user asked for it and the status is 0,
// on stderr it follows a mistake and the status is kUsageError.
int Usage(FILE* out) {
    std::fprintf(out,
                 "usage: qncap <command> [options]\n"
                 "       qncap <command> --help    the command's options\n"
                 "       qncap --version\n\ncommands:\n");
    // The column is 14 wide because the longest name, "input-override", has 14 characters; a
    // longer one would push its summary out of line.
    for (const Command& c : kCommands)
        std::fprintf(out, "  %-14s %s\n", c.name, c.summary);
    return out == stderr ? qncap::kUsageError : 0;
}

bool Is(const char* word, const char* a, const char* b) {
    return std::strcmp(word, a) == 0 || std::strcmp(word, b) == 0;
}

// The comparison is exact and case-sensitive, with no abbreviations. The pointer refers to the
// static table, so it stays valid for the whole run; null means no such command.
const Command* Find(const char* name) {
    for (const Command& c : kCommands) {
        if (std::strcmp(name, c.name) == 0)
            return &c;
    }
    return nullptr;
}

// The name and summary are set before the call because the command itself sees neither: its
// arguments start after the name.
int Run(const Command& c, int argc, char** argv) {
    qncap::SetCommandName(c.name, c.summary);
    return c.run(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    // This test has to come first, since everything below reads argv[1].
    if (argc < 2)
        return Usage(stderr);
    if (Is(argv[1], "--help", "-h"))
        return Usage(stdout);
    if (Is(argv[1], "--version", "-V")) {
        // The version is packed as 8 bits, 8 bits and 16 bits from the top: 0x01020003 prints as
        // 1.2.3.
        const unsigned v = control::kDriverVersion;
        std::printf("qncap %u.%u.%u\n", v >> 24, (v >> 16) & 0xFF, v & 0xFFFF);
        return 0;
    }
    // "qncap help" lists the commands; "qncap help capture" is "qncap capture --help".
    if (std::strcmp(argv[1], "help") == 0) {
        if (argc < 3)
            return Usage(stdout);
        if (const Command* c = Find(argv[2])) {
            // `run` takes char**, so the option is a writable array and not a string literal. The
            // list ends in a null pointer as a real argv does, and the count of 1 leaves that out.
            char help[] = "--help";
            char* args[] = {help, nullptr};
            return Run(*c, 1, args);
        }
        std::fprintf(stderr, "qncap: unknown command '%s'\n", argv[2]);
        return Usage(stderr);
    }
    // The program name and the command name are dropped: "qncap audio --rate 48000" has argc 4 and
    // passes on 2 arguments.
    if (const Command* c = Find(argv[1]))
        return Run(*c, argc - 2, argv + 2);
    std::fprintf(stderr, "qncap: unknown command '%s'\n", argv[1]);
    return Usage(stderr);
}
