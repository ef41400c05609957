// The audio capture engine's reference count: the engine runs while any client holds it.
#include "driver/board/blocks/audio_capture_block.h"
#include "driver/core/device/capture_device.h"
#include "platform/kernel/interlocked.h"

namespace {
constexpr ULONG64 kAudioEngineStarted = 0x2000;
}

void CaptureDevice::StartCaptureEngineLocked() {
    AudioRing ring;
    ring.busAddress = static_cast<ULONGLONG>(audioRing_.LogicalAddress().QuadPart);
    AudioCaptureFormat format;
    if (InputObject* input = inputObjects_[0]) {
        AudioInputFormat reported{};
        input->GetAudioInputFormat(&reported);
        engineFormat_ = reported;
        format.sampleRate = reported.sampleRate;
        format.sourceSelector = reported.sourceSelector;
        format.localClock = reported.localClock != 0;
        format.formatCode = static_cast<UCHAR>(reported.formatCode & 0xF);
        format.parameter1 = reported.parameters[0];
        format.parameter2 = reported.parameters[1];
        format.parameter3 = static_cast<UCHAR>(reported.parameters[2] & 0x1F);
    }
    // A format the block cannot take leaves the engine running on the ring: readers still see
    // the restart.
    StartAudioCapture(this, board_.coreClockHz, board_.wideAudioEngine, ring, format);
    for (LONG c = 0; c < board_.channelCount && c < LONG(kChannelSlots); ++c)
        notifiers_.Notify(static_cast<ULONG>(c), kAudioEngineStarted);
}

void CaptureDevice::StopCaptureEngineLocked() {
    StopAudioCapture(this);
    QnAtomicStore(&audioWriteIndex_, LONG(-1));
}

void CaptureDevice::AcquireCaptureEngine() {
    KIRQL irql;
    KeAcquireSpinLock(&captureEngineLock_, &irql);
    if (captureEngineUsers_++ == 0 && window_ != nullptr)
        StartCaptureEngineLocked();
    KeReleaseSpinLock(&captureEngineLock_, irql);
}

void CaptureDevice::ReleaseCaptureEngine() {
    KIRQL irql;
    KeAcquireSpinLock(&captureEngineLock_, &irql);
    // A release without an acquire is not counted below zero.
    if (captureEngineUsers_ > 0 && --captureEngineUsers_ == 0 && window_ != nullptr)
        StopCaptureEngineLocked();
    KeReleaseSpinLock(&captureEngineLock_, irql);
}

void CaptureDevice::RestartCaptureEngine() {
    KIRQL irql;
    KeAcquireSpinLock(&captureEngineLock_, &irql);
    if (captureEngineUsers_ > 0 && window_ != nullptr) {
        StopCaptureEngineLocked();
        StartCaptureEngineLocked();
    }
    KeReleaseSpinLock(&captureEngineLock_, irql);
}

void CaptureDevice::FollowAudioInputFormat() {
    KIRQL irql;
    KeAcquireSpinLock(&captureEngineLock_, &irql);
    InputObject* input = inputObjects_[0];
    if (captureEngineUsers_ > 0 && window_ != nullptr && input != nullptr) {
        AudioInputFormat now{};
        input->GetAudioInputFormat(&now);
        // An engine started after the change already runs with the new format.
        if (AudioInputFormatDiffers(engineFormat_, now)) {
            StopCaptureEngineLocked();
            StartCaptureEngineLocked();
        }
    }
    KeReleaseSpinLock(&captureEngineLock_, irql);
}

AudioInputFormat CaptureDevice::CaptureEngineFormat() {
    KIRQL irql;
    KeAcquireSpinLock(&captureEngineLock_, &irql);
    const AudioInputFormat format = engineFormat_;
    KeReleaseSpinLock(&captureEngineLock_, irql);
    return format;
}

LONG CaptureDevice::CaptureEngineUsers() const {
    KIRQL irql;
    KeAcquireSpinLock(const_cast<KSPIN_LOCK*>(&captureEngineLock_), &irql);
    const LONG users = captureEngineUsers_;
    KeReleaseSpinLock(const_cast<KSPIN_LOCK*>(&captureEngineLock_), irql);
    return users;
}

void CaptureDevice::PauseAudioCapture() {
    KIRQL irql;
    KeAcquireSpinLock(&captureEngineLock_, &irql);
    if (captureEngineUsers_ > 0)
        StopCaptureEngineLocked();
    KeReleaseSpinLock(&captureEngineLock_, irql);
}

void CaptureDevice::ResumeAudioCapture() {
    KIRQL irql;
    KeAcquireSpinLock(&captureEngineLock_, &irql);
    if (captureEngineUsers_ > 0)
        StartCaptureEngineLocked();
    KeReleaseSpinLock(&captureEngineLock_, irql);
}
