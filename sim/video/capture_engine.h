// The capture engine of one channel: it follows the signal at the channel's input field by field
// on the platform clock and, while enabled, writes the programmed window of each field into the
// channel's ring of frame stores in board memory, with a half-size copy (2:1 in both directions)
// in the second store set when the board has one. Channel registers it uses (offsets in the
// channel's window):
//
//   32  control: bit 0 enable, bit 1 interlaced, bit 3 a ring frame begins with the top field,
//       bits 11..8 the ring index to start with; any write with bit 0 set restarts the engine
//   36  columns: bits 15..0 first, bits 31..16 last (raster columns from horizontal sync)
//   40  lines of the top field (or the frame): bits 15..0 first, bits 31..16 last (raster lines)
//   44  lines of the bottom field
//   92  bits 31..20 stripe height (a line-progress event every so many lines; 0 for none),
//       bits 19..0 bytes per stored line
//   100 bits 19..0 bytes per line of the half-size copy
//
// Events (status bits of register 12, interrupt source 6): bit 0 frame start (48/52 time, 56 the
// event), bit 3 frame end (60/64, 68), bit 4 line progress (72). Event words: bit 31 valid,
// bits 23..16 ring index; frame start and end: bit 30 bottom field, bit 29 the second field of
// the ring frame; line progress: bit 30 and bit 29 set in the second field, bits 15..0 the lines
// of this field written so far minus one. Interlaced fields are woven: the top field fills the
// even lines of the ring frame and the bottom field the odd lines.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/core/register_block.h"
#include "sim/core/timeline.h"
#include "sim/video/signal_source.h"

namespace qn::sim {

class BoardMemory;
class ChannelCaptureBlock;
class TimeBase;

// Where a channel's ring lives.
struct RingLayout {
    unsigned stores = 4;          // frames in the ring
    uint64_t storeBytes = 0;      // bytes of one frame store
    int64_t base = 0;             // first frame store
    bool halfCopy = false;        // the board keeps a half-size copy
    int64_t halfBase = 0;         // its first frame store
    uint64_t halfStoreBytes = 0;  // a quarter of a frame store
};

class CaptureEngine {
  public:
    static constexpr uint32_t kControl = 32, kColumns = 36, kTopLines = 40, kBottomLines = 44,
                              kStartTimeLow = 48, kStartTimeHigh = 52, kStartEvent = 56,
                              kEndTimeLow = 60, kEndTimeHigh = 64, kEndEvent = 68,
                              kProgressEvent = 72, kStoredLine = 92, kHalfLine = 100;
    static constexpr uint32_t kEventFrameStart = 1u << 0, kEventFrameEnd = 1u << 3,
                              kEventLineProgress = 1u << 4;
    static constexpr uint32_t kControlEnable = 1u << 0, kControlTopFirst = 1u << 3;

    CaptureEngine(unsigned channel, ChannelCaptureBlock& block, const Wiring& wiring,
                  const TimeBase& timeBase, BoardMemory& memory, const RingLayout& layout);
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    // Connects a signal (null disconnects). The first field starts at once.
    void Attach(std::shared_ptr<SignalSource> source);
    SignalSource* Source() const { return source_.get(); }
    void ControlWritten(uint32_t value);
    // Off: the engine keeps its timing and events but draws and stores no pixels (benchmarks of
    // the driver alone).
    void SetPixelWork(bool on) { pixelWork_ = on; }

    const RingLayout& Layout() const { return layout_; }
    unsigned Index() const { return index_; }
    uint64_t FramesCompleted() const { return completed_; }
    uint64_t FieldsSeen() const { return fields_; }

  private:
    struct Field {
        FieldStamp stamp;
        bool second = false;  // the second field of its ring frame
        int64_t start = 0;    // platform time of raster line 0
        uint32_t firstLine = 0, lines = 0, written = 0;
        uint32_t x0 = 0, width = 0, pitch = 0, stripe = 0;
    };

    uint32_t Reg(uint32_t r) const;
    void SetReg(uint32_t r, uint32_t value);
    int64_t LineTime(const Field& f, uint32_t line) const;
    void ScheduleField(int64_t at);
    void FieldStart();
    void FrameStart();
    void Progress();
    void FrameEnd();
    void WriteLines(uint32_t upto);
    void WriteHalf(uint32_t firstRow, uint32_t rows);
    void Stop();
    void Schedule(int64_t at, void (CaptureEngine::*step)());

    unsigned channel_;
    ChannelCaptureBlock& block_;
    Wiring wiring_;
    Timeline& timeline_;
    const TimeBase& timeBase_;
    BoardMemory& memory_;
    RingLayout layout_;
    std::shared_ptr<SignalSource> source_;

    // The raster: field boundaries without drift (fieldStart_ + remainder_ / pixel clock).
    uint64_t fields_ = 0;
    int64_t fieldStart_ = 0;
    uint64_t remainder_ = 0;
    Timeline::EventId fieldEvent_ = 0;
    Timeline::EventId stepEvent_ = 0;

    bool enabled_ = false;
    bool topFirst_ = true;
    unsigned index_ = 0;
    bool frameOpen_ = false;  // the first field of an interlaced ring frame is stored
    bool capturing_ = false;  // a field is being written
    Field field_;
    uint32_t frameRows_ = 0;
    uint64_t completed_ = 0;
    bool reportedFit_ = false;
    bool pixelWork_ = true;
};

}  // namespace qn::sim
