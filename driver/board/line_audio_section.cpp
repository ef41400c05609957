#include "driver/board/line_audio_section.h"

#include <algorithm>

LineAudioSection::LineAudioSection() {
    KeInitializeMutex(&mutex_, 0);
}

LineAudioSection::~LineAudioSection() {
    Stop();
}

bool LineAudioSection::Start(InputHost* host, const LineAudioWiring& wiring) {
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

void LineAudioSection::Stop() {
    KMutexGuard guard(mutex_);
    if (codec_ != nullptr && host_ != nullptr)
        host_->CloseLineAudioCodec(codec_);
    codec_ = nullptr;
    host_ = nullptr;
    acknowledged_ = false;
}

void LineAudioSection::SetVolume(ULONG channel, LONG volume) {
    if (channel >= kLineAudioChannels)
        return;
    const LONGLONG hundredths = LONGLONG{volume} * 100 / 65536;
    const LONG level =
        static_cast<LONG>(std::clamp<LONGLONG>(hundredths, kLineVolumeMin, kLineVolumeMax));
    KMutexGuard guard(mutex_);
    if (level == hundredths_[channel])
        return;
    hundredths_[channel] = level;
    if (codec_ != nullptr)
        codec_->ApplyVolumes(hundredths_[0], hundredths_[1]);
}

LONG LineAudioSection::Volume(ULONG channel) {
    if (channel >= kLineAudioChannels)
        return 0;
    KMutexGuard guard(mutex_);
    return static_cast<LONG>(LONGLONG{hundredths_[channel]} * 65536 / 100);
}
