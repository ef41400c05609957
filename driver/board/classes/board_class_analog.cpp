/*
 * Drives one receiver that serves HDMI, analog RGB, component, composite and S-Video by handing
 * the work to one of three helpers: the HDMI port base, the analog signal path or the composite
 * decoder. The current video input picks the helper when a signal is measured and when its status
 * is committed. Interrupts feed the same helpers: a poll updates the status, the detector reports
 * on the phase search, and the chip's own interrupt brings captions. StartReceiver attaches the
 * analog path and the decoder chip before it programs the first input.
 */
#include "driver/board/classes/board_class_analog.h"

#include <algorithm>

#include "driver/board/blocks/front_end_block.h"
#include "driver/input/analog/custom_timing_check.h"

namespace {

constexpr InputSourceCode kAnalogVideoInputs[] = {kVideoHdmi, kVideoVga, kVideoComponent,
                                                  kVideoSvideo, kVideoCvbs};
constexpr InputSourceCode kDualDviVideoInputs[] = {kVideoHdmi, kVideoVga};
constexpr InputSourceCode kHdmiAudioInput[] = {kAudioHdmi};

// The operands are unsigned, so a plain a - b would wrap for 3 and 5; ordering them first gives 2.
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
    // Reading and clearing under one lock hands out a latched pair once; a result of 0 means
    // nothing was latched since the last read.
    SpinLockGuard guard(StatusLock());
    const USHORT pair = caption608_;
    caption608_ = 0;
    return pair;
}

void AnalogInput::LatchCaption608(USHORT pair) {
    {
        // The inner scope releases the lock before Notify, so a listener may call ReadCaption608
        // at once without waiting on a lock held here. A pair not yet read is overwritten.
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
    // A signal that is present but not yet locked counts too; callers that need a lock test for it
    // themselves.
    return video.state > kSignalNone;
}

void AnalogInput::StartAutoSamplingPhase() {
    if (!AnalogSelected() || analog_.PhaseSearchRunning())
        return;
    VideoSignalStatus video;
    GetVideoSignalStatus(&video);
    // The search needs a stable picture, so it starts from a locked signal and otherwise the
    // request is dropped. Its result arrives later, through the detector interrupt.
    if (video.state == kSignalLocked)
        analog_.StartPhaseSearch();
}

void AnalogInput::SetSamplingPhase(ULONG phase) {
    // Keeps the low six bits, so 69 becomes 5; the chip, the host's stored value and later reads
    // then agree on the range 0 to 63.
    phase &= kSamplingPhaseMask;
    analog_.WriteSamplingPhase(phase);
    if (Host() != nullptr)
        Host()->StoreSamplingPhase(Channel(), phase);
    Notify(StatusNotify::kSamplingPhase);
}

ULONG AnalogInput::GetSamplingPhase() {
    ULONG phase = 0;
    if (!analog_.ReadSamplingPhase(&phase))
        return kSamplingPhaseUnknown;
    return phase & kSamplingPhaseMask;
}

ULONG AnalogInput::GetTimingCandidates(TimingRecord* records, ULONG capacity) {
    if (records == nullptr || !AnalogSignalPresent())
        return 0;
    return analog_.CopyCandidates(records, capacity);
}

LONG AnalogInput::IsTimingCompatible(const TimingRecord& timing) {
    if (!AnalogSignalPresent())
        return 0;
    InputSpecificStatus status;
    GetInputSpecificStatus(&status);
    const AnalogStatusPart& measured = status.analog;
    // `syncTypes` is a set of bits: one bit shared with the measured sync type is enough, while
    // the scan type must match exactly.
    if ((timing.syncTypes & measured.syncType) == 0 || timing.interlaced != measured.interlaced)
        return 0;
    if (Distance(timing.vSyncWidth, measured.vSyncWidth) > 10 ||
        Distance(LinesPerFrame(timing), measured.totalLines) > 2)
        return 0;
    // The frame duration is the divisor below, and a timing without a pixel clock has nothing to
    // compare with.
    if (measured.frameDuration == 0 || timing.pixelClock == 0)
        return 0;
    // The pixel clock the measurement implies for this timing's line length, within 1 %.
    const ULONGLONG implied =
        ULONGLONG{measured.totalLines} * HTotal(timing) * 10000000ull / measured.frameDuration;
    const ULONGLONG clock = timing.pixelClock;
    // Cross-multiplied to stay in integers, and 64 bits wide because the products exceed 32. With
    // 1125 lines, 2200 pixels a line and a frame duration of 166667, `implied` is 148499703; a
    // clock of 148500000 accepts 147015000 to 149985000, so it fits.
    return implied * 100 >= clock * 99 && implied * 100 <= clock * 101 ? 1 : 0;
}

bool AnalogInput::SelectTiming(const TimingRecord& timing) {
    if (timing.type == kTimingNone) {
        analog_.ClearTimingChoice();
    } else {
        // A refused timing returns before anything is changed, so an earlier forced timing stays
        // in force.
        if (IsTimingCompatible(timing) == 0)
            return false;
        analog_.ForceTiming(timing);
    }
    UpdateStatus();
    return true;
}

bool AnalogInput::SetCustomTiming(const CustomTiming& custom) {
    if (!AnalogSignalPresent())
        return false;
    // A zero width or height is the request to drop the custom timing; it still needs a signal, by
    // the test above.
    if (custom.width != 0 && custom.height != 0) {
        if (IsCustomTimingCompatible(custom, nullptr) == 0)
            return false;
        analog_.ApplyCustom(custom);
    } else {
        analog_.ClearCustom();
    }
    UpdateStatus();
    return true;
}

LONG AnalogInput::IsCustomTimingCompatible(const CustomTiming& custom, TimingRecord* timing) {
    if (!AnalogSignalPresent())
        return 0;
    InputSpecificStatus status;
    GetInputSpecificStatus(&status);
    const AnalogStatusPart& a = status.analog;
    // The values are positional and must keep the member order of SyncMeasurement.
    const SyncMeasurement measured{a.syncType,      a.hPolarity,  a.vPolarity, a.interlaced,
                                   a.frameDuration, a.vSyncWidth, a.totalLines};
    if (!CustomTimingFits(custom, measured, FrameDurationTolerance()))
        return 0;
    // Written after the fit is confirmed, so a refused timing leaves the caller's record
    // untouched.
    if (timing != nullptr)
        *timing = CustomTimingRecord(custom);
    return 1;
}

bool AnalogInput::AnalogSelected() {
    return IsAnalogSampledType(InputTypeOf(CurrentVideo()));
}

NTSTATUS AnalogInput::StartReceiver() {
    InputHost* host = Host();
    if (host == nullptr)
        return STATUS_SUCCESS;
    // The HDMI side brings the chip out of reset and presents the port first.
    const NTSTATUS status = I2cPort::StartReceiver();
    if (!NT_SUCCESS(status))
        return status;
    // The path and the decoder chip get their bus access here, ahead of Start and ProgramInput,
    // which use it.
    analog_.Attach(host, Channel());
    tvChip_.Attach(host->I2c());
    analog_.Start();
    ProgramInput(CurrentVideo());
    const AnalogInputSettings settings = host->AnalogSettings(Channel());
    // A stored phase is applied after the input is programmed, and just when the phase is not to
    // be searched automatically.
    if (!settings.autoSamplingPhase)
        SetSamplingPhase(settings.samplingPhase);
    return STATUS_SUCCESS;
}

void AnalogInput::ProgramInput(InputSourceCode code) {
    const LONG type = InputTypeOf(code);
    if (IsAnalogSampledType(type)) {
        analog_.Select(type == kInputTypeComponent);
    } else if (code == kVideoHdmi) {
        analog_.SelectDigital();
    } else {
        // The sampled path is released before the decoder takes over; for a code of some other
        // type nothing is selected in its place.
        analog_.Deselect();
        if (type == kInputTypeCvbs || type == kInputTypeSvideo)
            tv_.Select(type == kInputTypeSvideo);
    }
}

bool AnalogInput::TvSelected() {
    const LONG type = InputTypeOf(CurrentVideo());
    return type == kInputTypeCvbs || type == kInputTypeSvideo;
}

void AnalogInput::AfterTvCommit(ULONG64 raised) {
    InputSpecificStatus specific;
    VideoSignalStatus video;
    GetInputSpecificStatus(&specific);
    GetVideoSignalStatus(&video);
    // Acts when the bit says the record changed and the record is valid, so the decoder is not
    // retuned on each commit.
    if ((raised & StatusNotify::kInputSpecificStatus) != 0 && specific.valid != 0)
        tv_.TuneFieldRate(specific.tv.fieldRate50 != 0);
    if ((raised & StatusNotify::kVideoSignalStatus) != 0 && video.state >= kSignalLocking)
        receiver_.ProgramColourSpace(video.effectiveColourFormat, video.effectiveQuantization);
}

void AnalogInput::MeasureSignal(InputStatusSet& records) {
    if (CurrentVideo() == kVideoHdmi) {
        I2cPort::MeasureSignal(records);
        return;
    }
    if (TvSelected()) {
        tv_.Measure(records);
        return;
    }
    // Tests the type in the record being filled, not the current input, so a record for another
    // kind of input is left as it came.
    if (!IsAnalogSampledType(records.specific.inputType))
        return;
    // The last committed records go along as context, next to the new ones that Measure fills.
    InputSpecificStatus stored;
    VideoSignalStatus storedVideo;
    GetInputSpecificStatus(&stored);
    GetVideoSignalStatus(&storedVideo);
    const AnalogPollContext context{stored, storedVideo, MaxInputWidth(), MaxInputHeight(),
                                    FrameDurationTolerance()};
    analog_.Measure(records, context);
}

void AnalogInput::AfterStatusCommit(ULONG64 raised) {
    if (CurrentVideo() == kVideoHdmi) {
        if ((raised & StatusNotify::kVideoSignalStatus) == 0)
            return;
        VideoSignalStatus video;
        GetVideoSignalStatus(&video);
        // The effective format means something from the locking state on; below it the colour
        // space set earlier is kept.
        if (video.state >= kSignalLocking)
            receiver_.ProgramColourSpace(video.effectiveColourFormat, video.effectiveQuantization);
        return;
    }
    if (TvSelected()) {
        AfterTvCommit(raised);
        return;
    }
    if (!AnalogSelected())
        return;
    InputStatusSet records;
    GetInputSpecificStatus(&records.specific);
    GetVideoSignalStatus(&records.video);
    analog_.AfterCommit(raised, records);
}

void AnalogInput::AckInterrupt(ULONG eventType) {
    if (eventType == kAnalogDetectorInterrupt)
        analog_.AcknowledgeDetector();
}

void AnalogInput::OnInputInterrupt(ULONG eventType) {
    if (Host() == nullptr)
        return;
    // Handled before the AnalogSelected test because this interrupt also carries the HDMI side's
    // events and must be served whichever input is current.
    if (eventType == kAnalogCaptionInterrupt) {
        // The chip's interrupt: the HDMI side's status changes and packets, and the analog
        // side's line-21 captions.
        I2cPort::OnInputInterrupt(eventType);
        USHORT pair = 0;
        if (analog_.TakeCaption(&pair))
            LatchCaption608(pair);
        return;
    }
    if (!AnalogSelected())
        return;
    if (eventType == kAnalogPollInterrupt) {
        UpdateStatus();
    } else if (eventType == kAnalogDetectorInterrupt) {
        VideoInputFormat format;
        GetVideoInputFormat(&format);
        const DetectorOutcome outcome = analog_.OnDetector(format);
        // Goes through SetSamplingPhase so that a found phase is also stored with the host and
        // announced, like one set by hand.
        if (outcome.phaseFound)
            SetSamplingPhase(outcome.phase);
    }
}
