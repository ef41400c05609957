// A channel's capture engine: writes the incoming picture into a ring of frame stores in board
// memory and reports frame-start, line-progress and frame-end events. The driver configures the
// engine from the input's format, keeps the ring entries' state from the events (in the deferred
// interrupt handler, under the ring spin lock) and lets stream workers copy entries out.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/board/registers/register_blocks.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

inline constexpr ULONG kCaptureChannelCount = 8;
inline constexpr ULONG kMaximumRingFrames = 8;
inline constexpr ULONG kRingStoreSets = 2;
inline constexpr ULONG kMinimumCaptureSize = 64;

// The input mode value of the input's format goes here (0 first) before capture is reconfigured.
inline constexpr ULONG kCaptureInputModeRegister = 0x2014;
void SetCaptureInputMode(RegisterAccess& registers, UCHAR inputMode);

// Register window of channel c.
constexpr ULONG CaptureChannelBase(ULONG channel) {
    return BlockBase::kChannelCapture + (channel == 0 ? 0 : 0x200 + 128 * channel);
}

namespace CaptureRegister {
inline constexpr ULONG kEventStatus = 12;
inline constexpr ULONG kControl = 32;
inline constexpr ULONG kHorizontalWindow = 36;
inline constexpr ULONG kFirstFieldLines = 40;
inline constexpr ULONG kSecondFieldLines = 44;
inline constexpr ULONG kFrameStartTimeLow = 48;
inline constexpr ULONG kFrameStartTimeHigh = 52;
inline constexpr ULONG kFrameStart = 56;
inline constexpr ULONG kFrameEndTimeLow = 60;
inline constexpr ULONG kFrameEndTimeHigh = 64;
inline constexpr ULONG kFrameEnd = 68;
inline constexpr ULONG kLineProgress = 72;
inline constexpr ULONG kAuxiliaryA = 84;
inline constexpr ULONG kAuxiliaryB = 88;
inline constexpr ULONG kLumaLayout = 92;
inline constexpr ULONG kFieldLineCounts = 96;
inline constexpr ULONG kChromaLayout = 100;
inline constexpr ULONG kFirstFieldLastLine = 104;
inline constexpr ULONG kPackedLeftEye = 108;
inline constexpr ULONG kPackedRightEye = 112;
inline constexpr ULONG kSecondFieldOffset = 116;
inline constexpr ULONG kSecondFieldChromaOffset = 120;
}  // namespace CaptureRegister

namespace CaptureControl {
inline constexpr ULONG kEnable = 1u << 0;
inline constexpr ULONG kInterlaced = 1u << 1;
inline constexpr ULONG kTopFieldFirst = 1u << 3;
inline constexpr ULONG kSplitPresent = 1u << 6;
inline constexpr ULONG kRingIndexShift = 8;   // bits 11..8
inline constexpr ULONG kSplitLineShift = 16;  // bits 23..16
}  // namespace CaptureControl

// Event status bits and the handlers they select.
namespace CaptureEvent {
inline constexpr ULONG kFrameStart = 1u << 0;
inline constexpr ULONG kFrameEnd = 1u << 3;
inline constexpr ULONG kLineProgress = 1u << 4;
inline constexpr ULONG kAuxiliaryA = 1u << 5;
inline constexpr ULONG kAuxiliaryB = 1u << 6;
}  // namespace CaptureEvent

// Notification flags the ring events return (for the channel's notifier).
namespace RingNotify {
inline constexpr ULONG64 kFrameStarted = 0x80;
inline constexpr ULONG64 kNewFrame = 0x100;
inline constexpr ULONG64 kFirstFieldDone = 0x200;
inline constexpr ULONG64 kFrameComplete = 0x600;
inline constexpr ULONG64 kTimeCodeStored = 0x800;
constexpr ULONG64 EntryChanged(ULONG index) {
    return ULONG64{0x100000} << index;
}
}  // namespace RingNotify

// What capture is configured from: the fields of the input's format record it uses.
struct CaptureFormat {
    LONG xOffset = 0;
    LONG yOffset = 0;
    LONG width = 0;   // active pixels
    LONG height = 0;  // active lines of the frame (both fields)
    LONG aspectX = 0;
    LONG aspectY = 0;
    bool interlaced = false;
    bool segmented = false;
    bool packedLinesPresent = false;  // frame packing: the active space between the eyes
    LONG packedLines = 0;
    bool splitPresent = false;
    LONG splitLine = 0;
    LONG colourFormat = 0;
    LONG quantizationRange = 0;
    USHORT conversionWord1 = 1;
    USHORT conversionWord2 = 0;
};

// The channel's current geometry, copied into a ring entry when it starts capturing.
struct CaptureGeometry {
    ULONG width = 720;        // stored (aligned) width
    ULONG chromaWidth = 360;  // (width + 1) / 2
    ULONG height = 480;
    ULONG lineBytes = 2880;
    ULONG chromaLineBytes = 1440;
    ULONG firstFieldLines = 240;
    ULONG secondFieldLines = 240;
    bool interlaced = false;
    bool segmented = false;
    bool topFieldFirst = false;  // the field order output programming uses
    LONG colourFormat = 0;
    LONG quantizationRange = 0;
    USHORT conversionWord1 = 1;
    USHORT conversionWord2 = 0;
    LONG aspectX = 0;
    LONG aspectY = 0;
};

namespace RingState {
inline constexpr UCHAR kEmpty = 0;
inline constexpr UCHAR kFirstField = 1;  // or a progressive frame
inline constexpr UCHAR kSecondField = 2;
inline constexpr UCHAR kComplete = 3;
}  // namespace RingState

struct RingFrame {
    UCHAR state = RingState::kEmpty;
    CaptureGeometry geometry;
    ULONG64 startTime[2] = {};
    ULONG64 endTime[2] = {};
    ULONG fieldLines[2] = {};  // lines written per field
    ULONG totalLines = 0;
    ULONG savedStart = 0;  // auxiliary bookkeeping: start value and its current copy
    ULONG currentStart = 0;
    ULONG counter = 0;
    // The input's time code while the frame was captured (frames, seconds, minutes, hours).
    bool timeCodePresent = false;
    UCHAR timeCode[4] = {};
    // Four bytes of per-frame data a receiver handed over while the frame was captured.
    bool metadataPresent = false;
    UCHAR metadata[4] = {};
    ULONG64 sequence = 0;  // number of the input frame held, counted from 1 since initialisation
};

// Raised when per-frame data was stored with the ring frame being captured.
inline constexpr ULONG64 kFrameMetadataStored = 0x800;

// One set of frame stores in board memory.
struct RingStoreSet {
    ULONG base = 0;
    ULONG frameSize = 0;
};

// The ring's counters taken together under the ring lock.
struct RingStatus {
    ULONG completeFrames = 0;
    ULONG newestComplete = 0;
    ULONG writingIndex = 0;  // as CurrentRingIndex gives it
    ULONG ringFrames = 0;
    UCHAR writingState = RingState::kEmpty;  // of the entry at writingIndex
};

// Where a processing output reads a ring entry from, and the geometry it was captured with.
struct RingReadWindow {
    ULONG frameAddress;  // of the entry's first line
    ULONG linePitch;
    CaptureGeometry geometry;
};

class CaptureChannel {
  public:
    CaptureChannel() = default;
    CaptureChannel(const CaptureChannel&) = delete;
    CaptureChannel& operator=(const CaptureChannel&) = delete;

    // STATUS_INVALID_PARAMETER for a channel of 8 or more, a ring of 0 or more than 8 frames, or
    // an alignment other than 1, 2 or 4.
    NTSTATUS Initialize(RegisterAccess* registers, ULONG channel, ULONG pixelAlignment,
                        ULONG ringFrames, const RingStoreSet (&stores)[kRingStoreSets]);

    // Programs the engine from the input's format and starts it at ring entry `ringIndex`.
    // STATUS_INVALID_PARAMETER (nothing written) for a picture under 64 x 64 (the width as
    // stored, widened to the alignment), negative offsets,
    // a window beyond the 16-bit line and pixel fields, a stripe height beyond 12 bits or a ring
    // index outside the ring; STATUS_NOT_SUPPORTED for a frame-packed interlaced input.
    NTSTATUS ConfigureCapture(const CaptureFormat& format, bool topFieldFirst, ULONG stripeHeight,
                              ULONG ringIndex);
    // Stops the engine; the entry being written is emptied unless it was complete.
    void StopCapture();

    // Deferred interrupt work for the event bits read from the event status register: runs the
    // handlers and returns the OR of their notification flags.
    ULONG64 HandleChannelEvents(ULONG eventBits);

    // Keeps the input's time code with the entry being captured; false (nothing kept) while no
    // entry is being captured.
    bool StoreTimeCode(const UCHAR (&code)[4]);

    // STATUS_INVALID_PARAMETER for an index outside the ring.
    NTSTATUS ReadRingFrame(ULONG index, RingFrame* frame);
    // The entry being written, or the next one when that one is already complete.
    ULONG CurrentRingIndex();
    // Stores four bytes of per-frame data with the ring frame being captured; returns
    // kFrameMetadataStored, or 0 when no ring is set up.
    ULONG64 StoreFrameMetadata(const UCHAR (&bytes)[4]);
    CaptureGeometry Geometry();
    ULONG CompleteFrames();
    ULONG NewestCompleteIndex();
    RingStatus ReadRingStatus();
    // Where entry `index` of store set `set` lies, read under the ring lock together with the
    // entry's geometry; STATUS_INVALID_PARAMETER for an index outside
    // the ring or a set other than 0 or 1, STATUS_INTEGER_OVERFLOW when it lies beyond 4 GiB.
    NTSTATUS RingWindow(ULONG set, ULONG index, RingReadWindow* window);

    RegisterBlock Registers() const { return registers_; }
    ULONG RingFrames() const { return ringFrames_; }
    ULONG PixelAlignment() const { return alignment_; }

  private:
    ULONG64 FrameStart();
    ULONG64 FrameEnd();
    ULONG64 LineProgress();
    ULONG64 AuxiliaryA();
    ULONG64 AuxiliaryB();
    ULONG64 ReadTime(ULONG lowRegister);
    // Reads an event word; false when it is not valid or names an entry outside the ring.
    bool ReadEvent(ULONG eventRegister, ULONG* word, ULONG* index);

    RegisterBlock registers_;
    ULONG alignment_ = 1;
    ULONG ringFrames_ = 0;
    RingStoreSet stores_[kRingStoreSets] = {};

    KSPIN_LOCK ringLock_{};
    RingFrame frames_[kMaximumRingFrames];
    CaptureGeometry geometry_;
    ULONG completeFrames_ = 0;
    ULONG newestComplete_ = 0;
    ULONG writingIndex_ = 0;
    ULONG writingField_ = 0;
    ULONG64 framesStarted_ = 0;
};
