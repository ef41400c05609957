// The receiver pair of the wide DVI input: two I2C receiver chips on one segment, each taking
// half of every line. The first half's chip (IO map 0x9A) keeps the standard map addresses; the
// second's (IO map 0x98) is placed apart. When both are locked the halves are combined.
#pragma once

#include "driver/input/hdmi/hdmi_receiver_i2c.h"

class I2cReceiverPair {
  public:
    static constexpr UCHAR kFirstIo = 0x9A, kSecondIo = 0x98;

    void Attach(I2cAccess* bus, RegisterAccess* registers);
    // Both chips brought up; the port (one connector) presented through both.
    void Start(const UCHAR* edid, ULONG edidLength, bool hdcpEnabled);
    void Stop() { first_.Stop(); }

    void BeginPresentation() { first_.BeginPresentation(); }
    bool PresentationStep(const UCHAR* edid, ULONG edidLength, bool hdcpEnabled);
    void CancelPresentation() { first_.CancelPresentation(); }

    void Measure(InputStatusSet& records, const I2cHdmiReceiver::Limits& limits);
    // The first chip raises the interrupt; its packets are the input's.
    I2cHdmiReceiver& First() { return first_; }

  private:
    I2cHdmiReceiver first_;
    I2cHdmiReceiver second_;
    I2cAccess* bus_ = nullptr;
};
