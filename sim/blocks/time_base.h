// Time base (window offset 0x300): a free-running 64-bit counter in 100 ns units driven by the
// platform clock, and a compare register that raises interrupt source 9.
//
//   +4  bit 0 compare interrupt enable; any write acknowledges a pending compare event
//   +16 counter low, +20 counter high: reads are live (nothing is latched, the counter keeps
//       moving between the two reads); writing high then low loads the counter
//   +24 compare low, +28 compare high: writing high then low sets the compare value
//
// The compare fires while enabled once the counter has reached the compare value. Each counter
// read takes one tick of bus time, so two reads never see the same value.
#pragma once

#include <cstdint>

#include "sim/core/register_block.h"

namespace qn::sim {

class TimeBase : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x300;
    static constexpr uint32_t kControl = 4, kCounterLow = 16, kCounterHigh = 20, kCompareLow = 24,
                              kCompareHigh = 28;
    static constexpr unsigned kInterruptBit = 9;

    explicit TimeBase(const Wiring& wiring);

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    uint64_t Counter() const;
    uint64_t Compare() const { return compare_; }
    bool CompareEnabled() const { return enabled_; }
    bool EventPending() const { return pending_; }
    void SetCounter(uint64_t value);

  private:
    void Arm();
    void Check();

    uint64_t offset_ = 0;    // counter value at epoch_
    int64_t epoch_ = 0;      // platform time
    uint64_t lastRead_ = 0;  // the last value a read returned
    uint32_t counterHighLatch_ = 0;
    uint32_t compareHighLatch_ = 0;
    uint64_t compare_ = ~0ull;
    bool enabled_ = false;
    bool pending_ = false;
    Timeline::EventId event_ = 0;
};

}  // namespace qn::sim
