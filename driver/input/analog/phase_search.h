// The automatic sampling-phase search: the phases 0, 2, ... 62 in turn, then one either side of
// the best of them, ending on the sharpest. The detector measures the picture's sharpness at each
// phase; the search only decides where to go next.
#pragma once

#include "platform/kernel/types.h"

inline constexpr ULONG kSamplingPhases = 64;

enum class PhaseSearchState : UCHAR {
    kIdle = 0,
    kCoarse = 1,
    kFineLow = 2,
    kFineHigh = 3,
    kDone = 4,
};

class PhaseSearch {
  public:
    // Begins at phase 0 with no best yet.
    void Start();
    void Stop() { state_ = PhaseSearchState::kIdle; }

    // The sharpness measured at the current phase. Returns true when the search goes on: Phase()
    // is the next one to measure. Returns false when it ended: Done() says whether on its best
    // phase (Phase() then is that phase) or because no search was running.
    bool OnSharpness(ULONG metric);

    PhaseSearchState State() const { return state_; }
    bool Running() const {
        return state_ != PhaseSearchState::kIdle && state_ != PhaseSearchState::kDone;
    }
    bool Done() const { return state_ == PhaseSearchState::kDone; }
    ULONG Phase() const { return phase_; }
    ULONG Best() const { return best_; }
    ULONG BestMetric() const { return bestMetric_; }

  private:
    PhaseSearchState state_ = PhaseSearchState::kIdle;
    ULONG phase_ = 0;
    ULONG best_ = 0;
    ULONG bestMetric_ = 0;
    // The best of the coarse steps: both fine steps sit beside it.
    ULONG coarseBest_ = 0;
};
