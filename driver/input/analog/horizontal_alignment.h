// Automatic horizontal alignment: where the detector found the picture's left and right edges
// against the capture window, and how far the window moves to meet them.
#pragma once

#include "platform/kernel/types.h"

// The window moves at most this far on one detection.
inline constexpr LONG kMaxAlignmentShift = 64;

// `left` and `right`: the edges found (pixels of the sampled line); `x` and `width`: the window.
// False when the edges lie too far apart for a picture of that width (nothing to align to).
// Otherwise `shift` is the move: towards both edges when they lie on the same side of the
// window, none when the window already covers the picture, clamped to +-64 pixels.
bool AlignmentShift(LONG left, LONG right, LONG x, LONG width, LONG* shift);
