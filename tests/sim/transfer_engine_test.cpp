// The transfer engines as the driver sees them through the register window: a program of
// descriptors in host memory carries a stream of lines to host pages, tags are latched and
// interrupts raised, and a program out of step with its stream is recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/host/dma.h"
#include "platform/kernel/memory.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/host_pages.h"

namespace qn::sim::test {
namespace {

using Engine = TransferEngineBlock;
// Register windows of two of the three engines. Engine 0 raises bit 7 of kIrq and engine 2 raises
// bit 10.
constexpr uint32_t kEngine0 = 0x340, kEngine2 = 0x3C0;
constexpr uint32_t kFinal = Engine::kTagFinal;
constexpr uint32_t kIrq = InterruptController::kBase + InterruptController::kStatus;

// Host pages mapped for the board: page 0 holds the program, the others receive data. Their bus
// addresses are scattered, as the platform places locked pages.
using qn::test::HostPages;

// One descriptor, which Run stores as four 32-bit words: address low, address high, tag, control.
// The control word holds the byte count in its low bits with the flags above it. A line may be
// split over several descriptors: the first carries kFirstOfLine and the last kEndOfGroup. The
// program's last descriptor has kTagFinal in its tag.
struct Desc {
    uint64_t address;
    uint32_t tag;
    uint32_t control;
};

// Counts up from `first`, wrapping after 255, so that a byte landing in the wrong place shows:
// Bytes(100, 101) ends in 200.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(first + i);
    return v;
}

// A test loads a program with Run and supplies the other end of the transfer by attaching a source
// or a sink, before or after loading. The engine stays busy until it has both the program and
// enough of the stream.
class TransferEngineTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        Make("kauri");
        W(InterruptController::kBase + InterruptController::kMask,
          InterruptController::kAllSources);
    }
    // The engines are handed plain pointers to objects the test owns, some of them locals of the
    // test body, so these are dropped on all three engines while the board still exists; the base
    // class then destroys it.
    void TearDown() override {
        for (unsigned n = 0; n < 3; ++n) {
            fn().TransferEngine(n).AttachSource(nullptr);
            fn().TransferEngine(n).AttachSink(nullptr);
        }
        SimTest::TearDown();
    }

    // Writes the program into page 0 and starts it on the engine at `base`.
    void Run(const std::vector<Desc>& program, uint32_t base = kEngine0, bool enable = true) {
        // The engine gets a single bus address for the program, and neighbouring pages are not
        // neighbours on the bus, so the program must fit in page 0: PAGE_SIZE / 16 descriptors at
        // most.
        for (size_t i = 0; i < program.size(); ++i) {
            const uint32_t words[4] = {static_cast<uint32_t>(program[i].address),
                                       static_cast<uint32_t>(program[i].address >> 32),
                                       program[i].tag, program[i].control};
            std::memcpy(host_.At(i * 16), words, sizeof words);
        }
        // Without `enable` the control register keeps its state, which lets a test load an engine
        // that is stopped or still busy.
        if (enable)
            W(base + Engine::kControl, 1);
        W(base + Engine::kProgramLow, static_cast<uint32_t>(host_.Bus(0)));
        W(base + Engine::kProgramHigh, static_cast<uint32_t>(host_.Bus(0) >> 32));
        // Writing the length is what loads the program, so both halves of the address must be in
        // place before it.
        W(base + Engine::kProgramLength, static_cast<uint32_t>(program.size()));
    }
    Engine& engine(unsigned n = 0) { return fn().TransferEngine(n); }

    HostPages host_{4 * PAGE_SIZE};
    LineQueueSource source_;
};

TEST_F(TransferEngineTest, CarriesLinesToScatteredPagesAndLatchesEachInterruptingTag) {
    // Line 1 (12 bytes) straddles the end of page 1 and the start of page 3; line 2 goes to page 2.
    const size_t endOfPage1 = 2 * PAGE_SIZE - 5;
    Run({{host_.Bus(endOfPage1), 1, 5 | Engine::kFirstOfLine},
         {host_.Bus(3 * PAGE_SIZE), 1, 7 | Engine::kEndOfGroup | Engine::kInterrupt},
         {host_.Bus(2 * PAGE_SIZE + 100), 2 | kFinal,
          8 | Engine::kFirstOfLine | Engine::kEndOfGroup | Engine::kInterrupt}});
    EXPECT_TRUE(engine().Busy());
    EXPECT_EQ(R(kEngine0 + Engine::kStatus), Engine::kStatusBusy);  // no source yet

    engine().AttachSource(&source_);
    source_.Push(Bytes(12, 1));
    engine().Pump();
    EXPECT_EQ(R(kEngine0 + Engine::kStatus), Engine::kStatusBusy | Engine::kStatusResult);
    EXPECT_EQ(R(kEngine0 + Engine::kResult), 1u);
    EXPECT_EQ(R(kIrq), 1u << 7);
    W(kEngine0 + Engine::kStatus, Engine::kAcknowledge);
    EXPECT_EQ(R(kIrq), 0u);

    source_.Push(Bytes(8, 101));
    source_.Finish();
    engine().Pump();
    EXPECT_FALSE(engine().Busy());
    EXPECT_EQ(R(kEngine0 + Engine::kStatus), Engine::kStatusResult);
    // The result is the whole tag word, so the final flag comes back with the tag number.
    EXPECT_EQ(R(kEngine0 + Engine::kResult), 2u | kFinal);
    EXPECT_EQ(R(kIrq), 1u << 7);
    EXPECT_EQ(engine().ProgramsCompleted(), 1u);

    const std::vector<uint8_t> line1 = Bytes(12, 1), line2 = Bytes(8, 101);
    EXPECT_EQ(std::memcmp(host_.At(endOfPage1), line1.data(), 5), 0);
    EXPECT_EQ(std::memcmp(host_.At(3 * PAGE_SIZE), line1.data() + 5, 7), 0);
    EXPECT_EQ(std::memcmp(host_.At(2 * PAGE_SIZE + 100), line2.data(), 8), 0);
    EXPECT_EQ(*host_.At(3 * PAGE_SIZE + 7), 0xEE);  // nothing beyond the descriptors

    // Acknowledging leaves the result; clearing takes it away.
    W(kEngine0 + Engine::kStatus, Engine::kAcknowledge);
    EXPECT_EQ(R(kEngine0 + Engine::kStatus), Engine::kStatusResult);
    W(kEngine0 + Engine::kStatus, Engine::kClearResult);
    EXPECT_EQ(R(kEngine0 + Engine::kStatus), 0u);
    EXPECT_EQ(R(kEngine0 + Engine::kResult), 0u);
}

// With a bus rate the bytes land at once but each interrupt waits until the bus has carried
// everything before it; stopping the engine drops interrupts still on their way.
TEST_F(TransferEngineTest, BusRateDelaysEachInterruptByTheBytesBeforeIt) {
    engine().SetBusRate(10000000);  // a byte every 100 ns
    Run({{host_.Bus(PAGE_SIZE), 1,
          100 | Engine::kFirstOfLine | Engine::kEndOfGroup | Engine::kInterrupt},
         {host_.Bus(PAGE_SIZE + 100), 2 | kFinal,
          100 | Engine::kFirstOfLine | Engine::kEndOfGroup | Engine::kInterrupt}});
    engine().AttachSource(&source_);
    source_.Push(Bytes(100, 1));
    source_.Push(Bytes(100, 101));
    engine().Pump();
    EXPECT_TRUE(engine().Busy());
    EXPECT_EQ(*host_.At(PAGE_SIZE + 199), 200);  // every byte is there already
    EXPECT_EQ(R(kIrq), 0u);
    // This is 10 us, exactly the time 100 bytes take at 100 ns each, so the first interrupt is due
    // now and the second after another 10 us.
    Advance(100 * kMicrosecond / 10);
    EXPECT_EQ(R(kEngine0 + Engine::kResult), 1u);
    EXPECT_EQ(R(kIrq), 1u << 7);
    W(kEngine0 + Engine::kStatus, Engine::kAcknowledge);
    Advance(100 * kMicrosecond / 10);
    EXPECT_EQ(R(kEngine0 + Engine::kResult), 2u | kFinal);
    EXPECT_EQ(R(kIrq), 1u << 7);
    EXPECT_FALSE(engine().Busy());
    // Both the interrupt and the result are taken away, so that the zeros checked after the stop
    // below can only come from the dropped transfer.
    W(kEngine0 + Engine::kStatus, Engine::kAcknowledge);
    W(kEngine0 + Engine::kStatus, Engine::kClearResult);

    Run({{host_.Bus(2 * PAGE_SIZE), 3 | kFinal,
          100 | Engine::kFirstOfLine | Engine::kEndOfGroup | Engine::kInterrupt}});
    source_.Push(Bytes(100, 1));
    engine().Pump();
    W(kEngine0 + Engine::kControl, 0);
    // Ten times as long as the 100 bytes need, so an interrupt that survived the stop would have
    // arrived.
    Advance(100 * kMicrosecond);
    EXPECT_EQ(R(kIrq), 0u);
    EXPECT_EQ(R(kEngine0 + Engine::kStatus), 0u);
}

TEST_F(TransferEngineTest, ProgramOutOfStepWithItsStreamIsRecorded) {
    ExpectViolations();
    const uint32_t first = Engine::kFirstOfLine, end = Engine::kEndOfGroup | Engine::kInterrupt;
    const uint64_t a = host_.Bus(PAGE_SIZE), b = host_.Bus(2 * PAGE_SIZE);
    // Each program departs from its stream in one way only, as exactly one violation is expected.
    // In the first case 6 of a line's 8 bytes claim to end the group; the second descriptor then
    // takes the other 2 without kFirstOfLine, since a new start there would be a second departure.
    struct Case {
        const char* name;
        std::vector<Desc> program;
        std::vector<size_t> lines;  // byte counts of the stream's lines
        const char* violation;
    };
    const Case cases[] = {
        {"group ends inside a line",
         {{a, 1, 6 | first | end}, {b, 2 | kFinal, 2 | end}},
         {8},
         "group does not end"},
        {"line starts inside a line",
         {{a, 1, 4 | first}, {b, 1 | kFinal, 4 | first | end}},
         {8},
         "starts inside a line"},
        {"line runs over two lines",
         {{a, 1 | kFinal, 16 | first | end}},
         {8, 8},
         "runs past the end of a line"},
        {"bytes left over", {{a, 1 | kFinal, 8 | first | end}}, {8, 8}, "bytes left"},
        {"stream runs short",
         {{a, 1, 8 | first | end}, {b, 2 | kFinal, 8 | first | end}},
         {8},
         "stream ended before"},
        {"no final descriptor", {{a, 1, 8 | first | end}}, {8}, "without a final descriptor"},
        {"final before the end",
         {{a, 1 | kFinal, 8 | first | end}, {b, 2, 8 | first | end}},
         {8},
         "final descriptor before"},
        {"reserved bits", {{a, 1 | kFinal, 8 | first | end | 1u << 27}}, {8}, "reserved"},
        {"descriptor of no bytes",
         {{a, 1, first}, {a, 1 | kFinal, 8 | first | end}},
         {8},
         "no bytes"},
        {"write outside host memory",
         {{0x7000000000ull, 1 | kFinal, 8 | first | end}},
         {8},
         "outside mapped host memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The trace keeps growing otherwise, and the count of one below is meant for this case
        // alone.
        board().trace().Clear();
        LineQueueSource source;
        for (size_t n : c.lines)
            source.Push(Bytes(n, 1));
        source.Finish();
        // The finished stream is attached before the program is loaded, so loading alone carries
        // the transfer as far as it goes and no Pump is needed.
        engine().AttachSource(&source);
        Run(c.program);
        EXPECT_TRUE(Violated(c.violation))
            << board().trace().Describe(board().trace().Violations());
        EXPECT_EQ(board().trace().ViolationCount(), 1u)
            << board().trace().Describe(board().trace().Violations());
        // A short stream leaves the engine waiting until the driver stops it.
        EXPECT_EQ(engine().Busy(), std::string(c.name) == "stream runs short");
        // Stopping releases the engine from the short stream; clearing the result and
        // acknowledging then leave nothing latched for the next case.
        W(kEngine0 + Engine::kControl, 0);
        EXPECT_FALSE(engine().Busy());
        W(kEngine0 + Engine::kStatus, Engine::kClearResult);
        W(kEngine0 + Engine::kStatus, Engine::kAcknowledge);
        // `source` ends with this iteration, so the engine must let go of it first.
        engine().AttachSource(nullptr);
    }
    EXPECT_GT(plat::dma::FaultCount(), 0u);  // the stray write, seen by the platform too
    plat::dma::ClearFaults();
}

TEST_F(TransferEngineTest, LoadingRequiresAnEnabledIdleEngineAndAReadableProgram) {
    ExpectViolations();
    engine().AttachSource(&source_);
    const std::vector<Desc> program = {
        {host_.Bus(PAGE_SIZE), 1 | kFinal,
         4 | Engine::kFirstOfLine | Engine::kEndOfGroup | Engine::kInterrupt}};

    // The control register has not been written since the board was made, so the engine is stopped
    // and refuses the program.
    Run(program, kEngine0, false);
    EXPECT_TRUE(Violated("loaded while the engine is stopped"));
    EXPECT_FALSE(engine().Busy());

    Run(program);  // waits for the stream
    // source_ is attached but empty, so the program loaded just before is still waiting when this
    // one arrives.
    Run(program, kEngine0, false);
    EXPECT_TRUE(Violated("loaded while the engine is busy"));

    // Stopping gives up the waiting program, and enabling again leaves an idle engine, so that the
    // bad address is the only thing wrong with the next load.
    W(kEngine0 + Engine::kControl, 0);
    W(kEngine0 + Engine::kControl, 1);
    W(kEngine0 + Engine::kProgramLow, 0x10000);
    W(kEngine0 + Engine::kProgramHigh, 0x70);
    W(kEngine0 + Engine::kProgramLength, 1);
    EXPECT_TRUE(Violated("program fetch outside mapped host memory"));
    EXPECT_FALSE(engine().Busy());
    // The address registers still hold the unmapped address, yet the total of four violations
    // leaves room for just one here: an empty program is refused without a fetch.
    W(kEngine0 + Engine::kProgramLength, 0);
    EXPECT_TRUE(Violated("program of no descriptors"));
    EXPECT_EQ(board().trace().ViolationCount(), 4u);
    plat::dma::ClearFaults();
}

TEST_F(TransferEngineTest, UploadEngineReadsHostPagesAndHandsOverEachGroup) {
    // Collects what the engine hands over, one entry per call, so the number of entries is the
    // number of groups. The bytes are copied because a span is only a view of them.
    struct Sink : TransferSink {
        void Line(std::span<const uint8_t> bytes) override {
            groups.emplace_back(bytes.begin(), bytes.end());
        }
        std::vector<std::vector<uint8_t>> groups;
    } sink;
    const std::vector<uint8_t> picture = Bytes(24, 1);
    // The last 4 bytes of page 0 are free for data, as the three descriptors take only its first
    // 48.
    std::memcpy(host_.At(PAGE_SIZE - 4), picture.data(), 12);  // line 1 across two pages
    std::memcpy(host_.At(3 * PAGE_SIZE), picture.data() + 12, 12);
    Run({{host_.Bus(PAGE_SIZE - 4), 1, 4 | Engine::kFirstOfLine},
         {host_.Bus(PAGE_SIZE), 1, 8 | Engine::kEndOfGroup},
         {host_.Bus(3 * PAGE_SIZE), 2 | kFinal,
          12 | Engine::kFirstOfLine | Engine::kEndOfGroup | Engine::kInterrupt}},
        kEngine2);
    EXPECT_TRUE(engine(2).Busy());  // waits for the upload window
    // Attaching the sink is enough to run the waiting program to its end, without a Pump.
    engine(2).AttachSink(&sink);
    EXPECT_FALSE(engine(2).Busy());
    ASSERT_EQ(sink.groups.size(), 2u);
    // The 4 and 8 bytes from two pages arrive as one group of 12, since only the second descriptor
    // ends the group.
    EXPECT_EQ(sink.groups[0], std::vector<uint8_t>(picture.begin(), picture.begin() + 12));
    EXPECT_EQ(sink.groups[1], std::vector<uint8_t>(picture.begin() + 12, picture.end()));
    EXPECT_EQ(R(kIrq), 1u << 10);
    W(kEngine2 + Engine::kStatus, Engine::kAcknowledge);
    EXPECT_EQ(R(kIrq), 0u);
}

}  // namespace
}  // namespace qn::sim::test
