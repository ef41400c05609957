// What the classes with I2C receiver chips share: the port's presentation timer (hot-plug, EDID
// and HDCP setting, 50 ms apart), the presented EDID and the HDCP setting, the status steps and
// the chip's interrupt. `Receiver` is one chip or a pair behind one connector; `Base` the receiver
// object the class builds on.
#pragma once

#include <cstring>

#include "driver/board/classes/single_source_input.h"
#include "driver/input/hdmi/digital_receiver.h"

template <class Base, class Receiver>
class I2cPort : public Base {
  public:
    bool OnInputTimer(TimerEntry* timer) override {
        if (timer == nullptr || timer != presentTimer_)
            return Base::OnInputTimer(timer);
        if (receiver_.PresentationStep(edid_, edidLength_, hdcpEnabled_))
            this->Host()->ArmTimer(presentTimer_, kHdmiPresentMilliseconds);
        return true;
    }
    // Code 2, the (first) chip's interrupt: its status changes and InfoFrame packets.
    void OnInputInterrupt(ULONG eventType) override {
        if (eventType != kHdmiReceiverInterrupt || presentTimer_ == nullptr)
            return;  // not ours, or not started
        this->ServeI2cReceiverInterrupt(receiver_.First());
    }

  protected:
    template <class... Args>
    explicit I2cPort(Args... args) : Base(args...) {}
    // Binds the receiver to the bus before it starts.
    virtual void AttachReceiver(InputHost& host) = 0;

    void MeasureSignal(InputStatusSet& records) override {
        if (presentTimer_ != nullptr)
            receiver_.Measure(records, this->I2cReceiverLimits(hdcpEnabled_));
    }

    Receiver receiver_;

    NTSTATUS StartReceiver() override {
        InputHost* host = this->Host();
        if (host == nullptr)
            return STATUS_SUCCESS;
        presentTimer_ = host->AllocateTimer(this);
        if (presentTimer_ == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        hdcpEnabled_ = host->StoredHdcpEnable(this->Channel());
        AttachReceiver(*host);
        edidLength_ = host->StoredEdid(this->Channel(), edid_, sizeof(edid_));
        receiver_.Start(edid_, edidLength_, hdcpEnabled_);
        return STATUS_SUCCESS;
    }

  private:
    void StopReceiver() override {
        if (presentTimer_ != nullptr) {
            this->Host()->CancelTimer(presentTimer_);
            this->Host()->FreeTimer(presentTimer_);
            presentTimer_ = nullptr;
        }
        receiver_.CancelPresentation();
        receiver_.Stop();
    }
    // The bytes are the stored EDID or a loop-through sink's; the port presents them as given.
    void PresentEdid(const UCHAR* bytes, ULONG length) override {
        edidLength_ = bytes != nullptr && length <= sizeof(edid_) ? length : 0;
        if (edidLength_ != 0)
            std::memcpy(edid_, bytes, edidLength_);
        BeginPresentation();
    }
    void ApplyHdcp(bool enable) override {
        hdcpEnabled_ = enable;
        BeginPresentation();
    }
    void BeginPresentation() {
        if (presentTimer_ == nullptr)
            return;  // not started
        receiver_.BeginPresentation();
        this->Host()->ArmTimer(presentTimer_, kHdmiPresentMilliseconds);
    }
    bool hdcpEnabled_ = false;
    TimerEntry* presentTimer_ = nullptr;
    ULONG edidLength_ = 0;
    UCHAR edid_[kHdmiChipEdidBytes]{};
};

// The single-input classes: one HDMI (or DVI-D) input and its embedded audio.
template <class Receiver>
class I2cPortInput
    : public I2cPort<SingleSourceInput<DigitalReceiverObject, kVideoHdmi, kAudioHdmi>, Receiver> {
  protected:
    I2cPortInput()
        : I2cPort<SingleSourceInput<DigitalReceiverObject, kVideoHdmi, kAudioHdmi>, Receiver>(
              kInputModeFrontEnd, DigitalReceiverObject::EdidKeeping::kSettings) {}
};
