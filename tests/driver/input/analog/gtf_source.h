// A VGA source of a size no standard table names: the GTF timing of 1000x700 at 60 Hz, which
// the driver matches only once its custom resolution list holds that size.
#pragma once

#include <gtest/gtest.h>

#include "driver/input/timing/timing_generators.h"
#include "sim/chips/analog_source.h"

namespace qn::test {

// Fills `signal` with that source (a fresh signal, V sync positive as GTF has it).
inline void MakeGtf1000x700Source(sim::AnalogSignal* signal) {
    TimingRecord gtf{};
    ASSERT_EQ(GenerateGtf(1000, 700, 60.0, false, false, gtf), STATUS_SUCCESS);
    *signal = sim::AnalogSignal{};
    sim::SignalTiming& t = signal->timing;
    t.pixelClockHz = gtf.pixelClock;
    t.hActive = gtf.hActive;
    t.hFrontPorch = gtf.hFrontPorch;
    t.hSync = gtf.hSyncWidth;
    t.hBackPorch = gtf.hBackPorch;
    t.vActive = gtf.vActive;
    t.vFrontPorch = gtf.vFrontPorch;
    t.vSync = gtf.vSyncWidth;
    t.vBackPorch = gtf.vBackPorch;
    signal->vPositive = true;
}

}  // namespace qn::test
