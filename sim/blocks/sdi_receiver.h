// SDI receiver block (window offset 0x480) of the boards with their own SDI receiver: status,
// the picture's active and total size, the ST 352 payload, the link mode the driver programs and
// the embedded audio of the selected groups.
//
//   0   status: bit 0 carrier, 2 3G level B, 3 SD, 4 HD, 5 half-width samples (4:4:4), 6 6G,
//       8 and 12 locked, 9 progressive, 10 payload present, 19..16 standard code (0 1920x1080,
//       1 1280x720, 2 2048x1080, 8 720x487, 9 720x576), 23..20 picture-rate code
//   4   active width (samples: twice the pixels with half-width samples; half of them at 6G)
//   8   active lines, field 1 in bits 15..0 and field 2 in 31..16 (half of them at 6G)
//   12  total width          16 total lines, fields as at 8
//   20  ST 352 payload, byte 1 in bits 7..0 (0 without one)
//   24  link mode (read back as written)
//   28  audio: 3..0 groups present, bit 4 channel status present, bit 5 channel status changed
//       (writing bit 5 clears it), 31..12 samples per frame of the first selected group
//   32  audio group selection
//   36..56  channel status bytes 0 to 23, four to a word, lowest byte first
//
// With only the status word (the older boards, whose deserializer chip reports the picture),
// the block answers the status word and zero elsewhere.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/core/register_block.h"
#include "sim/video/sdi_signal.h"

namespace qn::sim {

class SdiReceiverBlock : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x480;
    static constexpr uint32_t kStatus = 0, kActiveWidth = 4, kActiveLines = 8, kTotalWidth = 12,
                              kTotalLines = 16, kPayload = 20, kLinkMode = 24, kAudio = 28,
                              kAudioSelect = 32, kChannelStatus = 36;
    static constexpr uint32_t kCarrier = 1u << 0, kLevelB = 1u << 2, kSd = 1u << 3, kHd = 1u << 4,
                              kHalfWidth = 1u << 5, k6g = 1u << 6, kLocked = (1u << 8) | (1u << 12),
                              kProgressive = 1u << 9, kPayloadPresent = 1u << 10,
                              kNewPayload = 1u << 2;

    // `statusOnly`: the block of the older boards (status word bit 0 carrier, bit 2 a payload
    // arrived; payload and audio words; the deserializer chip reports the picture).
    SdiReceiverBlock(const Wiring& wiring, bool statusOnly)
        : RegisterBlock("SDI receiver", 0x40, wiring), statusOnly_(statusOnly) {}

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    // The signal at the input (null: no cable).
    void Connect(const SdiSignal* signal);
    uint32_t LinkMode() const { return linkMode_; }
    // The status word the block reports for `signal`.
    static uint32_t StatusOf(const SdiSignal& signal);

  private:
    bool statusOnly_;
    std::optional<SdiSignal> signal_;
    uint32_t linkMode_ = 0;
    uint32_t select_ = 0;
    bool channelStatusChanged_ = false;
};

}  // namespace qn::sim
