/*
 * Turns a source picture into packed output lines, which leave one at a time through NextLine or
 * go straight into board memory through Upload. Start opens a frame, for which BeginFrame latches
 * sizes, filters, matrix and overlays; a start while that frame runs only adds a stripe of source
 * lines. NextLine empties pending_ first, then has RenderGroup make the next group, which succeeds
 * only when the stripes given so far cover the source lines it needs. Rendering reads rows through
 * a small cache, blends them vertically, scales them horizontally, applies the matrix and lays
 * overlays on top before packing.
 */
#include "sim/video/processing_output.h"

#include <algorithm>
#include <cstring>

#include "sim/blocks/transfer_engine.h"
#include "sim/video/board_memory.h"

namespace qn::sim {

ProcessingOutput::ProcessingOutput(unsigned index, const RegisterFile& registers,
                                   const Wiring& wiring, BoardMemory& memory,
                                   TransferEngineBlock* engine)
    : index_(index), registers_(registers), wiring_(wiring), memory_(memory), engine_(engine) {}

// Each output has its own bank of registers, kStride apart: kControl of output 1 is at 160 x 1 +
// 160 = 320.
uint32_t ProcessingOutput::Reg(uint32_t offset) const {
    return registers_.Get(kStride * index_ + offset);
}

bool ProcessingOutput::UploadMode() const {
    const uint32_t control = Reg(kControl);
    return (control & kEnable) != 0 && (control & kUploadMode) != 0;
}

void ProcessingOutput::Violation(const char* what, uint32_t value) {
    wiring_.Violation(std::string("processing output ") + char('0' + index_) + ": " + what, index_,
                      value);
}

void ProcessingOutput::ControlWritten() {
    // Reprogramming abandons the frame in progress.
    state_ = State::Idle;
    // NextLine hands out pending lines before it looks at the state, so going Idle alone would
    // still let lines of the old frame out.
    pendingNext_ = pendingCount_ = 0;
}

// Opens a frame in any state but Running, where it only takes in the next stripe and leaves the
// latched geometry alone.
void ProcessingOutput::Start() {
    const uint32_t control = Reg(kControl);
    if ((control & kEnable) == 0) {
        Violation("started while disabled", control);
        return;
    }
    if ((control & kUploadMode) != 0) {
        Violation("started in upload mode (the upload window starts it)", control);
        return;
    }
    if (state_ != State::Running) {
        if (!BeginFrame((control & kPictureSource) != 0 ? SourceKind::Picture
                                                        : SourceKind::Store)) {
            // Done makes NextLine answer End once nothing is pending; Idle would make it answer
            // Wait for a frame that yields no lines.
            state_ = State::Done;
            if (engine_ != nullptr)
                engine_->Pump();
            return;
        }
        stripeFirst_ = 0;
        stripeLines_ = 0;
    }
    // stripeLines_ still holds the previous stripe's size here, so this must come before
    // ReadStripe replaces it. Two stripes of 240 lines start at 0 and 240.
    stripeFirst_ += stripeLines_;
    ReadStripe();
    if (engine_ != nullptr)
        engine_->Pump();
}

void ProcessingOutput::ReadStripe() {
    stripeAddress_ = Reg(kSource);
    pitch_ = static_cast<int32_t>(Reg(kPitch));
    const uint32_t extent = Reg(kExtent);
    // An extent of 0x80EF0000 gives 0xEF + 1 = 240 lines, and its set bit 31 leaves final_ false.
    stripeLines_ = (extent >> 16 & 0x7FFF) + 1;
    available_ = stripeFirst_ + stripeLines_;
    final_ = (extent & 0x80000000u) == 0;
    stripeReported_ = false;
}

// Copies the registers that hold for a whole frame and sizes the buffers, so a later write to a
// scale register cannot change lines still to come. On failure state_ is left untouched and the
// caller has to set it.
bool ProcessingOutput::BeginFrame(SourceKind kind) {
    const uint32_t control = Reg(kControl);
    code_ = static_cast<uint8_t>(control >> 24);
    layout_ = LayoutOf(code_);
    if (!layout_.known) {
        Violation("format code the output does not have", code_);
        return false;
    }
    // Upload packs each line with PackLine into one target line, which has no place for separate
    // planes.
    if (kind == SourceKind::Host && layout_.planar) {
        Violation("upload into a planar format", code_);
        return false;
    }
    kind_ = kind;
    withAlpha_ = kind == SourceKind::Host;
    const uint32_t source = Reg(kSourceSize), output = Reg(kOutputSize);
    sourceW_ = (source & 0xFFFF) + 1;
    sourceH_ = (source >> 16) + 1;
    outW_ = (output & 0xFFFF) + 1;
    outH_ = (output >> 16) + 1;
    const uint32_t columns = Reg(kColumns), lines = Reg(kLines);
    picX0_ = columns & 0xFFFF;
    picX1_ = columns >> 16;
    picY0_ = lines & 0xFFFF;
    picY1_ = lines >> 16;
    if (picX1_ < picX0_ || picY1_ < picY0_ || picX0_ >= outW_) {
        picX0_ = outW_;  // no picture: the whole output is fill
        picX1_ = outW_;
        // An empty line range: CanRender then waits for no source line and RenderLine fills every
        // line.
        picY0_ = 1;
        picY1_ = 0;
    }
    // A read width of 0 stands for the whole source width, and an upload ignores the field.
    const uint32_t readWidth = Reg(kExtent) >> 2 & 0x3FFF;
    readWidth_ = kind == SourceKind::Host || readWidth == 0 ? sourceW_ : readWidth;
    const uint32_t pictureW = picX1_ - picX0_ + 1, pictureH = picY1_ - picY0_ + 1;
    const uint32_t h = Reg(kScaleH), v = Reg(kScaleV);
    // A cached row holds readWidth_ samples, so the filter is built for the smaller width to keep
    // it from reaching past them.
    hFilter_ = ScaleFilter::Build(std::min(sourceW_, readWidth_), pictureW, h & 0xFFFFF, h >> 20);
    vFilter_ =
        ScaleFilter::Build(sourceH_, pictureH, v & 0xFFFFF, v >> 20, (control & kBlend) != 0);

    uint32_t words[9];
    for (uint32_t i = 0; i < 9; ++i)
        words[i] = Reg(kMatrix + 4 * i);
    matrix_ = ColourMatrix::FromWords(words);
    // The fill is given in input colours and goes through the matrix once here, so RenderLine can
    // store it as finished samples. A kFill0 of 0x8000 gives 0x8000 >> 6 = 512 for the first
    // component.
    const uint32_t fill0 = Reg(kFill0), fill12 = Reg(kFill12);
    fill_ = ApplyMatrix(matrix_, {static_cast<int16_t>(fill0 >> 6 & 0x3FF),
                                  static_cast<int16_t>(fill12 >> 6 & 0x3FF),
                                  static_cast<int16_t>(fill12 >> 22 & 0x3FF)});

    // 0x00140011 switches the overlay on (bit 0), selects rectangle 0 (bit 4) and sets a pitch of
    // 0x1400 = 5120 bytes. The signed shift lets the pitch be negative.
    const uint32_t overlay = Reg(kOverlay);
    overlay_ = (control & kOverlayOn) != 0 && (overlay & 1) != 0;
    overlayPitch_ = static_cast<int32_t>(overlay) >> 8;
    overlayAddress_ = Reg(kOverlayAddress);
    rects_.clear();
    for (uint32_t i = 0; i < 4; ++i) {
        if ((overlay >> (4 + i) & 1) == 0)
            continue;
        const uint32_t c = Reg(kRects + 8 * i), l = Reg(kRects + 8 * i + 4);
        rects_.push_back({c & 0xFFFF, c >> 16, l & 0xFFFF, l >> 16});
    }

    // More slots than taps, so the consecutive lines of one filter position fall into different
    // slots; otherwise a later Row call could overwrite samples that rowPointers_ still points to.
    // Assigning fresh slots also drops the previous frame's lines.
    cache_.assign(vFilter_.taps + 2, Slot{});
    for (Slot& s : cache_)
        s.samples.resize(4 * size_t{readWidth_});
    rowPointers_.resize(4 * size_t{vFilter_.taps});
    vertical_.resize(4 * size_t{readWidth_});
    horizontal_.resize(4 * size_t{pictureW});
    lineBuffer_.resize(2 * 4 * size_t{outW_});
    nextLine_ = 0;
    pendingNext_ = pendingCount_ = 0;
    zeroRows_ = 0;
    reportedOutside_ = false;
    state_ = State::Running;
    return true;
}

// The last source line Row may read. After the final stripe a frame that got too few lines repeats
// the last one given: with sourceH_ 480 and 470 lines given this is 469. Before that, CanRender
// holds back output lines whose source has not come.
int64_t ProcessingOutput::LastLine() const {
    const uint32_t limit = final_ ? std::min(sourceH_, available_) : sourceH_;
    return limit == 0 ? 0 : int64_t{limit} - 1;
}

bool ProcessingOutput::CanRender(uint32_t y) const {
    if (fillOnly_ || y < picY0_ || y > picY1_ || final_)
        return true;
    const uint32_t r = y - picY0_;
    const int64_t last =
        std::min<int64_t>(int64_t{vFilter_.first[r]} + vFilter_.taps - 1, int64_t{sourceH_} - 1);
    return last < available_;
}

// The four planes of source line `line`, read once and kept while the filter needs them.
const int16_t* const* ProcessingOutput::Row(int64_t line) {
    line = std::clamp<int64_t>(line, 0, LastLine());
    Slot& slot = cache_[static_cast<size_t>(line) % cache_.size()];
    // The next Row call on this thread overwrites these four pointers, so a caller copies them
    // before it asks for another line. The samples themselves stay in the slot.
    static thread_local int16_t* planes[4];
    const size_t w = readWidth_;
    int16_t* base = slot.samples.data();
    planes[0] = base;
    planes[1] = base + w;
    planes[2] = base + 2 * w;
    planes[3] = base + 3 * w;
    if (slot.line == line)
        return planes;
    // Marked before the read, so a line that cannot be read stays cached as zeros and is not tried
    // again for the next tap.
    slot.line = line;
    const RowPlanes out{{planes[0], planes[1], planes[2]}, withAlpha_ ? planes[3] : nullptr};
    if (kind_ == SourceKind::Host) {
        const std::vector<uint8_t>* bytes =
            hostLines_ != nullptr && static_cast<size_t>(line) < hostLines_->size()
                ? &(*hostLines_)[static_cast<size_t>(line)]
                : nullptr;
        // A missing or short host line becomes zeros, since unpacking reads 4 bytes for each of
        // the w pixels.
        if (bytes == nullptr || bytes->size() < 4 * w) {
            std::fill(slot.samples.begin(), slot.samples.end(), int16_t{0});
            return planes;
        }
        UnpackHostRgbRow(bytes->data(), w, keepAlpha_, out);
        return planes;
    }
    const int64_t address = stripeAddress_ + (line - stripeFirst_) * pitch_;
    const uint8_t* bytes = memory_.Span(address, 4 * w);
    if (bytes == nullptr) {
        if (!reportedOutside_)
            Violation("source line outside board memory", static_cast<uint32_t>(address));
        reportedOutside_ = true;
        std::fill(slot.samples.begin(), slot.samples.end(), int16_t{0});
        return planes;
    }
    if (kind_ == SourceKind::Store)
        UnpackStoreRow(reinterpret_cast<const uint32_t*>(bytes), w, out);
    else
        UnpackPictureRow(bytes, w, out);
    return planes;
}

// Writes one full output line into `out`: fill on both sides, the picture between, then overlays.
// Source rows are found from the line's distance to picY0_, which indexes the vertical filter.
void ProcessingOutput::RenderLine(uint32_t y, const RowPlanes& out) {
    auto fill = [&](uint32_t from, uint32_t to) {
        for (int k = 0; k < 3; ++k)
            std::fill(out.c[k] + from, out.c[k] + to, fill_[static_cast<size_t>(k)]);
        if (out.alpha != nullptr)
            std::fill(out.alpha + from, out.alpha + to, int16_t{255});
    };
    const bool picture = !fillOnly_ && y >= picY0_ && y <= picY1_ && picX0_ < outW_;
    if (!picture) {
        fill(0, outW_);
    } else {
        const uint32_t pictureW = picX1_ - picX0_ + 1;
        // The picture may run past the right edge. Columns 100 to 899 in a 720 wide output scale
        // to 800 samples, of which 720 - 100 = 620 are shown.
        const uint32_t shown = std::min(pictureW, outW_ - picX0_);
        fill(0, picX0_);
        fill(picX0_ + shown, outW_);
        const uint32_t r = y - picY0_;
        int16_t* const dst[3] = {out.c[0] + picX0_, out.c[1] + picX0_, out.c[2] + picX0_};
        if (RenderStoreLine(r, shown, dst)) {
            if (out.alpha != nullptr)
                std::fill(out.alpha + picX0_, out.alpha + picX0_ + shown, int16_t{255});
            BlendOverlays(y, out);
            return;
        }
        const unsigned planes = withAlpha_ ? 4 : 3;
        const int16_t* vertical[4];
        const unsigned taps = vFilter_.taps;
        if (taps == 1) {
            const int16_t* const* row = Row(vFilter_.first[r]);
            for (unsigned p = 0; p < 4; ++p)
                vertical[p] = row[p];
        } else {
            for (unsigned k = 0; k < taps; ++k) {
                const int16_t* const* row = Row(int64_t{vFilter_.first[r]} + k);
                // Pointers are grouped by plane, as BlendRows wants all taps of one plane
                // together: with 2 taps, plane 1 uses entries 2 and 3.
                for (unsigned p = 0; p < planes; ++p)
                    rowPointers_[p * taps + k] = const_cast<int16_t*>(row[p]);
            }
            const int16_t* weights = &vFilter_.weights[size_t{r} * taps];
            for (unsigned p = 0; p < planes; ++p) {
                int16_t* blended = vertical_.data() + p * size_t{readWidth_};
                BlendRows(&rowPointers_[p * taps], weights, taps, readWidth_, blended);
                vertical[p] = blended;
            }
        }
        const int16_t* horizontal[4];
        if (hFilter_.identity) {
            for (unsigned p = 0; p < 4; ++p)
                horizontal[p] = vertical[p];
        } else {
            for (unsigned p = 0; p < planes; ++p) {
                int16_t* scaled = horizontal_.data() + p * size_t{pictureW};
                ScaleRow(vertical[p], hFilter_, pictureW, scaled);
                horizontal[p] = scaled;
            }
        }
        // Only the three colour planes go through the matrix; alpha is copied from the scaled row
        // or set to 255 below.
        ApplyMatrix(matrix_, horizontal, shown, dst);
        if (out.alpha != nullptr) {
            if (withAlpha_)
                std::copy(horizontal[3], horizontal[3] + shown, out.alpha + picX0_);
            else
                std::fill(out.alpha + picX0_, out.alpha + picX0_ + shown, int16_t{255});
        }
    }
    BlendOverlays(y, out);
}

bool ProcessingOutput::RenderStoreLine(uint32_t r, uint32_t shown, int16_t* const dst[3]) {
    // A frame-store line that is neither scaled nor blended goes through the matrix straight
    // from board memory.
    if (kind_ != SourceKind::Store || vFilter_.taps != 1 || !hFilter_.identity)
        return false;
    // Same clamp and address as in Row, but no cache slot is filled.
    const int64_t line = std::clamp<int64_t>(vFilter_.first[r], 0, LastLine());
    const int64_t address = stripeAddress_ + (line - stripeFirst_) * pitch_;
    const uint8_t* bytes = memory_.Span(address, 4 * size_t{readWidth_});
    if (bytes == nullptr)
        return false;  // the planes' path reports it
    MatrixFromStoreRow(matrix_, reinterpret_cast<const uint32_t*>(bytes), shown, dst);
    return true;
}

void ProcessingOutput::BlendOverlays(uint32_t y, const RowPlanes& out) {
    if (!overlay_)
        return;
    for (const Rect& rect : rects_) {
        if (y < rect.y0 || y > rect.y1 || rect.x0 >= outW_ || rect.x1 < rect.x0)
            continue;
        // Rectangle edges are inclusive, so the right one is cut to outW_ - 1 and the count adds
        // 1.
        const uint32_t last = std::min(rect.x1, outW_ - 1);
        const size_t n = last - rect.x0 + 1;
        // The overlay is addressed by output position, not from the rectangle's corner: moving a
        // rectangle shows another part of the same surface.
        const int64_t address = overlayAddress_ + int64_t{y} * overlayPitch_ + 4 * int64_t{rect.x0};
        const uint8_t* bytes = memory_.Span(address, 4 * n);
        if (bytes == nullptr) {
            if (!reportedOutside_)
                Violation("overlay line outside board memory", static_cast<uint32_t>(address));
            reportedOutside_ = true;
            continue;
        }
        int16_t* const planes[3] = {out.c[0] + rect.x0, out.c[1] + rect.x0, out.c[2] + rect.x0};
        BlendOverlay(bytes, n, planes);
    }
}

// Line i of a group owns four planes of outW_ samples. BeginFrame sizes the buffer for two such
// lines, so i is 0 or 1.
RowPlanes ProcessingOutput::LinePlanes(unsigned i) {
    int16_t* base = lineBuffer_.data() + size_t{i} * 4 * outW_;
    return {{base, base + outW_, base + 2 * size_t{outW_}}, base + 3 * size_t{outW_}};
}

void ProcessingOutput::Pack(const RowPlanes* planes, unsigned rows) {
    if (layout_.planar) {
        PackPlanarGroup(code_, planes, rows, outW_, &pending_);
    } else {
        pending_.resize(1);
        pending_[0].resize(PackedLineBytes(code_, outW_));
        PackLine(code_, planes[0], outW_, pending_[0].data());
    }
}

void ProcessingOutput::ZeroGroup(unsigned rows) {
    // The lines of a group are the same zeros each time: sized once, then handed out again.
    if (zeroRows_ == rows)
        return;
    const RowPlanes planes[2] = {LinePlanes(0), LinePlanes(1)};
    // Packs whatever the line buffer holds just to give pending_ its sizes; the bytes are cleared
    // right after.
    Pack(planes, rows);
    for (std::vector<uint8_t>& line : pending_)
        std::fill(line.begin(), line.end(), uint8_t{0});
    zeroRows_ = rows;
}

// Makes a whole group or nothing: if one of its lines lacks source, it returns before changing
// anything and the same group is tried again later. This check also runs without pixel work, so
// stripes are used up at the same pace.
bool ProcessingOutput::RenderGroup() {
    const unsigned rows = std::min<unsigned>(layout_.groupLines, outH_ - nextLine_);
    for (unsigned i = 0; i < rows; ++i) {
        if (!CanRender(nextLine_ + i))
            return false;
    }
    if (!pixelWork_) {
        ZeroGroup(rows);
    } else {
        RowPlanes planes[2];
        for (unsigned i = 0; i < rows; ++i) {
            planes[i] = LinePlanes(i);
            RenderLine(nextLine_ + i, planes[i]);
        }
        Pack(planes, rows);
        // pending_ now holds real pixels, so the next ZeroGroup must clear it again.
        zeroRows_ = 0;
    }
    pendingNext_ = 0;
    pendingCount_ = pending_.size();
    nextLine_ += rows;
    if (nextLine_ >= outH_) {
        // The state becomes Done while the last group is still pending; NextLine hands those lines
        // out before it answers End.
        state_ = State::Done;
        ++frames_;
    }
    return true;
}

TransferSource::Next ProcessingOutput::NextLine(std::span<const uint8_t>* line) {
    if (pendingNext_ < pendingCount_) {
        *line = pending_[pendingNext_++];
        return Next::Line;
    }
    if (state_ == State::Idle)
        return Next::Wait;
    if (state_ == State::Done) {
        // The frame is over; a program loaded later waits for the next start.
        state_ = State::Idle;
        return Next::End;
    }
    if (!RenderGroup()) {
        // Everything the stripe allows is out: the output waits for the next one.
        if (!stripeReported_ && !final_ && stripeConsumed_) {
            // Set before the call: if the report starts the next stripe, ReadStripe clears the
            // flag, and setting it afterwards would suppress that stripe's own report.
            stripeReported_ = true;
            stripeConsumed_();
        }
        return Next::Wait;
    }
    *line = pending_[pendingNext_++];
    return Next::Line;
}

// Renders the output in one call, without pending_ or the transfer engine. It stops at the first
// target line outside board memory; lines written before that stay.
bool ProcessingOutput::Upload(const std::vector<std::vector<uint8_t>>& lines, int64_t address,
                              int64_t pitch, uint32_t widthBytes, uint32_t height) {
    const uint32_t control = Reg(kControl);
    if ((control & kEnable) == 0 || (control & kUploadMode) == 0)
        return false;
    // Borrowed for this call only. Row reads through it, so both ways out after this point clear
    // it.
    hostLines_ = &lines;
    keepAlpha_ = (control & kKeepAlpha) != 0;
    if (!BeginFrame(SourceKind::Host)) {
        hostLines_ = nullptr;
        state_ = State::Idle;
        return false;
    }
    stripeFirst_ = 0;
    stripeLines_ = static_cast<uint32_t>(std::min<size_t>(lines.size(), sourceH_));
    available_ = stripeLines_;
    // All host lines are there at once, so LastLine stops at the last one supplied and Row repeats
    // it if the source size asks for more.
    final_ = true;
    const size_t bytes = PackedLineBytes(code_, outW_);
    std::vector<uint8_t> packed(bytes);
    int16_t* base = lineBuffer_.data();
    const RowPlanes planes{{base, base + outW_, base + 2 * size_t{outW_}},
                           base + 3 * size_t{outW_}};
    const uint32_t rows = std::min(outH_, height);
    // A target narrower than the packed line cuts it off; a wider one keeps its remaining bytes.
    const size_t copy = std::min<size_t>(bytes, widthBytes);
    bool ok = true;
    for (uint32_t y = 0; y < rows; ++y) {
        RenderLine(y, planes);
        PackLine(code_, planes, outW_, packed.data());
        uint8_t* target = memory_.Span(address + int64_t{y} * pitch, copy);
        if (target == nullptr) {
            Violation("upload line outside board memory",
                      static_cast<uint32_t>(address + int64_t{y} * pitch));
            ok = false;
            break;
        }
        std::memcpy(target, packed.data(), copy);
    }
    hostLines_ = nullptr;
    state_ = State::Idle;
    ++frames_;
    return ok;
}

}  // namespace qn::sim
