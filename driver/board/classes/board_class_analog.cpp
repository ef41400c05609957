#include "driver/board/classes/board_class_analog.h"

#include <algorithm>

namespace {

constexpr InputSourceCode kAnalogVideoInputs[] = {kVideoHdmi, kVideoVga, kVideoComponent,
                                                  kVideoSvideo, kVideoCvbs};
constexpr InputSourceCode kDualDviVideoInputs[] = {kVideoHdmi, kVideoVga};
constexpr InputSourceCode kHdmiAudioInput[] = {kAudioHdmi};

ULONG Distance(ULONG a, ULONG b) {
    return a > b ? a - b : b - a;
}

}  // namespace

const InputSourceCode* AnalogInput::GetVideoInputs(ULONG* count) {
    return InputList(kAnalogVideoInputs, count);
}

const InputSourceCode* AnalogInput::GetAudioInputs(ULONG* count) {
    return InputList(kHdmiAudioInput, count);
}

const InputSourceCode* DualDviInput::GetVideoInputs(ULONG* count) {
    return InputList(kDualDviVideoInputs, count);
}

const InputSourceCode* DualDviInput::GetAudioInputs(ULONG* count) {
    return InputList(kHdmiAudioInput, count);
}

void AnalogInput::SelectVideoInput(InputSourceCode code) {
    if (code == CurrentVideo() || !IsVideoInputSupported(code))
        return;
    SwitchVideo(code);
    Notify(StatusNotify::kVideoInputChanged);
}

USHORT AnalogInput::ReadCaption608() {
    SpinLockGuard guard(StatusLock());
    const USHORT pair = caption608_;
    caption608_ = 0;
    return pair;
}

void AnalogInput::LatchCaption608(USHORT pair) {
    {
        SpinLockGuard guard(StatusLock());
        caption608_ = pair;
    }
    Notify(StatusNotify::kCaptions);
}

bool AnalogInput::AnalogSignalPresent() {
    if (!IsAnalogSampledType(InputTypeOf(CurrentVideo())))
        return false;
    VideoSignalStatus video;
    GetVideoSignalStatus(&video);
    return video.state > kSignalNone;
}

void AnalogInput::StartAutoSamplingPhase() {
    if (!IsAnalogSampledType(InputTypeOf(CurrentVideo())))
        return;
    VideoSignalStatus video;
    GetVideoSignalStatus(&video);
    if (video.state == kSignalLocked)
        StartPhaseSearch();
}

void AnalogInput::SetSamplingPhase(ULONG phase) {
    phase &= kSamplingPhaseMask;
    WriteSamplingPhase(phase);
    if (Host() != nullptr)
        Host()->StoreSamplingPhase(Channel(), phase);
    Notify(StatusNotify::kSamplingPhase);
}

ULONG AnalogInput::GetSamplingPhase() {
    ULONG phase = 0;
    if (!ReadSamplingPhase(&phase))
        return kSamplingPhaseUnknown;
    return phase & kSamplingPhaseMask;
}

void AnalogInput::SetTimingCandidates(const TimingRecord* records, ULONG count) {
    count = records != nullptr ? std::min(count, kTimingCandidateCapacity) : 0;
    SpinLockGuard guard(StatusLock());
    std::copy(records, records + count, candidates_);
    candidateCount_ = count;
}

ULONG AnalogInput::GetTimingCandidates(TimingRecord* records, ULONG capacity) {
    if (records == nullptr || !AnalogSignalPresent())
        return 0;
    SpinLockGuard guard(StatusLock());
    const ULONG count = std::min(capacity, candidateCount_);
    std::copy(candidates_, candidates_ + count, records);
    return count;
}

LONG AnalogInput::IsTimingCompatible(const TimingRecord& timing) {
    if (!AnalogSignalPresent())
        return 0;
    InputSpecificStatus status;
    GetInputSpecificStatus(&status);
    const AnalogStatusPart& measured = status.analog;
    if ((timing.syncTypes & measured.syncType) == 0 || timing.interlaced != measured.interlaced)
        return 0;
    if (Distance(timing.vSyncWidth, measured.vSyncWidth) > 10 ||
        Distance(LinesPerFrame(timing), measured.totalLines) > 2)
        return 0;
    if (measured.frameDuration == 0)
        return 0;
    // The pixel clock the measurement implies for this timing's line length, within 1 %.
    const ULONGLONG implied =
        ULONGLONG{measured.totalLines} * HTotal(timing) * 10000000ull / measured.frameDuration;
    const ULONGLONG clock = timing.pixelClock;
    return implied * 100 >= clock * 99 && implied * 100 <= clock * 101 ? 1 : 0;
}

bool AnalogInput::SelectTiming(const TimingRecord& timing) {
    if (timing.type != kTimingNone) {
        if (IsTimingCompatible(timing) == 0)
            return false;
    }
    {
        SpinLockGuard guard(StatusLock());
        forced_ = timing.type != kTimingNone ? timing : TimingRecord{};
    }
    UpdateStatus();
    return true;
}

TimingRecord AnalogInput::ForcedTiming() {
    SpinLockGuard guard(StatusLock());
    return forced_;
}

bool AnalogInput::SetCustomTiming(const CustomTiming& custom) {
    if (!AnalogSignalPresent() || !ApplyCustomTiming(custom))
        return false;
    {
        SpinLockGuard guard(StatusLock());
        forced_ = TimingRecord{};
    }
    UpdateStatus();
    return true;
}

LONG AnalogInput::IsCustomTimingCompatible(const CustomTiming& custom, TimingRecord* timing) {
    if (!AnalogSignalPresent())
        return 0;
    return CheckCustomTiming(custom, timing);
}

void AnalogInput::MeasureSignal(InputStatusSet& records) {
    if (CurrentVideo() == kVideoHdmi)
        I2cPort::MeasureSignal(records);
}

void AnalogInput::AfterStatusCommit(ULONG64 raised) {
    if ((raised & StatusNotify::kVideoSignalStatus) == 0 || CurrentVideo() != kVideoHdmi)
        return;
    VideoSignalStatus video;
    GetVideoSignalStatus(&video);
    if (video.state >= kSignalLocking)
        receiver_.ProgramColourSpace(video.effectiveColourFormat, video.effectiveQuantization);
}
