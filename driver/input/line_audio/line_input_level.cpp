/*
 * Keeps a two-channel gain in hundredths of a dB and pushes it to a codec borrowed from the host.
 * Start opens the codec, SetVolume converts and applies, and Stop hands it back, with one mutex
 * around the shared state.
 */
#include "driver/input/line_audio/line_input_level.h"

#include <algorithm>

LineInputLevel::LineInputLevel() {
    KeInitializeMutex(&mutex_, 0);
}

LineInputLevel::~LineInputLevel() {
    Stop();
}

bool LineInputLevel::Start(InputHost* host, const LineAudioWiring& wiring) {
    // Returns the codec of an earlier Start, whose pointer would otherwise be overwritten below.
    Stop();
    if (host == nullptr)
        return false;
    KMutexGuard guard(mutex_);
    host_ = host;
    codec_ = host->OpenLineAudioCodec(wiring);
    // The codec's start sequence leaves both channels at 0 dB.
    hundredths_[0] = hundredths_[1] = 0;
    acknowledged_ = codec_ != nullptr && codec_->Initialize();
    return acknowledged_;
}

void LineInputLevel::Stop() {
    KMutexGuard guard(mutex_);
    if (codec_ != nullptr && host_ != nullptr)
        host_->CloseLineAudioCodec(codec_);
    codec_ = nullptr;
    host_ = nullptr;
    acknowledged_ = false;
}

void LineInputLevel::SetVolume(ULONG channel, LONG volume) {
    if (channel >= kLineInputChannels)
        return;
    // The product needs 64 bits: 1.5 dB is 98304, and 98304 * 100 / 65536 gives 150.
    const LONGLONG hundredths = LONGLONG{volume} * 100 / 65536;
    const LONG level =
        static_cast<LONG>(std::clamp<LONGLONG>(hundredths, kLineInputLevelMin, kLineInputLevelMax));
    KMutexGuard guard(mutex_);
    if (level == hundredths_[channel])
        return;
    hundredths_[channel] = level;
    if (codec_ != nullptr)
        codec_->ApplyVolumes(hundredths_[0], hundredths_[1]);
}

LONG LineInputLevel::Volume(ULONG channel) {
    if (channel >= kLineInputChannels)
        return 0;
    KMutexGuard guard(mutex_);
    return static_cast<LONG>(LONGLONG{hundredths_[channel]} * 65536 / 100);
}
