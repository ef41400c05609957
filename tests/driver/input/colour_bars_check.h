// The test pattern's colour bars as a YUY2 capture of an input shows them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qn::test {

// Sign of a colour-difference sample against the middle, with a margin.
inline int ChromaSide(uint8_t value) {
    return value > 132 ? 1 : value < 124 ? -1 : 0;
}

// The eight bars, white to black, a third of the way down a `width` x `height` YUY2 picture:
// brightness falls bar by bar and the colour differences have the bars' signs, or none at all
// for a picture without colour.
inline void ExpectColourBars(const std::vector<uint8_t>& yuy2, size_t width, size_t height,
                             bool colour = true) {
    static constexpr int kU[8] = {0, -1, 1, -1, 1, -1, 1, 0};
    static constexpr int kV[8] = {0, 1, -1, -1, 1, 1, -1, 0};
    ASSERT_GE(yuy2.size(), width * height * 2);
    const size_t row = height / 3 * width * 2;
    int lastY = 256;
    for (int bar = 0; bar < 8; ++bar) {
        SCOPED_TRACE(bar);
        const size_t x = (static_cast<size_t>(2 * bar + 1) * width / 16) & ~size_t{1};
        const uint8_t* pair = yuy2.data() + row + 2 * x;  // Y0 U Y1 V
        EXPECT_LT(int{pair[0]}, lastY);
        lastY = pair[0];
        EXPECT_EQ(ChromaSide(pair[1]), colour ? kU[bar] : 0);
        EXPECT_EQ(ChromaSide(pair[3]), colour ? kV[bar] : 0);
    }
}

}  // namespace qn::test
