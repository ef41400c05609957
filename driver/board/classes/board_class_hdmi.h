// The board classes with one digital input: HDMI, DVI-D or DisplayPort.
#pragma once

#include "driver/board/classes/i2c_port_input.h"
#include "driver/board/classes/single_source_input.h"
#include "driver/input/hdmi/digital_receiver.h"
#include "driver/input/hdmi/hdmi_receiver_i2c.h"
#include "driver/input/hdmi/hdmi_receiver_pair.h"

// Class 0: an HDMI input without receiver control.
class GenericInput final : public SingleSourceInput<ReceiverObject, kVideoHdmi, kAudioHdmi> {
  public:
    GenericInput() : SingleSourceInput(kInputModeFrontEnd) {}
    // Nothing to release before destruction.
    void Close() override {}
};

// Class 6, and the HDMI receiver of classes 12 and 15: an HDMI receiver on the I2C bus.
class HdmiInput final : public I2cPortInput<I2cHdmiReceiver> {
  public:
    // `highRateTuning`: the board applies TMDS-rate dependent tuning and the high-rate mode.
    NTSTATUS Initialize(InputHost* host, InputObjectListener* listener, LONG maxInputWidth,
                        LONG maxInputHeight, bool highRateTuning);
    bool HighRateTuning() const { return highRateTuning_; }

  private:
    void AttachReceiver(InputHost& host) override {
        receiver_.Attach(host.I2c(), host.Registers(), highRateTuning_);
    }
    bool highRateTuning_ = false;
};

// Class 11: a DVI input up to 4096 wide: a pair of receivers on the I2C bus, each taking half of
// every line.
class Dvi4kInput final : public I2cPortInput<I2cReceiverPair> {
  private:
    void AttachReceiver(InputHost& host) override {
        receiver_.Attach(host.I2c(), host.Registers());
    }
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
