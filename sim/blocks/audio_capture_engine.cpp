#include "sim/blocks/audio_capture_engine.h"

#include <vector>

namespace qn::sim {

namespace {
constexpr uint32_t kBlockWords = 1536;
constexpr uint32_t kBlockBytes = 16 + 4 * kBlockWords;
constexpr unsigned kDefaultRate = 48000;
constexpr uint32_t kControlConfiguration = 16, kControlSource = 32;
}  // namespace

AudioCaptureEngine::AudioCaptureEngine(const Wiring& wiring, const RegisterFile& control,
                                       const TimeBase& clock, bool wideLayout, unsigned channels)
    : EventRegisterFile("audio capture engine", 0x40, wiring,
                        std::vector<EventRegisterFile::Source>{{kBlockDoneBit, kStatus, 2},
                                                               {kStoppedBit, kRun, 0}}),
      control_(control),
      clock_(clock),
      wide_(wideLayout),
      channelCount_(channels < 8 ? channels : 8) {}

AudioCaptureEngine::~AudioCaptureEngine() {
    if (pending_ != 0)
        wiring().timeline->Cancel(pending_);
}

uint32_t AudioCaptureEngine::Read(uint32_t offset) {
    if (offset == kStatus)
        return lastIndex_ << 8;
    return EventRegisterFile::Read(offset);
}

void AudioCaptureEngine::Write(uint32_t offset, uint32_t value) {
    EventRegisterFile::Write(offset, value);
    if (offset != kRun)
        return;
    if (value == 1 && !running_)
        Start();
    else if (value == 0 && running_)
        Stop();
}

void AudioCaptureEngine::SetEmbeddedAudio(unsigned channel, std::optional<AudioSignal> signal) {
    if (channel >= channels_.size())
        return;
    channels_[channel].embedded = std::move(signal);
    if (running_)
        Rebase();
}

void AudioCaptureEngine::SetLineAudio(unsigned channel, std::optional<AudioSignal> signal) {
    if (channel >= channels_.size())
        return;
    channels_[channel].line = std::move(signal);
    if (running_)
        Rebase();
}

const AudioSignal* AudioCaptureEngine::Heard(unsigned channel) const {
    const Channel& c = channels_[channel];
    const bool line = (control_.Get(kControlSource) & 0xFF) == kLineSelector || wide_;
    const std::optional<AudioSignal>& signal = line ? c.line : c.embedded;
    return signal.has_value() ? &*signal : nullptr;
}

unsigned AudioCaptureEngine::Rate() const {
    // The first channel's audio sets the pace (on the six-channel board every channel's line
    // input runs at the same rate).
    for (unsigned c = 0; c < (wide_ ? channelCount_ : 1); ++c) {
        if (const AudioSignal* signal = Heard(c); signal != nullptr && signal->sampleRate != 0)
            return signal->sampleRate;
    }
    return kDefaultRate;
}

void AudioCaptureEngine::Start() {
    running_ = true;
    sequence_ = 0;
    samples_ = 0;
    nextIndex_ = 0;
    anchorBlocks_ = 0;
    anchorTime_ = Timeline::Now();
    anchorRate_ = Rate();
    Schedule();
}

void AudioCaptureEngine::Stop() {
    running_ = false;
    if (pending_ != 0)
        wiring().timeline->Cancel(pending_);
    pending_ = 0;
}

void AudioCaptureEngine::Rebase() {
    if (pending_ != 0)
        wiring().timeline->Cancel(pending_);
    anchorTime_ = Timeline::Now();
    anchorBlocks_ = sequence_;
    anchorRate_ = Rate();
    Schedule();
}

void AudioCaptureEngine::Schedule() {
    // Block k after the anchor is complete when its last frame has arrived; the times come from
    // the block count, so they never drift from the rate.
    const uint64_t k = sequence_ - anchorBlocks_ + 1;
    const uint64_t ticks = (k * FramesPerBlock() * 10000000ull + anchorRate_ - 1) / anchorRate_;
    pending_ = wiring().timeline->At(anchorTime_ + static_cast<int64_t>(ticks), [this] {
        pending_ = 0;
        WriteBlock();
        if (running_)
            Schedule();
    });
}

void AudioCaptureEngine::WriteBlock() {
    const uint32_t geometry = Get(kGeometry);
    const uint32_t blockBytes = geometry >> 8;
    const uint32_t blockCount = (geometry & 0xFF) + 1;
    if (blockBytes < kBlockBytes) {
        wiring().Violation(
            "audio capture engine runs with a ring of blocks shorter than 6160 bytes", kGeometry,
            geometry);
        Stop();
        return;
    }
    const uint32_t config = control_.Get(kControlConfiguration);
    const unsigned code = config >> 28;
    const bool p1 = (config >> 3 & 1) != 0;
    const unsigned p2 = config >> 4 & 0x1F;
    const unsigned shift = code == 1 || (code == 0 && p1) ? (~p2 & 31)
                           : code == 3 || code == 4       ? 4
                                                          : 0;
    const bool capturing = (config & 1) != 0;

    std::vector<uint32_t> block(4 + kBlockWords, 0);
    const uint64_t now = clock_.Counter();
    block[0] = kSignature;
    block[1] = static_cast<uint32_t>(sequence_);
    block[2] = static_cast<uint32_t>(now);
    block[3] = static_cast<uint32_t>(now >> 32);
    const unsigned frames = FramesPerBlock();
    const unsigned frameWords = wide_ ? 16 : 8;
    for (unsigned f = 0; f < frames && capturing; ++f) {
        const uint64_t n = samples_ + f;
        uint32_t* frame = &block[4 + f * frameWords];
        const auto put = [&](unsigned word, int32_t sample) {
            frame[word] = static_cast<uint32_t>(sample) >> shift;
        };
        if (wide_) {
            for (unsigned c = 0; c < channelCount_; ++c) {
                if (const AudioSignal* s = Heard(c)) {
                    put(c, AudioSample(*s, 0, n));
                    put(8 + c, AudioSample(*s, 1, n));
                }
            }
        } else if (const AudioSignal* s = Heard(0)) {
            for (unsigned ch = 0; ch < s->channels && ch < 8; ++ch)
                put((ch % 2) * 4 + ch / 2, AudioSample(*s, ch, n));
        }
    }
    samples_ += frames;
    const uint64_t bus =
        (uint64_t{Get(kRingHigh)} << 32 | Get(kRingLow)) + uint64_t{nextIndex_} * blockBytes;
    if (!wiring().DmaWrite(bus, block.data(), kBlockBytes)) {
        Stop();  // the platform recorded the fault
        return;
    }
    lastIndex_ = nextIndex_;
    nextIndex_ = (nextIndex_ + 1) % blockCount;
    ++sequence_;
    Signal(kBlockDoneBit);
}

}  // namespace qn::sim
