// The reference clock of a pin's graph.
#pragma once

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"
#include "platform/ks/stream.h"

struct KSRESOLUTION {
    LONGLONG Granularity;  // 100 ns units
    LONGLONG Error;
};

// Times are in 100 ns units. The stream time starts at 0 when the clock first runs, stands
// still while it pauses and goes back to 0 when it stops. The physical time is the platform
// clock the stream time runs on. Correlated calls also give the system time (the performance
// counter, in 100 ns units) of the same instant.
class IKsReferenceClock {
  public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual LONGLONG GetTime() = 0;
    virtual LONGLONG GetPhysicalTime() = 0;
    virtual LONGLONG GetCorrelatedTime(LONGLONG* SystemTime) = 0;
    virtual LONGLONG GetCorrelatedPhysicalTime(LONGLONG* SystemTime) = 0;
    virtual NTSTATUS GetResolution(KSRESOLUTION* Resolution) = 0;
    virtual NTSTATUS GetState(PKSSTATE State) = 0;

  protected:
    ~IKsReferenceClock() = default;
};
using PIKSREFERENCECLOCK = IKsReferenceClock*;
