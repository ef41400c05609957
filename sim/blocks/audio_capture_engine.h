// The audio capture engine (0x280) with its control block (0x240): while it runs it writes one
// 6160-byte block into the next slot of the ring in host memory each time a block's worth of
// sample frames has arrived at the source's rate on the platform clock, then reports the slot in
// +8 bits 15..8 and raises interrupt source 5.
//
// A block: word 0 the signature 0xFECA0357, word 1 the block's sequence number since the engine
// started, words 2 and 3 the time base's count when the block was complete (low, high), then
// 1536 words of samples. Without the wide layout a block holds 192 frames of 8 words: words 0
// to 3 the first channel of pairs 1 to 4, words 4 to 7 their second channel. With it (the
// six-channel board) 96 frames of 16 words: channel c's line input in words c and 8 + c. Each
// word holds a sample justified as the control block's interface format says: format code 0
// with parameter 1 set and format code 1 shift it right by (~parameter 3) & 31 bits, codes 3 and
// 4 by 4 bits, code 0 without parameter 1 leaves it left-justified.
//
// Which audio a channel hears: control +32 (the source selector) 2 picks the line input, any
// other value the embedded audio of the digital input. Without audio the engine still writes
// blocks, of silence, at 48 kHz.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/blocks/event_register_file.h"
#include "sim/blocks/time_base.h"
#include "sim/signal/audio_signal.h"

namespace qn::sim {

class AudioCaptureEngine : public EventRegisterFile {
  public:
    static constexpr uint32_t kSignature = 0xFECA0357;
    static constexpr uint32_t kRun = 4, kStatus = 8, kGeometry = 12, kRingLow = 16, kRingHigh = 20;
    static constexpr unsigned kBlockDoneBit = 5, kStoppedBit = 4;
    static constexpr unsigned kLineSelector = 2;

    AudioCaptureEngine(const Wiring& wiring, const RegisterFile& control, const TimeBase& clock,
                       bool wideLayout, unsigned channels);
    ~AudioCaptureEngine() override;

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    // What channel `channel` of the function hears from its digital input and from its line
    // input (empty: nothing). Under the board's lock.
    void SetEmbeddedAudio(unsigned channel, std::optional<AudioSignal> signal);
    void SetLineAudio(unsigned channel, std::optional<AudioSignal> signal);

    bool Running() const { return running_; }
    uint64_t BlocksWritten() const { return sequence_; }

  private:
    struct Channel {
        std::optional<AudioSignal> embedded;
        std::optional<AudioSignal> line;
    };
    const AudioSignal* Heard(unsigned channel) const;
    unsigned Rate() const;
    unsigned FramesPerBlock() const { return wide_ ? 96 : 192; }
    void Start();
    void Stop();
    void Schedule();
    void WriteBlock();
    // Restarts the block timing from now (the rate may have changed).
    void Rebase();

    const RegisterFile& control_;
    const TimeBase& clock_;
    bool wide_;
    std::array<Channel, 8> channels_{};
    unsigned channelCount_;

    bool running_ = false;
    uint32_t lastIndex_ = 0;
    uint32_t nextIndex_ = 0;
    uint64_t sequence_ = 0;
    uint64_t samples_ = 0;       // sample frames written since start
    int64_t anchorTime_ = 0;     // the block timing counts from here
    uint64_t anchorBlocks_ = 0;  // blocks written before the anchor
    unsigned anchorRate_ = 0;
    Timeline::EventId pending_ = 0;
};

}  // namespace qn::sim
