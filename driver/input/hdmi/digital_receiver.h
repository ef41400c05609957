// A receiver with a digital (HDMI or DVI-D) input: the EDID it presents, the HDCP setting, the
// InfoFrames received, and, on boards that have one, the loop-through output's state.
#pragma once

#include "driver/input/hdmi/hdmi_receiver_i2c.h"
#include "driver/input/hdmi/hdmi_status_rules.h"
#include "driver/input/status/receiver_object.h"

// The most EDID bytes stored and presented.
inline constexpr ULONG kMaxEdidBytes = 256;

// What the receiver knows of the monitor on its loop-through output.
struct LoopThroughState {
    bool connected;
    ULONG edidLength;  // 0: no EDID read
    UCHAR edid[kMaxEdidBytes];
};

class DigitalReceiverObject : public ReceiverObject {
  public:
    void SetEDID(const UCHAR* bytes, ULONG length) override;
    void PresentSinkEdid(const UCHAR* bytes, ULONG length) override;
    void SetHDCPEnable(bool enable) override;
    ULONG GetInfoFrameMask() override;
    bool GetInfoFrame(ULONG kind, UCHAR (&packet)[kInfoFrameBytes]) override;

  protected:
    // Where a new EDID goes: into the channel's settings (and always re-presented), or held in the
    // receiver only and re-presented when it differs from the one presented.
    enum class EdidKeeping { kSettings, kReceiverOnly };

    DigitalReceiverObject(InputSourceCode initialVideo, UCHAR inputMode, EdidKeeping keeping);

    // A receiver records a received InfoFrame of slot 0 to 10 and raises its bit.
    void StoreInfoFrame(ULONG slot, const UCHAR (&packet)[kInfoFrameBytes]);
    void ClearInfoFrames();
    // The 3D copy of the vendor-specific InfoFrame, kept up to date by CommitInfoFrames.
    Vendor3dCopy VendorCopy();
    // What the status steps need of the store: the AVI and Audio InfoFrames and the 3D copy.
    struct StoredFrames {
        bool aviValid;
        UCHAR avi[kInfoFrameBytes];
        bool audioValid;
        UCHAR audio[kInfoFrameBytes];
        Vendor3dCopy vendor;
    };
    void ReadStoredFrames(StoredFrames& out);

    // What an I2C receiver's status steps need: the object's limits, the HDCP setting and the
    // stored InfoFrames.
    I2cHdmiReceiver::Limits I2cReceiverLimits(bool hdcpEnabled);
    // The I2C receiver's interrupt: its status change (then a poll) and its packets.
    void ServeI2cReceiverInterrupt(I2cHdmiReceiver& receiver);
    // Under the status lock: stores the packets of the slots in `read`, makes `valid` the
    // valid-slot mask; then raises the InfoFrame bits of the slots in `report`.
    void CommitInfoFrames(const UCHAR (*packets)[kInfoFrameBytes], ULONG read, ULONG valid,
                          ULONG report);

    // The loop-through operations of the classes with that output.
    bool CopyLoopThroughEdid(const LoopThroughState& state, UCHAR* bytes, ULONG capacity,
                             ULONG* length);
    bool LoopThroughConnected(const LoopThroughState& state);

  private:
    // Whether the channel's settings hold exactly these bytes.
    bool StoredEdidEquals(const UCHAR* bytes, ULONG length);
    // Presents the bytes (held here) when they differ from the ones presented.
    void Present(const UCHAR* bytes, ULONG length);

    EdidKeeping keeping_;
    // What the port was last asked to present.
    ULONG edidLength_ = 0;
    UCHAR edid_[kMaxEdidBytes]{};
    ULONG infoFrameMask_ = 0;
    Vendor3dCopy vendor_{};
    UCHAR infoFrames_[StatusNotify::kInfoFrameSlots][kInfoFrameBytes]{};
};
