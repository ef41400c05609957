// Capturing from one input of a board through the client API: the board started with that input
// selected, the channel's video filter opened, and a few frames taken and checked against the
// test pattern (frame codes rising, the colour bars in place).
#pragma once

#include <string>

#include "tests/driver/streaming/video/stream_fixture.h"

namespace qn::test {

class InputCaptureTest : public StreamTest {
  protected:
    // Starts `board` (model name `model`) as board 1 with `input` selected and the input scan
    // off.
    void StartWithInput(const char* board, const char16_t* model, InputSourceCode input);
    // Opens the video filter with this reference string.
    void OpenVideoFilter(const std::u16string& reference = u"Video");
    // Lets time pass until the channel's input is locked and its engine has completed a frame;
    // false when that takes more than 5 s.
    bool WaitForChannel(unsigned channel);
    // Captures four YUY2 frames of `width` x `height` on the open filter: each carries a frame
    // code above the last one's and the colour bars (grey ones when `colour` is false). Closes
    // the pin and the filter.
    void ExpectCodedBarFrames(LONG width, LONG height, LONGLONG interval, bool colour = true);
};

}  // namespace qn::test
