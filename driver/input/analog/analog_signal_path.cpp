/*
 * Turns sync measurements of an analog input into video status and tunes the sampling to the
 * picture. Measure fills a fresh status set; AfterCommit then takes the committed records,
 * programs the clock, arms the detector and starts the phase search. OnDetector collects the
 * detector's results in hOverride_, syncLevel_ and colourGuess_, which the next Measure works into
 * the geometry and colours. lock_ guards the forced timing and the candidate list, which Forced
 * and CopyCandidates copy out.
 */
#include "driver/input/analog/analog_signal_path.h"

#include <algorithm>

#include "driver/core/support/pool_tags.h"
#include "driver/input/analog/custom_timing_check.h"
#include "driver/input/analog/find_timings.h"
#include "driver/input/analog/horizontal_alignment.h"
#include "platform/kernel/pool.h"

namespace {

constexpr LONG kColourRgb = 1, kColourBt601 = 2, kColourBt709 = 3;
constexpr LONG kRangeFull = 1;
// Stored custom timings are read this many at a time.
constexpr ULONG kCustomChunk = 8;

ULONG Distance(ULONG a, ULONG b) {
    return a > b ? a - b : b - a;
}

// Rebuilds a measurement from the stored status, so that Measure can compare the new one with it
// like for like.
SyncMeasurement StoredMeasurement(const InputSpecificStatus& s) {
    SyncMeasurement m{};
    m.syncType = s.analog.syncType;
    m.hPolarity = s.analog.hPolarity;
    m.vPolarity = s.analog.vPolarity;
    m.interlaced = s.analog.interlaced;
    m.frameDuration = s.analog.frameDuration;
    m.vSyncWidth = s.analog.vSyncWidth;
    m.totalLines = s.analog.totalLines;
    return m;
}

}  // namespace

AnalogSignalPath::AnalogSignalPath() {
    KeInitializeSpinLock(&lock_);
}

// A null host is accepted: the blocks then get null access, and methods that read settings fall
// back on defaults.
void AnalogSignalPath::Attach(InputHost* host, ULONG channel) {
    host_ = host;
    channel_ = channel;
    RegisterAccess* registers = host != nullptr ? host->Registers() : nullptr;
    chip_.Attach(host != nullptr ? host->I2c() : nullptr);
    detector_ = ActiveAreaDetector(registers);
    meter_ = RegisterBlock(registers, BlockBase::kSyncMeter);
}

void AnalogSignalPath::Start() {
    detector_.Disable();
    chip_.WriteInitTable();
    const AnalogInputSettings settings =
        host_ != nullptr ? host_->AnalogSettings(channel_) : AnalogInputSettings{};
    chip_.SetSliceLevel(settings.syncSliceLevel);
}

void AnalogSignalPath::StopSearch() {
    search_.Stop();
    detector_.Stop();
}

// What was learned about the previous input is dropped. Marking clock_ invalid makes AfterCommit
// program the clock even when the new picture equals the old one.
void AnalogSignalPath::Select(bool component) {
    component_ = component;
    hOverride_ = -1;
    syncLevel_ = SyncLevelClass::kUnknown;
    ClearTimingChoice();
    clock_ = Clock{};
    StopSearch();
    chip_.SelectInput(component);
    // A starting clock of 2200 x 1125 at 166667 x 100 ns (60 Hz). It is not recorded in clock_, so
    // the first usable picture still programs its own.
    chip_.ProgramSamplingClock(2200, 1125, 166667, false);
}

void AnalogSignalPath::Deselect() {
    StopSearch();
    detector_.Disable();
    clock_ = Clock{};
}

void AnalogSignalPath::SelectDigital() {
    Deselect();
    chip_.SelectDigitalPath();
}

// A forced timing replaces a custom one, just as ApplyCustom clears the forced one, so the two are
// not in effect together. The next Measure searches the candidates again.
void AnalogSignalPath::ForceTiming(const TimingRecord& timing) {
    {
        SpinLockGuard guard(lock_);
        forced_ = timing;
        candidatesValid_ = false;
    }
    customApplied_ = false;
    hOverride_ = -1;
}

void AnalogSignalPath::ClearTimingChoice() {
    {
        SpinLockGuard guard(lock_);
        forced_ = TimingRecord{};
        candidatesValid_ = false;
    }
    customApplied_ = false;
}

void AnalogSignalPath::ApplyCustom(const CustomTiming& custom) {
    custom_ = custom;
    if (custom_.aspectX == 0 || custom_.aspectY == 0) {
        const ULONG divisor = GreatestCommonDivisor(custom.width, custom.height);
        custom_.aspectX = static_cast<USHORT>(custom.width / divisor);
        custom_.aspectY = static_cast<USHORT>(custom.height / divisor);
    }
    customApplied_ = true;
    SpinLockGuard guard(lock_);
    forced_ = TimingRecord{};
}

void AnalogSignalPath::ClearCustom() {
    customApplied_ = false;
}

TimingRecord AnalogSignalPath::Forced() {
    SpinLockGuard guard(lock_);
    return forced_;
}

ULONG AnalogSignalPath::CopyCandidates(TimingRecord* records, ULONG capacity) {
    if (records == nullptr)
        return 0;
    SpinLockGuard guard(lock_);
    const ULONG count = std::min(capacity, candidates_.Count());
    std::copy(candidates_.Records(), candidates_.Records() + count, records);
    return count;
}

bool AnalogSignalPath::MeasureSync(bool vga, SyncMeasurement* m) {
    const bool meter = vga && host_ != nullptr && host_->AnalogSettings(channel_).hpSyncMeter;
    // The meter times separate sync only: composite sync and sync on green are measured by the
    // front end itself.
    if (meter && ReadSyncMeter(meter_, m))
        return true;
    return chip_.MeasureSync(m);
}

// Walks the stored timings in chunks and applies the first that fits. With 10 stored, the passes
// cover 0 to 7 and 8 to 9, and the third stops at 16. The total is taken afresh on each pass, so a
// list that shrinks meanwhile still ends the walk.
bool AnalogSignalPath::MatchStoredCustom(const SyncMeasurement& m, ULONG tolerance) {
    if (host_ == nullptr)
        return false;
    CustomTiming chunk[kCustomChunk];
    for (ULONG first = 0;; first += kCustomChunk) {
        const ULONG total = host_->CopyCustomTimings(channel_, first, chunk, kCustomChunk);
        if (first >= total)
            return false;
        const ULONG count = std::min(total - first, kCustomChunk);
        for (ULONG i = 0; i < count; ++i) {
            if (CustomTimingFits(chunk[i], m, tolerance)) {
                ApplyCustom(chunk[i]);
                return true;
            }
        }
    }
}

// The search works on local copies and only its result is stored under the lock, which keeps the
// pool allocation and the matching outside it.
bool AnalogSignalPath::FindCandidates(const SyncMeasurement& m) {
    ULONG count = host_ != nullptr ? host_->CopyCustomResolutions(channel_, 0, nullptr, 0) : 0;
    CustomResolution* resolutions = nullptr;
    if (count != 0) {
        resolutions = static_cast<CustomResolution*>(ExAllocatePoolWithTag(
            NonPagedPoolNx, SIZE_T{count} * sizeof(CustomResolution), kDriverPoolTag));
        // Without memory there is no search this poll (the next one tries again): one without
        // the user's resolutions could apply a timing they would have replaced.
        if (resolutions == nullptr)
            return false;
        // The list may have changed since it was counted: the smaller figure keeps entries that
        // were never filled out of the search.
        count = std::min(count, host_->CopyCustomResolutions(channel_, 0, resolutions, count));
    }
    TimingCandidateList found;
    const NTSTATUS status = FindTimings(m, resolutions, count, found);
    if (resolutions != nullptr)
        ExFreePoolWithTag(resolutions, kDriverPoolTag);
    SpinLockGuard guard(lock_);
    candidates_ = found;
    candidatesValid_ = NT_SUCCESS(status);
    return candidatesValid_;
}

void AnalogSignalPath::FillColour(InputStatusSet& fresh, const SyncMeasurement& m) const {
    VideoSignalStatus& video = fresh.video;
    ColourGuess guess = colourGuess_;
    // Until the detector has given a guess, embedded sync stands for YUV and other sync types for
    // RGB.
    if (guess == ColourGuess::kUnknown)
        guess = m.syncType == kSyncEmbedded ? ColourGuess::kYuv : ColourGuess::kRgb;
    if (guess == ColourGuess::kYuv) {
        video.conversion2 = 0xFE00;
        // A 750-line frame gets BT.709, a 525-line or 625-line one BT.601.
        video.colourFormat = m.totalLines > 749 ? kColourBt709 : kColourBt601;
    } else {
        video.conversion2 = 0xFC00;
        video.colourFormat = kColourRgb;
    }
    video.conversion1 = 2;
    video.quantization = kRangeFull;
    video.saturation = kRangeFull;
    video.segmented = 0;
}

AnalogGeometry AnalogSignalPath::Geometry(InputStatusSet& fresh, const SyncMeasurement& m,
                                          bool locked) {
    AnalogStatusPart& part = fresh.specific.analog;
    // Alignment switched off drops the offset it found at once (the detector would clear it
    // only once the picture changes); switched on, it looks for the picture again.
    const bool autoHAlign = host_ == nullptr || host_->AnalogSettings(channel_).autoHAlign;
    if (autoHAlign != autoHAlign_) {
        autoHAlign_ = autoHAlign;
        hOverride_ = -1;
        rearmDetector_ = true;
    }
    // A custom timing is used as stored: the applied record is left empty, and triLevel and
    // hSyncTerm stay 0, so ArmDetector later works with a term of 0.
    if (customApplied_) {
        part.applied = TimingRecord{};
        AnalogGeometry g{};
        g.aspectX = custom_.aspectX;
        g.aspectY = custom_.aspectY;
        g.xOffset = custom_.xOffset;
        g.yOffset = custom_.yOffset;
        g.width = custom_.width;
        g.height = custom_.height;
        g.totalWidth = custom_.totalWidth;
        g.hAlignment = custom_.horizontalAlignment;
        return g;
    }
    TimingRecord timing;
    {
        SpinLockGuard guard(lock_);
        // A forced timing wins over the first candidate. The record is copied under the lock so
        // that a concurrent change cannot give parts of two timings.
        timing = forced_.type != kTimingNone ? forced_ : candidates_.Records()[0];
    }
    part.applied = timing;
    const AnalogGeometryInput input{m.syncType == kSyncEmbedded, locked, syncLevel_, hOverride_};
    return DeriveAnalogGeometry(timing, input);
}

void AnalogSignalPath::Measure(InputStatusSet& fresh, const AnalogPollContext& context) {
    VideoSignalStatus& video = fresh.video;
    AnalogStatusPart& part = fresh.specific.analog;
    const bool vga = fresh.specific.inputType == kInputTypeVga;

    SyncMeasurement m{};
    MeasureSync(vga, &m);
    // A changed signal voids the choices made for the old one, forced and custom timings included.
    // The line range setting waits for AfterCommit, which measurementChanged_ tells.
    if (SyncMeasurementDiffers(m, StoredMeasurement(context.stored), context.tolerance)) {
        hOverride_ = -1;
        syncLevel_ = SyncLevelClass::kUnknown;
        StopSearch();
        ClearTimingChoice();
        measurementChanged_ = true;
    }
    measured_ = m;
    if (m.syncType == 0 || m.frameDuration == 0) {
        video.state = kSignalNone;
        return;
    }
    // Unsupported is the provisional state: the early returns below leave it, and only a picture
    // that fits reaches the last line.
    video.state = kSignalUnsupported;
    fresh.specific.valid = 1;
    part.syncType = m.syncType;
    part.hPolarity = m.hPolarity;
    part.vPolarity = m.vPolarity;
    part.interlaced = m.interlaced;
    part.frameDuration = m.frameDuration;
    part.vSyncWidth = m.vSyncWidth;
    part.totalLines = m.totalLines;

    if (!customApplied_ && Forced().type == kTimingNone)
        MatchStoredCustom(m, context.tolerance);
    // This runs even with a forced or custom timing in use. A failed search leaves the flag clear,
    // so the next poll tries again.
    if (!candidatesValid_ && !FindCandidates(m))
        return;
    FillColour(fresh, m);

    const AnalogGeometry g = Geometry(fresh, m, context.storedVideo.state == kSignalLocked);
    part.triLevel = g.triLevel;
    part.geometry[0] = g.aspectX;
    part.geometry[1] = g.aspectY;
    part.geometry[2] = g.xOffset;
    part.geometry[3] = g.yOffset;
    part.geometry[4] = g.width;
    part.geometry[5] = g.height;
    part.geometry[6] = g.totalWidth;
    part.hAlignment = g.hAlignment;
    part.hSyncTerm = g.hSyncTerm;
    chip_.WriteHorizontalAlignment(g.hAlignment);

    video.xOffset = g.xOffset;
    video.yOffset = g.yOffset;
    video.activeWidth = g.width;
    video.activeHeight = g.height;
    video.totalWidth = g.totalWidth;
    video.totalHeight = m.totalLines;
    video.aspectX = g.aspectX;
    video.aspectY = g.aspectY;
    video.interlaced = m.interlaced;
    video.frameDuration = m.frameDuration;
    // The picture must lie within the sampled frame: an offset of 192 plus a width of 1920 is
    // 2112, inside a total of 2200.
    if (g.width == 0 || g.height == 0 || g.width > context.maxWidth ||
        g.height > context.maxHeight || ULONG{g.totalWidth} < ULONG{g.xOffset} + g.width ||
        ULONG{m.totalLines} < ULONG{g.yOffset} + g.height)
        return;
    video.state = chip_.VideoLocked() ? kSignalLocked : kSignalLocking;
}

void AnalogSignalPath::AfterCommit(ULONG64 raised, const InputStatusSet& records) {
    const VideoSignalStatus& video = records.video;
    // This follows the measurement rather than the video state, so an unsupported picture gets its
    // line range too.
    if (measurementChanged_) {
        measurementChanged_ = false;
        if (measured_.syncType != 0)
            chip_.WriteLineRangeSetting(component_, measured_.totalLines);
    }
    const ULONG tolerance = host_ != nullptr ? host_->FrameDurationChangeThreshold(channel_) : 100;
    // A clock that the input's selection reset is programmed again even when the picture did
    // not change.
    const bool videoChanged = (raised & StatusNotify::kVideoSignalStatus) != 0;
    if ((videoChanged || !clock_.valid) && video.state >= kSignalLocking) {
        chip_.WriteColourSetting(video.effectiveColourFormat == kColourRgb);
        const Clock next{true, static_cast<ULONG>(video.totalWidth),
                         static_cast<ULONG>(video.totalHeight), video.frameDuration,
                         video.interlaced != 0};
        // Small drifts keep the clock: with a tolerance of 100, a frame of 166700 against 166667
        // differs by 33 and nothing is reprogrammed.
        const bool same = clock_.valid && clock_.hTotal == next.hTotal &&
                          clock_.vTotal == next.vTotal && clock_.interlaced == next.interlaced &&
                          Distance(clock_.frameDuration, next.frameDuration) <= tolerance;
        if (!same) {
            // The offset, sync class, colour guess and phase were found on samples of the old
            // clock, so they are dropped and found again under the new one.
            clock_ = next;
            hOverride_ = -1;
            syncLevel_ = SyncLevelClass::kUnknown;
            colourGuess_ = ColourGuess::kUnknown;
            StopSearch();
            searchDoneSinceClock_ = false;
            chip_.ProgramSamplingClock(next.hTotal, next.vTotal, next.frameDuration,
                                       next.interlaced);
        }
    }
    if ((raised & (StatusNotify::kInputSpecificStatus | StatusNotify::kVideoSignalStatus)) != 0 ||
        rearmDetector_) {
        rearmDetector_ = false;
        // Off first, so that a picture that is not locked leaves the detector disabled.
        detector_.Disable();
        if (video.state == kSignalLocked)
            ArmDetector(records);
        if (search_.Running())
            StopSearch();
    }
    const bool autoPhase = host_ != nullptr && host_->AnalogSettings(channel_).autoSamplingPhase;
    // A search that a change cut short has not run: it starts again on the new picture.
    if (video.state == kSignalLocked && !searchDoneSinceClock_ && !search_.Running() && autoPhase)
        StartPhaseSearch();
}

void AnalogSignalPath::ArmDetector(const InputStatusSet& records) {
    const VideoSignalStatus& video = records.video;
    const AnalogStatusPart& part = records.specific.analog;
    const bool interlaced = video.interlaced != 0;
    const LONG term = part.hSyncTerm;
    // Tri-level sync is twice the term wide, so the search starts beyond it: a term of 44 gives
    // 90.
    const LONG floor = part.triLevel != 0 ? 2 * term + 2 : 0;
    DetectorWindow w{};
    // The window takes in 64 pixels on either side of the picture where the line has room: offset
    // 192, width 1920 and total 2200 give 128 to 2175.
    w.left = static_cast<ULONG>(std::max(video.xOffset - 64, floor));
    w.right = static_cast<ULONG>(
        std::max<LONG>(std::min(video.xOffset + video.activeWidth + 63, video.totalWidth - 1), 0));
    // The detector counts lines of a field: interlaced, an offset of 40 and a height of 1080 in
    // 1125 total lines give a top of 21 and a bottom of 559.
    const LONG y = interlaced ? video.yOffset / 2 : video.yOffset;
    w.top = static_cast<ULONG>(y + 1);
    const LONG bottom =
        std::min(video.totalHeight, video.yOffset + std::max<LONG>(video.activeHeight, 128));
    w.bottom = static_cast<ULONG>(std::max<LONG>((interlaced ? bottom / 2 : bottom) - 1, 0));
    w.rgb = video.effectiveColourFormat == kColourRgb;
    w.interlaced = interlaced;
    w.syncTerm = static_cast<ULONG>(term);
    w.threshold = host_ != nullptr ? host_->AnalogSettings(channel_).vadThreshold : 64;
    detector_.Arm(w);
}

void AnalogSignalPath::StartPhaseSearch() {
    search_.Start();
    // The phase must be in the front end before the measurement, or the sharpness would belong to
    // the previous phase. OnDetector carries the search on from here.
    chip_.WriteSamplingPhase(search_.Phase());
    detector_.Measure(true);
}

DetectorOutcome AnalogSignalPath::OnDetector(const VideoInputFormat& format) {
    DetectorOutcome outcome{};
    const ULONG status = detector_.Status();
    if (status == 0xFFFFFFFF)
        return outcome;  // the block cannot be read
    const AnalogInputSettings settings =
        host_ != nullptr ? host_->AnalogSettings(channel_) : AnalogInputSettings{};
    if ((status & kDetectorEdgesReady) != 0) {
        if (settings.autoHAlign && !customApplied_) {
            const ULONG edges = detector_.Edges();
            LONG shift = 0;
            // Edges count for alignment only once the phase search is done, or when there is none
            // to wait for. The shift is relative to the offset in use: 192 with a shift of -3
            // gives 189, which the next Measure takes as the X offset.
            if ((search_.Done() || !settings.autoSamplingPhase) &&
                AlignmentShift(static_cast<LONG>(edges & 0xFFFF), static_cast<LONG>(edges >> 16),
                               format.xOffset, format.activeWidth, &shift)) {
                hOverride_ = format.xOffset + shift;
            }
        } else {
            hOverride_ = -1;
        }
        colourGuess_ = GuessColourSpace(detector_.Levels(), colourGuess_);
        syncLevel_ = (status & kDetectorTriLevel) != 0 ? SyncLevelClass::kTriLevel
                                                       : SyncLevelClass::kBiLevel;
        detector_.Clear(kDetectorEdgesReady);
    }
    if ((status & kDetectorSharpnessReady) != 0) {
        // Cleared before the next measurement is started, so that this write cannot wipe the new
        // result.
        detector_.Clear(kDetectorSharpnessReady);
        // Taken before OnSharpness, which can end the search: running before and done after means
        // that it finished with this result.
        const bool running = search_.Running();
        if (search_.OnSharpness(detector_.Sharpness())) {
            chip_.WriteSamplingPhase(search_.Phase());
            detector_.Measure(true);
        } else if (running && search_.Done()) {
            searchDoneSinceClock_ = true;
            outcome.phaseFound = true;
            outcome.phase = search_.Phase();
            // The edges once more, on the final phase: alignment waited for the search.
            detector_.Measure(false);
        } else {
            // The search neither goes on nor has just finished, so nothing more is measured.
            detector_.Stop();
        }
    }
    return outcome;
}
