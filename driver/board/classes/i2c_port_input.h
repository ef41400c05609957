// What the single-input classes with I2C receiver chips share: the port's presentation timer
// (hot-plug, EDID and HDCP setting, 50 ms apart), the stored EDID and HDCP setting, the status
// steps and the chip's interrupt. `Receiver` is one chip or a pair behind one connector.
#pragma once

#include "driver/board/classes/single_source_input.h"
#include "driver/input/hdmi/digital_receiver.h"

template <class Receiver>
class I2cPortInput : public SingleSourceInput<DigitalReceiverObject, kVideoHdmi, kAudioHdmi> {
  public:
    bool OnInputTimer(TimerEntry* timer) override {
        if (timer == nullptr || timer != presentTimer_)
            return SingleSourceInput::OnInputTimer(timer);
        if (receiver_.PresentationStep(edid_, LoadEdid(), hdcpEnabled_))
            Host()->ArmTimer(presentTimer_, kHdmiPresentMilliseconds);
        return true;
    }
    // Code 2, the (first) chip's interrupt: its status changes and InfoFrame packets.
    void OnInputInterrupt(ULONG eventType) override {
        if (eventType != kHdmiReceiverInterrupt || presentTimer_ == nullptr)
            return;  // not ours, or not started
        ServeI2cReceiverInterrupt(receiver_.First());
    }

  protected:
    I2cPortInput() : SingleSourceInput(kInputModeFrontEnd, EdidKeeping::kSettings) {}
    // Binds the receiver to the bus before it starts.
    virtual void AttachReceiver(InputHost& host) = 0;
    Receiver receiver_;

  private:
    NTSTATUS StartReceiver() override {
        InputHost* host = Host();
        if (host == nullptr)
            return STATUS_SUCCESS;
        presentTimer_ = host->AllocateTimer(this);
        if (presentTimer_ == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        hdcpEnabled_ = host->StoredHdcpEnable(Channel());
        AttachReceiver(*host);
        const ULONG length = LoadEdid();
        receiver_.Start(edid_, length, hdcpEnabled_);
        return STATUS_SUCCESS;
    }
    void StopReceiver() override {
        if (presentTimer_ != nullptr) {
            Host()->CancelTimer(presentTimer_);
            Host()->FreeTimer(presentTimer_);
            presentTimer_ = nullptr;
        }
        receiver_.CancelPresentation();
        receiver_.Stop();
    }
    void MeasureSignal(InputStatusSet& records) override {
        receiver_.Measure(records, I2cReceiverLimits(hdcpEnabled_));
    }
    // The settings already hold the new EDID (the stored one is what the port presents).
    void PresentEdid(const UCHAR*, ULONG) override { BeginPresentation(); }
    void ApplyHdcp(bool enable) override {
        hdcpEnabled_ = enable;
        BeginPresentation();
    }
    void BeginPresentation() {
        if (presentTimer_ == nullptr)
            return;  // not started
        receiver_.BeginPresentation();
        Host()->ArmTimer(presentTimer_, kHdmiPresentMilliseconds);
    }
    // The channel's stored EDID into edid_; returns its length.
    ULONG LoadEdid() {
        return Host() != nullptr ? Host()->StoredEdid(Channel(), edid_, sizeof(edid_)) : 0;
    }

    bool hdcpEnabled_ = false;
    TimerEntry* presentTimer_ = nullptr;
    UCHAR edid_[kHdmiChipEdidBytes]{};
};
