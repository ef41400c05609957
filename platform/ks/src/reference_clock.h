// A graph's reference clock: stream time on the platform clock, set running by its client.
#pragma once

#include <mutex>

#include "platform/ks/clock.h"
#include "platform/ks/src/object.h"

namespace plat::ks::rt {

class ReferenceClock final : public Object, public IKsReferenceClock {
  public:
    ReferenceClock() : Object(Kind::Clock) {}

    void SetState(KSSTATE state);

    ULONG AddRef() override;
    ULONG Release() override;
    LONGLONG GetTime() override;
    LONGLONG GetPhysicalTime() override;
    LONGLONG GetCorrelatedTime(LONGLONG* SystemTime) override;
    LONGLONG GetCorrelatedPhysicalTime(LONGLONG* SystemTime) override;
    NTSTATUS GetResolution(KSRESOLUTION* Resolution) override;
    NTSTATUS GetState(PKSSTATE State) override;

  private:
    LONGLONG StreamTimeAt(LONGLONG physical);  // lock held

    std::mutex lock_;
    KSSTATE state_ = KSSTATE_STOP;
    LONGLONG frozen_ = 0;  // stream time while not running
    LONGLONG base_ = 0;    // physical time of stream time 0 while running
};

}  // namespace plat::ks::rt
