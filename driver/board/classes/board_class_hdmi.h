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
    // A new EDID or HDCP setting reaches the source in three steps 50 ms apart: hot-plug
    // dropped, EDID and HDCP written, hot-plug raised.
    enum class Presentation { kIdle, kHotPlugDropped, kEdidWritten };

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
    Presentation presentation_ = Presentation::kIdle;
    UCHAR edid_[kHdmiChipEdidBytes]{};
};

// Class 9, and the HDMI receiver of class 10: the board's own HDMI receiver block with its PHY,
// and a loop-through output.
class Hdmi4kPlusInput final
    : public SingleSourceInput<DigitalReceiverObject, kVideoHdmi, kAudioHdmi> {
  public:
    // Set by the combined class on boards of revision 1.x, and by the single class on boards of
    // revision exactly 1.0; the receiver adapts its PHY programming to them.
    Hdmi4kPlusInput(bool comboRevisionOne, bool boardRevisionOne)
        : SingleSourceInput(kInputModeFrontEnd, EdidKeeping::kReceiverOnly),
          comboRevisionOne_(comboRevisionOne),
          boardRevisionOne_(boardRevisionOne) {}
    bool GetLoopThroughEdid(UCHAR* bytes, ULONG capacity, ULONG* length) override {
        return CopyLoopThroughEdid(loopThrough_, bytes, capacity, length);
    }
    bool IsLoopThroughConnected() override { return LoopThroughConnected(loopThrough_); }

    bool ComboRevisionOne() const { return comboRevisionOne_; }
    bool BoardRevisionOne() const { return boardRevisionOne_; }

  private:
    bool comboRevisionOne_;
    bool boardRevisionOne_;
    LoopThroughState loopThrough_{};
};

// Class 11: a DVI input up to 4096 wide (a pair of receivers on the I2C bus).
class Dvi4kInput final : public SingleSourceInput<DigitalReceiverObject, kVideoHdmi, kAudioHdmi> {
  public:
    Dvi4kInput() : SingleSourceInput(kInputModeFrontEnd, EdidKeeping::kSettings) {}
};

// Class 14: one of two board-register HDMI receivers, with a loop-through output.
class DualHdmi4kPlusInput final
    : public SingleSourceInput<DigitalReceiverObject, kVideoHdmi, kAudioHdmi> {
  public:
    DualHdmi4kPlusInput() : SingleSourceInput(kInputModeFrontEnd, EdidKeeping::kSettings) {}
    bool GetLoopThroughEdid(UCHAR* bytes, ULONG capacity, ULONG* length) override {
        return CopyLoopThroughEdid(loopThrough_, bytes, capacity, length);
    }
    bool IsLoopThroughConnected() override { return LoopThroughConnected(loopThrough_); }

  private:
    LoopThroughState loopThrough_{};
};

// Class 16: a DisplayPort receiver in the board's logic.
class DisplayPortInput final : public SingleSourceInput<ReceiverObject, kVideoHdmi, kAudioHdmi> {
  public:
    DisplayPortInput() : SingleSourceInput(kInputModeDirect) {}
};
