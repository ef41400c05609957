/*
 * Holds the last committed records and formats of one receiver and replaces them as polls find
 * changes. The lock guards those copies and the selected input, and it is released before receiver
 * hooks and notifications run. Initialisation stores idle records before starting the hardware, so
 * the getters have consistent data from then on.
 */
#include "driver/input/status/receiver_object.h"

ReceiverObject::ReceiverObject(InputSourceCode initialVideo, UCHAR inputMode)
    : currentVideo_(initialVideo), inputMode_(inputMode) {
    KeInitializeSpinLock(&lock_);
}

// The base comes first because PrepareRecords reads the host and channel. Any failure ends in
// Close, which calls StopReceiver only if StartReceiver succeeded.
NTSTATUS ReceiverObject::InitializeReceiver(InputHost* host, InputObjectListener* listener,
                                            LONG maxInputWidth, LONG maxInputHeight,
                                            ULONG channel) {
    NTSTATUS status = InitializeBase(host, listener, maxInputWidth, maxInputHeight, channel);
    if (NT_SUCCESS(status)) {
        InputStatusSet records;
        PrepareRecords(records);
        {
            SpinLockGuard guard(lock_);
            records_ = records;
            videoFormat_ = DeriveVideoInputFormat(records.video);
            audioFormat_ = DeriveAudioInputFormat(records.audio);
        }
        status = StartReceiver();
        started_ = NT_SUCCESS(status);
    }
    if (!NT_SUCCESS(status))
        Close();
    return status;
}

void ReceiverObject::Close() {
    if (started_) {
        // Cleared first, so a repeated Close does not stop the receiver twice.
        started_ = false;
        StopReceiver();
    }
    InputObject::Close();
}

// Must be called without lock_ held, since CurrentVideo takes it and a spin lock is not recursive.
// Without a host the effective fields stay zero.
void ReceiverObject::PrepareRecords(InputStatusSet& records) {
    const InputSourceCode code = CurrentVideo();
    const LONG type = InputTypeOf(code);
    records = InputStatusSet{};
    records.specific.inputType = ReportedInputType(code);
    records.video.inputMode = inputMode_;
    records.video.conversion1 = IsAnalogSampledType(type) ? 2 : 1;
    // With nothing measured an analog input is treated as RGB.
    records.video.conversion2 = IsAnalogSampledType(type) ? 0xFC00 : 0;
    records.audio = IdleAudioStatus();
    if (Host() != nullptr)
        ApplyInputOverrides(records.video, Host()->VideoInputOverrides(Channel()));
}

InputSourceCode ReceiverObject::CurrentVideo() {
    SpinLockGuard guard(lock_);
    return currentVideo_;
}

// The lock ends before ProgramInput, so an override of that hook can call CurrentVideo or a getter
// without deadlocking.
void ReceiverObject::SwitchVideo(InputSourceCode code) {
    {
        SpinLockGuard guard(lock_);
        currentVideo_ = code;
    }
    ProgramInput(code);
}

void ReceiverObject::ReapplyVideo() {
    ProgramInput(CurrentVideo());
}

void ReceiverObject::UpdateStatus() {
    if (Host() == nullptr)
        return;
    InputStatusSet fresh;
    PrepareRecords(fresh);
    MeasureSignal(fresh);
    // Applied a second time because MeasureSignal may have replaced the detected values that
    // PrepareRecords started from.
    ApplyInputOverrides(fresh.video, Host()->VideoInputOverrides(Channel()));

    const ULONG tolerance = FrameDurationTolerance();
    const bool specificChanged = IsInputSpecificStatusChanged(fresh.specific, tolerance);
    const bool videoChanged = IsVideoSignalStatusChanged(fresh.video, tolerance);
    const bool audioChanged = IsAudioSignalStatusChanged(fresh.audio);
    ULONG64 raised = 0;

    // In each block the record is stored before Notify, so a listener reading back gets the new
    // data. An unchanged record is not stored, so small duration shifts within tolerance leave the
    // earlier value as the reference.
    if (specificChanged) {
        {
            SpinLockGuard guard(lock_);
            records_.specific = fresh.specific;
        }
        raised |= StatusNotify::kInputSpecificStatus;
        Notify(StatusNotify::kInputSpecificStatus);
    }
    if (videoChanged) {
        ULONG64 bits = StatusNotify::kVideoSignalStatus;
        const VideoInputFormat format = DeriveVideoInputFormat(fresh.video);
        {
            SpinLockGuard guard(lock_);
            records_.video = fresh.video;
            // At 1920x1080, a frame duration going from 166667 to 200000 raises only 0x20; a new
            // width also changes the format and raises 0x80000020 in one call.
            if (VideoInputFormatDiffers(videoFormat_, format)) {
                videoFormat_ = format;
                bits |= StatusNotify::kVideoInputFormat;
            }
        }
        raised |= bits;
        Notify(bits);
    }
    if (audioChanged) {
        ULONG64 bits = StatusNotify::kAudioSignalStatus;
        const AudioInputFormat format = DeriveAudioInputFormat(fresh.audio);
        {
            SpinLockGuard guard(lock_);
            records_.audio = fresh.audio;
            if (AudioInputFormatDiffers(audioFormat_, format)) {
                audioFormat_ = format;
                bits |= StatusNotify::kAudioInputFormat;
            }
        }
        raised |= bits;
        Notify(bits);
    }
    // Runs on every poll that has a host, with raised 0 when nothing changed.
    AfterStatusCommit(raised);
}

// Copies under the lock so a poll cannot change the record midway; a null pointer is ignored.
void ReceiverObject::GetInputSpecificStatus(InputSpecificStatus* status) {
    if (status == nullptr)
        return;
    SpinLockGuard guard(lock_);
    *status = records_.specific;
}

void ReceiverObject::GetVideoSignalStatus(VideoSignalStatus* status) {
    if (status == nullptr)
        return;
    SpinLockGuard guard(lock_);
    *status = records_.video;
}

void ReceiverObject::GetAudioSignalStatus(AudioSignalStatus* status) {
    if (status == nullptr)
        return;
    SpinLockGuard guard(lock_);
    *status = records_.audio;
}

// The format and the status are fetched under separate locks, so a poll may commit between the two
// calls.
void ReceiverObject::GetVideoInputFormat(VideoInputFormat* format) {
    if (format == nullptr)
        return;
    SpinLockGuard guard(lock_);
    *format = videoFormat_;
}

void ReceiverObject::GetAudioInputFormat(AudioInputFormat* format) {
    if (format == nullptr)
        return;
    SpinLockGuard guard(lock_);
    *format = audioFormat_;
}
