// A signal arriving at a channel's input, as the capture engine samples it: a raster with its
// timing and colour form, drawn line by line into frame-store words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/video/signal_format.h"

namespace qn::sim {

// Which field a line belongs to and what the pattern stamps into it.
struct FieldStamp {
    uint64_t frame = 0;   // frames since the source was attached
    bool bottom = false;  // the field carrying the picture's odd lines
    uint64_t time = 0;    // the field's frame-start time on the board's time base
};

class SignalSource {
  public:
    SignalSource(const SignalTiming& timing, const SignalColour& colour)
        : timing_(timing), colour_(colour) {}
    virtual ~SignalSource() = default;

    const SignalTiming& Timing() const { return timing_; }
    const SignalColour& Colour() const { return colour_; }
    // Lines of text the picture shows a person (board, channel, input, timing), set before the
    // source is attached; a source that draws text adds the frame number and time below them.
    void SetCaption(std::vector<std::string> lines) { caption_ = std::move(lines); }
    const std::vector<std::string>& Caption() const { return caption_; }

    // Stores `count` pixels of raster line `line` (counted from the field's vertical sync, or the
    // frame's when progressive) starting at raster column `column` (counted from horizontal
    // sync). Blanking is drawn black.
    virtual void DrawLine(const FieldStamp& stamp, uint32_t line, uint32_t column, uint32_t count,
                          uint32_t* out) = 0;

  private:
    SignalTiming timing_;
    SignalColour colour_;
    std::vector<std::string> caption_;
};

// The test pattern. From the top: eight 75% colour bars (white, yellow, cyan, green, magenta,
// red, blue, black) over two thirds of the height, a grey ramp from black to white over the next
// sixth, and a black band in which a white block, a sixteenth of the width wide, moves by
// width / 128 pixels (at least one) a frame and bounces at the edges. The first line of each field
// carries the frame code (frame_code.h). With a caption, a black box at the top left of the bars,
// below the code, shows its lines and "FRAME <n> <hh:mm:ss.mmm>" (the frame's start on the
// board's time base) in white, in the font of sim/signal/picture_text.h at `TextScale()`.
class TestPatternSource : public SignalSource {
  public:
    TestPatternSource(const SignalTiming& timing, const SignalColour& colour);

    void DrawLine(const FieldStamp& stamp, uint32_t line, uint32_t column, uint32_t count,
                  uint32_t* out) override;

    // Where the moving block starts on frame `frame`, and its width.
    uint32_t BlockLeft(uint64_t frame) const;
    uint32_t BlockWidth() const { return blockWidth_; }
    // The picture's regions (first picture line of each).
    uint32_t RampTop() const { return rampTop_; }
    uint32_t BandTop() const { return bandTop_; }
    // Where the caption's box starts and how large its font pixels are.
    uint32_t TextLeft() const { return textLeft_; }
    uint32_t TextTop() const { return textTop_; }
    unsigned TextScale() const { return textScale_; }
    // The text lines drawn for a frame.
    std::vector<std::string> TextLines(const FieldStamp& stamp) const;

  private:
    // The picture line of a raster line, or -1 in blanking.
    int64_t PictureLine(const FieldStamp& stamp, uint32_t line) const;
    const uint32_t* PictureRow(const FieldStamp& stamp, uint32_t pictureLine);

    uint32_t width_, height_;
    uint32_t rampTop_, bandTop_;
    uint32_t blockWidth_, blockStep_;
    uint32_t black_, white_;
    std::vector<uint32_t> bars_, ramp_, band_, code_;
    uint64_t bandFrame_ = ~0ull;
    unsigned textScale_;
    uint32_t textLeft_, textTop_;
    std::vector<uint8_t> textInk_;  // the box of the frame below, TextBox::ink
    uint32_t textWidth_ = 0, textHeight_ = 0;
    uint64_t textFrame_ = ~0ull;
    std::vector<uint32_t> textRow_;
    FieldStamp codeStamp_{~0ull, false, 0};
};

}  // namespace qn::sim
