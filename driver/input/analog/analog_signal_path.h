// The analog RGB and component side of the combined front end: measures the sync, finds the
// timings that fit it, applies one (or the user's forced or custom timing), derives the sampled
// picture, programs the sampling clock, and refines the result with the active-area detector
// (horizontal alignment, the sampling-phase search, the colour-space guess).
//
// The input object that owns the path calls it from its status poll (Measure, then
// AfterCommit), from its interrupt work (OnDetector) and from the timing operations. All of it
// runs on the service thread, except the reads of the candidates and the forced timing, which
// take the path's lock.
#pragma once

#include "driver/input/analog/active_area_state.h"
#include "driver/input/analog/analog_blocks.h"
#include "driver/input/analog/analog_geometry.h"
#include "driver/input/analog/custom_timing.h"
#include "driver/input/analog/front_end_chip.h"
#include "driver/input/analog/phase_search.h"
#include "driver/input/analog/timing_candidates.h"
#include "driver/input/status/input_host.h"
#include "platform/kernel/spinlock.h"

// What the poll knows besides the fresh records: the stored ones and the object's limits.
struct AnalogPollContext {
    const InputSpecificStatus& stored;
    const VideoSignalStatus& storedVideo;
    LONG maxWidth;
    LONG maxHeight;
    ULONG tolerance;  // "FrameDurationChangeThreshold"
};

// What a detector result asks of the input object.
struct DetectorOutcome {
    bool phaseFound;  // the search ended on `phase`: apply and store it
    ULONG phase;
};

class AnalogSignalPath {
  public:
    AnalogSignalPath();

    void Attach(InputHost* host, ULONG channel);
    // Creation: detector off, the chip's initialisation and the sync slicer.
    void Start();
    // The RGB (VGA) or component input was selected: everything learnt of the last signal goes,
    // the chip is routed and the clock set for 1080p60.
    void Select(bool component);
    // Another input was selected.
    void Deselect();
    // Deselects and hands the chip back to the HDMI side.
    void SelectDigital();

    // Status poll, first step, for a VGA or component input.
    void Measure(InputStatusSet& fresh, const AnalogPollContext& context);
    // Status poll, last step: `raised` what the poll notified; `records` what is stored now.
    void AfterCommit(ULONG64 raised, const InputStatusSet& records);
    // The detector's results; `format` the stored capture format.
    DetectorOutcome OnDetector(const VideoInputFormat& format);
    // Interrupt level: the detector's interrupt.
    void AcknowledgeDetector() const { detector_.AcknowledgeInterrupt(); }

    void StartPhaseSearch();
    bool PhaseSearchRunning() const { return search_.Running(); }
    const PhaseSearch& Search() const { return search_; }
    void WriteSamplingPhase(ULONG phase) { chip_.WriteSamplingPhase(phase); }
    bool TakeCaption(USHORT* pair) { return chip_.TakeCaption(pair); }
    bool ReadSamplingPhase(ULONG* phase) { return chip_.ReadSamplingPhase(phase); }

    // The user's choices. Forcing a timing drops the custom geometry and the alignment; applying
    // a custom geometry drops the forced timing. Each makes the next poll search again.
    void ForceTiming(const TimingRecord& timing);
    void ClearTimingChoice();
    void ApplyCustom(const CustomTiming& custom);
    void ClearCustom();

    ULONG CopyCandidates(TimingRecord* records, ULONG capacity);
    TimingRecord Forced();
    bool CustomApplied() const { return customApplied_; }
    LONG HorizontalOverride() const { return hOverride_; }
    SyncLevelClass SyncLevel() const { return syncLevel_; }
    ColourGuess Guess() const { return colourGuess_; }

  private:
    bool MeasureSync(bool vga, SyncMeasurement* m);
    void StopSearch();
    // The first stored custom timing that fits `m`, applied; false when none does.
    bool MatchStoredCustom(const SyncMeasurement& m, ULONG tolerance);
    // Fills the candidates for `m`; false when the search fails.
    bool FindCandidates(const SyncMeasurement& m);
    void FillColour(InputStatusSet& fresh, const SyncMeasurement& m) const;
    AnalogGeometry Geometry(InputStatusSet& fresh, const SyncMeasurement& m, bool locked);
    void ArmDetector(const InputStatusSet& records);

    InputHost* host_ = nullptr;
    ULONG channel_ = 0;
    FrontEndChip chip_;
    ActiveAreaDetector detector_;
    RegisterBlock meter_;
    bool component_ = false;

    KSPIN_LOCK lock_{};  // candidates_ and forced_
    TimingCandidateList candidates_;
    bool candidatesValid_ = false;
    TimingRecord forced_{};

    CustomTiming custom_{};
    bool customApplied_ = false;
    LONG hOverride_ = -1;
    // "AutoHAlign" as the last poll saw it; a change re-arms the detector on that poll, which an
    // unchanged picture would not do.
    bool autoHAlign_ = true;
    bool rearmDetector_ = false;
    SyncLevelClass syncLevel_ = SyncLevelClass::kUnknown;
    ColourGuess colourGuess_ = ColourGuess::kUnknown;
    bool measurementChanged_ = false;
    SyncMeasurement measured_{};

    // The sampling clock last programmed.
    struct Clock {
        bool valid;
        ULONG hTotal, vTotal, frameDuration;
        bool interlaced;
    };
    Clock clock_{};
    PhaseSearch search_;
    // A search ran to its end on the sampling clock programmed last.
    bool searchDoneSinceClock_ = false;
};
