/*
 * Moves captured audio from the board's ring to the application's buffers on a worker thread of
 * its own. The worker wakes on a notification or a short timeout, copies each new block out of the
 * ring, extracts its samples, resamples them if needed and appends them to an accumulation buffer,
 * from which whole stream buffers are filled. Losses on the way are remembered as one sample index
 * in that buffer, which turns into a discontinuity flag on delivery. While the worker runs, the
 * converter, the accumulation and that index belong to it alone; other threads reach it through
 * the stop flag and the event. Stopping therefore joins the worker before anything is freed.
 */
#include "driver/streaming/audio/audio_stream.h"

#include <cstring>

#include "driver/core/support/pool_tags.h"
#include "driver/core/support/system_thread.h"
#include "driver/streaming/audio/audio_host.h"
#include "driver/streaming/audio/audio_pin.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/pool.h"

namespace {

// How long a starting stream waits for the device to be started, and how often the worker
// looks at the ring when no notification comes.
constexpr LONGLONG kDeviceStartedTimeout = 10000000;  // 1 s
constexpr LONGLONG kPollInterval = 10000;             // 1 ms

}  // namespace

ULONG AdjustedAudioRate(ULONG pinRate, LONG adjustmentPpm) {
    // The product needs 64 bits, and the added 500000 rounds to the nearest hertz. 48000 Hz at
    // +100 ppm is 48004.8 and gives 48005; at +10 ppm it is 48000.48 and stays 48000, so an
    // adjustment worth less than half a hertz has no effect.
    const LONGLONG scaled = LONGLONG{pinRate} * (1000000 + LONGLONG{adjustmentPpm}) + 500000;
    const LONGLONG rate = scaled / 1000000;
    // An adjustment of -1000000 ppm or lower would otherwise give a rate of zero or less.
    if (rate < 1)
        return 1;
    return rate > LONGLONG{kRateConverterMaxRate} ? kRateConverterMaxRate
                                                  : static_cast<ULONG>(rate);
}

NTSTATUS StartAudioStream(AudioPinContext* pin, ULONGLONG bytePosition, AudioStream** stream) {
    *stream = nullptr;
    auto* created = new (NonPagedPoolNx, kDriverPoolTag) AudioStream(pin);
    if (created == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status = created->Start(bytePosition);
    if (!NT_SUCCESS(status)) {
        PoolDelete(created, kDriverPoolTag);
        return status;
    }
    *stream = created;
    return STATUS_SUCCESS;
}

void StopAudioStream(AudioStream* stream) {
    // The destructor does the stopping, so this returns only after the worker has been joined.
    if (stream != nullptr)
        PoolDelete(stream, kDriverPoolTag);
}

AudioStream::AudioStream(AudioPinContext* pin)
    : pin_(pin),
      host_(pin->Filter()->Host()),
      channel_(pin->Filter()->Channel()),
      format_(pin->Format()),
      wideEngine_(pin->Filter()->Host()->WideAudioEngine()) {
    // A synchronization event resets when one wait is satisfied, and several signals before that
    // wait count as one. The worker therefore empties the ring on a wake instead of expecting one
    // wake per block.
    KeInitializeEvent(&notified_, SynchronizationEvent, FALSE);
}

AudioStream::~AudioStream() {
    Stop();
}

NTSTATUS AudioStream::Start(ULONGLONG bytePosition) {
    LARGE_INTEGER timeout;
    // A negative value is a relative time; a positive one would be an absolute system time.
    timeout.QuadPart = -kDeviceStartedTimeout;
    // A timed-out wait returns STATUS_TIMEOUT, which NT_SUCCESS would accept, so the result is
    // compared with STATUS_SUCCESS itself.
    if (KeWaitForSingleObject(host_->DeviceStartedEvent(), Executive, KernelMode, FALSE,
                              &timeout) != STATUS_SUCCESS)
        return STATUS_DEVICE_NOT_READY;

    bytePosition_ = bytePosition;
    // Marks the very first sample, so the first buffer filled after a start carries the
    // discontinuity flag.
    discontinuityAt_ = 0;
    InterlockedExchange(&stop_, 0);
    // One second in samples: 2 channels at 48000 Hz make 96000, or 192000 bytes. The upper limit
    // keeps every sample index within the LONG that discontinuityAt_ uses.
    const ULONGLONG capacity = ULONGLONG{format_.channels} * format_.samplesPerSecond;
    if (capacity == 0 || capacity > 0x7FFFFFFF)
        return STATUS_INVALID_PARAMETER;
    accumulationCapacity_ = static_cast<ULONG>(capacity);
    accumulated_ = 0;
    accumulation_ = static_cast<SHORT*>(
        ExAllocatePoolZero(NonPagedPoolNx, capacity * sizeof(SHORT), kDriverPoolTag));
    // Subscribed before the worker exists, so that a change made while it starts up is still
    // reported. The result is tested together with the allocation, and Stop gives back whichever
    // of the two succeeded.
    subscriber_ = host_->Notifiers().Subscribe(channel_, kAudioStreamNotifyMask, &notified_);
    if (accumulation_ == nullptr || subscriber_ == nullptr) {
        Stop();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Read once per start; a change of the setting shows only when the stream is started again.
    timestampOffset_ = host_->Settings().Inspect(
        [](const SettingsValues& v) { return static_cast<LONG>(v.timestampOffsetAudio); });
    // Comes last, because the worker uses the buffer, the subscription and the offset from its
    // first moments.
    const NTSTATUS status = StartSystemThread(&WorkerMain, this, &thread_);
    if (!NT_SUCCESS(status)) {
        Stop();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

void AudioStream::Stop() {
    // The flag is set before the event, so a worker woken by the event is sure to see it. The
    // subscription, the converter and the accumulation are used by the worker and can go only
    // after the join. Pointers are cleared because Stop may run twice, once from a failed Start
    // and again from the destructor.
    InterlockedExchange(&stop_, 1);
    KeSetEvent(&notified_, 0, FALSE);
    JoinSystemThread(&thread_);
    if (subscriber_ != nullptr) {
        host_->Notifiers().Unsubscribe(channel_, subscriber_);
        subscriber_ = nullptr;
    }
    DestroyRateConverter(converter_);
    converter_ = nullptr;
    if (accumulation_ != nullptr) {
        ExFreePoolWithTag(accumulation_, kDriverPoolTag);
        accumulation_ = nullptr;
    }
}

void AudioStream::WorkerMain(PVOID context) {
    static_cast<AudioStream*>(context)->Run();
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void AudioStream::FollowInput() {
    InputObject* input = host_->ChannelInput(channel_);
    AudioSignalStatus status{};
    if (input != nullptr)
        input->GetAudioSignalStatus(&status);
    // Without an input object the status is all zero, so the rate is 0 and no converter is made.
    status_ = status;
    DestroyRateConverter(converter_);
    converter_ = nullptr;
    rateMismatch_ = false;
    const ULONG inputRate = status.sampleRate;
    const LONG adjustment = host_->Settings().Inspect(
        [](const SettingsValues& v) { return v.audioSampleRateAdjustment; });
    // A 44100 Hz input on an unadjusted 48000 Hz pin is converted from 44100 to 48000. With +100
    // ppm a 48000 Hz input is converted to 48005, while an input already at 48005 is copied as it
    // is.
    const ULONG outputRate = AdjustedAudioRate(format_.samplesPerSecond, adjustment);
    if (inputRate == 0 || (inputRate == format_.samplesPerSecond && outputRate == inputRate))
        return;
    if (inputRate == outputRate)
        return;  // the adjustment brings the rates together
    // A rate pair the converter cannot serve is not copied at the wrong rate: those blocks are
    // dropped (and the gap marked) until the input changes.
    if (!NT_SUCCESS(CreateRateConverter(inputRate, outputRate, format_.channels,
                                        kAudioConverterQuality, &converter_))) {
        converter_ = nullptr;
        rateMismatch_ = true;
    }
}

void AudioStream::Run() {
    KeSetPriorityThread(KeGetCurrentThread(), kAudioWorkerPriority);
    // Old bits are dropped before the status is read. A change that comes after this call sets its
    // bit again and is handled in the loop; in the other order it could be lost.
    host_->Notifiers().TakeBits(channel_, subscriber_);
    FollowInput();
    // Starts behind the newest complete block, so audio captured before the stream existed is not
    // delivered. With the engine stopped the index is -1, and reading begins at block 0.
    reader_.StartAt(host_->AudioWriteIndex());
    for (;;) {
        LARGE_INTEGER timeout;
        timeout.QuadPart = -kPollInterval;
        const NTSTATUS woke =
            KeWaitForSingleObject(&notified_, Executive, KernelMode, FALSE, &timeout);
        // Checked before the bits, since a stop uses the same event as the notifications.
        if (QnAtomicLoad(&stop_) != 0)
            return;
        if (woke == STATUS_SUCCESS) {
            const ULONG64 bits = host_->Notifiers().TakeBits(channel_, subscriber_);
            // A new status is taken up before any block is read, so the blocks consumed on this
            // wake are converted by it.
            if ((bits & kAudioStatusChangedBit) != 0)
                FollowInput();
            if ((bits & kAudioEngineRestartedBit) != 0) {
                // The engine writes from block 0 again; what the pin had is not continued.
                reader_.StartAt(-1);
                MarkGap();
            }
            // Blocks that are waiting all the same are picked up on the next wake, at the latest
            // when the poll interval runs out.
            if ((bits & kAudioBlockCapturedBit) == 0)
                continue;
        }
        Consume();
    }
}

void AudioStream::Consume() {
    const UCHAR* ring = host_->AudioRingMemory();
    bool gap = false;
    // The write index is read again each time round, so blocks completed during a conversion are
    // taken in the same pass.
    while (reader_.Next(ring, host_->AudioWriteIndex(), &block_, &gap)) {
        if (gap)
            MarkGap();
        ConvertBlock(block_);
    }
}

void AudioStream::MarkGap() {
    // The earliest gap is the one the next buffers must show.
    if (discontinuityAt_ < 0)
        discontinuityAt_ = static_cast<LONG>(accumulated_);
}

AudioChannelLevels AudioStream::Levels() {
    struct Stored {
        bool mute[kAudioVolumeChannels];
        LONG volume[kAudioVolumeChannels];
    };
    // The settings are copied out in one go, and the input object is asked only after the callback
    // has returned. This happens for each converted block, so a new mute or volume takes effect
    // with the next one.
    const Stored stored = host_->Settings().Inspect([](const SettingsValues& v) {
        Stored s{};
        for (ULONG i = 0; i < kAudioVolumeChannels; ++i) {
            s.mute[i] = v.audioMute[i];
            s.volume[i] = v.audioVolumeDb[i];
        }
        return s;
    });
    InputObject* input = host_->ChannelInput(channel_);
    AudioChannelLevels levels;
    for (ULONG i = 0; i < kAudioVolumeChannels; ++i) {
        levels.mute[i] = stored.mute[i];
        const LONG applied = input != nullptr ? input->GetAudioVolume(i) : 0;
        levels.gain[i] = AudioGain(AudioGainIndex(stored.volume[i], applied));
    }
    return levels;
}

void AudioStream::ConvertBlock(AudioBlock& block) {
    // The reader clears the signature of a stale block, so this test drops those as well as memory
    // that never held a block.
    if (block.header[0] != kAudioBlockSignature)
        return;
    // The words are justified the way the engine was started, which may differ from what the input
    // reports by now.
    PrepareAudioBlock(&block, WithEngineFormat(status_, host_->CaptureEngineFormat()));
    const ULONG samples = ExtractAudioBlock(block, status_, wideEngine_, format_.channels, Levels(),
                                            work_, kAudioBlockWords);
    if (samples == 0)
        return;
    const ULONG room = accumulationCapacity_ - accumulated_;
    SHORT* end = accumulation_ + accumulated_;
    // Only linear PCM may be resampled: other data is not a waveform, and interpolating it would
    // destroy it. It is copied unchanged even when the rates differ.
    if (status_.linearPcm != 0 && converter_ != nullptr) {
        const SIZE_T produced = OutputCount(converter_, samples);
        SIZE_T written = 0;
        // The room is checked before converting, so a block that does not fit leaves the
        // converter's position and history untouched.
        if (produced <= room &&
            NT_SUCCESS(Convert(converter_, work_, samples, end, room, &written))) {
            accumulated_ += static_cast<ULONG>(written);
        } else {
            MarkGap();  // the buffer is full: the block is dropped
        }
    } else if (rateMismatch_ && status_.linearPcm != 0) {
        MarkGap();
    } else if (samples <= room) {
        std::memcpy(end, work_, samples * sizeof(SHORT));
        accumulated_ += samples;
    } else {
        MarkGap();
    }
    // Runs after a dropped block too; otherwise a full accumulation would never drain once buffers
    // are queued again.
    Deliver();
}

void AudioStream::Deliver() {
    const ULONG blockAlign = format_.blockAlign;
    ULONG consumed = 0;  // bytes taken from the front of the accumulation
    for (;;) {
        // Data stays in place during the loop and only `consumed` grows, so the remainder is moved
        // once at the end. `accumulated_` counts samples, `consumed` and `available` bytes.
        const ULONG available = (accumulated_ - consumed / sizeof(SHORT)) * sizeof(SHORT);
        if (available < kAudioMinimumFillBytes)
            break;
        PKSSTREAM_POINTER pointer =
            KsPinGetLeadingEdgeStreamPointer(pin_->Pin(), KSSTREAM_POINTER_STATE_LOCKED);
        if (pointer == nullptr)
            break;
        KSSTREAM_HEADER* header = pointer->StreamHeader;
        const KSSTREAM_POINTER_OFFSET* offset = pointer->Offset;
        ULONG usable = 0;
        if (header != nullptr && offset != nullptr && offset->Data != nullptr) {
            const ULONG extent =
                header->FrameExtent < offset->Remaining ? header->FrameExtent : offset->Remaining;
            // Rounded down to whole sample frames: an extent of 1922 bytes with a block align of 4
            // gives 1920.
            usable = extent - extent % blockAlign;
            // A buffer longer than the accumulation can hold still gets a second's worth.
            const ULONG most = accumulationCapacity_ * sizeof(SHORT);
            if (usable > most)
                usable = most - most % blockAlign;
        }
        if (usable == 0) {
            // A buffer that cannot hold one sample frame goes back untouched and empty, so the
            // buffers behind it are not held up.
            if (header != nullptr) {
                header->DataUsed = 0;
                header->OptionsFlags = 0;
            }
            KsStreamPointerUnlock(pointer, TRUE);
            continue;
        }
        // Buffers are delivered full or not at all. This one stays at the head of the queue,
        // unlocked without being advanced, until enough has gathered: a 3840-byte buffer waits
        // although 1920 bytes are there.
        if (usable > available) {
            KsStreamPointerUnlock(pointer, FALSE);
            break;
        }
        std::memcpy(offset->Data, reinterpret_cast<const UCHAR*>(accumulation_) + consumed, usable);
        header->DataUsed = usable;
        header->OptionsFlags =
            KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
        // The buffer covers samples `first` up to but not including `last`. With 1920 bytes
        // consumed and 1920 usable that is 960 to 1919, so a mark at 960 flags this buffer and not
        // the one before.
        const LONG first = static_cast<LONG>(consumed / sizeof(SHORT));
        const LONG last = first + static_cast<LONG>(usable / sizeof(SHORT));
        if (discontinuityAt_ >= first && discontinuityAt_ < last) {
            header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
            discontinuityAt_ = -1;
        }
        if (PIKSREFERENCECLOCK clock = pin_->Clock()) {
            LONGLONG systemTime = 0;
            // The offset is in milliseconds and the clock in 100 ns units, so 5 ms adds 50000.
            header->PresentationTime.Time =
                clock->GetCorrelatedTime(&systemTime) + LONGLONG{timestampOffset_} * 10000;
            header->PresentationTime.Numerator = 1;
            header->PresentationTime.Denominator = 1;
            header->Duration = AudioBytesDuration(usable, format_);
        } else {
            // Bytes, with the scale that turns them into 100 ns units.
            header->PresentationTime.Time = static_cast<LONGLONG>(bytePosition_);
            // 80000000 is 8 bits times 10000000 units a second. For 16-bit stereo at 48000 Hz the
            // denominator is 1536000, and 192000 bytes come out as 10000000 units, one second.
            header->PresentationTime.Numerator = 80000000;
            header->PresentationTime.Denominator =
                format_.bitsPerSample * format_.channels * format_.samplesPerSecond;
            header->Duration = usable;
        }
        bytePosition_ += usable;
        // Published before the buffer is released, so an application that has the buffer back
        // finds its bytes in the position.
        pin_->SetBytePosition(bytePosition_);
        consumed += usable;
        KsStreamPointerUnlock(pointer, TRUE);
    }
    if (consumed != 0) {
        const ULONG left = accumulated_ - consumed / sizeof(SHORT);
        std::memmove(accumulation_, reinterpret_cast<const UCHAR*>(accumulation_) + consumed,
                     left * sizeof(SHORT));
        accumulated_ = left;
        // A mark inside the delivered part was cleared in the loop, so one that is left lies at or
        // behind the new front and cannot become negative: a mark at 2000 after 3840 bytes moves
        // to 80.
        if (discontinuityAt_ >= 0)
            discontinuityAt_ -= static_cast<LONG>(consumed / sizeof(SHORT));
    }
}
