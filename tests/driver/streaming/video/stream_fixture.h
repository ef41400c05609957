// A running video pin on a simulated board, as an application has it: the system is started, a
// test pattern drives channel 0, the video filter is opened through the client, a capture pin is
// created with a format from the filter's ranges and buffers are queued and taken back.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ks/client/client.h"
#include "sim/video/frame_code.h"
#include "sim/video/signal_format.h"
#include "sim/video/signal_source.h"
#include "tests/driver/core/filters/filter_fixture.h"

namespace qn::test {

using plat::ks::client::CompletedBuffer;
using plat::ks::client::Handle;

inline constexpr LONGLONG k30Fps = 333333;  // 100 ns units
inline constexpr LONGLONG k60Fps = 166667;
// Room for the stream header and the frame information behind it.
inline constexpr ULONG kHeaderWithFrameInfo = 128;

class StreamTest : public DeviceTest {
  protected:
    plat::ks::client::Client& client() { return system_->client(); }

    // Stores DWORD settings in the board's channel key, then starts the system with a pattern of
    // `timing` on channel 0 and opens the video filter.
    void Open(const sim::SignalTiming& timing = sim::SignalTiming::P1080(60),
              const std::vector<std::pair<const char16_t*, ULONG>>& settings = {});
    // The same with nothing connected to the input.
    void OpenWithoutSource(const std::vector<std::pair<const char16_t*, ULONG>>& settings = {});
    // Lets time pass until channel 0's input is locked and its capture engine has completed a
    // frame; false when that takes more than 5 s.
    bool WaitForCapture();
    // The frame code of a YUY2 picture's first line (empty when it carries none).
    static std::optional<sim::FrameCode> CodeOfYuy2(const std::vector<uint8_t>& bytes,
                                                    size_t width);
    // The board's hardware clock now (100 ns units).
    ULONG64 HardwareClock();

    // Creates a capture (or preview) pin of `compression` at width x height and `interval`;
    // `bitCount`, when not 0, picks among ranges of the same compression (the RGB rows).
    Handle CreatePin(ULONG compression, LONG width, LONG height, LONGLONG interval,
                     bool preview = false, USHORT bitCount = 0);
    // Takes the pin from stop to pause, queues `buffers` buffers and runs it.
    void Run(Handle pin, int buffers);
    // Queues `count` buffers of the pin's image size.
    void Queue(Handle pin, int count, ULONG headerSize = kHeaderWithFrameInfo);
    // The next completed buffer (fails the test after `timeout`).
    CompletedBuffer Take(Handle pin, LONGLONG timeout = 2 * plat::clock::kSecond);
    // The dropped-frames property of the pin.
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S Dropped(Handle pin);

    Handle filter_ = 0;
    ULONG imageSize_ = 0;
    std::shared_ptr<sim::TestPatternSource> source_;
};

}  // namespace qn::test
