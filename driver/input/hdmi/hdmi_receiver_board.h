// The HDMI receiver built into the board's logic: its PHY (PLL search and reset), the receiver
// control block (hot-plug to the source, clock events, TMDS clock, packet filter, EDID RAM) and
// the receiver block (status, timing, packet FIFO, audio), measured into the status records.
//
// Register layout (offsets inside each block):
//   PHY control:      +0 reset bits; +4..+40 u, v, ch, c, m, B, D0..D3; +44 write 1: load;
//                     +48 bit 0 locked; +52 bit 0 low-rate mode
//   receiver control: +0 bit 0 hot-plug, bit 1 loop-through output enabled, bit 2 HDCP
//                     offered; +4 events (bit 0 clock appeared, bit 1 clock lost; write back
//                     to clear); +8 bit 2 clock present, bit 3 stable; +20 clock / 100 Hz;
//                     +24 packet filter (slot << 8 | type); +28 EDID RAM (address << 8 | byte);
//                     +32 EDID length
//   receiver:         +4 status; +8..+24 timing; +28 packet FIFO (eight words a packet);
//                     +32 audio stream select, +36/+40 its channel status bytes 0..3 and 4;
//                     +52 valid slots; +56 audio word; +60 N
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/input/hdmi/hdmi_phy_pll.h"
#include "driver/input/hdmi/hdmi_status_rules.h"
#include "driver/input/status/input_object.h"
#include "driver/input/status/input_status.h"

// Interrupt codes of the receiver: clock appeared (6), clock lost (5 and 7).
inline constexpr ULONG kBoardHdmiClockEvent = 6;
inline constexpr ULONG kBoardHdmiClockLoss = 5;
inline constexpr ULONG kBoardHdmiClockLossAlt = 7;
// The time after a link bring-up at which the link is checked again.
inline constexpr ULONG kBoardHdmiRecheckMilliseconds = 3000;
// At most this many packets are taken from the FIFO in one pass.
inline constexpr ULONG kBoardHdmiFifoPackets = 32;
inline constexpr ULONG kBoardHdmiPacketSlots = 11;

class RegisterHdmiReceiver {
  public:
    struct Blocks {
        ULONG phy;
        ULONG control;
        ULONG receiver;
    };
    static constexpr Blocks kMainBlocks = {0x840, 0x8C0, 0xC00};
    static constexpr Blocks kCompactBlocks = {0x1040, 0x1080, 0x10C0};

    struct Limits {
        LONG maxWidth;
        LONG maxHeight;
        bool reportHdcp;  // false: the receiver has no HDCP flag
        bool aviValid;
        UCHAR avi[kInfoFrameBytes];
        bool audioInfoValid;
        UCHAR audioInfo[kInfoFrameBytes];
        Vendor3dCopy vendor;
    };

    // Packets read from the FIFO in one pass: the slots whose bytes changed.
    struct PacketRead {
        ULONG changed;
        ULONG valid;
        UCHAR packets[kBoardHdmiPacketSlots][kInfoFrameBytes];
    };

    void Attach(RegisterAccess* registers, const Blocks& blocks, ULONG packetSlots);

    // Creation: the packet filter, the EDID and HDCP offer, hot-plug high.
    void Start(const UCHAR* edid, ULONG length, bool hdcpOffered);
    void Stop();
    void DropHotPlug();
    void RaiseHotPlug();
    void WriteEdid(const UCHAR* edid, ULONG length, bool hdcpOffered);

    // Interrupt level: clears the event of `eventType` in the receiver.
    void AcknowledgeEvent(ULONG eventType);
    // Code 6: waits for a stable clock, reads it and programs the PHY.
    enum class LinkResult { kNoClock, kNoPll, kUp };
    LinkResult BringUpLink();
    // Codes 5 and 7, and a lost clock seen by the status steps.
    void ResetPhy();
    bool LinkUp() const { return linkUp_; }
    // Whether the PHY's PLL reports lock.
    bool PllLocked() const;
    // The link's bit-clock ratio (1/40) and scrambling, as last measured.
    bool HighRatio() const { return highRatio_; }
    bool Scrambling() const { return scrambling_; }
    void EnableLoopThrough(bool enable);

    // Takes the FIFO's packets (at most kBoardHdmiFifoPackets); `stored` are the packets the
    // object holds, compared with what arrives.
    void ReadPackets(const UCHAR (*stored)[kInfoFrameBytes], ULONG storedMask, PacketRead& out);

    void Measure(InputStatusSet& records, const Limits& limits);

  private:
    RegisterBlock phy_, control_, receiver_;
    ULONG packetSlots_ = kBoardHdmiPacketSlots;
    ULONG controlBits_ = 0;
    bool linkUp_ = false;
    bool highRatio_ = false;
    bool scrambling_ = false;
    ULONGLONG linkClockHz_ = 0;

    void MeasureAudio(InputStatusSet& records, const Limits& limits, ULONG status,
                      ULONGLONG tmdsHz);
};
