/*
 * Drives an HDMI receiver chip over I2C, from reset and EDID presentation to signal status
 * records. Attach fixes the bus and map addresses that the later steps use, and Start then resets
 * the chip, loads its register table and shows the port to the source. Measure works in stages
 * (link bits, clock, geometry, colour, lock state, high-rate mode, audio), and a stage that finds
 * no usable signal ends the pass with the state set so far. Clock, N and CTS are kept between
 * passes and reread when a change flag is set or the clock has gone. TakeStatusInterrupt shares
 * that cached state, because it clears the same change flags that ReadClock looks at.
 */
#include "driver/input/hdmi/hdmi_receiver_i2c.h"

#include <algorithm>

#include "driver/input/hdmi/hdmi_receiver_tables.h"
#include "driver/input/timing/cta861_formats.h"

namespace {

using namespace HdmiChipMap;

// IO map.
constexpr UCHAR kIoVariant = 0xEB;
constexpr UCHAR kIoLink = 0x6A;  // bit 4 TMDS clock, 6 clock locked, 0 H lock, 1 V lock
constexpr UCHAR kLinkClock = 0x10, kLinkClockLocked = 0x40, kLinkHLock = 0x01, kLinkVLock = 0x02;
constexpr UCHAR kIoVideoLock = 0x42;  // bit 2
// ReadClock looks at 0x83 and TakeStatusInterrupt at 0x84, but both clear through 0x85, so
// clearing on one path also affects what the other can still see.
constexpr UCHAR kIoChanges = 0x83, kIoInterruptStatus = 0x84, kIoChangeClear = 0x85;
constexpr UCHAR kChangeFrequency = 0x02;
constexpr UCHAR kIoAcrChanges = 0x7E, kIoAcrChangeClear = 0x80;
constexpr UCHAR kAcrChanged = 0x18;
// HDMI map.
constexpr UCHAR kHdmiHdcp = 0x00;
constexpr UCHAR kHdmiMode = 0x05;        // bit 7 HDMI, bit 6 encrypted
constexpr UCHAR kHdmiWidth = 0x07;       // bit 5 H lock, 0x07..0x0C active sizes
constexpr UCHAR kHdmiTotalWidth = 0x1E;  // 0x1E..0x25 H total and porches
constexpr UCHAR kHdmiVertical = 0x26;    // 0x26..0x35 vertical values in half lines
constexpr UCHAR kHdmiHalfWidth = 0x4C;   // bit 2: active width under half the total
constexpr UCHAR kHdmiTmds = 0x51;        // 0x51, 0x52
constexpr UCHAR kHdmiColourSpace = 0x53;
constexpr UCHAR kHdmiAcr = 0x5B;  // 0x5B..0x5F CTS and N
constexpr UCHAR kHdmiTermination = 0x83;
constexpr UCHAR kHdmiAudio = 0x04;          // bit 0: audio present
constexpr UCHAR kHdmiChannelStatus = 0x36;  // 0x36..0x3A: channel-status bytes 0..4
// The same register also carries the valid bit of packet slot 8 in bit 0, which ReadPackets uses.
constexpr UCHAR kIoPacketValidHigh = 0x65;  // bit 7: channel status received
// Repeater map.
constexpr UCHAR kRepeaterEdidEnable = 0x74;
// Measurement map.
constexpr UCHAR kMeasureFieldPeriod = 0xB8;  // 0xB8, 0xB9

// Two-byte values in the chip are stored high byte first: 0x04, 0x65 gives 1125.
constexpr ULONG Word(const UCHAR* bytes) {
    return ULONG{bytes[0]} << 8 | bytes[1];
}

// The numbers are those of the status records, and ProgramColourSpace takes the same format and
// quantization codes. Saturation is kept apart from quantization because the extended-gamut codes
// 4 and 5 pair limited quantization with extended saturation.
struct ColourSpace {
    LONG format;
    LONG quantization;
    LONG saturation;
};

// HDMI 0x53 bits 3..0 as colour format, quantization and saturation.
ColourSpace ColourSpaceOf(UCHAR code) {
    constexpr LONG kRgb = 1, k601 = 2, k709 = 3;
    constexpr LONG kFull = 1, kLimited = 2, kExtended = 3;
    switch (code & 0x0F) {
        case 0:
            return {kRgb, kLimited, kLimited};
        case 3:
            return {k709, kLimited, kLimited};
        case 4:
            return {k601, kLimited, kExtended};
        case 5:
            return {k709, kLimited, kExtended};
        case 6:
            return {k601, kFull, kFull};
        case 7:
            return {k709, kFull, kFull};
        case 2:
        case 8:
        case 9:
            return {k601, kLimited, kLimited};
        default:  // 1, 10 to 15
            return {kRgb, kFull, kFull};
    }
}

// InfoFrame payload byte `n` (1-based) of a stored packet: header, checksum, payload.
constexpr UCHAR Payload(const UCHAR (&packet)[31], ULONG n) {
    // Three header bytes and the checksum come first, so byte 1 is packet[4] and the largest
    // payload, 27 bytes, ends at packet[30], the last element.
    return packet[3 + n];
}

}  // namespace

void I2cHdmiReceiver::Attach(I2cAccess* bus, RegisterAccess* registers, bool tmdsTuning, Kind kind,
                             const ChipMaps& maps) {
    kind_ = kind;
    maps_ = maps;
    // The front end's own IO address replaces the one in `maps`. This has to precede the copy into
    // io_, which the IO map accesses use.
    if (kind == Kind::kFrontEnd)
        maps_.io = kFrontEndIo;
    io_ = maps_.io;
    // Tuning stays off for the front end whatever the board asks. The same flag gates
    // FollowHighRate, so that kind never enters the high-rate mode either.
    tmdsTuning = tmdsTuning && kind == Kind::kReceiver;
    bus_ = bus;
    registers_ = registers;
    frontEnd_ = FrontEndBlock(registers);
    tmdsTuning_ = tmdsTuning;
}

UCHAR I2cHdmiReceiver::Read(UCHAR map, UCHAR reg) {
    UCHAR value = 0xFF;
    if (bus_ == nullptr || !bus_->ReadByte(kHdmiChipPort, map, reg, &value))
        return 0xFF;
    return value;
}

// On failure the whole buffer is overwritten, so a caller does not mix bytes of a partial read
// with old contents.
void I2cHdmiReceiver::ReadBlock(UCHAR map, UCHAR reg, UCHAR* out, ULONG count) {
    if (bus_ == nullptr || !bus_->ReadBytes(kHdmiChipPort, map, reg, out, count))
        std::fill(out, out + count, UCHAR{0xFF});
}

void I2cHdmiReceiver::Write(UCHAR map, UCHAR reg, UCHAR value) {
    if (bus_ != nullptr)
        bus_->WriteByte(kHdmiChipPort, map, reg, value);
}

void I2cHdmiReceiver::Sleep(ULONG milliseconds) {
    if (registers_ != nullptr)
        registers_->SleepMilliseconds(milliseconds);
}

void I2cHdmiReceiver::Start(const UCHAR* edid, ULONG edidLength, bool hdcpEnabled) {
    PulseReset();
    Initialise();
    PresentPort(edid, edidLength, hdcpEnabled);
}

void I2cHdmiReceiver::Initialise() {
    // An identification other than variant A, including one that matches nothing known, selects
    // table B and variant 1.
    const bool variantA = Read(io_, kIoVariant) == kHdmiChipVariantA;
    variant_ = variantA ? 0 : 1;
    const ChipRegisterTable table = variantA ? HdmiInitTableA() : HdmiInitTableB();
    for (ULONG i = 0; i < table.count; ++i)
        WriteTableEntry(table.writes[i]);
}

// Blocking form of the presentation: low, 50 ms, write, 50 ms, high. `also` receives the EDID and
// HDCP setting inside the same low period, while the hot-plug line is driven through this object
// alone. BeginPresentation and PresentationStep do the same work without sleeping.
void I2cHdmiReceiver::PresentPort(const UCHAR* edid, ULONG edidLength, bool hdcpEnabled,
                                  I2cHdmiReceiver* also) {
    DropHotPlug();
    Sleep(kHdmiPresentMilliseconds);
    WriteEdidAndHdcp(edid, edidLength, hdcpEnabled);
    if (also != nullptr)
        also->WriteEdidAndHdcp(edid, edidLength, hdcpEnabled);
    Sleep(kHdmiPresentMilliseconds);
    RaiseHotPlug();
}

void I2cHdmiReceiver::WriteTableEntry(const ChipRegisterWrite& w) {
    // The tables place the maps at their standard addresses: a chip placed elsewhere gets its
    // own addresses, both as targets and as the values of the IO map's placement registers.
    const UCHAR address = PlacedAddress(maps_, w.address);
    // The test uses the table's standard address, not the translated one. In these IO registers
    // the value is itself a map address and must be translated too; in other registers it is plain
    // data, and translating it would corrupt a setting that happens to equal a map address.
    const bool placement = w.address == kIo && (w.reg == 0xF4 || w.reg == 0xF5 ||
                                                (w.reg >= 0xF8 && w.reg <= 0xFB) || w.reg == 0xFD);
    Write(address, w.reg, placement ? PlacedAddress(maps_, w.value) : w.value);
}

// Calling this again in the middle of a sequence starts it over: the line goes low and the next
// step writes the EDID, so a newer EDID replaces one already written but not yet announced.
void I2cHdmiReceiver::BeginPresentation() {
    DropHotPlug();
    presentation_ = Presentation::kHotPlugDropped;
}

// Returns true after the EDID step, since the hot-plug step is still to come, and false after that
// one. In the idle state, as after CancelPresentation, a late timer expiry touches neither the
// chip nor the line.
bool I2cHdmiReceiver::PresentationStep(const UCHAR* edid, ULONG edidLength, bool hdcpEnabled) {
    switch (presentation_) {
        case Presentation::kHotPlugDropped:
            WriteEdidAndHdcp(edid, edidLength, hdcpEnabled);
            presentation_ = Presentation::kEdidWritten;
            return true;
        case Presentation::kEdidWritten:
            RaiseHotPlug();
            presentation_ = Presentation::kIdle;
            return false;
        case Presentation::kIdle:
            break;
    }
    return false;
}

void I2cHdmiReceiver::ProgramColourSpace(LONG colourFormat, LONG quantization) {
    const bool full = quantization == 1;
    UCHAR value;
    switch (colourFormat) {
        case 2:  // BT.601
            value = full ? 0x60 : 0x25;
            break;
        case 3:  // BT.709
            value = full ? 0x70 : 0x35;
            break;
        default:  // RGB, and the formats the front end has no setting of its own for
            value = full ? 0x12 : 0x07;
            break;
    }
    Write(io_, 0x02, value);
}

// Goes to the bus directly instead of through Read, so that a failed access yields 0, meaning no
// clock and no lock, and not 0xFF with all lock bits set.
UCHAR I2cHdmiReceiver::LinkStatus() {
    UCHAR link = 0;
    if (bus_ == nullptr || !bus_->ReadByte(kHdmiChipPort, io_, kIoLink, &link))
        return 0;
    if (kind_ == Kind::kReceiver)
        return link;
    // Front end: 0x6A bit 1 a clock, bit 5 with 0x74 bit 0 locked, 0x74 bit 1 vertical lock.
    UCHAR lock = 0;
    // If this second read fails, the clock can still be reported, but none of the locks.
    if (!bus_->ReadByte(kHdmiChipPort, io_, 0x74, &lock))
        lock = 0;
    UCHAR status = 0;
    if ((link & 0x02) != 0)
        status |= kLinkClock;
    // The front end has one condition for both locks, so clock lock and H lock are set together.
    // For example 0x6A = 0x22 with 0x74 = 0x03 gives 0x10 | 0x41 | 0x02 = 0x53.
    if ((link & 0x20) != 0 && (lock & 0x01) != 0)
        status |= kLinkClockLocked | kLinkHLock;
    if ((lock & 0x02) != 0)
        status |= kLinkVLock;
    return status;
}

// The EDID is disabled while its RAM is rewritten and enabled again before the termination is
// restored, so a source cannot read a half-written block. A null or empty EDID leaves the RAM as
// it was, but the rest of the sequence still runs. Longer data is cut: of 384 bytes, the first 256
// are written.
void I2cHdmiReceiver::WriteEdidAndHdcp(const UCHAR* edid, ULONG edidLength, bool hdcpEnabled) {
    Write(maps_.hdmi, kHdmiTermination, 0xFF);
    Write(maps_.repeater, kRepeaterEdidEnable, 0x00);
    const ULONG length = std::min(edidLength, kHdmiChipEdidBytes);
    if (edid != nullptr && length != 0 && bus_ != nullptr)
        bus_->WriteBytes(kHdmiChipPort, maps_.edid, 0, edid, length);
    Write(maps_.repeater, kRepeaterEdidEnable, 0x01);
    Write(maps_.hdmi, kHdmiTermination, 0xFE);
    Write(maps_.hdmi, kHdmiHdcp, hdcpEnabled ? 0x08 : 0x88);
}

bool I2cHdmiReceiver::TakeStatusInterrupt() {
    const UCHAR status = Read(io_, kIoInterruptStatus);
    if (status == 0)
        return false;
    // Writes back just the bits that were read, so the acknowledgement does not cover a change
    // that was not yet seen.
    Write(io_, kIoChangeClear, status);
    // Clearing the interrupt clears the frequency-change flag too: the status steps that follow
    // must still read the new frequency.
    if ((status & kChangeFrequency) != 0)
        frequencyRead_ = false;
    return true;
}

// Works from three masks with bit n for slot n: `fresh` (arrived or changed), `valid` (held by the
// chip) and `dropped_` (too long, remembered between calls). Packet bytes in `out` count only
// where the `read` bit is set; a dropped slot may hold a bare header.
void I2cHdmiReceiver::ReadPackets(ULONG previouslyValid, PacketRead& out) {
    out = PacketRead{};
    // Arrived, changed and valid: slots 0..7 in one register, slot 8 in bit 0 of another.
    const UCHAR arrivedLow = Read(io_, 0x7A), arrivedHigh = Read(io_, 0x7F) & 1;
    // The flags are cleared before the packets are read. A packet that arrives during the read
    // sets its flag again and is picked up by the next call; clearing afterwards would lose it.
    if (arrivedLow != 0)
        Write(io_, 0x7B, arrivedLow);
    if (arrivedHigh != 0)
        Write(io_, 0x80, 0x01);
    const UCHAR changedLow = Read(io_, 0x61), changedHigh = Read(io_, 0x66) & 1;
    if (changedLow != 0)
        Write(io_, 0x62, changedLow);
    if (changedHigh != 0)
        Write(io_, 0x67, 0x01);
    ULONG valid = Read(io_, 0x60) | ULONG{Read(io_, 0x65) & 1u} << 8;
    const ULONG fresh =
        (arrivedLow | ULONG{arrivedHigh} << 8) | (changedLow | ULONG{changedHigh} << 8);

    // Start of each slot's checksum and payload. The spacing matches the limits below: 28 bytes
    // for most slots (27 + 1), 14 for slots 1 and 3 (13 + 1), and slot 8 ends at 0xE0, where the
    // three-byte headers begin.
    static constexpr UCHAR kBody[kHdmiChipPacketSlots] = {0x00, 0x1C, 0x2A, 0x46, 0x54,
                                                          0x70, 0x8C, 0xA8, 0xC4};
    for (ULONG slot = 0; slot < kHdmiChipPacketSlots; ++slot) {
        const ULONG bit = 1u << slot;
        // A slot that changed because its packet went away is not read here, but it can still
        // appear in `report`.
        if ((fresh & valid & bit) == 0)
            continue;
        UCHAR(&packet)[kInfoFrameBytes] = out.packets[slot];
        ReadBlock(maps_.infoFrame, static_cast<UCHAR>(0xE0 + 3 * slot), packet, 3);
        packet[2] &= 0x1F;
        // The length comes from the source, so it is checked before the body is read: a longer one
        // would run into the next slot's bytes. At the maximum of 27, the header, checksum and
        // payload fill the 31-byte buffer exactly.
        const ULONG limit = slot == 1 || slot == 3 ? 13 : 27;
        if (packet[2] > limit) {
            dropped_ |= bit;
            continue;
        }
        // The checksum, then the payload.
        ReadBlock(maps_.infoFrame, kBody[slot], packet + 3, ULONG{packet[2]} + 1);
        dropped_ &= ~bit;
        out.read |= bit;
    }
    // A dropped packet stays invalid while the chip keeps it: the store holds an older one.
    dropped_ &= valid;
    valid &= ~dropped_;
    out.valid = valid;
    // Including the earlier mask lets the caller learn of a lost packet. With previouslyValid
    // 0x003, fresh 0x002 and valid 0x001, report is 0x002 while read is 0: slot 1 has gone.
    out.report = fresh & (valid | previouslyValid);
}

// Refreshes tmdsKhz_, n_ and cts_ when they have not been read since the clock came up or when the
// chip flags a change. Without clock lock the earlier values are left alone.
void I2cHdmiReceiver::ReadClock(UCHAR linkStatus) {
    if ((linkStatus & kLinkClockLocked) == 0)
        return;
    bool readFrequency = !frequencyRead_;
    if (!readFrequency && (Read(io_, kIoChanges) & kChangeFrequency) != 0) {
        // Cleared before the frequency is read, so a change during the read raises the flag again
        // for the next pass.
        Write(io_, kIoChangeClear, kChangeFrequency);
        readFrequency = true;
    }
    if (readFrequency) {
        UCHAR f[2];
        ReadBlock(maps_.hdmi, kHdmiTmds, f, 2);
        // Nine bits of whole MHz, then seven bits in steps of 1/128 MHz. Bytes 0x4A, 0x20 give 148
        // MHz and 32 * 1000 / 128 = 250, so 148250 kHz.
        const ULONG mhz = ULONG{f[0]} << 1 | f[1] >> 7;
        tmdsKhz_ = mhz * 1000 + ((ULONG{f[1]} & 0x7F) * 1000 >> 7);
        frequencyRead_ = true;
        // The table depends on the clock, so it is rewritten each time the frequency is read
        // again.
        if (tmdsTuning_) {
            const ChipRegisterTable table = HdmiTuningTable(tmdsKhz_);
            for (ULONG i = 0; i < table.count; ++i)
                WriteTableEntry(table.writes[i]);
        }
    }
    bool readAcr = !acrRead_;
    if (!readAcr && (Read(io_, kIoAcrChanges) & kAcrChanged) != 0) {
        Write(io_, kIoAcrChangeClear, kAcrChanged);
        readAcr = true;
    }
    if (readAcr) {
        UCHAR a[5];
        ReadBlock(maps_.hdmi, kHdmiAcr, a, 5);
        // CTS and N are 20 bits each and share the middle byte. Bytes 24 41 40 18 00 (hex) give
        // CTS 0x24414 = 148500 and N 0x01800 = 6144.
        cts_ = ULONG{a[0]} << 12 | ULONG{a[1]} << 4 | a[2] >> 4;
        n_ = (ULONG{a[2]} & 0x0F) << 16 | ULONG{a[3]} << 8 | a[4];
        acrRead_ = true;
    }
}

void I2cHdmiReceiver::Measure(InputStatusSet& records, const Limits& limits) {
    // A chip that does not answer reports no clock: all ones would claim a signal nobody sent.
    const UCHAR link = LinkStatus();
    if ((link & kLinkClock) == 0) {
        // Forgetting the cached values makes the next clock be read afresh, even if the chip
        // raises no change flag for it.
        tmdsKhz_ = 0;
        frequencyRead_ = false;
        acrRead_ = false;
        cts_ = 0;
        n_ = 0;
        records.video.state = kSignalNone;
        return;
    }
    ReadClock(link);
    // Stands as the result for each early return below; it is replaced once the geometry has been
    // accepted.
    records.video.state = kSignalUnsupported;
    if ((link & (kLinkClockLocked | kLinkHLock)) != (kLinkClockLocked | kLinkHLock))
        return;
    MeasuredVertical vertical{};
    if (!MeasureGeometry(records, limits, link, vertical))
        return;
    // Needs the HDMI mode and vertical values that MeasureGeometry has just stored, and in turn
    // supplies the encoding and depth that FollowHighRate uses.
    MeasureColour(records, limits, records.specific.hdmi.hdmiMode != 0, vertical);
    records.video.state = (Read(io_, kIoVideoLock) & 0x04) != 0 ? kSignalLocked : kSignalLocking;
    if (tmdsTuning_)
        FollowHighRate(records);
    MeasureAudio(records, limits);
}

void I2cHdmiReceiver::FollowHighRate(InputStatusSet& records) {
    VideoSignalStatus& video = records.video;
    const HdmiStatusPart& hdmi = records.specific.hdmi;
    const bool packed422 = hdmi.pixelEncoding == 1;
    const ULONG depth = hdmi.colourDepth != 0 ? hdmi.colourDepth : 8;
    // Pixel rate in kHz. Deep colour raises the TMDS clock by depth / 8, so 185625 kHz at 10 bits
    // is 148500. 4:2:2 is carried at the pixel clock and must not be scaled, although
    // MeasureColour reports it with depth 12.
    const ULONGLONG rate = packed422 ? tmdsKhz_ : ULONGLONG{tmdsKhz_} * 8 / depth;
    const bool enter = rate > 169999;
    // The mode registers are written on a transition alone, not on each pass. The mode begins at
    // 170000 kHz: 297000 enters it, 148500 leaves it.
    if (enter != highRate_) {
        highRate_ = enter;
        Write(io_, 0x00, enter ? 0x19 : 0x08);
        Write(io_, 0x01, enter ? 0x05 : 0x06);
        Write(io_, 0x03, enter ? (packed422 ? 0x96 : 0x54) : 0x42);
        Write(io_, 0x06, enter ? 0xA0 : 0xA6);
        Write(io_, 0xDD, 0x00);
        Write(io_, 0xE7, enter ? 0x04 : 0x00);
        Write(maps_.pll, 0xC3, enter ? 0x80 : 0x00);
        Write(maps_.pll, 0xCF, enter ? 0x03 : 0x00);
        Write(io_, 0xDB, enter ? 0x80 : 0x5F);
    }
    if (!highRate_ || rate == 0)
        return;
    video.inputMode = static_cast<UCHAR>(video.inputMode | 0x04 | (packed422 ? 0x08 : 0));
    const ULONGLONG pixels = ULONGLONG(ULONG(video.totalWidth)) * ULONG(video.totalHeight);
    // Replaces the duration from the field period count with one from the pixel clock, in 100 ns
    // units. A total of 4400 x 2250 at 297000 kHz gives 333333. The product needs 64 bits: 9900000
    // * 10000 is far beyond 32.
    video.frameDuration = static_cast<ULONG>(pixels * 10000 / rate);
    records.specific.hdmi.timing.frameDuration = video.frameDuration;
}

void I2cHdmiReceiver::MeasureAudio(InputStatusSet& records, const Limits& limits) {
    if ((Read(maps_.hdmi, kHdmiAudio) & 0x01) == 0)
        return;
    AudioSignalStatus& audio = records.audio;
    // Without channel status: linear PCM of 16 bits, the rate from the clock only.
    ChannelStatusAudio decoded{true, 16, 0};
    UCHAR cs[5] = {};
    const bool channelStatus = (Read(io_, kIoPacketValidHigh) & 0x80) != 0;
    if (channelStatus) {
        ReadBlock(maps_.hdmi, kHdmiChannelStatus, cs, 5);
        decoded = AudioFromChannelStatus(cs);
    }
    // The rate derived from clock, N and CTS takes precedence, and the one in the channel status
    // is the fallback. By the HDMI relation clock * N / (128 * CTS), 148500 kHz with N 6144 and
    // CTS 148500 means 48000 Hz.
    ULONG rate = MatchAudioRate(AudioRateFromClock(ULONGLONG{tmdsKhz_} * 1000, n_, cts_), false);
    if (rate == 0)
        rate = decoded.sampleRate;
    // With no rate from either source the audio record is left as the caller set it up, without
    // the channel status bytes.
    if (rate == 0)
        return;
    const bool linearPcm = decoded.linearPcm;
    const UCHAR bits = decoded.bitsPerSample;
    if (channelStatus) {
        audio.channelStatusPresent = 1;
        for (ULONG i = 0; i < 5; ++i)
            audio.channelStatus[i] = cs[i];
    }
    audio.linearPcm = linearPcm ? 1 : 0;
    audio.bitsPerSample = bits;
    FinishHdmiAudio(audio, rate, limits.audioInfoValid, limits.audioInfo);
    audio.localClock = 0;
    audio.sourceSelector = variant_;
    audio.formatCode = 0;
    static constexpr UCHAR kPath[4] = {0x01, 0x01, 0x17, 0x00};
    for (ULONG i = 0; i < 4; ++i)
        audio.parameters[i] = kPath[i];
    audio.trailer = 0;
}

// Fills the records as it goes, so a false return can leave part of them set. False means the
// picture cannot be captured as it stands: no H lock, encryption that is not allowed, no field
// period, or sizes outside the limits.
bool I2cHdmiReceiver::MeasureGeometry(InputStatusSet& records, const Limits& limits, UCHAR link,
                                      MeasuredVertical& vertical) {
    VideoSignalStatus& video = records.video;
    HdmiStatusPart& hdmi = records.specific.hdmi;

    // Horizontal: active sizes 0x07..0x0C and the totals and porches 0x1E..0x25.
    UCHAR sizes[6];
    ReadBlock(maps_.hdmi, kHdmiWidth, sizes, 6);
    UCHAR h[8];
    ReadBlock(maps_.hdmi, kHdmiTotalWidth, h, 8);
    const ULONG totalWidth = Word(h);
    const ULONG activeWidth = (ULONG{sizes[0]} & 0x1F) << 8 | sizes[1];
    const UCHAR halfWidth = Read(maps_.hdmi, kHdmiHalfWidth);
    // Keeps bit 2 in step with the timing and the other bits unchanged. Active 720 of 1716 sets it
    // (1440 < 1716); 1920 of 2200 clears it. This happens before the H lock test, so it is done
    // without lock too.
    const UCHAR halfWidthNext =
        2 * activeWidth < totalWidth ? UCHAR(halfWidth | 0x04) : UCHAR(halfWidth & ~0x04);
    if (halfWidthNext != halfWidth)
        Write(maps_.hdmi, kHdmiHalfWidth, halfWidthNext);
    if ((sizes[0] & 0x20) == 0)
        return false;
    const ULONG hFront = Word(h + 2), hSync = Word(h + 4), hBack = Word(h + 6);
    video.activeWidth = static_cast<LONG>(activeWidth);
    video.totalWidth = static_cast<LONG>(totalWidth);
    // Distance from the start of sync to the first active pixel, for example 44 + 148 = 192.
    video.xOffset = static_cast<LONG>(hSync + hBack);
    // Five values per group, in the order sync, front porch, back porch, active, total: 0 to 4
    // horizontal, 5 to 9 field 0, 10 to 14 field 1.
    USHORT(&t)[15] = hdmi.timing.values;
    t[0] = USHORT(hSync);
    t[1] = USHORT(hFront);
    t[2] = USHORT(hBack);
    t[3] = USHORT(activeWidth);
    t[4] = USHORT(totalWidth);

    // Mode and encryption.
    const UCHAR mode = Read(maps_.hdmi, kHdmiMode);
    const bool hdmiMode = (mode & 0x80) != 0;
    hdmi.hdmiMode = hdmiMode ? 1 : 0;
    // Bit 6 counts as encryption only together with the HDMI bit.
    hdmi.hdcpEncrypted = (mode & 0xC0) == 0xC0 ? 1 : 0;
    // Set before the HDCP check, so a refused encrypted source still reports its mode and the
    // encryption flag.
    records.specific.valid = 1;
    if (hdmi.hdcpEncrypted != 0 && !limits.hdcpEnabled)
        return false;

    // Field 1's active lines, interlace and colour depth.
    const bool interlaced = (sizes[4] & 0x20) != 0;
    static constexpr UCHAR kDepths[4] = {8, 10, 12, 16};
    // One byte holds depth, interlace and the upper size bits: 0x44 followed by 0x38 means 10
    // bits, progressive and 0x438 = 1080 lines.
    hdmi.colourDepth = kDepths[sizes[4] >> 6];
    const ULONG field1Active = (ULONG{sizes[4]} & 0x1F) << 8 | sizes[5];

    // Frame duration from the field period count (ticks of 28.636 MHz / 256), rounded.
    UCHAR p[2];
    ReadBlock(maps_.measurement, kMeasureFieldPeriod, p, 2);
    const ULONGLONG count = (ULONGLONG{p[0]} & 0x1F) << 8 | p[1];
    // Converts to 100 ns units; adding half the divisor rounds to nearest. A count of 1864 gives
    // 166638, about 60 Hz. The count covers one field, hence the doubling for interlaced signals.
    ULONGLONG duration = (count * 2560000000ull + 14318000) / 28636000;
    if (interlaced)
        duration *= 2;
    video.interlaced = interlaced ? 1 : 0;
    video.frameDuration = static_cast<ULONG>(duration);
    hdmi.timing.interlaced = video.interlaced;
    hdmi.timing.frameDuration = video.frameDuration;
    if (duration == 0)
        return false;

    // Vertical, from the half-line values.
    ULONG frameHeight = field1Active;
    ULONG frameTotal = 0;
    LONG yOffset = 0;
    if ((link & kLinkVLock) != 0) {
        const ULONG field0Active = (ULONG{sizes[2]} & 0x1F) << 8 | sizes[3];
        UCHAR v[16];
        ReadBlock(maps_.hdmi, kHdmiVertical, v, 16);
        // Halving drops an odd half line: 2250 half lines are 1125 lines.
        const auto lines = [&v](ULONG pair) { return Word(v + 2 * pair) / 2; };
        // Pairs: 0 field-0 total, 1 field-1 total, 2/3 front porches, 4/5 syncs, 6/7 back porches.
        t[5] = USHORT(lines(4));
        t[6] = USHORT(lines(2));
        t[7] = USHORT(lines(6));
        t[8] = USHORT(field0Active);
        t[9] = USHORT(lines(0));
        t[10] = USHORT(lines(5));
        t[11] = USHORT(lines(3));
        t[12] = USHORT(lines(7));
        t[13] = USHORT(field1Active);
        t[14] = USHORT(lines(1));
        // First active line counted from the start of sync, in frame lines: 5 + 36 = 41
        // progressive, (5 + 15) * 2 = 40 interlaced.
        yOffset = static_cast<LONG>((lines(4) + lines(6)) * (interlaced ? 2 : 1));
        vertical = {lines(4), lines(2), lines(6), 0};
        frameHeight = field0Active + (interlaced ? field1Active : 0);
        frameTotal = lines(0) + (interlaced ? lines(1) : 0);
    }
    video.activeHeight = static_cast<LONG>(frameHeight);
    video.totalHeight = static_cast<LONG>(frameTotal);
    video.yOffset = yOffset;
    vertical.frameTotal = frameTotal;

    // Limits.
    if (activeWidth < 1 || frameHeight < 1 || activeWidth > ULONG(limits.maxWidth) ||
        frameHeight > ULONG(limits.maxHeight) || totalWidth < activeWidth + ULONG(video.xOffset) ||
        frameTotal < frameHeight + ULONG(yOffset)) {
        return false;
    }
    return true;
}

void I2cHdmiReceiver::MeasureColour(InputStatusSet& records, const Limits& limits, bool hdmiMode,
                                    const MeasuredVertical& vertical) {
    VideoSignalStatus& video = records.video;
    HdmiStatusPart& hdmi = records.specific.hdmi;
    // Outside HDMI mode the chip's colour register is not consulted and the signal counts as
    // full-range RGB.
    const ColourSpace colour =
        hdmiMode ? ColourSpaceOf(Read(maps_.hdmi, kHdmiColourSpace)) : ColourSpace{1, 1, 1};
    video.colourFormat = colour.format;
    video.quantization = colour.quantization;
    video.saturation = colour.saturation;

    // Aspect ratio: the active size reduced, unless the AVI InfoFrame says otherwise.
    ReduceAspect(video);

    Report3d(hdmi, limits.vendor);
    // Without an AVI InfoFrame the encoding is taken as RGB with no video code, and the colour
    // values and reduced aspect from above stand.
    if (!limits.aviValid) {
        hdmi.pixelEncoding = 0;
        hdmi.vic = 0;
        hdmi.itContent = 1;
        return;
    }
    const UCHAR vic = Payload(limits.avi, 4) & 0x7F;
    ApplyAviAspectAnd3d(video, limits.avi, limits.vendor, vertical);
    const LONG encoding = (Payload(limits.avi, 1) >> 5) & 3;
    hdmi.pixelEncoding = encoding;
    // Overrides the depth read from the chip, since 4:2:2 is reported as 12 bits.
    if (encoding == 1)
        hdmi.colourDepth = 12;
    hdmi.vic = vic;
    hdmi.itContent = (Payload(limits.avi, 3) & 0x80) != 0 ? 1 : 0;
    // RGB whose range field is 0 states no range, so the video code decides: VIC 16 gives limited
    // (2), VIC 0 gives full (1). An explicit range keeps the values from the colour register.
    if (encoding == 0 && (Payload(limits.avi, 3) & 0x0C) == 0) {
        const LONG range = vic != 0 ? 2 : 1;
        video.quantization = range;
        video.saturation = range;
    }
}
