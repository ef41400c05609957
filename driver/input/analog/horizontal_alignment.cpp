#include "driver/input/analog/horizontal_alignment.h"

#include <algorithm>

bool AlignmentShift(LONG left, LONG right, LONG x, LONG width, LONG* shift) {
    if (shift == nullptr || LONGLONG{right} - left >= LONGLONG{width} + 2)
        return false;
    const LONG d = left - x;               // the picture starts this far into the window
    const LONG g = right - width - x + 1;  // and ends this far beyond it
    LONG s = 0;
    if (d < 0 && g < 0)
        s = std::max(d, g);
    else if (d >= 1 && g >= 1)
        s = std::min(d, g);
    *shift = std::clamp(s, -kMaxAlignmentShift, kMaxAlignmentShift);
    return true;
}
