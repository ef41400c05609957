// Text a person can read in a simulated picture: a small bitmap font of our own (5x7 pixels in
// cells of 6x9, capitals, digits and punctuation; small letters are drawn as capitals), rendered
// at a whole-number scale into a box of ink and background, and read back from a picture's
// brightness so that tests can check what a capture shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qn::sim {

inline constexpr unsigned kGlyphWidth = 5, kGlyphHeight = 7;
inline constexpr unsigned kTextCellWidth = 6, kTextCellHeight = 9;

// A box of text: one byte a pixel, 1 for ink and 0 for background, `width` bytes a row. The
// glyphs start one font pixel (`scale` pixels) in from the box's left and top edges.
struct TextBox {
    unsigned width = 0, height = 0, scale = 1;
    std::vector<uint8_t> ink;
};

// Renders `lines` (each a row of cells) with every font pixel `scale` pixels square.
TextBox RenderText(const std::vector<std::string>& lines, unsigned scale);

// The characters the font draws as themselves; any other is drawn as '?'.
bool FontDraws(char c);

// Reads `columns` characters of text line `line` from a picture's brightness samples (`stride`
// samples a row) where a box rendered at `scale` has its top left corner at `left`, `top`:
// samples above `threshold` are ink. A cell that matches no glyph reads as '\0'.
template <typename Sample>
std::string ReadText(const Sample* picture, size_t stride, unsigned left, unsigned top,
                     unsigned scale, unsigned line, unsigned columns, unsigned threshold);

// What ReadText compares: the glyph whose rows are `rows` (bit 4 leftmost), or '\0'.
char MatchGlyph(const uint8_t (&rows)[kGlyphHeight]);

template <typename Sample>
std::string ReadText(const Sample* picture, size_t stride, unsigned left, unsigned top,
                     unsigned scale, unsigned line, unsigned columns, unsigned threshold) {
    std::string text;
    for (unsigned c = 0; c < columns; ++c) {
        uint8_t rows[kGlyphHeight] = {};
        for (unsigned y = 0; y < kGlyphHeight; ++y) {
            for (unsigned x = 0; x < kGlyphWidth; ++x) {
                // The middle of the font pixel.
                const size_t px = left + scale * (1 + c * kTextCellWidth + x) + scale / 2;
                const size_t py = top + scale * (1 + line * kTextCellHeight + y) + scale / 2;
                const bool ink = picture[py * stride + px] > threshold;
                rows[y] = static_cast<uint8_t>(rows[y] | (ink ? 1u : 0u) << (kGlyphWidth - 1 - x));
            }
        }
        text += MatchGlyph(rows);
    }
    return text;
}

}  // namespace qn::sim
