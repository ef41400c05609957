#include "driver/board/classes/board_class_hdmi.h"

#include <cstring>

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
    presentation_ = Presentation::kIdle;
    receiver_.Stop();
}

ULONG HdmiInput::LoadEdid() {
    return Host() != nullptr ? Host()->StoredEdid(Channel(), edid_, sizeof(edid_)) : 0;
}

void HdmiInput::MeasureSignal(InputStatusSet& records) {
    I2cHdmiReceiver::Limits limits{};
    limits.maxWidth = MaxInputWidth();
    limits.maxHeight = MaxInputHeight();
    limits.hdcpEnabled = hdcpEnabled_;
    StoredFrames frames;
    ReadStoredFrames(frames);
    limits.aviValid = frames.aviValid;
    std::memcpy(limits.avi, frames.avi, sizeof(limits.avi));
    limits.audioInfoValid = frames.audioValid;
    std::memcpy(limits.audioInfo, frames.audio, sizeof(limits.audioInfo));
    limits.vendor = frames.vendor;
    receiver_.Measure(records, limits);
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
    receiver_.DropHotPlug();
    presentation_ = Presentation::kHotPlugDropped;
    Host()->ArmTimer(presentTimer_, kHdmiPresentMilliseconds);
}

bool HdmiInput::OnInputTimer(TimerEntry* timer) {
    if (timer == nullptr || timer != presentTimer_)
        return SingleSourceInput::OnInputTimer(timer);
    switch (presentation_) {
        case Presentation::kHotPlugDropped:
            receiver_.WriteEdidAndHdcp(edid_, LoadEdid(), hdcpEnabled_);
            presentation_ = Presentation::kEdidWritten;
            Host()->ArmTimer(presentTimer_, kHdmiPresentMilliseconds);
            break;
        case Presentation::kEdidWritten:
            receiver_.RaiseHotPlug();
            presentation_ = Presentation::kIdle;
            break;
        case Presentation::kIdle:
            break;
    }
    return true;
}

void HdmiInput::OnInputInterrupt(ULONG eventType) {
    if (eventType != kHdmiReceiverInterrupt || presentTimer_ == nullptr)
        return;  // not ours, or not started
    if (receiver_.TakeStatusInterrupt())
        UpdateStatus();
    I2cHdmiReceiver::PacketRead packets;
    receiver_.ReadPackets(GetInfoFrameMask(), packets);
    if (packets.report != 0)
        CommitInfoFrames(packets.packets, packets.read, packets.valid, packets.report);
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
