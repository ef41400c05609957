// The I2C HDMI receiver: a receiver chip on the board's I2C bus (port 0) with its reset and the
// input's hot-plug line on the front-end control bits. It brings the chip up, presents the EDID
// and HDCP setting to the source, and measures the signal into the status records.
//
// Every failed register read counts as 0xFF; the measurement then stops early with None or
// Unsupported, since no real signal reads as all ones.
#pragma once

#include "driver/board/blocks/front_end_block.h"
#include "driver/board/bus/i2c_bus.h"
#include "driver/board/registers/register_access.h"
#include "driver/input/hdmi/hdmi_receiver_tables.h"
#include "driver/input/hdmi/hdmi_status_rules.h"
#include "driver/input/status/input_object.h"
#include "driver/input/status/input_status.h"

// The most EDID bytes the chip's EDID RAM holds.
inline constexpr ULONG kHdmiChipEdidBytes = 256;
// The I2C port of the receiver chip.
inline constexpr ULONG kHdmiChipPort = 0;
// The input interrupt code of the receiver chip.
inline constexpr ULONG kHdmiReceiverInterrupt = 2;
// The pause between the steps of presenting the port to the source.
inline constexpr ULONG kHdmiPresentMilliseconds = 50;

// The packet slots the chip has (of the 11 InfoFrame slots).
inline constexpr ULONG kHdmiChipPacketSlots = 9;

class I2cHdmiReceiver {
  public:
    // The outcome of reading the chip's packets.
    struct PacketRead {
        ULONG read;    // slots whose packet was read (slot n: bit n)
        ULONG valid;   // slots the chip holds a packet for, without dropped ones
        ULONG report;  // slots that arrived or changed and are (or were) valid
        UCHAR packets[kHdmiChipPacketSlots][kInfoFrameBytes];
    };

    // What the measurement needs beyond the chip.
    struct Limits {
        LONG maxWidth;
        LONG maxHeight;
        bool hdcpEnabled;  // "EnableHDCP": encrypted content is captured only when set
        // Received AVI InfoFrame (slot 0) when `aviValid`, Audio InfoFrame (slot 1) when
        // `audioInfoValid`, and the stored 3D copy of the vendor-specific InfoFrame.
        bool aviValid;
        UCHAR avi[kInfoFrameBytes];
        bool audioInfoValid;
        UCHAR audioInfo[kInfoFrameBytes];
        Vendor3dCopy vendor;
    };

    // The HDMI receiver chip, or the HDMI side of the combined analog/HDMI front end (IO map at
    // 0x40, its own link status bits, no tuning tables or high-rate mode, and a colour-space
    // register to follow the effective colour).
    enum class Kind { kReceiver, kFrontEnd };
    static constexpr UCHAR kFrontEndIo = 0x40;

    // `bus` null: every read fails and nothing is written. `tmdsTuning`: the board writes the
    // equaliser table for the measured TMDS clock.
    // `maps`: where the chip's maps answer (a second chip on the segment is placed apart).
    void Attach(I2cAccess* bus, RegisterAccess* registers, bool tmdsTuning,
                Kind kind = Kind::kReceiver, const ChipMaps& maps = kStandardChipMaps);

    // Start-up: releases the chip's reset, identifies it and writes its initialisation, then
    // presents the port (hot-plug low, EDID and HDCP, hot-plug high; 50 ms between). Blocks for
    // about 112 ms (passive level).
    void Start(const UCHAR* edid, ULONG edidLength, bool hdcpEnabled);
    // The steps of Start: the reset pulse, the identification and initialisation table, and the
    // port's presentation (`also`: a second chip behind the same connector gets the EDID too).
    void PulseReset() { frontEnd_.PulseBits(kFrontEndReceiverReset); }
    void Initialise();
    void PresentPort(const UCHAR* edid, ULONG edidLength, bool hdcpEnabled,
                     I2cHdmiReceiver* also = nullptr);
    // Shut-down: drops the hot-plug line.
    void Stop() { DropHotPlug(); }

    void DropHotPlug() { frontEnd_.ClearBits(kFrontEndHotPlug); }
    void RaiseHotPlug() { frontEnd_.SetBits(kFrontEndHotPlug); }
    // Writes the EDID (at most 256 bytes) with the input switched off, then the HDCP setting.
    void WriteEdidAndHdcp(const UCHAR* edid, ULONG edidLength, bool hdcpEnabled);

    // A new EDID or HDCP setting reaches the source in three steps 50 ms apart: hot-plug dropped
    // (BeginPresentation), then on each expiry of the caller's timer PresentationStep: the EDID
    // and HDCP setting written, then hot-plug raised. True when the timer is to be armed again.
    void BeginPresentation();
    bool PresentationStep(const UCHAR* edid, ULONG edidLength, bool hdcpEnabled);
    void CancelPresentation() { presentation_ = Presentation::kIdle; }
    // The next step writes the EDID.
    bool PresentationPending() const { return presentation_ == Presentation::kHotPlugDropped; }

    // Front end: the colour-space register for the effective colour format and range.
    void ProgramColourSpace(LONG colourFormat, LONG quantization);

    // Fills the fresh records (set up for nothing present) from the chip.
    void Measure(InputStatusSet& records, const Limits& limits);

    // The chip's interrupt: takes (and clears) its status change; true when there was one.
    bool TakeStatusInterrupt();
    // Reads the packets that arrived or changed. `previouslyValid`: the valid-slot mask so far.
    // A packet longer than its slot (13 payload bytes for Audio and MPEG source, 27 for the
    // others) is dropped and counts as not valid until the source sends a new one in that slot.
    void ReadPackets(ULONG previouslyValid, PacketRead& out);

    // The chip that raises the interrupt (a pair answers with its first).
    I2cHdmiReceiver& First() { return *this; }

    // 0 when the chip identified as variant A at start, else 1.
    UCHAR ChipVariant() const { return variant_; }
    // The TMDS clock last read, kHz (0 without a clock).
    ULONG TmdsKhz() const { return tmdsKhz_; }
    bool HighRateMode() const { return highRate_; }

  private:
    UCHAR Read(UCHAR map, UCHAR reg);
    // Reads `count` consecutive registers; all 0xFF when the read fails.
    void ReadBlock(UCHAR map, UCHAR reg, UCHAR* out, ULONG count);
    void Write(UCHAR map, UCHAR reg, UCHAR value);
    void Sleep(ULONG milliseconds);

    // Status steps: the clock and its frequency, then the picture geometry.
    void ReadClock(UCHAR linkStatus);
    bool MeasureGeometry(InputStatusSet& records, const Limits& limits, UCHAR linkStatus,
                         MeasuredVertical& vertical);
    void MeasureColour(InputStatusSet& records, const Limits& limits, bool hdmiMode,
                       const MeasuredVertical& vertical);
    // Enters or leaves the high-rate mode for the clock and encoding; adjusts the records.
    void FollowHighRate(InputStatusSet& records);
    void MeasureAudio(InputStatusSet& records, const Limits& limits);

    I2cAccess* bus_ = nullptr;
    RegisterAccess* registers_ = nullptr;
    FrontEndBlock frontEnd_;
    enum class Presentation { kIdle, kHotPlugDropped, kEdidWritten };
    // The chip's link status in the receiver's IO 0x6A form (front end: from its own bits).
    UCHAR LinkStatus();
    void WriteTableEntry(const ChipRegisterWrite& write);

    bool tmdsTuning_ = false;
    bool highRate_ = false;
    Kind kind_ = Kind::kReceiver;
    UCHAR io_ = HdmiChipMap::kIo;
    ChipMaps maps_ = kStandardChipMaps;
    Presentation presentation_ = Presentation::kIdle;
    UCHAR variant_ = 1;
    ULONG tmdsKhz_ = 0;
    bool frequencyRead_ = false;
    bool acrRead_ = false;
    ULONG dropped_ = 0;  // slots whose latest packet was too long
    ULONG cts_ = 0;
    ULONG n_ = 0;
};
