// A video processing output (two per function). It reads a picture from board memory (a ring
// frame or a picture loaded there), crops it by where it starts reading, scales it, converts it
// with the colour matrix, places it in an output of its own size with a fill colour around it,
// blends up to four overlay rectangles and packs each line by hardware format code. The lines
// are the stream of transfer engine u; in upload mode the output instead takes its picture from
// the upload stream (transfer engine 2) and writes the result into board memory.
//
// Registers (offsets in the capture block, 160 x u added):
//   160 control: bit 0 enable, bit 1 blend the fields of a woven frame, bit 2 the source is a
//       picture (bytes c0, c1, c2, alpha) rather than frame-store words, bit 3 overlay, bit 4
//       keep the uploaded picture's alpha, bit 5 upload mode, bits 31..24 format code
//   164 start (one stripe)    168 source address    172 source pitch (signed)
//   176 bits 30..16 stripe lines - 1, bit 31 more stripes follow, bits 15..2 source width read
//   180, 184 horizontal and vertical scaling: bits 31..20 down-scale amount, bits 19..0 step
//   188 source size - 1   192 output size - 1   196 picture columns   200 picture lines
//   204, 208 fill colour (input samples << 6)   212..244 colour matrix   248 overlay control
//   252 overlay address   256..284 overlay rectangles
// Lines of a stripe are taken relative to the frame: line j of the source is at the stripe's
// address + (j - lines of earlier stripes) x pitch. An output line is produced once every source
// line its filter needs has been given (all, at the last stripe).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/blocks/transfer_stream.h"
#include "sim/core/register_block.h"
#include "sim/video/pixel_kernels.h"

namespace qn::sim {

class BoardMemory;
class TransferEngineBlock;

class ProcessingOutput : public TransferSource {
  public:
    static constexpr uint32_t kControl = 160, kStart = 164, kSource = 168, kPitch = 172,
                              kExtent = 172 + 4, kScaleH = 180, kScaleV = 184, kSourceSize = 188,
                              kOutputSize = 192, kColumns = 196, kLines = 200, kFill0 = 204,
                              kFill12 = 208, kMatrix = 212, kOverlay = 248, kOverlayAddress = 252,
                              kRects = 256;
    static constexpr uint32_t kEnable = 1u << 0, kBlend = 1u << 1, kPictureSource = 1u << 2,
                              kOverlayOn = 1u << 3, kKeepAlpha = 1u << 4, kUploadMode = 1u << 5;
    static constexpr uint32_t kStride = 160;  // between the two outputs' registers

    ProcessingOutput(unsigned index, const RegisterFile& registers, const Wiring& wiring,
                     BoardMemory& memory, TransferEngineBlock* engine);

    unsigned Index() const { return index_; }
    bool UploadMode() const;
    void SetFillOnly(bool on) { fillOnly_ = on; }
    // Off: frames keep their size and timing but their lines are zeros instead of being read,
    // scaled, converted and packed (benchmarks of the driver alone, long runs in tests).
    void SetPixelWork(bool on) { pixelWork_ = on; }
    bool FillOnly() const { return fillOnly_; }

    void ControlWritten();
    void Start();
    Next NextLine(std::span<const uint8_t>* line) override;

    // Upload mode: the whole output from `lines` of 32-bit host RGB, written `widthBytes` a line
    // at `address` + y x `pitch` for `height` lines. False when the output cannot do it.
    bool Upload(const std::vector<std::vector<uint8_t>>& lines, int64_t address, int64_t pitch,
                uint32_t widthBytes, uint32_t height);

    uint64_t FramesCompleted() const { return frames_; }

    // Called once a stripe that more stripes follow has been read up to its last line: the board
    // reports it as the output's progress in channel 0's event status.
    void OnStripeConsumed(std::function<void()> report) { stripeConsumed_ = std::move(report); }

  private:
    enum class State { Idle, Running, Done };
    enum class SourceKind { Store, Picture, Host };
    struct Rect {
        uint32_t x0, x1, y0, y1;
    };
    struct Slot {
        int64_t line = -1;
        std::vector<int16_t> samples;  // four planes of `readWidth_`
    };

    uint32_t Reg(uint32_t offset) const;
    bool BeginFrame(SourceKind kind);
    void ReadStripe();
    int64_t LastLine() const;
    bool CanRender(uint32_t y) const;
    const int16_t* const* Row(int64_t line);
    void RenderLine(uint32_t y, const RowPlanes& out);
    bool RenderStoreLine(uint32_t r, uint32_t shown, int16_t* const dst[3]);
    void BlendOverlays(uint32_t y, const RowPlanes& out);
    bool RenderGroup();
    RowPlanes LinePlanes(unsigned i);
    void Pack(const RowPlanes* planes, unsigned rows);
    void ZeroGroup(unsigned rows);
    void Violation(const char* what, uint32_t value = 0);

    unsigned index_;
    const RegisterFile& registers_;
    Wiring wiring_;
    BoardMemory& memory_;
    TransferEngineBlock* engine_;
    bool fillOnly_ = false;
    bool pixelWork_ = true;

    State state_ = State::Idle;
    SourceKind kind_ = SourceKind::Store;
    const std::vector<std::vector<uint8_t>>* hostLines_ = nullptr;
    bool keepAlpha_ = false;
    bool withAlpha_ = false;
    uint8_t code_ = 0;
    PackedLayout layout_;
    uint32_t sourceW_ = 0, sourceH_ = 0, outW_ = 0, outH_ = 0;
    uint32_t picX0_ = 0, picX1_ = 0, picY0_ = 0, picY1_ = 0;
    ScaleFilter hFilter_, vFilter_;
    ColourMatrix matrix_{};
    std::array<int16_t, 3> fill_{};
    bool overlay_ = false;
    int64_t overlayAddress_ = 0, overlayPitch_ = 0;
    std::vector<Rect> rects_;

    // The stripes given so far.
    int64_t stripeAddress_ = 0, pitch_ = 0;
    uint32_t stripeFirst_ = 0, stripeLines_ = 0, readWidth_ = 0;
    uint32_t available_ = 0;
    bool final_ = false;
    bool stripeReported_ = false;  // the current stripe's progress was reported
    std::function<void()> stripeConsumed_;

    std::vector<Slot> cache_;
    std::vector<int16_t*> rowPointers_;
    std::vector<int16_t> vertical_, horizontal_, lineBuffer_;
    uint32_t nextLine_ = 0;
    std::vector<std::vector<uint8_t>> pending_;
    size_t pendingNext_ = 0, pendingCount_ = 0;
    unsigned zeroRows_ = 0;  // the rows of the group of zero lines pending_ holds, or 0
    uint64_t frames_ = 0;
    bool reportedOutside_ = false;
};

}  // namespace qn::sim
