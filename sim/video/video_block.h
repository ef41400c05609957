// The channel capture block with its engines behind it: board memory, a capture engine per
// channel, the two processing outputs and the upload window. Registers beyond the channels'
// (offsets in the block, 0x2000 in the window):
//
//   0      read: capabilities: bit 0 two processing outputs, bit 5 no half-size copy
//   0x18   write: bit 30 / bit 31 sets output 0 / 1 to fill-only; 0x1C clears it
//   0x80   upload mode (1 while an upload runs)     0x84 write 1: start the upload window
//   0x88   board address of the first destination pixel
//   0x8C   destination pitch     0x90 bits 15..0 bytes a line, bits 31..16 lines - 1
//
// Stripes: when output u has produced every line the stripe it was given allows and more
// stripes follow, channel 0's event status raises bit 7 + u.
//
// Upload: once the window is started, transfer engine 2 hands it the host picture's lines (the
// engine waits until then); when the picture is complete, the output in upload mode converts it
// into board memory and the window raises bit 9 of channel 0's event status.
//
// Frame memory: channel c of n keeps its ring of s stores of b bytes at c x s x b; the half-size
// copies follow all full stores, at s x n x b + c x s x (b / 4), one of b / 4 bytes per store,
// unless the board reports the packed layout (no half-size copies).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/blocks/channel_capture.h"
#include "sim/blocks/global_block.h"
#include "sim/blocks/transfer_stream.h"
#include "sim/video/board_memory.h"
#include "sim/video/capture_engine.h"
#include "sim/video/processing_output.h"

namespace qn::sim {

class TimeBase;
class TransferEngineBlock;

class VideoBlock : public ChannelCaptureBlock {
  public:
    static constexpr uint32_t kCapabilities = 0, kFillOnlySet = 0x18, kFillOnlyClear = 0x1C,
                              kUploadMode = 0x80, kUploadStart = 0x84, kUploadAddress = 0x88,
                              kUploadPitch = 0x8C, kUploadSize = 0x90;
    static constexpr uint32_t kUploadDoneEvent = 1u << 9;
    // Output u has read the stripe it was given (more follow): bit 7 + u of channel 0's events.
    static constexpr uint32_t kOutputProgressEvent = 1u << 7;
    static constexpr uint32_t kCapTwoOutputs = 1u << 0, kCapNoHalfCopy = 1u << 5;

    VideoBlock(const Wiring& wiring, const BoardIdentity& identity, unsigned channels,
               const TimeBase& timeBase, std::array<TransferEngineBlock*, 3> transfer);
    ~VideoBlock() override;

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    // Connects a signal to channel `channel`'s input (null disconnects). The caller holds the
    // board's lock: the engine's events run under it (Function::AttachVideoSource takes it).
    void AttachSource(unsigned channel, std::shared_ptr<SignalSource> source);

    // Off: capture and processing keep their timing, events and transfers but render no pixels,
    // so what a benchmark measures is the driver's own work.
    void SetPixelWork(bool on);

    unsigned ChannelCount() const { return static_cast<unsigned>(capture_.size()); }
    CaptureEngine& Capture(unsigned channel) { return *capture_.at(channel); }
    ProcessingOutput& Output(unsigned u) { return *outputs_.at(u); }
    BoardMemory& Memory() { return memory_; }
    uint64_t UploadsCompleted() const { return uploads_; }

  private:
    class UploadSink : public TransferSink {
      public:
        explicit UploadSink(VideoBlock& block) : block_(block) {}
        void Line(std::span<const uint8_t> bytes) override;

      private:
        VideoBlock& block_;
    };

    void TryUpload();

    BoardMemory memory_;
    std::vector<std::unique_ptr<CaptureEngine>> capture_;
    std::array<std::unique_ptr<ProcessingOutput>, 2> outputs_;
    std::array<TransferEngineBlock*, 3> transfer_;
    UploadSink uploadSink_{*this};
    std::vector<std::vector<uint8_t>> uploadLines_;
    bool uploadStarted_ = false;
    uint64_t uploads_ = 0;
    bool halfCopy_ = false;
};

}  // namespace qn::sim
