#include "sim/chips/receiver_chip.h"

#include <iterator>

namespace qn::sim {

namespace {

struct MapPlan {
    const char* name;
    uint8_t address;
    uint8_t placeRegister;
};

// The maps of each chip, IO first.
constexpr MapPlan kHdmiReceiverMaps[] = {
    {"io", 0, 0},         {"hdmi", 0x68, 0xFB},      {"repeater", 0x64, 0xF9},
    {"edid", 0x6C, 0xFA}, {"infoframe", 0x7C, 0xF5}, {"measurement", 0x44, 0xFD},
    {"pll", 0x4C, 0xF8},  {"cec", 0x80, 0xF4},
};
constexpr MapPlan kFrontEndMaps[] = {
    {"io", 0, 0},         {"hdmi", 0x68, 0xFB},      {"repeater", 0x64, 0xF9},
    {"edid", 0x6C, 0xFA}, {"infoframe", 0x7C, 0xF5}, {"measurement", 0x44, 0xFD},
    {"afe", 0x4C, 0xF8},  {"cec", 0x80, 0xF4},       {"vbi", 0x48, 0},
    {"decoder", 0x90, 0}, {"decoder-io", 0x94, 0},
};

}  // namespace

ReceiverChip::ReceiverChip(Kind kind, uint8_t ioAddress, bool placed, uint8_t variant)
    : RegisterMapDevice(kind == Kind::HdmiReceiver ? "HDMI receiver" : "analog/HDMI front end"),
      kind_(kind) {
    const bool hdmi = kind == Kind::HdmiReceiver;
    const MapPlan* plan = hdmi ? kHdmiReceiverMaps : kFrontEndMaps;
    const size_t count = hdmi ? std::size(kHdmiReceiverMaps) : std::size(kFrontEndMaps);
    for (size_t i = 0; i < count; ++i) {
        const int map = AddMap(plan[i].name, i == 0 ? ioAddress : 0);
        placeRegister_[map] = plan[i].placeRegister;
        // Fixed maps sit at their address; movable ones start where the plan puts them.
        if (plan[i].placeRegister == 0 && i != 0)
            SetMapAddress(map, plan[i].address);
        if (plan[i].placeRegister != 0)
            SetDefault(0, plan[i].placeRegister, placed ? plan[i].address : 0);
    }
    SetDefault(0, kFamily, hdmi ? kFamilyHdmiReceiver : kFamilyFrontEnd);
    SetDefault(0, kVariant, variant);
    SetReadOnly(0, kFamily);
    SetReadOnly(0, kVariant);
    // Signal status (no signal until a source model drives it).
    for (uint8_t reg : {uint8_t{0x42}, uint8_t{0x6A}, uint8_t{0x74}})
        SetReadOnly(0, reg);
    PlaceMaps();
}

void ReceiverChip::PlaceMaps() {
    for (int map = 1; map < MapCount(); ++map) {
        if (placeRegister_[map] != 0)
            SetMapAddress(map, Get(0, placeRegister_[map]));
    }
}

void ReceiverChip::SetReset(bool held) {
    if (held == InReset())
        return;
    SetPresent(!held);
    if (!held) {
        ResetRegisters();
        PlaceMaps();
    }
}

bool ReceiverChip::OnWrite(int map, uint8_t reg, uint8_t value) {
    RegisterMapDevice::OnWrite(map, reg, value);
    if (map == 0) {
        for (int m = 1; m < MapCount(); ++m) {
            if (placeRegister_[m] == reg)
                SetMapAddress(m, value);
        }
    }
    return true;
}

}  // namespace qn::sim
