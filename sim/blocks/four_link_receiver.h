// Four-link SDI receiver block (window offset 0x1000): four link receivers whose links the
// driver combines into one picture with the link configuration word.
//
//   4   read: status (bits 0..3 link n locked, bit 4 the links may form a quad-link picture,
//       bits 5..10 the pairs (0,1), (0,2), (0,3), (1,2), (1,3), (2,3) may form a dual-link
//       picture, bit 31 the configured picture is locked: the configuration names the links
//       the source uses, or one of them for a 12G source); written: the configuration word
//       (bits 7..4 the link mask, bits 1..0 3 when valid)
//   8   audio: a 4-bit presence field per group    16.. samples per frame (SD one word per
//       group, else two groups a word)
//   32 + 32n, link n: +0 status (bit 0 locked, 1 level B, 6..4 rate class 1 SD .. 5 12G,
//       9 interlaced, 12 payload), +4 payload, +12 total width | active width << 16, +16 and
//       +20 the fields' total lines | active lines << 16, +24 frame period in 125 MHz ticks
#pragma once

#include <cstdint>
#include <optional>

#include "sim/core/register_block.h"
#include "sim/video/sdi_signal.h"

namespace qn::sim {

class FourLinkReceiverBlock : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x1000;
    static constexpr uint32_t kStatus = 4, kAudio = 8, kCounts = 16, kLinks = 32, kStride = 32;
    static constexpr uint64_t kReferenceClockHz = 125000000;

    explicit FourLinkReceiverBlock(const Wiring& wiring)
        : RegisterBlock("four-link SDI receiver", 0x100, wiring) {}

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    void Connect(const SdiSignal* signal);
    uint32_t Configuration() const { return configuration_; }
    // Links the source uses (bit n: link n).
    uint32_t LinkMask() const;

  private:
    uint32_t LinkWord(unsigned n, uint32_t offset) const;
    // Status bit 31: the configuration names the links that carry the source's picture.
    bool ConfiguredPictureLocked() const;

    std::optional<SdiSignal> signal_;
    uint32_t configuration_ = 0;
};

}  // namespace qn::sim
