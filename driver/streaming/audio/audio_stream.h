// A running audio pin's stream: the worker thread that reads the board's audio ring, prepares
// and extracts each block with the channels' mute and gain, converts it to the pin's rate when
// the input's differs (or a rate adjustment is set), gathers up to one second of output and fills
// the application's buffers with time stamps. One exists from pin start to pin stop.
#pragma once

#include "driver/core/service/channel_notifier.h"
#include "driver/streaming/audio/audio_block.h"
#include "driver/streaming/audio/audio_format.h"
#include "driver/streaming/audio/audio_ring_reader.h"
#include "driver/streaming/audio/rate_converter.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/thread.h"
#include "platform/ks/ks.h"

class AudioHost;
class AudioPinContext;

// Notifications the worker wants: the audio format changed, a block was captured, the engine
// was (re)started.
inline constexpr ULONG64 kAudioStatusChangedBit = 0x40;
inline constexpr ULONG64 kAudioBlockCapturedBit = 0x1000;
inline constexpr ULONG64 kAudioEngineRestartedBit = 0x2000;
inline constexpr ULONG64 kAudioStreamNotifyMask = 0x3040;
inline constexpr KPRIORITY kAudioWorkerPriority = 31;
inline constexpr ULONG kAudioConverterQuality = 2;
// A buffer is filled once this much output has gathered.
inline constexpr ULONG kAudioMinimumFillBytes = 1920;

// The output rate for a pin rate and an adjustment in parts per million, rounded, kept within
// what the converter can produce (1 to 192 000 Hz).
ULONG AdjustedAudioRate(ULONG pinRate, LONG adjustmentPpm);

class AudioStream {
  public:
    explicit AudioStream(AudioPinContext* pin);
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Waits for the device, allocates the accumulation buffer, subscribes and starts the
    // worker. STATUS_INSUFFICIENT_RESOURCES when any of it fails (Stop undoes the rest).
    NTSTATUS Start(ULONGLONG bytePosition);
    // Ends the worker and gives back what Start took; safe after a partial Start.
    void Stop();

  private:
    static void WorkerMain(PVOID context);
    void Run();
    // Reads the input's audio status and makes the converter its rate asks for.
    void FollowInput();
    void Consume();
    void ConvertBlock(AudioBlock& block);
    AudioChannelLevels Levels();
    // Fills buffers while enough output has gathered and buffers are queued.
    void Deliver();
    // Blocks were lost after what the accumulation holds now.
    void MarkGap();

    AudioPinContext* pin_;
    AudioHost* host_;
    ULONG channel_;
    AudioPinFormat format_;
    bool wideEngine_ = false;

    NotificationSubscriber* subscriber_ = nullptr;
    KEVENT notified_{};
    PKTHREAD thread_ = nullptr;
    volatile LONG stop_ = 0;

    AudioSignalStatus status_{};
    RateConverter* converter_ = nullptr;
    bool rateMismatch_ = false;  // the input's rate differs and no converter could be made
    AudioRingReader reader_;
    AudioBlock block_{};
    SHORT work_[kAudioBlockWords]{};  // one block's extracted samples (at most 192 x 8)
    SHORT* accumulation_ = nullptr;   // one second of output
    ULONG accumulationCapacity_ = 0;  // samples
    ULONG accumulated_ = 0;           // samples
    ULONGLONG bytePosition_ = 0;
    // Where in the accumulation the output stops following on from what came before (blocks
    // were lost: a drop, a lap, a restart), in samples; -1 when nowhere. The buffer that holds
    // that sample carries the discontinuity flag.
    LONG discontinuityAt_ = 0;
    LONG timestampOffset_ = 0;  // milliseconds
};

// What the pin calls: creates and starts a stream (null on failure, with everything undone),
// and stops and frees one.
NTSTATUS StartAudioStream(AudioPinContext* pin, ULONGLONG bytePosition, AudioStream** stream);
void StopAudioStream(AudioStream* stream);
