// Running programs on the board's transfer engines through the board layer: loading, progress and
// completion results, acknowledging, stopping a busy engine, the upload engine, and programs that
// are out of step with the stream they carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/board/video/pixel_formats.h"
#include "tests/driver/board/video/transfer_fixture.h"

namespace qn::test {
namespace {

using qn::sim::InterruptController;
using qn::sim::LineQueueSource;
// Board-wide address of the interrupt status register, one bit per source. The tests below see
// engines 0, 1 and 2 latch bits 7, 8 and 10, and expect acknowledging an engine to drop its bit.
constexpr ULONG kInterruptStatus = InterruptController::kBase + InterruptController::kStatus;

std::vector<uint8_t> Line(size_t bytes, ULONG line) {
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<uint8_t>((i * 7 + line * 13) % 251);
    return v;
}

class TransferEngineTest : public TransferTest {
  protected:
    void SetUp() override {
        // Must come first: the base set-up creates access_, which the mask write below goes
        // through.
        TransferTest::SetUp();
        access_->WriteRegister(InterruptController::kBase + InterruptController::kMask,
                               InterruptController::kAllSources);
    }

    // A packed picture of `lines` lines of `width` RGB32 pixels into `buffer`.
    NTSTATUS Build(const HostBuffer& buffer, ULONG width, ULONG lines, ULONG linesPerInterrupt) {
        TransferPicture picture;
        picture.width = width;
        picture.height = lines;
        // No gap between lines, so line n starts at n * width * 4 in the buffer, which the byte
        // comparisons rely on.
        picture.stride = width * 4;
        picture.bitsPerPixel = 32;
        picture.linesPerInterrupt = linesPerInterrupt;
        // The result replaces whatever the fixture's one program_ held; a test that needs two
        // programs has to run the first before building the second.
        return BuildTransferProgram(&program_, buffer.Elements(), buffer.ElementCount(), picture);
    }
};

TEST_F(TransferEngineTest, EachEngineReportsProgressThenCompletionAndStops) {
    struct Case {
        ULONG engine;
        ULONG interruptBit;
    };
    for (const Case c : {Case{0, 7}, Case{1, 8}}) {
        SCOPED_TRACE(c.engine);
        // 12000 bytes starting 0x40 into a page, so with 4 KB pages the picture crosses page
        // boundaries in the middle of lines.
        HostBuffer buffer(adapter_, 300 * 4 * 10);
        ASSERT_EQ(Build(buffer, 300, 10, 4), STATUS_SUCCESS);
        LineQueueSource source;
        engine(c.engine).AttachSource(&source);
        ASSERT_EQ(EnableTransferEngine(*access_, c.engine), STATUS_SUCCESS);
        ASSERT_EQ(StartTransfer(*access_, c.engine, program_), STATUS_SUCCESS);
        // The source is still empty and not finished, so the engine has to wait for data instead
        // of ending the program.
        EXPECT_TRUE(engine(c.engine).Busy());
        EXPECT_EQ(AcknowledgeTransferInterrupt(*access_, c.engine), 0u);  // nothing latched yet

        // Five lines: the group tagged 4 interrupts.
        for (ULONG line = 0; line < 5; ++line)
            source.Push(Line(1200, line));
        // Lines queued after the start are taken up here: the engine was already waiting, and
        // pumping lets it continue.
        engine(c.engine).Pump();
        // Compares the whole register, so a bit latched for another engine fails too.
        EXPECT_EQ(access_->ReadRegister(kInterruptStatus), 1u << c.interruptBit);
        TransferResult result =
            DecodeTransferResult(AcknowledgeTransferInterrupt(*access_, c.engine));
        EXPECT_FALSE(result.completed);
        // The tag counts lines: 4 of 10 at this interrupt, and the full height of 10 on
        // completion.
        EXPECT_EQ(result.tag, 4u);
        EXPECT_EQ(access_->ReadRegister(kInterruptStatus), 0u);

        for (ULONG line = 5; line < 10; ++line)
            source.Push(Line(1200, line));
        // Marks the end of the stream, which is how the model tells a stream that ran short from
        // one that is still filling.
        source.Finish();
        engine(c.engine).Pump();
        EXPECT_FALSE(engine(c.engine).Busy());
        result = DecodeTransferResult(AcknowledgeTransferInterrupt(*access_, c.engine));
        EXPECT_TRUE(result.completed);
        EXPECT_EQ(result.tag, 10u);
        for (ULONG line = 0; line < 10; ++line) {
            const std::vector<uint8_t> expected = Line(1200, line);
            EXPECT_EQ(std::memcmp(buffer.Bytes() + line * 1200, expected.data(), 1200), 0) << line;
        }

        // Stopping comes before clearing; the clear then discards the result word, so the
        // acknowledge that follows reads 0.
        EXPECT_EQ(StopTransferEngine(*access_, c.engine), STATUS_SUCCESS);
        EXPECT_EQ(ClearTransferEngine(*access_, c.engine), STATUS_SUCCESS);
        EXPECT_EQ(AcknowledgeTransferInterrupt(*access_, c.engine), 0u);  // result cleared
        // The engine was given a pointer to this iteration's local source, so it is detached
        // before that source is destroyed.
        engine(c.engine).AttachSource(nullptr);
    }
}

TEST_F(TransferEngineTest, StoppingABusyEngineAbandonsItsProgram) {
    HostBuffer buffer(adapter_, 64 * 4 * 8);
    ASSERT_EQ(Build(buffer, 64, 8, 0), STATUS_SUCCESS);
    LineQueueSource source;
    // One line of the eight and no Finish, which leaves the engine busy partway through the
    // program.
    source.Push(Line(256, 0));
    engine().AttachSource(&source);
    ASSERT_EQ(EnableTransferEngine(*access_, 0), STATUS_SUCCESS);
    ASSERT_EQ(StartTransfer(*access_, 0, program_), STATUS_SUCCESS);
    ASSERT_TRUE(engine().Busy());
    EXPECT_EQ(StopTransferEngine(*access_, 0), STATUS_SUCCESS);
    EXPECT_FALSE(engine().Busy());
    // An abandoned program does not count as completed, so the count of 1 at the end belongs to
    // the second run alone.
    EXPECT_EQ(engine().ProgramsCompleted(), 0u);
    EXPECT_EQ(ClearTransferEngine(*access_, 0), STATUS_SUCCESS);

    // The engine takes a new program afterwards.
    LineQueueSource next;
    for (ULONG line = 0; line < 8; ++line)
        next.Push(Line(256, line));
    next.Finish();
    engine().AttachSource(&next);
    ASSERT_EQ(EnableTransferEngine(*access_, 0), STATUS_SUCCESS);
    ASSERT_EQ(StartTransfer(*access_, 0, program_), STATUS_SUCCESS);
    // All eight lines were queued before the start, so the program runs to its end inside
    // StartTransfer and needs no Pump.
    EXPECT_FALSE(engine().Busy());
    EXPECT_EQ(engine().ProgramsCompleted(), 1u);
}

// An engine that never goes idle, and the engine numbers the board does not have.
TEST_F(TransferEngineTest, StopGivesUpOnAnEngineThatStaysBusyAndEngineNumbersAreChecked) {
    class StuckEngine : public RegisterAccess {
      public:
        ULONG ReadRegister(ULONG) override { return 1; }  // busy, always
        void WriteRegister(ULONG offset, ULONG value) override {
            writes.push_back({offset, value});
        }
        void SleepMilliseconds(ULONG) override {}
        void WaitMicroseconds(ULONG) override {}
        // Adds up the requested delays instead of sleeping, so the timeout can be measured without
        // spending real time.
        void DelayMicroseconds(ULONG microseconds) override { waited += microseconds; }
        std::vector<std::pair<ULONG, ULONG>> writes;
        ULONG waited = 0;
    } stuck;
    EXPECT_EQ(StopTransferEngine(stuck, 1), STATUS_IO_DEVICE_ERROR);
    ASSERT_FALSE(stuck.writes.empty());
    EXPECT_EQ(stuck.writes[0], std::make_pair(ULONG{0x384}, ULONG{0}));
    // The stop has to wait out the full timeout before giving up, and may overshoot it by at most
    // one poll interval.
    EXPECT_GE(stuck.waited, kTransferStopTimeoutMicroseconds);
    EXPECT_LE(stuck.waited, kTransferStopTimeoutMicroseconds + kTransferStopPollMicroseconds);

    // Empties the log so that the check after the refused calls sees only what those calls wrote.
    stuck.writes.clear();
    HostBuffer buffer(adapter_, 4096);
    ASSERT_EQ(Build(buffer, 16, 4, 0), STATUS_SUCCESS);
    EXPECT_EQ(EnableTransferEngine(stuck, 3), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(StartTransfer(stuck, 3, program_), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(StopTransferEngine(stuck, 3), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ClearTransferEngine(stuck, 3), STATUS_INVALID_PARAMETER);
    // Every read of this stub gives 1, so a result of 0 shows that no register value was passed on
    // for a refused engine number.
    EXPECT_EQ(AcknowledgeTransferInterrupt(stuck, 3), 0u);
    EXPECT_TRUE(stuck.writes.empty());
    // The program is written address first and its length last.
    ASSERT_EQ(StartTransfer(stuck, 2, program_), STATUS_SUCCESS);
    const auto bus = static_cast<ULONGLONG>(program_.busAddress.QuadPart);
    // The 64-bit bus address goes out as low and high halves. The length of 4 matches four lines
    // of 64 bytes: from 0x40 into the page, all 256 bytes stay in one page, so no line is split.
    const std::vector<std::pair<ULONG, ULONG>> load = {
        {0x3CC, static_cast<ULONG>(bus)}, {0x3D0, static_cast<ULONG>(bus >> 32)}, {0x3D4, 4}};
    EXPECT_EQ(stuck.writes, load);
}

TEST_F(TransferEngineTest, UploadEngineReadsTheProgramsLinesFromHostMemory) {
    struct Sink : qn::sim::TransferSink {
        void Line(std::span<const uint8_t> bytes) override {
            // Copies the bytes, because the span is only a view of the caller's memory.
            lines.emplace_back(bytes.begin(), bytes.end());
        }
        std::vector<std::vector<uint8_t>> lines;
    } sink;
    // A bottom-up picture: its first line is the buffer's last.
    HostBuffer buffer(adapter_, 700 * 4 * 6);
    for (ULONG line = 0; line < 6; ++line) {
        const std::vector<uint8_t> bytes = Line(2800, line);
        std::memcpy(buffer.Bytes() + (5 - line) * 2800, bytes.data(), bytes.size());
    }
    TransferPicture picture;
    picture.width = 700;
    picture.height = 6;
    picture.stride = 2800;
    picture.bitsPerPixel = 32;
    picture.bottomUp = true;
    ASSERT_EQ(BuildTransferProgram(&program_, buffer.Elements(), buffer.ElementCount(), picture),
              STATUS_SUCCESS);
    engine(2).AttachSink(&sink);
    ASSERT_EQ(EnableTransferEngine(*access_, 2), STATUS_SUCCESS);
    ASSERT_EQ(StartTransfer(*access_, 2, program_), STATUS_SUCCESS);
    // The data is already in host memory, so an upload has nothing to wait for and finishes within
    // the start call.
    EXPECT_FALSE(engine(2).Busy());
    ASSERT_EQ(sink.lines.size(), 6u);
    for (ULONG line = 0; line < 6; ++line)
        EXPECT_EQ(sink.lines[line], Line(2800, line)) << line;
    EXPECT_EQ(access_->ReadRegister(kInterruptStatus), 1u << 10);
    EXPECT_EQ(AcknowledgeTransferInterrupt(*access_, 2), 0u);  // no result word for uploads
    EXPECT_EQ(access_->ReadRegister(kInterruptStatus), 0u);
    EXPECT_EQ(StopTransferEngine(*access_, 2), STATUS_SUCCESS);
}

TEST_F(TransferEngineTest, ProgramsOutOfStepWithTheirStreamAreCaught) {
    // Needed because the fixture otherwise fails a test whose model recorded violations.
    ExpectViolations();
    // The program describes 8 lines of 400 bytes; the stream differs.
    struct Case {
        const char* name;
        std::vector<size_t> lines;
        std::vector<const char*> violations;
    };
    // Each case breaks one property. Lines of 404 leave 4 bytes over, so the next line's transfer
    // starts inside a stream line; 396 ends before the 400 asked for. The split line still totals
    // 3200 bytes, showing that boundaries count as well as the sum. Seven lines supply 2800 of
    // 3200 bytes, and nine leave 400.
    const Case cases[] = {
        {"stream lines longer",
         std::vector<size_t>(8, 404),
         {"starts inside a line", "group does not end"}},
        {"stream lines shorter", std::vector<size_t>(8, 396), {"runs past the end of a line"}},
        {"a line in two pieces",
         {400, 200, 200, 400, 400, 400, 400, 400, 400},
         {"runs past the end of a line"}},
        {"stream runs short", std::vector<size_t>(7, 400), {"stream ended before"}},
        {"bytes left over", std::vector<size_t>(9, 400), {"bytes left"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a violation left by an earlier case could satisfy the checks of this one.
        board().trace().Clear();
        HostBuffer buffer(adapter_, 400 * 8);
        ASSERT_EQ(Build(buffer, 100, 8, 0), STATUS_SUCCESS);
        LineQueueSource source;
        for (size_t i = 0; i < c.lines.size(); ++i)
            source.Push(Line(c.lines[i], static_cast<ULONG>(i)));
        source.Finish();
        engine().AttachSource(&source);
        ASSERT_EQ(EnableTransferEngine(*access_, 0), STATUS_SUCCESS);
        ASSERT_EQ(StartTransfer(*access_, 0, program_), STATUS_SUCCESS);
        for (const char* violation : c.violations) {
            EXPECT_TRUE(Violated(violation))
                << violation << "\n"
                << board().trace().Describe(board().trace().Violations());
        }
        // Stop and clear must succeed even after a violation, and they give the next case an idle
        // engine.
        EXPECT_EQ(StopTransferEngine(*access_, 0), STATUS_SUCCESS);
        EXPECT_EQ(ClearTransferEngine(*access_, 0), STATUS_SUCCESS);
        engine().AttachSource(nullptr);
    }

    // A program over a buffer that is no longer mapped writes outside host memory.
    board().trace().Clear();
    {
        // The inner scope unmaps the buffer when it closes, while the program lives on in the
        // fixture's common buffer and still holds the old bus addresses.
        HostBuffer gone(adapter_, 400 * 8);
        ASSERT_EQ(Build(gone, 100, 8, 0), STATUS_SUCCESS);
    }
    LineQueueSource source;
    // The stream matches the program exactly, eight lines of 400 bytes, so the destination is the
    // only thing out of order.
    for (ULONG line = 0; line < 8; ++line)
        source.Push(Line(400, line));
    source.Finish();
    engine().AttachSource(&source);
    ASSERT_EQ(EnableTransferEngine(*access_, 0), STATUS_SUCCESS);
    ASSERT_EQ(StartTransfer(*access_, 0, program_), STATUS_SUCCESS);
    EXPECT_TRUE(Violated("outside mapped host memory"));
    // The platform's own DMA fault counter must notice the access as well as the board model; it
    // is reset next so the faults do not carry over.
    EXPECT_GT(plat::dma::FaultCount(), 0u);
    plat::dma::ClearFaults();
    EXPECT_EQ(StopTransferEngine(*access_, 0), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test
