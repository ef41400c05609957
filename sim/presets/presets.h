// A preset for every board model: identity, PCI functions and channels, and which buses, blocks
// and chips each function carries (some depend on the board's revision).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qn::sim {

// What one function of a board carries besides the blocks every function has (global,
// interrupt controller, 1-Wire, front-end control, flash controller, audio, time base, transfer
// and pattern-write engines, auxiliary FIFO, channel capture).
struct Population {
    // Buses.
    bool i2c = false;
    bool combinedI2c = true;     // the I2C engine accepts combined commands
    bool serialBus = false;      // 16-bit serial bus master
    bool flashWordPort = false;  // the flash controller's 32-bit data port
    bool fan = false;
    // Board-logic receiver blocks.
    bool analogBlocks = false;  // sync meter 0x200, analog capture timing 0x2C0
    bool sdiReceiver = false;   // 0x480
    bool sdiFifo = false;       // ancillary-data FIFO 0x500
    bool fourLinkSdi = false;   // 0x1000
    bool hdmi4k = false;        // PHY port 0x800, PHY control 0x840, control 0x8C0, receiver 0xC00
    bool dualHdmi4k = false;    // PHY control 0x1040, control 0x1080, receiver 0x10C0
    bool displayPort = false;   // control 0x800, status 0xC00
    // Chips (I2C port 0 unless said otherwise).
    bool frontEnd = false;           // analog/HDMI front end, IO map 0x40
    bool hdmiReceiver = false;       // HDMI receiver, IO map 0x98
    bool hdmiReceiverPair = false;   // HDMI receivers at 0x9A (first half) and 0x98 (second half)
    bool lineCodec = false;          // line-input codec 0x34
    bool loopThrough = false;        // loop-through monitor (0xA0, 0xA8) on port 1
    unsigned compositeChannels = 0;  // decoders and codecs on ports 3, 4, 5
    bool deserializer = false;       // SDI deserializer, serial chip 0
    bool receiverProcessor = false;  // microcode-loaded SDI receiver processor, serial chip 0
};

struct Preset {
    const char* word;  // model word, lower case ("kauri")
    const char* name;  // "Kauri"
    uint16_t boardId;
    uint32_t defaultRevision;
    uint8_t functions;        // PCI functions on the board
    uint8_t channels;         // capture channels served by each function
    uint16_t switchDeviceId;  // the PCI Express switch, 0 when the board has none
    uint8_t flashCapacity;    // identification capacity byte: 2^n bytes
    bool largeFrames;         // frame stores sized for 4096-wide pictures
    const char* summary;
};

// Every preset, in board-id order.
std::span<const Preset> AllPresets();
// By model word (any case) or by board id written as "0x112".
const Preset* FindPreset(std::string_view selector);
const Preset* FindPreset(uint16_t boardId);

// What each function carries at a given hardware revision.
Population PopulationOf(const Preset& preset, uint32_t revision);

}  // namespace qn::sim
