/*
 * Turns the kernel-streaming callbacks of a capture pin into calls on the context object attached
 * to it. Creation picks the range the connection format fits and derives the framing from it;
 * leaving the stop state takes the clock and the engine reference, and entering the run state
 * creates the stream. Teardown starts with the stream, because its worker thread uses the clock
 * and publishes the byte position. That position is shared with the position property, so both
 * sides reach it through a spin lock.
 */
#include "driver/streaming/audio/audio_pin.h"

#include <cstring>

#include "driver/streaming/audio/audio_stream.h"
#include "platform/ks/media_audio.h"

namespace {

// The first of the pin's ranges that the connection format fits.
NTSTATUS FindRange(KSPIN* pin, AudioPinFormat* format) {
    const KSPIN_DESCRIPTOR& d = pin->Descriptor->PinDescriptor;
    for (ULONG i = 0; i < d.DataRangesCount; ++i) {
        const KSDATARANGE* range = d.DataRanges[i];
        // An entry shorter than the audio range structure cannot be read as one, so it is passed
        // over before the cast.
        if (range == nullptr || range->FormatSize < sizeof(KSDATARANGE_AUDIO))
            continue;
        if (NT_SUCCESS(ValidateAudioFormat(pin->ConnectionFormat,
                                           reinterpret_cast<const KSDATARANGE_AUDIO*>(range),
                                           format))) {
            return STATUS_SUCCESS;
        }
    }
    return STATUS_NO_MATCH;
}

NTSTATUS AudioPinCreate(KSPIN* pin, PIRP irp) {
    return CreatePinContext<AudioPinContext>(pin, irp, pin);
}

NTSTATUS AudioPinSetDataFormat(KSPIN* pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM,
                               const KSDATARANGE* range, const KSATTRIBUTE_LIST*) {
    if (range == nullptr || range->FormatSize < sizeof(KSDATARANGE_AUDIO))
        return STATUS_NO_MATCH;
    // Without a context there is no stored format to replace, so the connection format is only
    // checked against the range.
    if (PinContext* context = PinContextOf(pin))
        return context->SetDataFormat(range);
    return ValidateAudioFormat(pin->ConnectionFormat,
                               reinterpret_cast<const KSDATARANGE_AUDIO*>(range), nullptr);
}

}  // namespace

const KSPIN_DISPATCH kAudioPinDispatch = {&AudioPinCreate, &PinContextClose, &PinContextProcess,
                                          &AudioPinSetDataFormat, &PinContextSetDeviceState};

AudioPinContext::AudioPinContext(KSPIN* pin) : pin_(pin) {
    KeInitializeSpinLock(&lock_);
}

AudioPinContext::~AudioPinContext() {
    // The worker has to be gone before the engine reference is dropped. After a failed Initialize
    // filter_ may be null, but engineHeld_ is then still false, so ReleaseEngine does not touch
    // it.
    Stop();
    ReleaseEngine();
}

NTSTATUS AudioPinContext::Initialize(PIRP) {
    filter_ = static_cast<AudioFilterContext*>(KsPinGetParentFilter(pin_)->Context);
    if (filter_ == nullptr || filter_->Host() == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    const NTSTATUS status = FindRange(pin_, &format_);
    if (!NT_SUCCESS(status))
        return status;
    // Buffers of 480 sample frames (10 ms at 48 kHz).
    return SetExactPinFraming(pin_, kAudioFramingFrames, AudioFramingBytes(format_));
}

NTSTATUS AudioPinContext::SetDataFormat(const KSDATARANGE* range) {
    // The stream converts for the format it started with.
    if (stream_ != nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    // Validated into a local, so that a refused format leaves format_ as it was.
    AudioPinFormat next;
    const NTSTATUS status = ValidateAudioFormat(
        pin_->ConnectionFormat, reinterpret_cast<const KSDATARANGE_AUDIO*>(range), &next);
    if (NT_SUCCESS(status))
        format_ = next;
    return status;
}

NTSTATUS AudioPinContext::Start(bool fresh) {
    if (stream_ != nullptr)
        return STATUS_SUCCESS;
    // After the device's sleep the position goes on from where the pin was.
    if (fresh)
        SetBytePosition(0);
    // On failure stream_ is null, so a later Stop does nothing and a later Start tries again.
    return StartAudioStream(this, BytePosition(), &stream_);
}

void AudioPinContext::Stop() {
    if (stream_ == nullptr)
        return;
    StopAudioStream(stream_);
    stream_ = nullptr;
}

void AudioPinContext::ReleaseEngine() {
    if (engineHeld_) {
        filter_->Host()->ReleaseCaptureEngine();
        engineHeld_ = false;
    }
}

NTSTATUS AudioPinContext::SetDeviceState(KSSTATE to, KSSTATE from) {
    switch (to) {
        case KSSTATE_STOP:
            // The worker reads the clock through Clock(), so it is stopped before the clock is
            // released. Clearing stoppedBySleep_ keeps a later wake from starting a pin that was
            // stopped in the meantime.
            Stop();
            stoppedBySleep_ = false;
            ReleaseEngine();
            clock_.Release();
            return STATUS_SUCCESS;
        case KSSTATE_ACQUIRE:
            // Coming down from pause, the clock and the engine reference are already held and stay
            // as they are.
            if (from == KSSTATE_STOP) {
                clock_.Take(pin_);  // a graph without a clock is fine
                if (!engineHeld_) {
                    filter_->Host()->AcquireCaptureEngine();
                    engineHeld_ = true;
                }
            }
            return STATUS_SUCCESS;
        case KSSTATE_PAUSE:
            if (from == KSSTATE_RUN)
                Stop();
            return STATUS_SUCCESS;
        case KSSTATE_RUN:
            return Start(true);
    }
    return STATUS_INVALID_PARAMETER;
}

void AudioPinContext::SetBytePosition(ULONGLONG bytes) {
    SpinLockGuard guard(lock_);
    bytePosition_ = bytes;
}

ULONGLONG AudioPinContext::BytePosition() {
    SpinLockGuard guard(lock_);
    return bytePosition_;
}

NTSTATUS AudioPinContext::HandleProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    if (request->Set != KSPROPSETID_Audio)
        return STATUS_INVALID_PARAMETER;
    if (request->Id != KSPROPERTY_AUDIO_POSITION)
        return STATUS_NOT_IMPLEMENTED;
    const ULONG length =
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    if (length < sizeof(KSAUDIO_POSITION) || data == nullptr)
        return STATUS_INVALID_PARAMETER;
    irp->IoStatus.Information = 0;
    // Setting the position is accepted and changes nothing: the capture position is where the
    // board is.
    if ((request->Flags & KSPROPERTY_TYPE_SET) != 0)
        return STATUS_SUCCESS;
    // One read serves both offsets, so they stay 64 bytes apart even while the worker moves the
    // position.
    const ULONGLONG position = BytePosition();
    KSAUDIO_POSITION answer;
    answer.PlayOffset = position + 63;
    answer.WriteOffset = position - 1;
    std::memcpy(data, &answer, sizeof(answer));
    irp->IoStatus.Information = sizeof(answer);
    return STATUS_SUCCESS;
}

void AudioPinContext::PowerSleep() {
    if (stream_ != nullptr) {
        // Only the stream ends here; the engine reference and the clock stay held for the wake.
        Stop();
        stoppedBySleep_ = true;
    }
}

void AudioPinContext::PowerWake() {
    if (stoppedBySleep_) {
        stoppedBySleep_ = false;
        // A pin that had delivered 19200 bytes before the sleep goes on counting from 19200, where
        // a fresh start would count from 0.
        Start(false);
    }
}
