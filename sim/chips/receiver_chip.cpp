#include "sim/chips/receiver_chip.h"

#include <algorithm>
#include <iterator>

namespace qn::sim {

namespace {

constexpr uint8_t kTermination = 0x83;  // HDMI map: bit 0 set switches the input off
constexpr uint8_t kChangeClear = 0x85;  // IO map: write 1s to clear change flags
constexpr uint8_t kChangeVideo = 0x01, kChangeFrequency = 0x02;
// The measurement clock: 28.636 MHz divided by 256.
constexpr uint64_t kMeasureClockHz = 28636000, kMeasureDivider = 256;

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
    // Termination is off until the driver enables it.
    SetDefault(kHdmiMap, kTermination, 0xFF);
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
        changes_ = 0;
    }
    Refresh();
}

bool ReceiverChip::OnWrite(int map, uint8_t reg, uint8_t value) {
    // A status register keeps what is written, but reads what the signal drives.
    RegisterMapDevice::OnWrite(map, reg, value);
    if (map == kIoMap) {
        for (int m = 1; m < MapCount(); ++m) {
            if (placeRegister_[m] == reg)
                SetMapAddress(m, value);
        }
        if (reg == kChangeClear)
            changes_ &= static_cast<uint8_t>(~value);
    }
    if (map == kHdmiMap && reg == kTermination)
        Refresh();
    return true;
}

uint8_t ReceiverChip::OnRead(int map, uint8_t reg) {
    if (kind_ == Kind::HdmiReceiver) {
        const int value = StatusRegister(map, reg);
        if (value >= 0)
            return static_cast<uint8_t>(value);
    }
    return RegisterMapDevice::OnRead(map, reg);
}

void ReceiverChip::ConnectSignal(const SignalTiming* timing, const SignalColour* colour) {
    connected_ = timing != nullptr;
    timing_ = timing != nullptr ? *timing : SignalTiming{};
    colour_ = colour != nullptr ? *colour : SignalColour{};
    changes_ |= kChangeVideo;
    Refresh();
}

void ReceiverChip::SetLinkMode(bool hdmi, bool encrypted) {
    hdmiMode_ = hdmi;
    encrypted_ = encrypted;
    changes_ |= kChangeVideo;
}

void ReceiverChip::SetHotPlug(bool high) {
    hotPlug_ = high;
    Refresh();
}

bool ReceiverChip::LinkUp() const {
    return kind_ == Kind::HdmiReceiver && Present() && connected_ && timing_.pixelClockHz != 0 &&
           hotPlug_ && (Get(kHdmiMap, kTermination) & 1) == 0;
}

uint64_t ReceiverChip::TmdsClockHz(const SignalTiming& timing, const SignalColour& colour) {
    return uint64_t{timing.pixelClockHz} * std::max(8u, colour.bits) / 8;
}

uint32_t ReceiverChip::FieldPeriodTicks(const SignalTiming& timing) {
    if (timing.pixelClockHz == 0)
        return 0;
    const uint64_t den = kMeasureDivider * uint64_t{timing.pixelClockHz};
    const uint64_t ticks =
        (uint64_t{timing.HTotal()} * timing.VTotal() * kMeasureClockHz + den / 2) / den;
    return static_cast<uint32_t>(std::min<uint64_t>(ticks, 0x1FFF));
}

void ReceiverChip::Refresh() {
    const bool up = LinkUp();
    const uint64_t tmds = up ? TmdsClockHz(timing_, colour_) : 0;
    if (up != lastUp_)
        changes_ |= kChangeVideo;
    if (tmds != lastTmds_)
        changes_ |= kChangeFrequency;
    lastUp_ = up;
    lastTmds_ = tmds;
}

int ReceiverChip::StatusRegister(int map, uint8_t reg) const {
    const auto high = [](uint32_t v, uint32_t mask) { return static_cast<int>(v >> 8 & mask); };
    const auto low = [](uint32_t v) { return static_cast<int>(v & 0xFF); };
    const bool up = LinkUp();
    const SignalTiming& t = timing_;
    if (map == kIoMap) {
        switch (reg) {
            case 0x6A:
                return up ? 0x53 : 0;
            case 0x42:
                return up ? 0x04 : 0;
            case 0x83:
            case 0x84:
                return changes_;
            default:
                return -1;
        }
    }
    if (map == kMeasurementMap) {
        const uint32_t ticks = up ? FieldPeriodTicks(t) : 0;
        if (reg == 0xB8)
            return high(ticks, 0x1F);
        if (reg == 0xB9)
            return low(ticks);
        return -1;
    }
    if (map != kHdmiMap)
        return -1;
    // The vertical values in half lines, by register pair from 0x26: field 0 total, field 1
    // total, field 0 front porch, field 1 front porch, field 0 sync, field 1 sync, field 0 back
    // porch, field 1 back porch.
    if (reg >= 0x26 && reg <= 0x35) {
        if (!up)
            return 0;
        const uint32_t f0[4] = {t.VTotal(), t.vFrontPorch, t.vSync, t.vBackPorch};
        const unsigned pair = (reg - 0x26) / 2;
        const bool field1 = pair % 2 == 1;
        const uint32_t lines = field1 && !t.interlaced ? 0 : f0[pair / 2];
        const uint32_t halves = 2 * lines;
        return (reg - 0x26) % 2 == 0 ? high(halves, 0x3F) : low(halves);
    }
    const uint32_t depth = colour_.bits >= 10 ? 1 : 0;
    switch (reg) {
        case 0x05:
            return up ? (hdmiMode_ ? 0x80 : 0) | (hdmiMode_ && encrypted_ ? 0x40 : 0) : 0;
        case 0x07:
            return up ? 0x20 | high(t.hActive, 0x1F) : 0;
        case 0x08:
            return up ? low(t.hActive) : 0;
        case 0x09:
            return up ? high(t.vActive, 0x1F) : 0;
        case 0x0A:
            return up ? low(t.vActive) : 0;
        case 0x0B:
            return up ? static_cast<int>(depth << 6) | (t.interlaced ? 0x20 : 0) |
                            high(t.vActive, 0x1F)
                      : 0;
        case 0x0C:
            return up ? low(t.vActive) : 0;
        case 0x1E:
            return up ? high(t.HTotal(), 0x3F) : 0;
        case 0x1F:
            return up ? low(t.HTotal()) : 0;
        case 0x20:
        case 0x21:
        case 0x22:
        case 0x23:
        case 0x24:
        case 0x25: {
            if (!up)
                return 0;
            const uint32_t values[3] = {t.hFrontPorch, t.hSync, t.hBackPorch};
            const uint32_t v = values[(reg - 0x20) / 2];
            return (reg - 0x20) % 2 == 0 ? high(v, 0xFF) : low(v);
        }
        case 0x51:
        case 0x52: {
            if (!up)
                return 0;
            // Whole MHz and 1/128 MHz, rounded.
            uint64_t units = (TmdsClockHz(t, colour_) * 128 + 500000) / 1000000;
            units = std::min<uint64_t>(units, 511 * 128 + 127);
            const uint64_t mhz = units >> 7, fraction = units & 0x7F;
            return reg == 0x51 ? static_cast<int>(mhz >> 1)
                               : static_cast<int>((mhz & 1) << 7 | fraction);
        }
        case 0x53:
            return up ? ColourSpaceCode() : 0;
        default:
            return -1;
    }
}

int ReceiverChip::ColourSpaceCode() const {
    const bool full = colour_.range == QuantRange::Full;
    switch (colour_.format) {
        case ColourFormat::Rgb:
            return full ? 1 : 0;
        case ColourFormat::Bt601:
            return full ? 6 : 2;
        case ColourFormat::Bt709:
            return full ? 7 : 3;
        case ColourFormat::Bt2020:
            return full ? 7 : 5;
    }
    return 0;
}

}  // namespace qn::sim
