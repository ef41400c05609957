// The board classes with one digital input: HDMI, DVI-D or DisplayPort.
#pragma once

#include "driver/board/classes/single_source_input.h"
#include "driver/input/hdmi/digital_receiver.h"
#include "driver/input/hdmi/hdmi_receiver_i2c.h"

// Class 0: an HDMI input without receiver control.
class GenericInput final : public SingleSourceInput<ReceiverObject, kVideoHdmi, kAudioHdmi> {
  public:
    GenericInput() : SingleSourceInput(kInputModeFrontEnd) {}
    // Nothing to release before destruction.
    void Close() override {}
};

// Class 6, and the HDMI receiver of classes 12 and 15: an HDMI receiver on the I2C bus.
class HdmiInput final : public SingleSourceInput<DigitalReceiverObject, kVideoHdmi, kAudioHdmi> {
  public:
    HdmiInput() : SingleSourceInput(kInputModeFrontEnd, EdidKeeping::kSettings) {}
    // `highRateTuning`: the board applies TMDS-rate dependent tuning and the high-rate mode.
    NTSTATUS Initialize(InputHost* host, InputObjectListener* listener, LONG maxInputWidth,
                        LONG maxInputHeight, bool highRateTuning);
    bool HighRateTuning() const { return highRateTuning_; }
    bool OnInputTimer(TimerEntry* timer) override;
    // Code 2, the receiver chip's interrupt: its status changes and InfoFrame packets.
    void OnInputInterrupt(ULONG eventType) override;

  private:
    NTSTATUS StartReceiver() override;
    void StopReceiver() override;
    void MeasureSignal(InputStatusSet& records) override;
    void PresentEdid(const UCHAR* bytes, ULONG length) override;
    void ApplyHdcp(bool enable) override;

    void BeginPresentation();
    // The channel's stored EDID into edid_; returns its length.
    ULONG LoadEdid();

    bool highRateTuning_ = false;
    bool hdcpEnabled_ = false;
    I2cHdmiReceiver receiver_;
    TimerEntry* presentTimer_ = nullptr;
    UCHAR edid_[kHdmiChipEdidBytes]{};
};

// Class 11: a DVI input up to 4096 wide (a pair of receivers on the I2C bus).
class Dvi4kInput final : public SingleSourceInput<DigitalReceiverObject, kVideoHdmi, kAudioHdmi> {
  public:
    Dvi4kInput() : SingleSourceInput(kInputModeFrontEnd, EdidKeeping::kSettings) {}
};

// Class 16: a DisplayPort receiver in the board's logic. No video receiver is under the
// driver's control: the input always reports the fixed format the receiver delivers.
class DisplayPortInput final : public SingleSourceInput<ReceiverObject, kVideoHdmi, kAudioHdmi> {
  public:
    DisplayPortInput() : SingleSourceInput(kInputModeDirect) {}

  private:
    void MeasureSignal(InputStatusSet& records) override;
    LONG ReportedInputType(InputSourceCode) const override { return kInputTypeNone; }
};
