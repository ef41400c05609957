/*
 * Holds the common part of an input object: its links to the host, the routing of notifications,
 * the automatic input scan and the answers for operations an input does not support. The scan
 * steps through the list from GetVideoInputs while no signal is present. One timer item serves
 * both the dwell on an input and the wait after a lost signal, and restartPending_ tells
 * OnInputTimer which of them expired. InitializeBase has to succeed before the scan can be timed;
 * Close drops the timer and the links.
 */
#include "driver/input/status/input_object.h"

#include <algorithm>

#include "driver/core/support/pool_tags.h"
#include "platform/kernel/pool.h"

InputObject::~InputObject() {
    ReleaseTimer();
}

// The listener may be null, the host may not. When no timer item is available the links stay set
// although the call fails, and Close clears them.
NTSTATUS InputObject::InitializeBase(InputHost* host, InputObjectListener* listener,
                                     LONG maxInputWidth, LONG maxInputHeight, ULONG channel) {
    if (host == nullptr)
        return STATUS_INVALID_PARAMETER;
    host_ = host;
    listener_ = listener;
    channel_ = channel;
    maxInputWidth_ = maxInputWidth;
    maxInputHeight_ = maxInputHeight;
    timer_ = host->AllocateTimer(this);
    return timer_ != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

void InputObject::Notify(ULONG64 bits) {
    if (bits == 0)
        return;
    // An embedded receiver reports to its listener alone, so the channel's notifier hears of the
    // event only if the listener passes it on.
    if (listener_ != nullptr)
        listener_->OnChildEvent(bits, this);
    else if (host_ != nullptr)
        host_->Notify(channel_, bits);
}

ULONG InputObject::FrameDurationTolerance() const {
    if (host_ == nullptr)
        return 0;
    // A stored threshold of 50000 is cut to 10000; without a host the tolerance is 0.
    return std::min(host_->FrameDurationChangeThreshold(channel_), kFrameDurationToleranceMax);
}

bool InputObject::ListContains(const InputSourceCode* codes, ULONG count, InputSourceCode code) {
    for (ULONG i = 0; i < count; ++i) {
        if (codes[i] == code)
            return true;
    }
    return false;
}

// Cancels before freeing, so the item is not handed back while still queued. Clearing timer_ makes
// a second call harmless, which lets both Close and the destructor come here. No scan-stopped
// notification is raised.
void InputObject::ReleaseTimer() {
    if (timer_ != nullptr && host_ != nullptr) {
        host_->CancelTimer(timer_);
        host_->FreeTimer(timer_);
    }
    timer_ = nullptr;
    scanning_ = false;
    restartPending_ = false;
}

void InputObject::Close() {
    // Must come before host_ is cleared: ReleaseTimer needs the host to free the item and would
    // otherwise just forget it.
    ReleaseTimer();
    host_ = nullptr;
    listener_ = nullptr;
}

void InputObject::Destroy(ULONG flags) {
    // The destructor is virtual, so this runs the derived destructors too. The object must not be
    // used afterwards, and with bit 0 set it must have come from the pool under kDriverPoolTag.
    this->~InputObject();
    if (flags & 1)
        ExFreePoolWithTag(this, kDriverPoolTag);
}

// Input scan.

void InputObject::ArmTimer(ULONG milliseconds) {
    if (timer_ != nullptr && host_ != nullptr)
        host_->ArmTimer(timer_, milliseconds);
}

void InputObject::CancelTimer() {
    if (timer_ != nullptr && host_ != nullptr)
        host_->CancelTimer(timer_);
}

void InputObject::SetInputScan(bool enable) {
    if (enable == scanEnabled_)
        return;
    scanEnabled_ = enable;
    // StopScan cancels the timer only while a scan is running, so a pending restart needs its own
    // cancel below.
    StopScan();
    if (!enable) {
        // A restart that was waiting for the keep duration must not start a scan that has just
        // been turned off.
        if (restartPending_) {
            restartPending_ = false;
            CancelTimer();
        }
        return;
    }
    VideoSignalStatus status{};
    GetVideoSignalStatus(&status);
    // With a signal present nothing starts yet; the scan then waits for OnSignalPresence to report
    // a loss.
    if (status.state == kSignalNone)
        StartScan();
}

void InputObject::StartScan() {
    if (host_ == nullptr)
        return;
    // Set before the hook and the notification, so that both already see Scanning() as true.
    scanning_ = true;
    OnScanStart();
    Notify(StatusNotify::kScanStarted);
    // Each scan begins at the first input of the list, not at the one currently selected.
    scanIndex_ = 0;
    SelectAndArm();
}

void InputObject::StopScan() {
    if (!scanning_)
        return;
    // The flag and the timer are cleared first, so the listener and the hook find the scan already
    // stopped.
    scanning_ = false;
    CancelTimer();
    Notify(StatusNotify::kScanStopped);
    OnScanStop();
}

void InputObject::SelectAndArm() {
    ULONG count = 0;
    const InputSourceCode* codes = GetVideoInputs(&count);
    if (codes == nullptr || count == 0 || host_ == nullptr)
        return;
    // The list is fetched anew at each step, so an index kept from a longer list wraps to the
    // first input.
    if (scanIndex_ >= count)
        scanIndex_ = 0;
    const InputSourceCode code = codes[scanIndex_];
    SelectVideoInput(code);
    const ULONG period =
        std::clamp(host_->InputSourceScanPeriod(Channel()), kScanPeriodMin, kScanPeriodMax);
    CancelTimer();
    // The VGA extra is added after the clamp and may exceed the maximum: a setting of 50 gives 100
    // ms, or 200 ms for VGA, and 3000 gives 1000 or 1100 ms.
    ArmTimer(period + (InputTypeOf(code) == kInputTypeVga ? kScanVgaExtraDwell : 0));
}

bool InputObject::OnInputTimer(TimerEntry* timer) {
    // The null test matters because timer_ is itself null after Close, and a null argument would
    // otherwise match.
    if (timer == nullptr || timer != timer_)
        return false;
    // A pending restart takes precedence over a step. An expiry with neither flag set does nothing
    // but is still claimed as this object's.
    if (restartPending_) {
        restartPending_ = false;
        StartScan();
    } else if (scanning_) {
        ULONG count = 0;
        GetVideoInputs(&count);
        // With three inputs the index runs 0, 1, 2, 0; the test avoids a modulo by zero on an
        // empty list.
        scanIndex_ = count != 0 ? (scanIndex_ + 1) % count : 0;
        SelectAndArm();
    }
    return true;
}

void InputObject::OnSignalPresence(bool present) {
    // Acts on changes only, so repeated reports of a missing signal do not keep pushing back the
    // restart. The state is recorded even while scanning is disabled.
    if (present == signalPresent_)
        return;
    signalPresent_ = present;
    if (!scanEnabled_ || host_ == nullptr)
        return;
    if (present) {
        // A signal that returns within the keep duration drops the restart, and the selected input
        // stays as it was.
        if (restartPending_) {
            CancelTimer();
            restartPending_ = false;
        }
        StopScan();
    } else {
        // The loss does not start a scan at once: the flag makes the next expiry call StartScan
        // after the keep duration, held to 100 to 1000 ms.
        restartPending_ = true;
        CancelTimer();
        ArmTimer(std::clamp(host_->InputSourceScanKeepDuration(Channel()), kScanPeriodMin,
                            kScanPeriodMax));
    }
}

void InputObject::OnScanStart() {}
void InputObject::OnScanStop() {}

// Operations an input without the feature answers.

void InputObject::SetAVInputLink(bool) {}
void InputObject::SelectVideoInput(InputSourceCode) {}
InputSourceCode InputObject::GetVideoInput() {
    return 0;
}
void InputObject::SelectAudioInput(InputSourceCode) {}
InputSourceCode InputObject::GetAudioInput() {
    return 0;
}

bool InputObject::IsVideoInputSupported(InputSourceCode code) {
    ULONG count = 0;
    // The virtual list getter makes this work for derived classes unchanged. ListContains does not
    // test for null, so a null list must come with a count of 0.
    const InputSourceCode* codes = GetVideoInputs(&count);
    return ListContains(codes, count, code);
}

bool InputObject::IsAudioInputSupported(InputSourceCode code) {
    ULONG count = 0;
    const InputSourceCode* codes = GetAudioInputs(&count);
    return ListContains(codes, count, code);
}

void InputObject::SetAudioVolume(ULONG, LONG) {}
LONG InputObject::GetAudioVolume(ULONG) {
    return 0;
}
void InputObject::SetEDID(const UCHAR*, ULONG) {}
void InputObject::PresentSinkEdid(const UCHAR*, ULONG) {}
void InputObject::SetHDCPEnable(bool) {}
ULONG InputObject::GetInfoFrameMask() {
    return 0;
}
bool InputObject::GetInfoFrame(ULONG, UCHAR (&)[kInfoFrameBytes]) {
    return false;
}
bool InputObject::GetLoopThroughEdid(UCHAR*, ULONG, ULONG* length) {
    // The length is zeroed even on failure, so a caller that looks only at the length finds no
    // bytes.
    if (length != nullptr)
        *length = 0;
    return false;
}
bool InputObject::IsLoopThroughConnected() {
    return false;
}
USHORT InputObject::ReadCaption608() {
    return 0;
}
bool InputObject::ReadCaption708(UCHAR (&)[kCaption708MaxBytes], ULONG* length) {
    if (length != nullptr)
        *length = 0;
    return false;
}
void InputObject::StartAutoSamplingPhase() {}
void InputObject::SetSamplingPhase(ULONG) {}
ULONG InputObject::GetSamplingPhase() {
    return 0;
}
ULONG InputObject::GetTimingCandidates(TimingRecord*, ULONG) {
    return 0;
}
LONG InputObject::IsTimingCompatible(const TimingRecord&) {
    return 0;
}
bool InputObject::SelectTiming(const TimingRecord&) {
    return false;
}
bool InputObject::SetCustomTiming(const CustomTiming&) {
    return false;
}
void InputObject::AckInterrupt(ULONG) {}
void InputObject::Reserved() {}
void InputObject::OnInputInterrupt(ULONG) {}
void InputObject::UpdateStatus() {}

// An object without a receiver reports an input with nothing present.
void InputObject::GetInputSpecificStatus(InputSpecificStatus* status) {
    if (status != nullptr)
        *status = InputSpecificStatus{};
}
void InputObject::GetVideoSignalStatus(VideoSignalStatus* status) {
    if (status != nullptr)
        *status = VideoSignalStatus{};
}
void InputObject::GetAudioSignalStatus(AudioSignalStatus* status) {
    if (status != nullptr)
        *status = NoAudioStatus();
}
void InputObject::GetVideoInputFormat(VideoInputFormat* format) {
    if (format != nullptr)
        *format = VideoInputFormat{};
}
void InputObject::GetAudioInputFormat(AudioInputFormat* format) {
    // Derived from the same record that GetAudioSignalStatus returns, so the two answers agree.
    if (format != nullptr)
        *format = DeriveAudioInputFormat(NoAudioStatus());
}

bool InputObject::IsInputSpecificStatusChanged(const InputSpecificStatus& status, ULONG tolerance) {
    // Filled through the virtual getter, so the comparison uses a derived class's own record; an
    // override has to fill the whole structure.
    InputSpecificStatus stored;
    GetInputSpecificStatus(&stored);
    return InputSpecificStatusDiffers(stored, status, tolerance);
}

bool InputObject::IsVideoSignalStatusChanged(const VideoSignalStatus& status, ULONG tolerance) {
    VideoSignalStatus stored;
    GetVideoSignalStatus(&stored);
    return VideoSignalStatusDiffers(stored, status, tolerance);
}

bool InputObject::IsAudioSignalStatusChanged(const AudioSignalStatus& status) {
    AudioSignalStatus stored;
    GetAudioSignalStatus(&stored);
    return AudioSignalStatusDiffers(stored, status);
}

bool InputObject::IsVideoInputFormatChanged(const VideoInputFormat& format) {
    VideoInputFormat stored;
    GetVideoInputFormat(&stored);
    return VideoInputFormatDiffers(stored, format);
}

bool InputObject::IsAudioInputFormatChanged(const AudioInputFormat& format) {
    AudioInputFormat stored;
    GetAudioInputFormat(&stored);
    return AudioInputFormatDiffers(stored, format);
}
