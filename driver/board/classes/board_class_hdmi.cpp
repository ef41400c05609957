#include "driver/board/classes/board_class_hdmi.h"

NTSTATUS HdmiInput::Initialize(InputHost* host, InputObjectListener* listener, LONG maxInputWidth,
                               LONG maxInputHeight, bool highRateTuning) {
    highRateTuning_ = highRateTuning;
    return InitializeReceiver(host, listener, maxInputWidth, maxInputHeight);
}

NTSTATUS HdmiInput::StartReceiver() {
    InputHost* host = Host();
    if (host == nullptr)
        return STATUS_SUCCESS;
    presentTimer_ = host->AllocateTimer(this);
    if (presentTimer_ == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    hdcpEnabled_ = host->StoredHdcpEnable(Channel());
    receiver_.Attach(host->I2c(), host->Registers(), highRateTuning_);
    const ULONG length = LoadEdid();
    receiver_.Start(edid_, length, hdcpEnabled_);
    return STATUS_SUCCESS;
}

void HdmiInput::StopReceiver() {
    if (presentTimer_ != nullptr) {
        Host()->CancelTimer(presentTimer_);
        Host()->FreeTimer(presentTimer_);
        presentTimer_ = nullptr;
    }
    receiver_.CancelPresentation();
    receiver_.Stop();
}

ULONG HdmiInput::LoadEdid() {
    return Host() != nullptr ? Host()->StoredEdid(Channel(), edid_, sizeof(edid_)) : 0;
}

void HdmiInput::MeasureSignal(InputStatusSet& records) {
    receiver_.Measure(records, I2cReceiverLimits(hdcpEnabled_));
}

// The settings already hold the new EDID (the stored one is what the port presents).
void HdmiInput::PresentEdid(const UCHAR*, ULONG) {
    BeginPresentation();
}

void HdmiInput::ApplyHdcp(bool enable) {
    hdcpEnabled_ = enable;
    BeginPresentation();
}

void HdmiInput::BeginPresentation() {
    if (presentTimer_ == nullptr)
        return;  // not started
    receiver_.BeginPresentation();
    Host()->ArmTimer(presentTimer_, kHdmiPresentMilliseconds);
}

bool HdmiInput::OnInputTimer(TimerEntry* timer) {
    if (timer == nullptr || timer != presentTimer_)
        return SingleSourceInput::OnInputTimer(timer);
    if (receiver_.PresentationStep(edid_, LoadEdid(), hdcpEnabled_))
        Host()->ArmTimer(presentTimer_, kHdmiPresentMilliseconds);
    return true;
}

void HdmiInput::OnInputInterrupt(ULONG eventType) {
    if (eventType != kHdmiReceiverInterrupt || presentTimer_ == nullptr)
        return;  // not ours, or not started
    ServeI2cReceiverInterrupt(receiver_);
}

void DisplayPortInput::MeasureSignal(InputStatusSet& records) {
    VideoSignalStatus& video = records.video;
    video.state = kSignalLocked;
    video.activeWidth = video.totalWidth = 1920;
    video.activeHeight = video.totalHeight = 1080;
    video.interlaced = 0;
    video.frameDuration = 166667;
    video.aspectX = 16;
    video.aspectY = 9;
    video.colourFormat = 3;  // BT.709
    video.quantization = 2;  // limited
    video.saturation = 2;
    video.inputMode = kInputModeDirect;
}
