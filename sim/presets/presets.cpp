/*
 * Holds the table of board models and turns a model plus a hardware revision into the set of
 * blocks and chips one of its functions carries. Callers pick a row with FindPreset, by word or by
 * id, and pass it to PopulationOf. The revision is a separate argument, so a board can be modelled
 * at another revision than the row's default. Lookups return pointers into the constant table,
 * which stay valid for the whole run, or null when nothing matches.
 */
#include "sim/presets/presets.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>

namespace qn::sim {

namespace {

// Each value is a power-of-two exponent: 22 stands for 4,194,304 bytes.
constexpr uint8_t k4MiB = 22, k8MiB = 23, k16MiB = 24, k32MiB = 25;
constexpr uint16_t kSmallSwitch = 0x2308, kLargeSwitch = 0x2608;

// word, name, id, revision, functions, channels, switch, flash, large frames, summary
constexpr Preset kPresets[] = {
    {"alder", "Alder", 0x102, 0x30000, 1, 1, 0, k4MiB, false,
     "SDI, HDMI and VGA; component, S-Video, composite and line audio"},
    {"birch", "Birch", 0x103, 0x10000, 1, 1, 0, k4MiB, false, "DVI-D and VGA with line audio"},
    {"cedar", "Cedar", 0x104, 0x10000, 1, 1, 0, k4MiB, false,
     "HDMI, component, S-Video and composite with line audio"},
    {"dogwood", "Dogwood", 0x105, 0x20000, 1, 1, 0, k4MiB, false, "one SDI channel"},
    {"elder", "Elder", 0x106, 0x20000, 2, 1, kSmallSwitch, k4MiB, false, "two SDI channels"},
    {"fir", "Fir", 0x107, 0x10000, 2, 1, kSmallSwitch, k4MiB, false, "two DVI-D/VGA channels"},
    {"ginkgo", "Ginkgo", 0x108, 0x10000, 2, 1, kSmallSwitch, k4MiB, false, "two HDMI channels"},
    {"hazel", "Hazel", 0x109, 0x30000, 4, 1, kLargeSwitch, k4MiB, false, "four SDI channels"},
    {"ilex", "Ilex", 0x110, 0x20000, 4, 1, kLargeSwitch, k4MiB, false, "four HDMI channels"},
    {"juniper", "Juniper", 0x111, 0x10000, 1, 1, 0, k4MiB, false, "HDMI, small form factor"},
    {"kauri", "Kauri", 0x112, 0x10000, 1, 1, 0, k4MiB, true, "HDMI up to 4096 wide"},
    {"larch", "Larch", 0x113, 0x10000, 1, 1, 0, k4MiB, false, "SDI, small form factor"},
    {"maple", "Maple", 0x114, 0x10000, 1, 1, 0, k8MiB, true, "SDI and HDMI up to 4096 wide"},
    {"nutmeg", "Nutmeg", 0x115, 0x10000, 1, 1, 0, k8MiB, true,
     "HDMI up to 4096 wide with loop-through"},
    {"olive", "Olive", 0x116, 0x10000, 1, 1, 0, k4MiB, true, "DVI up to 4096 wide"},
    {"poplar", "Poplar", 0x117, 0x10000, 1, 1, 0, k4MiB, true, "SDI and HDMI up to 4096 wide"},
    {"quince", "Quince", 0x118, 0x10000, 1, 1, 0, k16MiB, true, "SDI up to 4096 wide"},
    {"rowan", "Rowan", 0x119, 0x10000, 1, 1, 0, k32MiB, true,
     "dual-link HDMI with loop-through up to 4096 wide"},
    {"spruce", "Spruce", 0x120, 0x10000, 1, 1, 0, k16MiB, true, "SDI up to 4096 wide, two links"},
    {"tamarack", "Tamarack", 0x123, 0x10000, 2, 1, 0, k4MiB, false, "two SDI and HDMI channels"},
    {"walnut", "Walnut", 0x124, 0x10000, 1, 1, 0, k8MiB, true, "DisplayPort up to 4096 wide"},
    {"yew", "Yew", 0x125, 0x10000, 1, 6, 0, k4MiB, false, "six composite channels"},
};

// The SDI receiver of the older boards: a deserializer chip on the serial bus and the status word
// of the SDI receiver block; the newer ones have the full block with its FIFO.
void Sdi(Population& p, bool legacy) {
    p.sdiReceiver = true;
    // The OR keeps a serial bus that was switched on before the call.
    p.serialBus = p.serialBus || legacy;
    p.deserializer = legacy;
    p.sdiFifo = !legacy;
}

}  // namespace

std::span<const Preset> AllPresets() {
    return kPresets;
}

const Preset* FindPreset(uint16_t boardId) {
    for (const Preset& p : kPresets) {
        if (p.boardId == boardId)
            return &p;
    }
    return nullptr;
}

const Preset* FindPreset(std::string_view selector) {
    // A bare "0x" is too short for this branch and falls through to the word search, where it
    // matches nothing.
    if (selector.size() > 2 && selector[0] == '0' && (selector[1] == 'x' || selector[1] == 'X')) {
        unsigned id = 0;
        // from_chars accepts no 0x prefix in base 16, so parsing starts after it.
        const char* first = selector.data() + 2;
        const char* last = selector.data() + selector.size();
        auto [end, error] = std::from_chars(first, last, id, 16);
        // Trailing characters fail the end test, as in "0x112z". The range test must come before
        // the narrowing cast, or 0x10112 would be taken for board 0x112.
        if (error != std::errc() || end != last || id > 0xFFFF)
            return nullptr;
        return FindPreset(static_cast<uint16_t>(id));
    }
    for (const Preset& p : kPresets) {
        const std::string_view word = p.word;
        // Sizes are compared first because std::equal here takes no end for the selector and would
        // read past a shorter one.
        if (word.size() == selector.size() &&
            std::equal(word.begin(), word.end(), selector.begin(), [](char a, char b) {
                // The table words are already lower case, so folding the selector is enough. The
                // cast matters because std::tolower is undefined for negative char values.
                return a == std::tolower(static_cast<unsigned char>(b));
            })) {
            return &p;
        }
    }
    return nullptr;
}

// Starts from the defaults of Population and switches on what the board id adds. An id without a
// case keeps those defaults, apart from the flash word port.
Population PopulationOf(const Preset& preset, uint32_t revision) {
    Population p;
    p.flashWordPort = preset.largeFrames;
    switch (preset.boardId) {
        case 0x102:
            p.i2c = true;
            // Combined commands are on by default, so boards whose engine lacks them must clear
            // the flag explicitly.
            p.combinedI2c = false;
            p.frontEnd = p.lineCodec = p.analogBlocks = true;
            // Revision 0x20000 gets the deserializer and serial bus; the default 0x30000 gets the
            // receiver with its FIFO.
            Sdi(p, revision <= 0x20000);
            break;
        case 0x103:
        case 0x104:
            p.i2c = true;
            p.combinedI2c = false;
            p.frontEnd = p.lineCodec = p.analogBlocks = true;
            break;
        case 0x105:
        case 0x106:
            // The change comes one step earlier here, so the default 0x20000 already has the FIFO.
            Sdi(p, revision <= 0x10000);
            break;
        case 0x107:
            p.i2c = true;
            p.combinedI2c = false;
            p.frontEnd = p.analogBlocks = true;
            break;
        case 0x108:
        case 0x111:
        case 0x112:
            p.i2c = p.hdmiReceiver = true;
            break;
        case 0x109:
            Sdi(p, revision <= 0x20000);
            // The fan has its own threshold: a revision between 0x20000 and 0x30000 has the FIFO
            // but no fan.
            p.fan = revision >= 0x30000;
            break;
        case 0x110:
            p.i2c = p.hdmiReceiver = true;
            p.fan = revision >= 0x20000;
            break;
        case 0x113:
            Sdi(p, false);
            break;
        case 0x114:
            p.i2c = p.hdmi4k = true;
            Sdi(p, false);
            break;
        case 0x115:
            p.i2c = p.hdmi4k = p.loopThrough = true;
            // An exact match, not a minimum: later revisions have no fan.
            p.fan = revision == 0x10000;
            break;
        case 0x116:
            p.i2c = p.hdmiReceiverPair = true;
            break;
        case 0x117:
        case 0x123:
            p.i2c = p.hdmiReceiver = true;
            Sdi(p, false);
            break;
        case 0x118:
        case 0x120:
            // Sdi is not called here, so the FIFO is present while sdiReceiver stays false.
            p.fourLinkSdi = p.sdiFifo = true;
            // Board 0x118 has the serial bus and processor and gains a fan from revision 0x40000;
            // 0x120 has neither of the two but has a fan at any revision.
            p.serialBus = p.receiverProcessor = preset.boardId == 0x118;
            p.fan = preset.boardId == 0x120 || revision >= 0x40000;
            break;
        case 0x119:
            p.i2c = p.dualHdmi4k = p.loopThrough = p.fan = true;
            break;
        case 0x124:
            p.displayPort = true;
            break;
        case 0x125:
            p.i2c = true;
            // Matches the six channels in this board's table row, all served by its one function.
            p.compositeChannels = 6;
            break;
        default:
            break;
    }
    return p;
}

}  // namespace qn::sim
