// Shared by the pixel-path tests: a board with its interrupts unmasked, a channel programmed as a
// driver programs it for a signal, host memory for transfer programs, and a way to run one
// processing output through a transfer engine into host memory.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/kernel/host/dma.h"
#include "platform/kernel/memory.h"
#include "sim/blocks/transfer_engine.h"
#include "sim/video/signal_source.h"
#include "sim/video/video_block.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/host_pages.h"

namespace qn::sim::test {

using HostBuffer = qn::test::HostPages;

class VideoTest : public SimTest {
  protected:
    static constexpr uint32_t kBlock = 0x2000;
    static constexpr uint32_t kIrqStatus =
        InterruptController::kBase + InterruptController::kStatus;

    void SetUp() override {
        SimTest::SetUp();
        Make("kauri");
        W(InterruptController::kBase + InterruptController::kMask,
          InterruptController::kAllSources);
    }
    void TearDown() override {
        if (board_)
            fn().AttachVideoSource(0, nullptr);
        SimTest::TearDown();
    }

    VideoBlock& video() { return fn().Video(); }
    uint32_t Ch(unsigned c, uint32_t r) const {
        return kBlock + ChannelCaptureBlock::ChannelOffset(c, r);
    }
    uint32_t Out(unsigned u, uint32_t offset) const {
        return kBlock + ProcessingOutput::kStride * u + offset;
    }

    // Attaches a test pattern to channel 0 and programs the engine for its whole active picture.
    std::shared_ptr<TestPatternSource> Capture(const SignalTiming& timing,
                                               const SignalColour& colour, uint32_t control = 1,
                                               uint32_t stripe = 0) {
        auto source = std::make_shared<TestPatternSource>(timing, colour);
        const uint32_t x0 = timing.HStart(), w = timing.hActive;
        const uint32_t y0 = timing.VStart(), lines = timing.vActive;
        W(Ch(0, CaptureEngine::kColumns), x0 | (x0 + w - 1) << 16);
        W(Ch(0, CaptureEngine::kTopLines), y0 | (y0 + lines - 1) << 16);
        W(Ch(0, CaptureEngine::kBottomLines), y0 | (y0 + lines - 1) << 16);
        W(Ch(0, CaptureEngine::kStoredLine), stripe << 20 | 4 * w);
        W(Ch(0, CaptureEngine::kHalfLine), stripe / 2 << 20 | 4 * ((w + 1) / 2));
        W(Ch(0, CaptureEngine::kControl), control | (timing.interlaced ? 2u : 0u));
        fn().AttachVideoSource(0, source);
        return source;
    }

    // Store words of line `row` of ring frame `index`.
    const uint32_t* RingLine(unsigned index, uint32_t row, uint32_t width) {
        const RingLayout& l = video().Capture(0).Layout();
        return reinterpret_cast<const uint32_t*>(video().Memory().Span(
            l.base + int64_t(index * l.storeBytes + uint64_t{row} * 4 * width), 4ull * width));
    }

    // Writes store words (or picture bytes) into board memory.
    void Poke(int64_t address, const void* data, size_t bytes) {
        uint8_t* p = video().Memory().Span(address, bytes);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, data, bytes);
    }

    // Runs a program on transfer engine `engine` that puts each of `lines` (byte counts, in
    // stream order) into `host` one after the other from offset 0, one group per line.
    void RunProgram(HostBuffer& program, HostBuffer& host, const std::vector<size_t>& lines,
                    unsigned engine = 0) {
        using Engine = TransferEngineBlock;
        std::vector<uint32_t> words;
        size_t at = 0;
        for (size_t n = 0; n < lines.size(); ++n) {
            size_t left = lines[n];
            bool first = true;
            while (left > 0) {
                const size_t piece = std::min(left, PAGE_SIZE - at % PAGE_SIZE);
                const uint64_t bus = host.Bus(at);
                uint32_t control =
                    static_cast<uint32_t>(piece) | (first ? Engine::kFirstOfLine : 0);
                if (piece == left)
                    control |= Engine::kEndOfGroup;
                words.insert(words.end(),
                             {static_cast<uint32_t>(bus), static_cast<uint32_t>(bus >> 32),
                              static_cast<uint32_t>(n + 1), control});
                first = false;
                at += piece;
                left -= piece;
            }
        }
        ASSERT_FALSE(words.empty());
        words[words.size() - 2] |= Engine::kTagFinal;
        words.back() |= Engine::kInterrupt;
        ASSERT_LE(words.size() * 4, program.Size());
        std::memcpy(program.At(0), words.data(), words.size() * 4);
        const uint32_t base = 0x340 + 0x40 * engine;
        W(base + Engine::kControl, 1);
        W(base + Engine::kProgramLow, static_cast<uint32_t>(program.Bus(0)));
        W(base + Engine::kProgramHigh, static_cast<uint32_t>(program.Bus(0) >> 32));
        W(base + Engine::kProgramLength, static_cast<uint32_t>(words.size() / 4));
    }

    // Pulls every line output `u` has ready, as a transfer engine would.
    std::vector<std::vector<uint8_t>> Pull(unsigned u = 0) {
        std::vector<std::vector<uint8_t>> lines;
        std::span<const uint8_t> line;
        while (video().Output(u).NextLine(&line) == TransferSource::Next::Line)
            lines.emplace_back(line.begin(), line.end());
        return lines;
    }
};

}  // namespace qn::sim::test
