/*
 * Draws a moving test picture by copying stretches of prepared rows. The constructor builds the
 * bars and the ramp once; for each request DrawLine finds the picture line, PictureRow picks its
 * row, and blanking is filled with black. The code, text and band rows depend on the stamp and are
 * redrawn in member buffers only when it changes, so a row pointer holds just until a later call
 * redraws that buffer, and calls on one source must not overlap.
 */
#include "sim/video/signal_source.h"

#include <algorithm>
#include <cstdio>

#include "sim/signal/picture_text.h"
#include "sim/video/frame_code.h"

namespace qn::sim {

namespace {

uint32_t Word(const Samples& s) {
    return StoreWord(s.c[0], s.c[1], s.c[2]);
}

}  // namespace

TestPatternSource::TestPatternSource(const SignalTiming& timing, const SignalColour& colour)
    : SignalSource(timing, colour),
      width_(timing.hActive),
      height_(timing.FrameHeight()),
      rampTop_(height_ * 2 / 3),
      bandTop_(height_ * 5 / 6),
      blockWidth_(std::max<uint32_t>(1, width_ / 16)),
      blockStep_(std::max<uint32_t>(1, width_ / 128)),
      // Four font pixels a pixel at 1080 lines, two at 480; the box clear of the code lines.
      textScale_(std::max<unsigned>(1, height_ / 240)),
      textLeft_(2 * textScale_),
      textTop_(std::max<uint32_t>(2, 2 * textScale_)) {
    black_ = Word(SamplesOf(0, 0, 0, colour));
    white_ = Word(SamplesOf(1, 1, 1, colour));
    static constexpr double kBars[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                           {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    bars_.resize(width_);
    for (uint32_t x = 0; x < width_; ++x) {
        const double* c = kBars[uint64_t{x} * 8 / width_];
        bars_[x] = Word(SamplesOf(0.75 * c[0], 0.75 * c[1], 0.75 * c[2], colour));
    }
    ramp_.resize(width_);
    for (uint32_t x = 0; x < width_; ++x) {
        // Dividing by width_ - 1 puts the last pixel at full white; a one-pixel row would divide
        // by zero.
        const double v = width_ > 1 ? double(x) / (width_ - 1) : 0;
        ramp_[x] = Word(SamplesOf(v, v, v, colour));
    }
    band_.assign(width_, black_);
    code_.assign(width_, black_);
}

uint32_t TestPatternSource::BlockLeft(uint64_t frame) const {
    const uint64_t span = width_ > blockWidth_ ? width_ - blockWidth_ : 0;
    // A block as wide as the picture cannot move, and the remainder below would be by zero.
    if (span == 0)
        return 0;
    // A triangle wave of length 2 x span: at width 1920 the span is 1800, so frame 120 is at 1800
    // and frame 121 at 3600 - 1815 = 1785.
    const uint64_t at = frame * blockStep_ % (2 * span);
    return static_cast<uint32_t>(at <= span ? at : 2 * span - at);
}

int64_t TestPatternSource::PictureLine(const FieldStamp& stamp, uint32_t line) const {
    const SignalTiming& t = Timing();
    if (line < t.VStart() || line >= t.VStart() + t.vActive)
        return -1;
    const int64_t l = line - t.VStart();
    return t.interlaced ? 2 * l + (stamp.bottom ? 1 : 0) : l;
}

std::vector<std::string> TestPatternSource::TextLines(const FieldStamp& stamp) const {
    std::vector<std::string> lines = Caption();
    // From 100 ns units to milliseconds: 37230040000 becomes 3723004, shown as 01:02:03.004. Hours
    // do not wrap at 24.
    const uint64_t ms = stamp.time / 10000;
    char text[64];
    std::snprintf(text, sizeof text, "FRAME %llu  %02llu:%02llu:%02llu.%03llu",
                  static_cast<unsigned long long>(stamp.frame),
                  static_cast<unsigned long long>(ms / 3600000),
                  static_cast<unsigned long long>(ms / 60000 % 60),
                  static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000));
    lines.push_back(text);
    return lines;
}

const uint32_t* TestPatternSource::PictureRow(const FieldStamp& stamp, uint32_t pictureLine) {
    // The first line of each field carries the code.
    if (pictureLine == (stamp.bottom ? 1u : 0u)) {
        if (codeStamp_.frame != stamp.frame || codeStamp_.bottom != stamp.bottom ||
            codeStamp_.time != stamp.time) {
            const auto bits = FrameCodeBits({static_cast<uint32_t>(stamp.frame), stamp.time});
            const size_t cell = FrameCodeCellWidth(width_);
            for (uint32_t x = 0; x < width_; ++x) {
                const size_t i = x / cell;
                // Pixels past the last cell are black, and the range test keeps `bits` from being
                // read there.
                code_[x] = i < kFrameCodeCells && bits[i] ? white_ : black_;
            }
            codeStamp_ = stamp;
        }
        return code_.data();
    }
    if (!Caption().empty() && pictureLine >= textTop_ && pictureLine < rampTop_) {
        // Both fields of a frame show the text of its first.
        if (textFrame_ != stamp.frame) {
            const TextBox box = RenderText(TextLines(stamp), textScale_);
            textInk_ = box.ink;
            textWidth_ = box.width;
            textHeight_ = box.height;
            textFrame_ = stamp.frame;
        }
        const uint32_t y = pictureLine - textTop_;
        if (y < textHeight_ && textLeft_ < width_) {
            // Each text line starts from the bars so that they go on to the right of the box;
            // inside it, pixels without ink turn black.
            textRow_ = bars_;
            const uint8_t* ink = textInk_.data() + size_t{y} * textWidth_;
            const uint32_t n = std::min(textWidth_, width_ - textLeft_);
            for (uint32_t x = 0; x < n; ++x)
                textRow_[textLeft_ + x] = ink[x] ? white_ : black_;
            return textRow_.data();
        }
    }
    if (pictureLine < rampTop_)
        return bars_.data();
    if (pictureLine < bandTop_)
        return ramp_.data();
    // Keyed by frame alone, so both fields show the block in the same place.
    if (bandFrame_ != stamp.frame) {
        std::fill(band_.begin(), band_.end(), black_);
        const uint32_t left = BlockLeft(stamp.frame);
        std::fill(band_.begin() + left, band_.begin() + std::min(width_, left + blockWidth_),
                  white_);
        bandFrame_ = stamp.frame;
    }
    return band_.data();
}

void TestPatternSource::DrawLine(const FieldStamp& stamp, uint32_t line, uint32_t column,
                                 uint32_t count, uint32_t* out) {
    const int64_t pictureLine = PictureLine(stamp, line);
    if (pictureLine < 0 || pictureLine >= height_) {
        std::fill(out, out + count, black_);
        return;
    }
    const uint32_t* row = PictureRow(stamp, static_cast<uint32_t>(pictureLine));
    const uint32_t start = Timing().HStart();
    for (uint32_t i = 0; i < count;) {
        const uint32_t c = column + i;
        if (c < start || c >= start + width_) {
            out[i++] = black_;
            continue;
        }
        // The active part is copied in one run. With HStart 192, column 190 and count 4, two black
        // pixels come first, then the row's first two.
        const uint32_t n = std::min(count - i, start + width_ - c);
        std::copy(row + (c - start), row + (c - start) + n, out + i);
        i += n;
    }
}

}  // namespace qn::sim
