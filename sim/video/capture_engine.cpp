/*
 * Runs a channel's capture as two chains of timeline events. The field chain repeats at each field
 * boundary while a source is attached. When capture is enabled, FieldStart copies the window
 * registers into field_ and starts the step chain: FrameStart, then Progress or FrameEnd, each
 * placed at the time of a raster line. The steps store the lines that have arrived before they
 * raise their events, and a finished frame moves index_ to the next store of the ring. Attach and
 * ControlWritten cancel the step chain, so a field cut short raises no frame end.
 */
#include "sim/video/capture_engine.h"

#include <algorithm>

#include "sim/blocks/channel_capture.h"
#include "sim/blocks/time_base.h"
#include "sim/video/board_memory.h"
#include "sim/video/pixel_kernels.h"

namespace qn::sim {

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;

}  // namespace

CaptureEngine::CaptureEngine(unsigned channel, ChannelCaptureBlock& block, const Wiring& wiring,
                             const TimeBase& timeBase, BoardMemory& memory,
                             const RingLayout& layout)
    : channel_(channel),
      block_(block),
      wiring_(wiring),
      timeline_(*wiring.timeline),
      timeBase_(timeBase),
      memory_(memory),
      layout_(layout) {}

// Both callbacks hold `this`, so pending events have to go before the engine does.
CaptureEngine::~CaptureEngine() {
    timeline_.Cancel(fieldEvent_);
    timeline_.Cancel(stepEvent_);
}

uint32_t CaptureEngine::Reg(uint32_t r) const {
    return block_.Get(ChannelCaptureBlock::ChannelOffset(channel_, r));
}

void CaptureEngine::SetReg(uint32_t r, uint32_t value) {
    block_.Set(ChannelCaptureBlock::ChannelOffset(channel_, r), value);
}

void CaptureEngine::Attach(std::shared_ptr<SignalSource> source) {
    timeline_.Cancel(fieldEvent_);
    fieldEvent_ = 0;
    Stop();
    source_ = std::move(source);
    fields_ = 0;
    remainder_ = 0;
    frameOpen_ = false;
    if (source_ != nullptr)
        ScheduleField(Timeline::Now());
}

void CaptureEngine::ControlWritten(uint32_t value) {
    Stop();
    frameOpen_ = false;
    enabled_ = (value & kControlEnable) != 0;
    topFirst_ = (value & kControlTopFirst) != 0;
    if (!enabled_)
        return;
    const unsigned start = value >> 8 & 0xF;
    // A start index of 6 in a ring of 4 begins at store 2.
    index_ = layout_.stores == 0 ? 0 : start % layout_.stores;
    if (start >= layout_.stores)
        wiring_.Note("capture started at a ring index beyond the ring", channel_, start);
}

void CaptureEngine::Stop() {
    timeline_.Cancel(stepEvent_);
    stepEvent_ = 0;
    capturing_ = false;
}

void CaptureEngine::Schedule(int64_t at, void (CaptureEngine::*step)()) {
    stepEvent_ = timeline_.At(at, [this, step] {
        // Cleared before the step runs, because the step may schedule its successor and that new
        // id must survive.
        stepEvent_ = 0;
        (this->*step)();
    });
}

int64_t CaptureEngine::LineTime(const Field& f, uint32_t line) const {
    const SignalTiming& t = source_->Timing();
    const uint64_t clock = std::max<uint32_t>(1, t.pixelClockHz);
    // Reckoned from the field start and not from the previous step, so rounding down to 100 ns
    // does not add up over the lines.
    return f.start + static_cast<int64_t>(uint64_t{line} * t.HTotal() * kUnitsPerSecond / clock);
}

void CaptureEngine::ScheduleField(int64_t at) {
    fieldStart_ = at;
    fieldEvent_ = timeline_.At(at, [this] {
        fieldEvent_ = 0;
        FieldStart();
    });
}

void CaptureEngine::FieldStart() {
    const SignalTiming& t = source_->Timing();
    const uint64_t k = fields_++;
    // With topFieldFirst, field 0 is the top and field 1 the bottom; without it they swap. Both
    // carry the counter k / 2.
    const bool bottom = t.interlaced && ((k % 2 == 1) == t.topFieldFirst);
    FieldStamp stamp{t.interlaced ? k / 2 : k, bottom, 0};
    // Taken now, since ScheduleField below overwrites fieldStart_ with the time of the next field.
    const int64_t start = fieldStart_;

    // The next field, without drift.
    const uint64_t clock = std::max<uint32_t>(1, t.pixelClockHz);
    // A field of 858 x 262 samples at 13474286 Hz lasts 166833 units with 4443762 left over. The
    // leftover joins the next sum, and the fourth field comes out at 166834.
    const uint64_t units = uint64_t{t.HTotal()} * t.VTotal() * kUnitsPerSecond + remainder_;
    remainder_ = units % clock;
    ScheduleField(start + static_cast<int64_t>(units / clock));

    // The next field is already scheduled, so the field clock runs on while capture is off. A
    // window that reaches past its own field is still being written here, and the field now
    // starting is passed over.
    if (!enabled_ || capturing_)
        return;
    bool second = false;
    if (t.interlaced) {
        // With topFirst_ set, a top field gives false != true and opens the ring frame; the bottom
        // field then completes it. An opening field also drops a frame whose second field did not
        // come, and reuses its store.
        const bool begins = bottom != topFirst_;
        if (begins) {
            frameOpen_ = false;
        } else if (frameOpen_) {
            second = true;
        } else {
            return;  // the engine came up between the two fields of a frame
        }
    }
    const uint32_t window = Reg(bottom ? kBottomLines : kTopLines);
    const uint32_t columns = Reg(kColumns);
    const uint32_t first = window & 0xFFFF, last = window >> 16;
    const uint32_t x0 = columns & 0xFFFF, x1 = columns >> 16;
    if (last < first || x1 < x0)
        return;
    // The window and line size are copied once a field, so a register write in mid-field counts
    // from the next field on.
    field_ = {};
    field_.stamp = stamp;
    field_.second = second;
    field_.start = start;
    field_.firstLine = first;
    field_.lines = last - first + 1;
    field_.x0 = x0;
    field_.width = x1 - x0 + 1;
    const uint32_t stored = Reg(kStoredLine);
    field_.pitch = stored & 0xFFFFF;
    if (field_.pitch == 0)
        field_.pitch = 4 * field_.width;
    field_.stripe = stored >> 20;
    capturing_ = true;
    Schedule(LineTime(field_, first), &CaptureEngine::FrameStart);
}

void CaptureEngine::FrameStart() {
    const uint64_t time = timeBase_.Counter();
    // The stamp drawn into the picture gets the same time as the start registers, which lets a
    // reader match the two.
    field_.stamp.time = time;
    SetReg(kStartTimeLow, static_cast<uint32_t>(time));
    SetReg(kStartTimeHigh, static_cast<uint32_t>(time >> 32));
    SetReg(kStartEvent, 1u << 31 | uint32_t{field_.stamp.bottom} << 30 |
                            uint32_t{field_.second} << 29 | index_ << 16);
    // Kept over the second field, as the rows of both fields count towards one frame.
    if (!field_.second)
        frameRows_ = 0;
    block_.RaiseEvents(channel_, kEventFrameStart);
    // 240 lines with a stripe of 64 give progress at 64, 128, 192 and 240 lines, the last one
    // running straight into FrameEnd. Without a stripe FrameEnd is the next step.
    const uint32_t next = field_.stripe == 0 ? field_.lines : std::min(field_.lines, field_.stripe);
    Schedule(LineTime(field_, field_.firstLine + next), next < field_.lines || field_.stripe != 0
                                                            ? &CaptureEngine::Progress
                                                            : &CaptureEngine::FrameEnd);
}

void CaptureEngine::Progress() {
    const uint32_t upto = std::min(field_.lines, field_.written + field_.stripe);
    WriteLines(upto);
    const uint32_t second = field_.second ? 3u << 29 : 0;
    SetReg(kProgressEvent, 1u << 31 | second | index_ << 16 | ((upto - 1) & 0xFFFF));
    block_.RaiseEvents(channel_, kEventLineProgress);
    if (upto >= field_.lines) {
        FrameEnd();
        return;
    }
    const uint32_t next = std::min(field_.lines, upto + field_.stripe);
    Schedule(LineTime(field_, field_.firstLine + next), &CaptureEngine::Progress);
}

void CaptureEngine::FrameEnd() {
    // Does nothing for lines that Progress has already stored.
    WriteLines(field_.lines);
    const uint64_t time = timeBase_.Counter();
    SetReg(kEndTimeLow, static_cast<uint32_t>(time));
    SetReg(kEndTimeHigh, static_cast<uint32_t>(time >> 32));
    SetReg(kEndEvent, 1u << 31 | uint32_t{field_.stamp.bottom} << 30 |
                          uint32_t{field_.second} << 29 | index_ << 16);
    capturing_ = false;
    const bool interlaced = source_->Timing().interlaced;
    if (interlaced && !field_.second) {
        frameOpen_ = true;
    } else {
        // Woven rows come from two fields, so an interlaced frame is halved whole once both are
        // in. A progressive frame has just an odd last row left: 5 rows leave half row 2. Both
        // need index_ before it advances.
        if (interlaced)
            WriteHalf(0, (frameRows_ + 1) / 2);
        else if (frameRows_ % 2 == 1)
            WriteHalf(frameRows_ / 2, 1);
        frameOpen_ = false;
        ++completed_;
        index_ = layout_.stores == 0 ? 0 : (index_ + 1) % layout_.stores;
    }
    block_.RaiseEvents(channel_, kEventFrameEnd);
}

void CaptureEngine::WriteLines(uint32_t upto) {
    const bool interlaced = source_->Timing().interlaced;
    const int64_t frame = layout_.base + static_cast<int64_t>(index_ * layout_.storeBytes);
    for (uint32_t k = field_.written; k < upto; ++k) {
        const uint32_t row = interlaced ? 2 * k + (field_.stamp.bottom ? 1 : 0) : k;
        const uint64_t offset = uint64_t{row} * field_.pitch;
        // Checked against the store as well as the memory, since a longer line would run into the
        // next store of the ring.
        uint8_t* line =
            offset + 4ull * field_.width <= layout_.storeBytes
                ? memory_.Span(frame + static_cast<int64_t>(offset), 4ull * field_.width)
                : nullptr;
        if (line == nullptr) {
            if (!reportedFit_)
                wiring_.Note("captured line does not fit the frame store", channel_, row);
            reportedFit_ = true;
            continue;
        }
        if (pixelWork_)
            source_->DrawLine(field_.stamp, field_.firstLine + k, field_.x0, field_.width,
                              reinterpret_cast<uint32_t*>(line));
        frameRows_ = std::max(frameRows_, row + 1);
    }
    const uint32_t before = field_.written;
    field_.written = std::max(field_.written, upto);
    // Progressive frames are halved as complete line pairs arrive.
    if (!interlaced && upto / 2 > before / 2)
        WriteHalf(before / 2, upto / 2 - before / 2);
}

// Rows [firstRow, firstRow + rows) of the half-size copy from the stored frame.
void CaptureEngine::WriteHalf(uint32_t firstRow, uint32_t rows) {
    if (!pixelWork_ || !layout_.halfCopy || field_.width == 0)
        return;
    const uint32_t width = field_.width;
    const uint32_t half = (width + 1) / 2;
    uint32_t halfPitch = Reg(kHalfLine) & 0xFFFFF;
    if (halfPitch == 0)
        halfPitch = 4 * half;
    const int64_t frame = layout_.base + static_cast<int64_t>(index_ * layout_.storeBytes);
    const int64_t halfFrame =
        layout_.halfBase + static_cast<int64_t>(index_ * layout_.halfStoreBytes);
    for (uint32_t r = firstRow; r < firstRow + rows; ++r) {
        // The last row of an odd frame has no partner and is averaged with itself.
        const uint32_t top = 2 * r, bottom = std::min(2 * r + 1, std::max(frameRows_, 1u) - 1);
        const uint64_t offset = uint64_t{r} * halfPitch;
        // Later rows lie further on, so none of them would fit either.
        if (offset + 4ull * half > layout_.halfStoreBytes)
            return;
        const auto* a = reinterpret_cast<const uint32_t*>(
            memory_.Span(frame + int64_t{top} * field_.pitch, 4ull * width));
        const auto* b = reinterpret_cast<const uint32_t*>(
            memory_.Span(frame + int64_t{bottom} * field_.pitch, 4ull * width));
        auto* out = reinterpret_cast<uint32_t*>(
            memory_.Span(halfFrame + static_cast<int64_t>(offset), 4ull * half));
        if (a == nullptr || b == nullptr || out == nullptr)
            return;
        HalveStoreRows(a, b, width, out);
    }
}

}  // namespace qn::sim
