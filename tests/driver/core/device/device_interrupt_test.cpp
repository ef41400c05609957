// The interrupt path on a running device: the acknowledge the interrupt routine writes for each
// status bit and the deferred work of the DPC, the order of that work, the interrupt mode chosen
// by firmware and board id, and the switch to polling when the line dies.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "driver/board/blocks/front_end_block.h"
#include "driver/board/registers/device_registers.h"
#include "platform/kernel/host/interrupts.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/object.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/ustring.h"
#include "sim/blocks/transfer_stream.h"
#include "sim/chips/receiver_chip.h"
#include "tests/driver/core/device/counter_double.h"
#include "tests/driver/core/device/device_fixture.h"
#include "tests/driver/core/device/recording_hooks.h"

namespace qn::test {
namespace {

using Write = std::pair<ULONG, ULONG>;  // window offset, value

constexpr ULONG kIrq = BlockBase::kInterrupts;
// Waits end half a millisecond off the poll timer's whole-millisecond ticks, so that a check
// never races the poll that runs at the same instant.
constexpr int64_t kSettle = 2 * kMillisecond + kMillisecond / 2;
// The first poll comes 100 ms after the board's initialisation.
constexpr int64_t kPollNoticed = 100 * kMillisecond + kMillisecond / 2;

bool IsSet(PKEVENT event) {
    return KeReadStateEvent(event) != 0;
}

class DeviceInterruptTest : public DeviceTest {
  protected:
    void Start(std::string_view board = "kauri", qn::system::SystemOptions options = {}) {
        // The service thread would take the input events the tests look for.
        options.start = false;
        ASSERT_NE(Make(board, options), nullptr);
        device().SetServiceWork(&idleWork_);
        ASSERT_EQ(system_->Start(options.resources), STATUS_SUCCESS);
        device().SetInterruptHooks(&hooks_);
        subscriber_ = device().Notifiers().Subscribe(0, ~0ull, nullptr);
        ASSERT_NE(subscriber_, nullptr);
    }
    void TearDown() override {
        if (system_ && system_->Device() != nullptr) {
            device().SetInterruptHooks(nullptr);
            device().Notifiers().Unsubscribe(0, subscriber_);
        }
        DeviceTest::TearDown();
    }

    // Every event of the interrupt path, cleared; the notifications taken; the trace emptied.
    void Reset() {
        CaptureDevice& d = device();
        std::vector<PKEVENT> events = {d.I2cCompletionEvent(), d.AudioRingEvent(),
                                       d.UploadDoneEvent()};
        for (ULONG i = 0; i < CaptureDevice::kInputEventCount; ++i)
            events.push_back(d.InputEvent(i));
        for (ULONG i = 0; i < 2; ++i) {
            events.push_back(d.TransferEvent(i));
            events.push_back(d.PathProgressEvent(i));
        }
        for (ULONG i = 0; i < 3; ++i)
            events.push_back(d.EngineDoneEvent(i));
        for (PKEVENT e : events)
            KeClearEvent(e);
        d.Notifiers().TakeBits(0, subscriber_);
        system_->board().trace().Clear();
    }

    template <typename F>
    void Locked(F&& f) {
        std::lock_guard lock(system_->board().model().Lock());
        f(fn());
    }

    // The driver's register writes since the last Reset, in order.
    std::vector<Write> Writes() {
        std::vector<Write> writes;
        for (const auto& e : system_->board().trace().Entries(qn::sim::TraceKind::RegisterWrite))
            writes.emplace_back(e.address, e.value);
        return writes;
    }
    // `expected` appears in order (other writes may come between).
    ::testing::AssertionResult WroteInOrder(const std::vector<Write>& expected) {
        const std::vector<Write> writes = Writes();
        size_t next = 0;
        for (const Write& w : writes) {
            if (next < expected.size() && w == expected[next])
                ++next;
        }
        if (next == expected.size())
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure()
                       << "missing write " << std::hex << "0x" << expected[next].second << " to 0x"
                       << expected[next].first << "; wrote:";
        for (const Write& w : writes)
            failure << " [0x" << w.first << "]=0x" << w.second;
        return failure;
    }

    RecordingHooks hooks_;
    IdleServiceWork idleWork_;
    NotificationSubscriber* subscriber_ = nullptr;
};

// Receiver sources have no acknowledge of their own here: the hook stands in for the input
// object, records the event type and drops the source.
struct ReceiverSource {
    ULONG type;
    unsigned bit;
};
constexpr ReceiverSource kReceiverSources[] = {{3, 3}, {1, 13}, {4, 14}, {6, 15}, {7, 17}, {9, 18}};

TEST_F(DeviceInterruptTest, AcknowledgeAndDeferredWorkOfEachBit) {
    Start();
    std::mutex typesLock;
    std::vector<ULONG> types;
    hooks_.onAck = [&](ULONG type) {
        {
            std::lock_guard lock(typesLock);
            types.push_back(type);
        }
        for (const ReceiverSource& s : kReceiverSources) {
            if (s.type == type) {
                std::lock_guard lock(system_->board().model().Lock());
                fn().Interrupts().SetSource(s.bit, false);
            }
        }
    };
    std::atomic<ULONG> frameWord{0};
    hooks_.onFrame = [&](ULONG channel, ULONG status) -> ULONG64 {
        if (channel == 0)
            frameWord = status;
        return 0x400;
    };
    CaptureDevice& d = device();

    struct Case {
        const char* what;
        std::function<void(qn::sim::Function&)> raise;
        std::vector<Write> writes;
        ULONG ackType;
        std::function<bool()> done;
    };
    auto source = [](unsigned bit) {
        return [bit](qn::sim::Function& f) { f.Interrupts().SetSource(bit, true); };
    };
    auto notified = [&](ULONG64 bits) {
        return [&d, this, bits] { return d.Notifiers().TakeBits(0, subscriber_) == bits; };
    };
    const Case cases[] = {
        {"I2C master",
         source(0),
         {{0xC0 + 16, 0x80000000}},
         0,
         [&] { return IsSet(d.I2cCompletionEvent()); }},
        {"front end",
         [](auto& f) { f.FrontEnd().RaiseEvent(1); },
         {{kIrq + 24, 2}},
         0,
         [&] { return IsSet(d.InputEvent(0)); }},
        {"receiver 3", source(3), {}, 3, [&] { return IsSet(d.InputEvent(1)); }},
        {"audio stopped",
         [](auto& f) { f.AudioEngine().Signal(4); },
         {{0x240 + 16, 0}, {0x280 + 4, 0}},
         0,
         [&] { return IsSet(d.AudioRingEvent()) && d.AudioWriteIndex() == -1; }},
        {"audio block",
         [](auto& f) { f.AudioEngine().Signal(5); },
         {{0x280 + 8, 2}},
         0,
         notified(0x1000)},
        {"channel capture",
         [](auto& f) { f.Channels().RaiseEvents(0, (1u << 9) | (1u << 7) | (1u << 0)); },
         {{kIrq + 24, 0x40}, {0x2000 + 12, (1u << 9) | (1u << 7) | 1u}, {kIrq + 20, 0x40}},
         0,
         [&] {
             return frameWord == ((1u << 9) | (1u << 7) | 1u) && IsSet(d.UploadDoneEvent()) &&
                    IsSet(d.PathProgressEvent(0)) && !IsSet(d.PathProgressEvent(1)) &&
                    d.Notifiers().TakeBits(0, subscriber_) == 0x400;
         }},
        {"capture reset",
         [](auto& f) { f.Channels().RaiseEvents(0, 1u << 2); },
         {{kIrq + 24, 0x40}, {0x2000 + 12, 1u << 2}, {kIrq + 20, 0x40}},
         0,
         notified(0x20000000)},
        {"transfer engine 0",
         [](auto& f) { f.TransferEngine(0).Signal(7); },
         {{0x340 + 8, 2}},
         0,
         [&] { return IsSet(d.TransferEvent(0)) && !IsSet(d.TransferEvent(1)); }},
        {"transfer engine 1",
         [](auto& f) { f.TransferEngine(1).Signal(8); },
         {{0x380 + 8, 2}},
         0,
         [&] { return IsSet(d.TransferEvent(1)) && !IsSet(d.TransferEvent(0)); }},
        {"transfer engine 2",
         [](auto& f) { f.TransferEngine(2).Signal(10); },
         {{0x3C0 + 8, 2}},
         0,
         [&] { return IsSet(d.EngineDoneEvent(2)); }},
        {"pattern writer 0",
         [](auto& f) { f.PatternWriter(0).Signal(11); },
         {{0x400 + 4, 2}},
         0,
         [&] { return IsSet(d.TransferEvent(0)); }},
        {"pattern writer 1",
         [](auto& f) { f.PatternWriter(1).Signal(12); },
         {{0x440 + 4, 2}},
         0,
         [&] { return IsSet(d.TransferEvent(1)); }},
        {"receiver 1", source(13), {}, 1, [&] { return IsSet(d.InputEvent(2)); }},
        {"receiver 4", source(14), {}, 4, [&] { return IsSet(d.InputEvent(3)); }},
        {"receiver 6", source(15), {}, 6, [&] { return IsSet(d.InputEvent(5)); }},
        {"held-off receiver",
         source(16),
         {{kIrq + 24, 0x10000}},
         0,
         [&] { return IsSet(d.InputEvent(4)); }},
        {"receiver 7", source(17), {}, 7, [&] { return IsSet(d.InputEvent(6)); }},
        {"receiver 9", source(18), {}, 9, [&] { return IsSet(d.InputEvent(7)); }},
        {"auxiliary FIFO",
         [](auto& f) {
             f.AuxiliaryFifo().Write(qn::sim::AncillaryFifo::kFilter0, 0x0161);
             f.AuxiliaryFifo().Push(0x61, 0x01, {1, 2, 3});
         },
         {{0x540 + 8, 10}},
         0,
         notified(0x20000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        {
            std::lock_guard lock(typesLock);
            types.clear();
        }
        const uint64_t handled = d.InterruptsHandled();
        Locked(c.raise);
        Advance(kSettle);
        EXPECT_GT(d.InterruptsHandled(), handled);
        EXPECT_TRUE(WroteInOrder(c.writes));
        EXPECT_TRUE(c.done());
        std::lock_guard lock(typesLock);
        if (c.ackType != 0)
            EXPECT_EQ(types, std::vector<ULONG>{c.ackType});
        else
            EXPECT_TRUE(types.empty());
    }
    // The I2C status latched by the interrupt routine is the master's status register.
    EXPECT_NE(d.I2cTransferStatus(), 0xFFFFFFFFu);
}

// Several sources in one interrupt: at the time the DPC handles the frame status (second in its
// order), only the I2C completion (first) has been signalled; the rest comes after.
TEST_F(DeviceInterruptTest, DeferredWorkRunsInItsOrder) {
    Start();
    CaptureDevice& d = device();
    std::atomic<int> frames{0};
    std::atomic<bool> i2cFirst{false}, restAfter{false};
    hooks_.onFrame = [&](ULONG, ULONG) -> ULONG64 {
        ++frames;
        i2cFirst = IsSet(d.I2cCompletionEvent());
        restAfter = !IsSet(d.AudioRingEvent()) && !IsSet(d.TransferEvent(0)) &&
                    !IsSet(d.EngineDoneEvent(2)) && !IsSet(d.InputEvent(0)) &&
                    d.Notifiers().TakeBits(0, subscriber_) == 0;
        return 0;
    };
    Reset();
    Locked([](qn::sim::Function& f) {
        // Hold the interrupt back until every source is raised, so one delivery carries all.
        f.Interrupts().Write(qn::sim::InterruptController::kEnable, 0);
        f.Interrupts().SetSource(0, true);
        f.FrontEnd().RaiseEvent(1);
        f.AudioEngine().Signal(4);
        f.Channels().RaiseEvents(0, 1u << 0);
        f.TransferEngine(0).Signal(7);
        f.TransferEngine(2).Signal(10);
        f.AuxiliaryFifo().Write(qn::sim::AncillaryFifo::kFilter0, 0x0161);
        f.AuxiliaryFifo().Push(0x61, 0x01, {1});
        f.Interrupts().Write(qn::sim::InterruptController::kEnable, 1);
    });
    Advance(kSettle);
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(i2cFirst);
    EXPECT_TRUE(restAfter);
    EXPECT_TRUE(IsSet(d.AudioRingEvent()));
    EXPECT_TRUE(IsSet(d.TransferEvent(0)));
    EXPECT_TRUE(IsSet(d.EngineDoneEvent(2)));
    EXPECT_TRUE(IsSet(d.InputEvent(0)));
    EXPECT_EQ(d.Notifiers().TakeBits(0, subscriber_), 0x20000u);
}

// Host pages the board may write, described by an MDL (as the sim's own tests build them).
class HostPages {
  public:
    explicit HostPages(size_t pages) : bytes_(pages * PAGE_SIZE) {
        memory_ = static_cast<uint8_t*>(std::aligned_alloc(PAGE_SIZE, bytes_));
        std::memset(memory_, 0, bytes_);
        mdl_ = IoAllocateMdl(memory_, static_cast<ULONG>(bytes_), FALSE, FALSE, nullptr);
        MmBuildMdlForNonPagedPool(mdl_);
    }
    ~HostPages() {
        IoFreeMdl(mdl_);
        std::free(memory_);
    }
    uint64_t Bus(size_t offset) const {
        return (uint64_t{MmGetMdlPfnArray(mdl_)[offset / PAGE_SIZE]} << PAGE_SHIFT) +
               offset % PAGE_SIZE;
    }
    uint8_t* At(size_t offset) { return memory_ + offset; }

  private:
    size_t bytes_;
    uint8_t* memory_;
    PMDL mdl_;
};

// A transfer whose final descriptor interrupts reaches the engine's progress callback with the
// tag, and its completion event.
TEST_F(DeviceInterruptTest, TransferResultReachesTheProgressCallback) {
    Start();
    CaptureDevice& d = device();
    struct Seen {
        std::atomic<int> calls{0};
        std::atomic<bool> done{false};
        std::atomic<ULONG> progress{0};
    } seen;
    d.SetTransferProgressCallback(
        0,
        [](PVOID context, BOOLEAN done, ULONG progress) {
            auto* s = static_cast<Seen*>(context);
            ++s->calls;
            s->done = done != FALSE;
            s->progress = progress;
        },
        &seen);
    Reset();
    HostPages pages(2);
    const uint32_t words[4] = {static_cast<uint32_t>(pages.Bus(PAGE_SIZE)),
                               static_cast<uint32_t>(pages.Bus(PAGE_SIZE) >> 32), 5u | 0x80000000u,
                               16u | (1u << 28) | (1u << 29) | (1u << 30)};
    std::memcpy(pages.At(0), words, sizeof words);
    qn::sim::LineQueueSource source;
    Locked([&](qn::sim::Function& f) { f.TransferEngine(0).AttachSource(&source); });
    d.WriteRegister(0x340 + 4, 1);
    d.WriteRegister(0x340 + 12, static_cast<ULONG>(pages.Bus(0)));
    d.WriteRegister(0x340 + 16, static_cast<ULONG>(pages.Bus(0) >> 32));
    d.WriteRegister(0x340 + 20, 1);
    Locked([&](qn::sim::Function& f) {
        source.Push(std::vector<uint8_t>(16, 0xAB));
        source.Finish();
        f.TransferEngine(0).Pump();
    });
    Advance(kSettle);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.done);
    EXPECT_EQ(seen.progress, 5u);
    EXPECT_TRUE(IsSet(d.EngineDoneEvent(0)));
    EXPECT_EQ(pages.At(PAGE_SIZE)[15], 0xAB);
    d.SetTransferProgressCallback(0, nullptr, nullptr);
    d.WriteRegister(0x340 + 4, 0);
    Locked([](qn::sim::Function& f) { f.TransferEngine(0).AttachSource(nullptr); });
}

// The hardware clock queue on the board's time base: an alarm comes through the interrupt path
// and signals its entry; one already due when it is scheduled is signalled at once.
TEST_F(DeviceInterruptTest, HardwareClockAlarms) {
    Start();
    HardwareClockQueue& queue = device().ClockQueue();
    KEVENT later, past;
    KeInitializeEvent(&later, NotificationEvent, FALSE);
    KeInitializeEvent(&past, NotificationEvent, FALSE);
    TimerEntry* a = queue.AllocateEntry(&later);
    TimerEntry* b = queue.AllocateEntry(&past);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const LONGLONG now = static_cast<LONGLONG>(fn().Clock().Counter());
    ASSERT_TRUE(queue.Schedule(now + 5 * kMillisecond, a));
    Advance(kSettle);
    EXPECT_FALSE(IsSet(&later));
    Advance(5 * kMillisecond);
    EXPECT_TRUE(IsSet(&later));
    ASSERT_TRUE(queue.Schedule(1, b));
    EXPECT_TRUE(IsSet(&past));
    queue.FreeEntry(a);
    queue.FreeEntry(b);
}

// The board's I2C master completes each command with interrupt source 0: the bus waits on the
// completion the DPC signals (a bus left to its own fallback would wait 500 ms per command).
TEST_F(DeviceInterruptTest, I2cCommandsCompleteThroughTheInterruptPath) {
    Start();
    Reset();
    const uint64_t handled = device().InterruptsHandled();
    const int64_t before = plat::clock::Now();
    // The HDMI receiver chip out of reset, and its IO map on port 0 read.
    FrontEndBlock(&device()).SetBits(kFrontEndReceiverReset);
    UCHAR value = 0;
    EXPECT_TRUE(device().I2cMaster().ReadByte(0, 0x98, qn::sim::ReceiverChip::kVariant, &value));
    EXPECT_EQ(value, 0xC1);  // the board's default receiver variant
    EXPECT_LT(plat::clock::Now() - before, 50 * kMillisecond);
    EXPECT_GT(device().InterruptsHandled(), handled);
    EXPECT_TRUE(IsSet(device().I2cCompletionEvent()));
    EXPECT_EQ(device().I2cTransferStatus() & 0x80000000u, 0u);  // acknowledged
}

// The 64-bit counter is read in two halves while it runs: a carry between them must not give a
// value 2^32 off.
TEST(HardwareClockRead, CarryBetweenTheHalvesDoesNotTear) {
    struct Case {
        ULONG64 start;
        ULONG64 step;
    };
    for (const Case& c : {Case{0x00000001FFFFFFFFull, 1}, Case{0x00000004FFFFFFF0ull, 0x20},
                          Case{0x123456789ull, 3}}) {
        CarryingCounter counter(c.start, c.step);
        const RegisterBlock timeBase(&counter, BlockBase::kTimeBase);
        const ULONG64 value = HardwareClockQueue::ReadCounter(timeBase);
        EXPECT_GE(value, c.start) << std::hex << c.start;
        EXPECT_LE(value, c.start + 4 * c.step) << std::hex << c.start;
    }
}

// A status of 0 or all ones is not the board's: nothing is claimed or queued.
TEST_F(DeviceInterruptTest, ForeignInterruptsAreNotClaimed) {
    Start();
    CaptureDevice& d = device();
    const uint64_t entries = d.InterruptEntries(), handled = d.InterruptsHandled();
    for (int i = 0; i < 3; ++i) {
        plat::irq::SendMessage(fn().Placement().vector, 0);
        Advance(kSettle);
    }
    EXPECT_EQ(d.InterruptEntries(), entries + 3);
    EXPECT_EQ(d.InterruptsHandled(), handled);
}

TEST_F(DeviceInterruptTest, ModeByFirmwareAndBoardId) {
    struct Case {
        const char* board;
        ULONG firmware;
        InterruptMode mode;
        bool polling;
    };
    const Case cases[] = {
        {"kauri", 0x10013, InterruptMode::MessageBased, false},
        {"kauri", 0x10012, InterruptMode::LineBased, false},
        {"kauri", 0x10011, InterruptMode::LineBased, false},
        {"ginkgo", 0x10012, InterruptMode::MessageBased, true},
        {"ginkgo", 0x10011, InterruptMode::MessageBased, true},
        {"ginkgo", 0x10010, InterruptMode::LineBased, false},
        {"ginkgo", 0x10013, InterruptMode::MessageBased, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.board << " firmware 0x" << std::hex << c.firmware);
        qn::system::SystemOptions options;
        options.board.firmwareVersion = c.firmware;
        ASSERT_NE(Make(c.board, options), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        EXPECT_EQ(device().Interrupts(), c.mode);
        EXPECT_EQ(device().Polling(), c.polling);
        Teardown();
    }
    // A function without message-signalled interrupts gets its line.
    qn::system::SystemOptions options;
    options.board.messageCapable = false;
    ASSERT_NE(Make("kauri", options), nullptr);
    EXPECT_EQ(device().Interrupts(), InterruptMode::LineBased);
    Teardown();
}

TEST_F(DeviceInterruptTest, ConnectionFallbacks) {
    struct Case {
        plat::irq::ConnectPolicy policy;
        InterruptMode mode;
    };
    const Case cases[] = {
        {{true, true, false}, InterruptMode::Legacy},
        {{false, false, true}, InterruptMode::FullySpecified},
    };
    for (const Case& c : cases) {
        plat::irq::SetConnectPolicy(c.policy);
        ASSERT_NE(Make("kauri"), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        EXPECT_EQ(device().Interrupts(), c.mode);
        // Work still arrives through whichever connection it is.
        device().SetInterruptHooks(&hooks_);
        subscriber_ = device().Notifiers().Subscribe(0, ~0ull, nullptr);
        Reset();
        Locked([](qn::sim::Function& f) { f.AudioEngine().Signal(5); });
        Advance(kSettle);
        EXPECT_EQ(device().Notifiers().TakeBits(0, subscriber_), 0x1000u);
        device().Notifiers().Unsubscribe(0, subscriber_);
        subscriber_ = nullptr;
        device().SetInterruptHooks(nullptr);
        Teardown();
    }
    plat::irq::SetConnectPolicy({});
}

// The line dies: the next idle poll (within 100 ms) notices, and from then on the 1 ms poll does
// the work of the interrupt.
TEST_F(DeviceInterruptTest, DeadLineSwitchesToPolling) {
    qn::system::SystemOptions options;
    options.board.firmwareVersion = 0x10010;  // line-based
    Start("kauri", options);
    CaptureDevice& d = device();
    Locked([](qn::sim::Function& f) { f.Interrupts().SetLineDead(true); });
    Reset();
    Locked([](qn::sim::Function& f) { f.AudioEngine().Signal(5); });
    EXPECT_FALSE(d.Polling());
    // The next idle poll notices (they come every 100 ms).
    const int64_t died = plat::clock::Now();
    while (!d.Polling() && plat::clock::Now() - died < 200 * kMillisecond)
        Advance(kMillisecond / 2);
    EXPECT_TRUE(d.Polling());
    EXPECT_LE(plat::clock::Now() - died, 101 * kMillisecond);
    Advance(kSettle);
    EXPECT_EQ(d.Notifiers().TakeBits(0, subscriber_), 0x1000u);
    for (int i = 0; i < 3; ++i) {
        Reset();
        Locked([](qn::sim::Function& f) { f.TransferEngine(2).Signal(10); });
        Advance(kSettle);
        EXPECT_TRUE(IsSet(d.EngineDoneEvent(2)));
    }
    // The device keeps polling across a stop and a start with a line-based connection.
    ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
    EXPECT_EQ(d.Interrupts(), InterruptMode::LineBased);
    EXPECT_TRUE(d.Polling());
}

TEST_F(DeviceInterruptTest, SafeModePollsFromTheStart) {
    // The setting, in the channel's key (board 11 is not used elsewhere).
    StoreChannelValue(u"Lumenvector Kauri\\Board 11, Channel 0", u"SafeMode", 1);
    qn::system::SystemOptions options;
    options.board.boardIndex = 11;
    options.start = false;
    ASSERT_NE(Make("kauri", options), nullptr);
    device().SetServiceWork(&idleWork_);
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
    EXPECT_TRUE(device().Polling());
    EXPECT_FALSE(fn().Interrupts().Enabled());
    device().SetInterruptHooks(&hooks_);
    std::atomic<int> acks{0};
    hooks_.onAck = [&](ULONG) {
        ++acks;
        std::lock_guard lock(system_->board().model().Lock());
        fn().Interrupts().SetSource(13, false);
    };
    Locked([](qn::sim::Function& f) { f.Interrupts().SetSource(13, true); });
    Advance(kPollNoticed);
    EXPECT_EQ(acks, 1);
    EXPECT_TRUE(IsSet(device().InputEvent(2)));
    device().SetInterruptHooks(nullptr);
}

}  // namespace
}  // namespace qn::test
