#include "driver/board/video/capture_engine.h"

namespace {

constexpr ULONG kMaximumLineField = 0xFFFF;
constexpr ULONG kMaximumStripeHeight = 0xFFF;
constexpr ULONG kMaximumLineBytes = 0xFFFFF;

constexpr ULONG kEventValid = 1u << 31;
constexpr ULONG kFrameEventSecondField = 1u << 29;
constexpr ULONG kProgressSecondField = 1u << 30;
constexpr ULONG kProgressPaired = 1u << 29;

ULONG EventIndex(ULONG word) {
    return (word >> 16) & 0xFF;
}

ULONG LineRange(ULONG first, ULONG last) {
    return (first & 0xFFFF) | (last & 0xFFFF) << 16;
}

bool ValidAlignment(ULONG a) {
    return a == 1 || a == 2 || a == 4;
}

// The register image of one configuration, worked out before anything is written.
struct CapturePlan {
    CaptureGeometry geometry;
    ULONG horizontal;
    ULONG firstField;
    ULONG secondField;
    ULONG fieldCounts;
    ULONG firstFieldLast;
    ULONG packedLeft;
    ULONG packedRight;
    bool packed;
};

NTSTATUS PlanLines(const CaptureFormat& f, bool topFieldFirst, CapturePlan* plan) {
    const ULONG y = static_cast<ULONG>(f.yOffset);
    const ULONG h = static_cast<ULONG>(f.height);
    CaptureGeometry& g = plan->geometry;
    plan->packed = false;
    if (f.packedLinesPresent) {
        if (f.interlaced)
            return STATUS_NOT_SUPPORTED;
        if (f.packedLines < 0)
            return STATUS_INVALID_PARAMETER;
        // Left eye, the active space of `packedLines`, then the right eye.
        const ULONG eye = h / 2;
        const ULONG right = y + eye + static_cast<ULONG>(f.packedLines);
        if (right + eye - 1 > kMaximumLineField)
            return STATUS_INVALID_PARAMETER;
        plan->firstField = LineRange(y, y + eye - 1);
        plan->secondField = LineRange(right, right + eye - 1);
        plan->fieldCounts = LineRange(eye - 1, eye - 1);
        plan->firstFieldLast = eye - 1;
        plan->packedLeft = plan->firstField;
        plan->packedRight = plan->secondField;
        plan->packed = true;
        g.firstFieldLines = eye;
        g.secondFieldLines = eye;
        g.topFieldFirst = topFieldFirst;
        return STATUS_SUCCESS;
    }
    if (y + h - 1 > kMaximumLineField)
        return STATUS_INVALID_PARAMETER;
    if (!f.interlaced) {
        plan->firstField = LineRange(y, y + h - 1);
        plan->secondField = plan->firstField;
        plan->fieldCounts = LineRange(h - 1, h - 1);
        plan->firstFieldLast = (h + 1) / 2 - 1;
        g.firstFieldLines = (h + 1) / 2;
        g.secondFieldLines = h / 2;
        g.topFieldFirst = topFieldFirst;
        return STATUS_SUCCESS;
    }
    const ULONG first1 = (y + 1) / 2, last1 = (y + h - 1) / 2;
    const ULONG first2 = y / 2, last2 = (y + h - 2) / 2;
    const ULONG n1 = last1 - first1 + 1, n2 = last2 - first2 + 1;
    plan->firstField = LineRange(first1, last1);
    plan->secondField = LineRange(first2, last2);
    plan->fieldCounts = LineRange(n1 - 1, n2 - 1);
    plan->firstFieldLast = (topFieldFirst ? n1 : n2) - 1;
    g.firstFieldLines = topFieldFirst ? n1 : n2;
    g.secondFieldLines = topFieldFirst ? n2 : n1;
    // Fields that start on different lines swap which one is on top.
    g.topFieldFirst = (first1 != first2) ? !topFieldFirst : topFieldFirst;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS CaptureChannel::Initialize(RegisterAccess* registers, ULONG channel, ULONG pixelAlignment,
                                    ULONG ringFrames,
                                    const RingStoreSet (&stores)[kRingStoreSets]) {
    if (registers == nullptr || channel >= kCaptureChannelCount || ringFrames == 0 ||
        ringFrames > kMaximumRingFrames || !ValidAlignment(pixelAlignment))
        return STATUS_INVALID_PARAMETER;
    registers_ = RegisterBlock(registers, CaptureChannelBase(channel));
    alignment_ = pixelAlignment;
    ringFrames_ = ringFrames;
    for (ULONG s = 0; s < kRingStoreSets; ++s)
        stores_[s] = stores[s];
    KeInitializeSpinLock(&ringLock_);
    for (RingFrame& frame : frames_)
        frame = RingFrame{};
    geometry_ = CaptureGeometry{};
    completeFrames_ = 0;
    newestComplete_ = 0;
    writingIndex_ = 0;
    writingField_ = 0;
    framesStarted_ = 0;
    return STATUS_SUCCESS;
}

NTSTATUS CaptureChannel::ConfigureCapture(const CaptureFormat& f, bool topFieldFirst,
                                          ULONG stripeHeight, ULONG ringIndex) {
    if (!registers_.Present())
        return STATUS_INVALID_DEVICE_STATE;
    if (f.xOffset < 0 || f.yOffset < 0 || f.width <= 0 ||
        f.height < static_cast<LONG>(kMinimumCaptureSize) || ringIndex >= ringFrames_ ||
        stripeHeight > kMaximumStripeHeight)
        return STATUS_INVALID_PARAMETER;

    const ULONG a = alignment_;
    const ULONG x = static_cast<ULONG>(f.xOffset);
    const ULONG x0 = x - x % a;
    // The stored width, widened to the alignment granule, is what must reach the minimum.
    const ULONGLONG stored = (ULONGLONG{static_cast<ULONG>(f.width)} + a - 1) / a * a;
    const ULONGLONG x1 = x0 + stored;
    if (stored < kMinimumCaptureSize || x1 - 1 > kMaximumLineField ||
        4 * stored > kMaximumLineBytes)
        return STATUS_INVALID_PARAMETER;

    CapturePlan plan{};
    const NTSTATUS status = PlanLines(f, topFieldFirst, &plan);
    if (!NT_SUCCESS(status))
        return status;

    CaptureGeometry& g = plan.geometry;
    g.width = static_cast<ULONG>(stored);
    g.chromaWidth = (g.width + 1) / 2;
    g.height = static_cast<ULONG>(f.height);
    g.lineBytes = 4 * g.width;
    g.chromaLineBytes = 4 * g.chromaWidth;
    g.interlaced = f.interlaced;
    g.segmented = f.segmented;
    g.colourFormat = f.colourFormat;
    g.quantizationRange = f.quantizationRange;
    g.conversionWord1 = f.conversionWord1;
    g.conversionWord2 = f.conversionWord2;
    g.aspectX = f.aspectX;
    g.aspectY = f.aspectY;
    {
        SpinLockGuard guard(ringLock_);
        geometry_ = g;
    }

    using namespace CaptureRegister;
    registers_.Write(kHorizontalWindow, LineRange(x0, static_cast<ULONG>(x1 - 1)));
    registers_.Write(kFirstFieldLines, plan.firstField);
    registers_.Write(kSecondFieldLines, plan.secondField);
    registers_.Write(kLumaLayout, stripeHeight << 20 | g.lineBytes);
    registers_.Write(kFieldLineCounts, plan.fieldCounts);
    registers_.Write(kChromaLayout, (stripeHeight / 2) << 20 | g.chromaLineBytes);
    registers_.Write(kFirstFieldLastLine, plan.firstFieldLast);
    if (plan.packed) {
        registers_.Write(kPackedLeftEye, plan.packedLeft);
        registers_.Write(kPackedRightEye, plan.packedRight);
    }
    registers_.Write(kSecondFieldOffset, g.height / 2 * g.lineBytes);
    registers_.Write(kSecondFieldChromaOffset, (plan.firstFieldLast + 1) / 2 * g.chromaLineBytes);

    ULONG control = CaptureControl::kEnable | ringIndex << CaptureControl::kRingIndexShift;
    if (f.interlaced)
        control |= CaptureControl::kInterlaced;
    if (topFieldFirst)
        control |= CaptureControl::kTopFieldFirst;
    if (f.splitPresent) {
        control |= CaptureControl::kSplitPresent;
        control |= (static_cast<ULONG>(f.splitLine) & 0xFF) << CaptureControl::kSplitLineShift;
    }
    registers_.Write(kControl, control);
    return STATUS_SUCCESS;
}

void CaptureChannel::StopCapture() {
    registers_.Write(CaptureRegister::kControl, 0);
    SpinLockGuard guard(ringLock_);
    if (ringFrames_ == 0)
        return;
    RingFrame& frame = frames_[writingIndex_];
    if (frame.state != RingState::kComplete) {
        frame.state = RingState::kEmpty;
        frame.geometry = CaptureGeometry{};
    }
}

ULONG64 CaptureChannel::ReadTime(ULONG lowRegister) {
    const ULONG low = registers_.Read(lowRegister);
    const ULONG high = registers_.Read(lowRegister + 4);
    return ULONG64{high} << 32 | low;
}

bool CaptureChannel::ReadEvent(ULONG eventRegister, ULONG* word, ULONG* index) {
    *word = registers_.Read(eventRegister);
    *index = EventIndex(*word);
    return (*word & kEventValid) != 0 && *index < ringFrames_;
}

ULONG64 CaptureChannel::FrameStart() {
    ULONG word = 0, index = 0;
    if (!ReadEvent(CaptureRegister::kFrameStart, &word, &index))
        return 0;
    const ULONG64 time = ReadTime(CaptureRegister::kFrameStartTimeLow);
    SpinLockGuard guard(ringLock_);
    const bool secondField = geometry_.interlaced && (word & kFrameEventSecondField) != 0;
    writingIndex_ = index;
    writingField_ = secondField ? 1 : 0;
    RingFrame& frame = frames_[index];
    ULONG64 flags = RingNotify::kFrameStarted | RingNotify::EntryChanged(index);
    if (!secondField) {
        if (frame.state == RingState::kComplete && completeFrames_ > 0)
            --completeFrames_;
        frame.geometry = geometry_;
        frame.fieldLines[0] = frame.fieldLines[1] = 0;
        frame.totalLines = 0;
        frame.savedStart = static_cast<ULONG>(time);
        frame.timeCodePresent = false;
        frame.sequence = ++framesStarted_;
        flags |= RingNotify::kNewFrame;
    }
    frame.state = secondField ? RingState::kSecondField : RingState::kFirstField;
    frame.startTime[writingField_] = time;
    return flags;
}

bool CaptureChannel::StoreTimeCode(const UCHAR (&code)[4]) {
    SpinLockGuard guard(ringLock_);
    if (ringFrames_ == 0 || writingIndex_ >= ringFrames_)
        return false;
    RingFrame& frame = frames_[writingIndex_];
    if (frame.state != RingState::kFirstField && frame.state != RingState::kSecondField)
        return false;
    for (ULONG i = 0; i < 4; ++i)
        frame.timeCode[i] = code[i];
    frame.timeCodePresent = true;
    return true;
}

ULONG64 CaptureChannel::FrameEnd() {
    ULONG word = 0, index = 0;
    if (!ReadEvent(CaptureRegister::kFrameEnd, &word, &index))
        return 0;
    const ULONG64 time = ReadTime(CaptureRegister::kFrameEndTimeLow);
    SpinLockGuard guard(ringLock_);
    RingFrame& frame = frames_[index];
    const bool interlaced = frame.geometry.interlaced;
    const bool secondField = interlaced && (word & kFrameEventSecondField) != 0;
    frame.endTime[secondField ? 1 : 0] = time;
    if (interlaced && !secondField) {
        frame.state = RingState::kSecondField;
        return RingNotify::kFirstFieldDone | RingNotify::EntryChanged(index);
    }
    // A repeated end event must not count the frame twice.
    if (frame.state != RingState::kComplete)
        ++completeFrames_;
    frame.state = RingState::kComplete;
    newestComplete_ = index;
    const ULONG h = frame.geometry.height;
    frame.fieldLines[0] = (h + 1) / 2;
    frame.fieldLines[1] = h / 2;
    frame.totalLines = h;
    return RingNotify::kFrameComplete | RingNotify::EntryChanged(index);
}

ULONG64 CaptureChannel::LineProgress() {
    ULONG word = 0, index = 0;
    if (!ReadEvent(CaptureRegister::kLineProgress, &word, &index))
        return 0;
    const ULONG lines = (word & 0xFFFF) + 1;
    SpinLockGuard guard(ringLock_);
    RingFrame& frame = frames_[index];
    if (!frame.geometry.interlaced) {
        frame.totalLines = lines;
        return RingNotify::EntryChanged(index);
    }
    const bool second = (word & kProgressSecondField) != 0;
    frame.fieldLines[second ? 1 : 0] = lines;
    const ULONG n1 = frame.fieldLines[0], n2 = frame.fieldLines[1];
    const ULONG shorter = n2 < n1 ? 1 : 0;
    if ((word & kProgressPaired) == 0)
        frame.totalLines = 0;
    else if (second)
        frame.totalLines = 2 * n2 + shorter;
    else
        frame.totalLines = 2 * n1 - shorter;
    return RingNotify::EntryChanged(index);
}

ULONG64 CaptureChannel::AuxiliaryA() {
    ULONG word = 0, index = 0;
    if (!ReadEvent(CaptureRegister::kAuxiliaryA, &word, &index))
        return 0;
    SpinLockGuard guard(ringLock_);
    frames_[index].currentStart = frames_[index].savedStart;
    return RingNotify::EntryChanged(index);
}

ULONG64 CaptureChannel::AuxiliaryB() {
    ULONG word = 0, index = 0;
    if (!ReadEvent(CaptureRegister::kAuxiliaryB, &word, &index))
        return 0;
    SpinLockGuard guard(ringLock_);
    frames_[index].counter = (word & 0xFFFF) + 1;
    return RingNotify::EntryChanged(index);
}

ULONG64 CaptureChannel::HandleChannelEvents(ULONG eventBits) {
    if (ringFrames_ == 0)
        return 0;
    ULONG64 flags = 0;
    if (eventBits & CaptureEvent::kFrameStart)
        flags |= FrameStart();
    if (eventBits & CaptureEvent::kLineProgress)
        flags |= LineProgress();
    if (eventBits & CaptureEvent::kFrameEnd)
        flags |= FrameEnd();
    if (eventBits & CaptureEvent::kAuxiliaryB)
        flags |= AuxiliaryB();
    if (eventBits & CaptureEvent::kAuxiliaryA)
        flags |= AuxiliaryA();
    return flags;
}

NTSTATUS CaptureChannel::ReadRingFrame(ULONG index, RingFrame* frame) {
    if (frame == nullptr || index >= ringFrames_)
        return STATUS_INVALID_PARAMETER;
    SpinLockGuard guard(ringLock_);
    *frame = frames_[index];
    return STATUS_SUCCESS;
}

ULONG CaptureChannel::CurrentRingIndex() {
    SpinLockGuard guard(ringLock_);
    if (ringFrames_ == 0)
        return 0;
    ULONG index = writingIndex_;
    if (frames_[index].state == RingState::kComplete)
        index = (index + 1) % ringFrames_;
    return index;
}

ULONG64 CaptureChannel::StoreFrameMetadata(const UCHAR (&bytes)[4]) {
    SpinLockGuard guard(ringLock_);
    if (ringFrames_ == 0 || writingIndex_ >= ringFrames_)
        return 0;
    RingFrame& frame = frames_[writingIndex_];
    for (ULONG i = 0; i < 4; ++i)
        frame.metadata[i] = bytes[i];
    frame.metadataPresent = true;
    return kFrameMetadataStored;
}

CaptureGeometry CaptureChannel::Geometry() {
    SpinLockGuard guard(ringLock_);
    return geometry_;
}

ULONG CaptureChannel::CompleteFrames() {
    SpinLockGuard guard(ringLock_);
    return completeFrames_;
}

ULONG CaptureChannel::NewestCompleteIndex() {
    SpinLockGuard guard(ringLock_);
    return newestComplete_;
}

RingStatus CaptureChannel::ReadRingStatus() {
    SpinLockGuard guard(ringLock_);
    RingStatus status;
    status.completeFrames = completeFrames_;
    status.newestComplete = newestComplete_;
    status.ringFrames = ringFrames_;
    if (ringFrames_ != 0) {
        ULONG index = writingIndex_;
        if (frames_[index].state == RingState::kComplete)
            index = (index + 1) % ringFrames_;
        status.writingIndex = index;
        status.writingState = frames_[index].state;
    }
    return status;
}

NTSTATUS CaptureChannel::RingWindow(ULONG set, ULONG index, RingReadWindow* window) {
    if (window == nullptr || set >= kRingStoreSets || index >= ringFrames_)
        return STATUS_INVALID_PARAMETER;
    SpinLockGuard guard(ringLock_);
    const ULONGLONG address =
        ULONGLONG{stores_[set].base} + ULONGLONG{index} * stores_[set].frameSize;
    if (address > 0xFFFFFFFFull)
        return STATUS_INTEGER_OVERFLOW;
    window->frameAddress = static_cast<ULONG>(address);
    window->linePitch = frames_[index].geometry.lineBytes;
    window->geometry = frames_[index].geometry;
    return STATUS_SUCCESS;
}

void SetCaptureInputMode(RegisterAccess& registers, UCHAR inputMode) {
    registers.WriteRegister(kCaptureInputModeRegister, 0);
    registers.WriteRegister(kCaptureInputModeRegister, inputMode);
}
