/*
 * Each reading is credited to the phase handed out before it, then the state picks the next phase,
 * so Start() must come first and readings must arrive one per Phase().
 */
#include "driver/input/analog/phase_search.h"

void PhaseSearch::Start() {
    state_ = PhaseSearchState::kCoarse;
    phase_ = 0;
    best_ = 0;
    bestMetric_ = 0;
    coarseBest_ = 0;
}

bool PhaseSearch::OnSharpness(ULONG metric) {
    if (!Running()) {
        state_ = PhaseSearchState::kIdle;
        return false;
    }
    // A tie keeps the earlier phase, and readings of zero throughout end on phase 0.
    if (metric > bestMetric_) {
        bestMetric_ = metric;
        best_ = phase_;
    }
    switch (state_) {
        case PhaseSearchState::kCoarse:
            if (phase_ < kSamplingPhases - 2) {
                phase_ += 2;
                return true;
            }
            coarseBest_ = best_;
            // Phases wrap: a coarse best of 0 is flanked by 63 and 1.
            phase_ = coarseBest_ == 0 ? kSamplingPhases - 1 : coarseBest_ - 1;
            state_ = PhaseSearchState::kFineLow;
            return true;
        case PhaseSearchState::kFineLow:
            // Beside the coarse best, even when the phase below it measured sharper.
            phase_ = (coarseBest_ + 1) % kSamplingPhases;
            state_ = PhaseSearchState::kFineHigh;
            return true;
        default:
            phase_ = best_;
            state_ = PhaseSearchState::kDone;
            return false;
    }
}
