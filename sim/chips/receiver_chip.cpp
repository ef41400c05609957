/*
 * Simulates a receiver chip whose registers partly keep what the bus writes and partly report the
 * signal at the input. A read tries the computed status values first and falls back to the stored
 * registers. Most of the reported state depends on LinkUp(), which combines reset, source,
 * hot-plug and termination. Changes to these end in Refresh(), which compares the link and its
 * clock with the values seen last, latches change flags and updates the interrupt output. Change
 * and packet flags stay latched until the bus writes ones to them or the chip leaves reset.
 */
#include "sim/chips/receiver_chip.h"

#include <algorithm>
#include <iterator>

namespace qn::sim {

namespace {

constexpr uint8_t kTermination = 0x83;  // HDMI map: bit 0 set switches the input off
constexpr uint8_t kChangeClear = 0x85;  // IO map: write 1s to clear change flags
constexpr uint8_t kChangeVideo = 0x01, kChangeFrequency = 0x02;
// Where each packet slot's header and body sit in the InfoFrame map.
constexpr uint8_t kPacketHeader = 0xE0;
// The offsets must ascend, because a body's room is the distance to the next entry: slot 0 has
// 0x1C = 28 bytes, slot 1 has 0x2A - 0x1C = 14. SetPacket and PacketRegister both rely on this.
constexpr uint8_t kPacketBody[ReceiverChip::kPacketSlots] = {0x00, 0x1C, 0x2A, 0x46, 0x54,
                                                             0x70, 0x8C, 0xA8, 0xC4};
constexpr size_t kPacketEnd = 0xE0;  // the last body ends before the headers
// The measurement clock: 28.636 MHz divided by 256.
constexpr uint64_t kMeasureClockHz = 28636000, kMeasureDivider = 256;

// The usual address of one map and the IO register that holds it; a placing register of 0 marks a
// map that cannot be moved. The IO entry has address 0 because the constructor receives the real
// one.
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
// The first six entries must stay in the order of kIoMap to kMeasurementMap in both tables, since
// the shared code picks maps by index.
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
        // An unplaced chip resets its placing registers to 0, so its movable maps stay off the bus
        // until the driver writes addresses. This keeps two chips with the same plan from
        // answering at the same addresses.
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

// Copies the placing registers into the map addresses. OnWrite moves a map when its own register
// is written; this handles construction and reset, where all of those registers take their
// defaults together.
void ReceiverChip::PlaceMaps() {
    for (int map = 1; map < MapCount(); ++map) {
        if (placeRegister_[map] != 0)
            SetMapAddress(map, Get(0, placeRegister_[map]));
    }
}

void ReceiverChip::SetReset(bool held) {
    if (held == InReset())
        return;
    // Presence changes before Refresh(), because LinkUp() depends on it. Entering reset may latch
    // flags, but InterruptAsserted() ignores them while the chip is absent and the release clears
    // them. After release the termination default keeps the link down until the driver switches it
    // on.
    SetPresent(!held);
    if (!held) {
        ResetRegisters();
        PlaceMaps();
        changes_ = 0;
        packetsNew_ = 0;
        packetsChanged_ = 0;
    }
    Refresh();
}

bool ReceiverChip::OnWrite(int map, uint8_t reg, uint8_t value) {
    // A status register keeps what is written, but reads what the signal drives.
    RegisterMapDevice::OnWrite(map, reg, value);
    if (map == kIoMap) {
        // Maps at fixed addresses (no placing register) stay where they are.
        for (int m = 1; m < MapCount(); ++m) {
            if (placeRegister_[m] != 0 && placeRegister_[m] == reg)
                SetMapAddress(m, value);
        }
        // Ones clear and zeros keep: with changes_ at 0x03, writing 0x01 leaves 0x02.
        if (reg == kChangeClear)
            changes_ &= static_cast<uint8_t>(~value);
        // Slots 0 to 7 are cleared through one register. Slot 8 is bit 8 of the mask, which a byte
        // cannot reach, so it is cleared through bit 0 of a second register.
        if (reg == 0x7B)
            packetsNew_ &= ~uint32_t{value};
        if (reg == 0x80 && (value & 1) != 0)
            packetsNew_ &= ~0x100u;
        // This register also clears the two audio clock flags, which take no part in the interrupt
        // level.
        if (reg == 0x80)
            acrChanges_ &= static_cast<uint8_t>(~(value & 0x18));
        if (reg == 0x62)
            packetsChanged_ &= ~uint32_t{value};
        if (reg == 0x67 && (value & 1) != 0)
            packetsChanged_ &= ~0x100u;
    }
    // Termination is an input of LinkUp(), so this write can raise or drop the link. The base call
    // above must have stored the value first.
    if (map == kHdmiMap && reg == kTermination)
        Refresh();
    UpdateInterrupt();
    return true;
}

bool ReceiverChip::InterruptAsserted() const {
    return Present() && (changes_ != 0 || packetsNew_ != 0 || packetsChanged_ != 0);
}

// Calls the observer on a change of level only. The new level is stored before the call, so an
// observer that accesses the chip from inside it does not trigger the same report again.
void ReceiverChip::UpdateInterrupt() {
    const bool level = InterruptAsserted();
    if (level == interruptLevel_)
        return;
    interruptLevel_ = level;
    if (interrupt_)
        interrupt_(level);
}

uint8_t ReceiverChip::OnRead(int map, uint8_t reg) {
    // Zero is a valid status value, so -1 marks a register that is not computed.
    const int value = StatusRegister(map, reg);
    if (value >= 0)
        return static_cast<uint8_t>(value);
    return RegisterMapDevice::OnRead(map, reg);
}

void ReceiverChip::ConnectSignal(const SignalTiming* timing, const SignalColour* colour) {
    connected_ = timing != nullptr;
    timing_ = timing != nullptr ? *timing : SignalTiming{};
    colour_ = colour != nullptr ? *colour : SignalColour{};
    // Set even when the new signal matches the old one; Refresh() alone would notice just a change
    // of link state or clock.
    changes_ |= kChangeVideo;
    Refresh();
}

void ReceiverChip::SetLinkMode(bool hdmi, bool encrypted) {
    hdmiMode_ = hdmi;
    encrypted_ = encrypted;
    changes_ |= kChangeVideo;
    // Refresh() is not needed here, as neither the link state nor the clock rate is computed from
    // these two members.
    UpdateInterrupt();
}

void ReceiverChip::SetHotPlug(bool high) {
    hotPlug_ = high;
    // While the chip is in reset the source is told that hot-plug is low, whatever level the board
    // drives.
    if (source_ != nullptr)
        source_->OnHotPlug(high && Present(), PresentedEdid(), (Get(kHdmiMap, 0x00) & 0x80) == 0);
    Refresh();
}

void ReceiverChip::ConnectSource(std::shared_ptr<HdmiSource> source, const SignalTiming& raster) {
    source_ = std::move(source);
    if (source_ == nullptr) {
        // The link goes down first, so Refresh() flags the filled slots as changed. Emptying them
        // afterwards raises no further flags, because SetPacket flags nothing without a link.
        ConnectSignal(nullptr, nullptr);
        for (unsigned slot = 0; slot < kPacketSlots; ++slot)
            SetPacket(slot, {});
        return;
    }
    // source_ is already set at this point, because the Refresh() inside ConnectSignal takes the
    // clock rate from the source's link. The packets follow the signal, so their arrival is judged
    // against the new link state.
    SetLinkMode(source_->Link().Hdmi(), source_->Link().encrypted);
    ConnectSignal(&raster, &source_->Colour());
    for (unsigned slot = 0; slot < kPacketSlots; ++slot)
        SetPacket(slot, source_->InfoFrame(slot));
    acrChanges_ = source_->SendsAudio() ? 0x18 : 0;
    // A source plugged into a port whose hot-plug is already high reads the EDID at once.
    source_->OnHotPlug(hotPlug_ && Present(), PresentedEdid(), (Get(kHdmiMap, 0x00) & 0x80) == 0);
}

std::vector<uint8_t> ReceiverChip::PresentedEdid() const {
    if (!Present() || (Get(kRepeaterMap, 0x74) & 1) == 0)
        return {};
    std::vector<uint8_t> edid(256);
    for (unsigned i = 0; i < 256; ++i)
        edid[i] = Get(kEdidMap, static_cast<uint8_t>(i));
    // Byte 126 of an EDID counts its extension blocks. With none, just the 128-byte base block is
    // presented; with one or more, the whole 256-byte RAM is.
    edid.resize(edid[126] != 0 ? 256 : 128);
    return edid;
}

uint64_t ReceiverChip::InputTmdsHz() const {
    if (!LinkUp())
        return 0;
    // A whole source brings its own link encoding and depth, which set the rate; a bare signal has
    // just its raster and colour depth.
    if (source_ != nullptr) {
        return TmdsCharacterRateHz(timing_, source_->Link());
    }
    return TmdsClockHz(timing_, colour_);
}

// Status, packet, audio and clock values all pass through this test. A change to any of its inputs
// has to be followed by Refresh(), or the change flags and the interrupt miss it.
bool ReceiverChip::LinkUp() const {
    return Present() && connected_ && timing_.pixelClockHz != 0 && hotPlug_ &&
           (Get(kHdmiMap, kTermination) & 1) == 0;
}

uint64_t ReceiverChip::TmdsClockHz(const SignalTiming& timing, const SignalColour& colour) {
    // Depths below 8 count as 8. A 148.5 MHz pixel clock at 10 bits gives 185.625 MHz. The product
    // needs 64 bits: 594 MHz times 8 no longer fits in 32.
    return uint64_t{timing.pixelClockHz} * std::max(8u, colour.bits) / 8;
}

uint32_t ReceiverChip::FieldPeriodTicks(const SignalTiming& timing) {
    if (timing.pixelClockHz == 0)
        return 0;
    // Adding half the divisor rounds to the nearest tick. For 2200 x 1125 at 148.5 MHz the field
    // lasts 1/60 s, or 1864.3 ticks, and the result is 1864.
    const uint64_t den = kMeasureDivider * uint64_t{timing.pixelClockHz};
    const uint64_t ticks =
        (uint64_t{timing.HTotal()} * timing.VTotal() * kMeasureClockHz + den / 2) / den;
    // The register pair holds 13 bits, so a very long field reads as the maximum instead of
    // wrapping.
    return static_cast<uint32_t>(std::min<uint64_t>(ticks, 0x1FFF));
}

void ReceiverChip::SetPacket(unsigned slot, std::vector<uint8_t> packet) {
    if (slot >= kPacketSlots)
        return;
    const size_t end = slot + 1 < kPacketSlots ? kPacketBody[slot + 1] : kPacketEnd;
    // Three header bytes plus the body's room: slot 1 keeps 3 + 14 = 17 bytes, and the last slot 3
    // + 28 = 31.
    const size_t room = 3 + (end - kPacketBody[slot]);
    if (packet.size() > room)
        packet.resize(room);
    // Compared after cutting, so a packet that differs just in the dropped bytes raises no flag.
    if (packet == packets_[slot])
        return;
    // Without a link the packet is stored silently, and Refresh() flags it as new when the link
    // comes up. With a link, emptying a filled slot counts as a change.
    const bool up = LinkUp();
    if (up && packets_[slot].empty())
        packetsNew_ |= 1u << slot;
    else if (up)
        packetsChanged_ |= 1u << slot;
    packets_[slot] = std::move(packet);
    UpdateInterrupt();
}

uint32_t ReceiverChip::ValidPackets() const {
    if (!LinkUp())
        return 0;
    uint32_t valid = 0;
    for (unsigned slot = 0; slot < kPacketSlots; ++slot) {
        if (!packets_[slot].empty())
            valid |= 1u << slot;
    }
    return valid;
}

int ReceiverChip::PacketRegister(int map, uint8_t reg) const {
    if (map == kIoMap) {
        const uint32_t valid = ValidPackets();
        switch (reg) {
            case 0x60:
                return static_cast<int>(valid & 0xFF);
            case 0x65:
                // This register is shared between slot 8 in bit 0 and the audio channel status in
                // bit 7, so both are merged here. The max keeps a -1 from setting all the bits in
                // the OR.
                return static_cast<int>(valid >> 8 & 1) | std::max(AudioRegister(map, reg), 0);
            case 0x7A:
                return static_cast<int>(packetsNew_ & 0xFF);
            case 0x7F:
                return static_cast<int>(packetsNew_ >> 8 & 1);
            case 0x61:
                return static_cast<int>(packetsChanged_ & 0xFF);
            case 0x66:
                return static_cast<int>(packetsChanged_ >> 8 & 1);
            default:
                return -1;
        }
    }
    if (map != kInfoFrameMap)
        return -1;
    const bool up = LinkUp();
    // Headers are packed three bytes per slot: 0xE4 is offset 4, which is byte 1 of slot 1.
    if (reg >= kPacketHeader && reg < kPacketHeader + 3 * kPacketSlots) {
        const std::vector<uint8_t>& p = packets_[(reg - kPacketHeader) / 3];
        const size_t at = (reg - kPacketHeader) % 3;
        return up && at < p.size() ? p[at] : 0;
    }
    if (reg >= kPacketEnd)
        return -1;
    // Searches down for the body that contains the register; slot 0 starts at 0, so the loop
    // always ends. Register 0x30 falls in slot 2, which starts at 0x2A, and gives packet byte 3 +
    // 6 = 9.
    unsigned slot = kPacketSlots - 1;
    while (reg < kPacketBody[slot])
        --slot;
    const std::vector<uint8_t>& p = packets_[slot];
    const size_t at = 3 + (reg - kPacketBody[slot]);
    return up && at < p.size() ? p[at] : 0;
}

void ReceiverChip::Refresh() {
    const bool up = LinkUp();
    // Packets come and go with the link.
    if (up != lastUp_) {
        // A rising link marks filled slots as new; a falling one marks them as changed, the flag
        // that also stands for a packet going away.
        for (unsigned slot = 0; slot < kPacketSlots; ++slot) {
            if (!packets_[slot].empty())
                (up ? packetsNew_ : packetsChanged_) |= 1u << slot;
        }
    }
    const uint64_t tmds = InputTmdsHz();
    if (up != lastUp_)
        changes_ |= kChangeVideo;
    if (tmds != lastTmds_)
        changes_ |= kChangeFrequency;
    // Remembering both values makes a repeated call without a change latch nothing. The interrupt
    // is updated last, since its level comes from the flags set above.
    lastUp_ = up;
    lastTmds_ = tmds;
    UpdateInterrupt();
}

int ReceiverChip::StatusRegister(int map, uint8_t reg) const {
    const auto high = [](uint32_t v, uint32_t mask) { return static_cast<int>(v >> 8 & mask); };
    const auto low = [](uint32_t v) { return static_cast<int>(v & 0xFF); };
    if (const int packet = PacketRegister(map, reg); packet >= 0)
        return packet;
    const bool up = LinkUp();
    const SignalTiming& t = timing_;
    // IO results are skipped, because PacketRegister has already merged the audio bit into IO
    // 0x65.
    if (const int audio = AudioRegister(map, reg); audio >= 0 && map != kIoMap)
        return audio;
    // The front end has its own lock bits. Its other IO registers fall through to the shared block
    // below, whose 0x6A case is therefore reached by the HDMI receiver alone.
    if (map == kIoMap && kind_ == Kind::AnalogFrontEnd) {
        switch (reg) {
            case 0x6A:
                return up ? 0x22 : 0;
            case 0x74:
                return up ? 0x03 : 0;
            default:
                break;
        }
    }
    if (map == kIoMap) {
        switch (reg) {
            case 0x6A:
                return up ? 0x53 : 0;
            case 0x7E:
                return acrChanges_;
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
        // Each value takes two registers, and fields alternate within a quantity. Register 0x2B is
        // offset 5, so pair 2: the field 0 front porch, low byte. A total of 1125 lines is 2250
        // halves, or 0x08CA, read as 0x08 and 0xCA.
        const unsigned pair = (reg - 0x26) / 2;
        const bool field1 = pair % 2 == 1;
        const uint32_t lines = field1 && !t.interlaced ? 0 : f0[pair / 2];
        const uint32_t halves = 2 * lines;
        return (reg - 0x26) % 2 == 0 ? high(halves, 0x3F) : low(halves);
    }
    // 4:2:2 travels in the 8-bit framing whatever its depth.
    const unsigned bits = source_ == nullptr ? colour_.bits
                          : source_->Link().encoding == PixelEncoding::Ycbcr422
                              ? 8
                              : source_->Link().depth;
    const uint32_t depth = bits >= 16 ? 3 : bits >= 12 ? 2 : bits >= 10 ? 1 : 0;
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
            // For example, 1080 progressive lines (0x438) at 10 bits read 0x40 | 0x04 = 0x44.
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
            uint64_t units = (InputTmdsHz() * 128 + 500000) / 1000000;
            // Nine bits hold the whole MHz, so higher rates stop at the largest value instead of
            // wrapping.
            units = std::min<uint64_t>(units, 511 * 128 + 127);
            // The lowest MHz bit moves into the second register: 148.5 MHz is 19008 units, so 148
            // and 64, read as 0x4A and 0x40.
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

int ReceiverChip::AudioRegister(int map, uint8_t reg) const {
    // Audio counts as present in HDMI mode only, so a source that sends it over a DVI link reads
    // as silent.
    const bool audio = LinkUp() && source_ != nullptr && source_->SendsAudio() && hdmiMode_;
    // With no source a default LinkAudio is used, so the code below needs no null check; the
    // reference keeps that temporary alive until the function returns.
    const LinkAudio& a = source_ != nullptr ? source_->Link().audio : LinkAudio{};
    if (map == kIoMap) {
        if (reg == 0x65)
            return audio && a.channelStatus ? 0x80 : 0;
        return -1;
    }
    if (map != kHdmiMap)
        return -1;
    if (reg == 0x04)
        return audio ? 1 : 0;
    if (reg >= 0x36 && reg <= 0x3A) {
        if (!audio || !a.channelStatus)
            return 0;
        return ChannelStatusBytes(a)[reg - 0x36];
    }
    if (reg >= 0x5B && reg <= 0x5F) {
        // CTS and N are 20 bits each and share the middle byte. CTS 148500 (0x24414) with N 6144
        // (0x01800) reads as 0x24, 0x41, 0x40, 0x18, 0x00.
        const AcrValues acr = audio ? LinkAcr(a, InputTmdsHz()) : AcrValues{};
        switch (reg) {
            case 0x5B:
                return static_cast<int>(acr.cts >> 12 & 0xFF);
            case 0x5C:
                return static_cast<int>(acr.cts >> 4 & 0xFF);
            case 0x5D:
                return static_cast<int>((acr.cts & 0x0F) << 4 | (acr.n >> 16 & 0x0F));
            case 0x5E:
                return static_cast<int>(acr.n >> 8 & 0xFF);
            default:
                return static_cast<int>(acr.n & 0xFF);
        }
    }
    return -1;
}

int ReceiverChip::ColourSpaceCode() const {
    // Any range other than Full is reported as limited.
    const bool full = colour_.range == QuantRange::Full;
    switch (colour_.format) {
        case ColourFormat::Rgb:
            return full ? 1 : 0;
        case ColourFormat::Bt601:
            return full ? 6 : 2;
        case ColourFormat::Bt709:
            return full ? 7 : 3;
        case ColourFormat::Bt2020:
            // Full-range BT.2020 shares code 7 with full-range BT.709, so the register alone
            // cannot tell them apart.
            return full ? 7 : 5;
    }
    return 0;
}

}  // namespace qn::sim
