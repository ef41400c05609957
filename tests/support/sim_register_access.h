// A register accessor over a simulated board function, for tests of the board layer that run
// without a device object: reads and writes go straight to the function's register window, and
// the delays wait on the platform clock (virtual in tests), as the device's accessor does.
#pragma once

#include <atomic>

#include "driver/board/registers/register_access.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/irql.h"
#include "sim/board/function.h"

namespace qn::test {

class SimRegisterAccess : public RegisterAccess {
  public:
    explicit SimRegisterAccess(qn::sim::Function& function) : function_(function) {}

    ULONG ReadRegister(ULONG offset) override {
        ++reads_;
        return function_.ReadRegister(offset);
    }
    void WriteRegister(ULONG offset, ULONG value) override {
        function_.WriteRegister(offset, value);
    }
    void SleepMilliseconds(ULONG milliseconds) override {
        Wait(static_cast<LONGLONG>(milliseconds) * 1000);
    }
    void WaitMicroseconds(ULONG microseconds) override { Wait(microseconds); }
    void DelayMicroseconds(ULONG microseconds) override {
        if (KeGetCurrentIrql() > APC_LEVEL)
            KeStallExecutionProcessor(microseconds);
        else
            Wait(microseconds);
    }

    unsigned long long reads() const { return reads_.load(); }

  private:
    static void Wait(LONGLONG microseconds) {
        LARGE_INTEGER interval;
        interval.QuadPart = -microseconds * 10;
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
    }

    qn::sim::Function& function_;
    // Reads come from the test's thread and from interrupt and DPC threads at once.
    std::atomic<unsigned long long> reads_{0};
};

}  // namespace qn::test
