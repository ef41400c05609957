// Interrupt controller (window offset 0x040). Source blocks drive one status bit each; a bit stays
// set until the driver acknowledges it in its source block. The status register shows the
// pending bits that the mask lets through; a newly visible bit raises the function's interrupt
// while the global enable is on.
//
//   +4  status (read only)          +16 mask (write: replace)
//   +12 bit 0 global enable,        +20 write: enable the sources of the bits written
//       bit 1 the line is dead      +24 write: hold off the sources of the bits written
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/core/register_block.h"

namespace qn::sim {

class InterruptController : public RegisterBlock, public InterruptSink {
  public:
    static constexpr uint32_t kBase = 0x040;
    static constexpr uint32_t kStatus = 4, kEnable = 12, kMask = 16, kSourceEnable = 20,
                              kSourceHoldOff = 24;
    static constexpr uint32_t kEnableOn = 1u << 0, kEnableLineDead = 1u << 1;
    static constexpr unsigned kSourceCount = 20;
    static constexpr uint32_t kAllSources = (1u << kSourceCount) - 1;
    static constexpr int64_t kDefaultAckTimeout = 100 * 10000;  // 100 ms

    // `deliver` sends the function's interrupt to the host (line and, where the function is
    // message-capable, message).
    InterruptController(const Wiring& wiring, std::function<void()> deliver);

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;
    void SetSource(unsigned bit, bool level) override;

    uint32_t Pending() const { return levels_; }
    uint32_t Mask() const { return mask_; }
    bool Enabled() const { return enabled_; }
    uint64_t DeliveredCount() const { return delivered_; }

    // A dead line: the controller flags bit 1 of +12 instead of delivering.
    void SetLineDead(bool dead) { lineDead_ = dead; }
    // A delivered bit still pending and visible after this long is recorded as a violation
    // (a missing acknowledge). 0 switches the check off.
    void SetAckTimeout(int64_t timeout) { ackTimeout_ = timeout; }

  private:
    uint32_t Visible() const { return levels_ & mask_; }
    void Update();
    void CheckAcknowledged();

    std::function<void()> deliver_;
    uint32_t levels_ = 0;
    uint32_t mask_ = 0;
    bool enabled_ = false;
    bool deadFlag_ = false;
    bool lineDead_ = false;
    uint32_t signalled_ = 0;  // visible bits already announced (or swallowed by a dead line)
    uint32_t watched_ = 0;    // announced bits the ack check follows
    uint32_t reported_ = 0;   // bits already reported as unacknowledged
    std::array<int64_t, kSourceCount> announcedAt_{};
    int64_t ackTimeout_ = kDefaultAckTimeout;
    Timeline::EventId check_ = 0;
    uint64_t delivered_ = 0;
};

}  // namespace qn::sim
