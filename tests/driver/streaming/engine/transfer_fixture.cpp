/*
 * Runs the simulated board's interrupt work from a periodic kernel timer, so that a transfer under
 * test can block on real kernel events. SetUp builds the register access, the ring channel and the
 * program page before it starts the timer, and from then on Poll turns device status into events.
 * Attach starts a pattern and capture; WaitForFrame and WaitForLines then pick the ring entry that
 * Request puts into a transfer. TearDown stops the timer before it frees what Poll uses.
 */
#include "tests/driver/streaming/engine/transfer_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "driver/board/blocks/pattern_writer.h"
#include "platform/kernel/time.h"

namespace qn::test::stream {

using namespace qn::sim;

void TransferTest::SetUp() {
    VideoTest::SetUp();
    access_ = std::make_unique<SimRegisterAccess>(fn());
    const RingLayout& l = video().Capture(0).Layout();
    const RingStoreSet stores[kRingStoreSets] = {
        {static_cast<ULONG>(l.base), static_cast<ULONG>(l.storeBytes)},
        {static_cast<ULONG>(l.halfBase), static_cast<ULONG>(l.halfStoreBytes)}};
    // The ring bases and sizes come from the simulator's own layout, so the driver's channel and
    // the simulated capture address the same board memory.
    ASSERT_EQ(channel_.Initialize(access_.get(), 0, kAlignment, l.stores, stores), STATUS_SUCCESS);
    programPage_ = std::make_unique<HostBuffer>(kProgramBytes);
    program_.descriptors = reinterpret_cast<TransferDescriptor*>(programPage_->At(0));
    program_.busAddress.QuadPart = static_cast<LONGLONG>(programPage_->Bus(0));
    program_.capacity = kProgramBytes / sizeof(TransferDescriptor);
    // Synchronization events reset themselves when a wait succeeds, and a set that nobody is
    // waiting for stays pending for the next wait.
    KeInitializeEvent(&completion_, SynchronizationEvent, FALSE);
    KeInitializeEvent(&line_, SynchronizationEvent, FALSE);
    KeInitializeEvent(&progress_, SynchronizationEvent, FALSE);
    KeInitializeEvent(&frameDone_, SynchronizationEvent, FALSE);
    KeInitializeEvent(&patternDone_, SynchronizationEvent, FALSE);
    KeInitializeDpc(&dpc_, PollDpc, this);
    KeInitializeTimerEx(&timer_, NotificationTimer);
    LARGE_INTEGER due;
    // A negative due time is relative, in 100 ns units, while the period passed next is in
    // milliseconds.
    due.QuadPart = -kMillisecond;
    KeSetTimerEx(&timer_, due, 1, &dpc_);
}

void TransferTest::TearDown() {
    KeCancelTimer(&timer_);
    // A poll may still be queued after the cancel; it has to finish before access_ goes away,
    // since Poll dereferences it.
    KeFlushQueuedDpcs();
    fn().TransferEngine(0).AttachSource(nullptr);
    fn().AttachVideoSource(0, nullptr);
    access_.reset();
    programPage_.reset();
    scratch_.reset();
    VideoTest::TearDown();
}

void TransferTest::PollDpc(PKDPC, PVOID context, PVOID, PVOID) {
    static_cast<TransferTest*>(context)->Poll();
}

// What the device's deferred interrupt work does for the ring and transfer engine 0.
void TransferTest::Poll() {
    const ULONG events = CaptureChannelBase(0) + CaptureRegister::kEventStatus;
    const ULONG bits = access_->ReadRegister(events);
    if (bits != 0) {
        // Only the bits just read are acknowledged, and before they are handled, so an event
        // raised meanwhile is left for the next poll.
        access_->WriteRegister(events, bits);
        const ULONG64 notify = channel_.HandleChannelEvents(bits);
        if (notify & lineMask_)
            KeSetEvent(&line_, 0, FALSE);
        // The first-field bit is masked out, so the first field of an interlaced frame does not
        // wake WaitForFrame on its own.
        if (notify & (RingNotify::kFrameComplete & ~RingNotify::kFirstFieldDone)) {
            // Stored before the event is set, because WaitForFrame reads it as soon as it wakes.
            lastComplete_ = static_cast<LONG>(channel_.NewestCompleteIndex());
            KeSetEvent(&frameDone_, 0, FALSE);
        }
        KeSetEvent(&progress_, 0, FALSE);
    }
    EmulatePatternWrite();
    // The interrupt is acknowledged even when reportCompletion_ is false; only the event is
    // withheld, which leaves the transfer to run into its timeout.
    const ULONG result = AcknowledgeTransferInterrupt(*access_, 0);
    if (result != 0 && DecodeTransferResult(result).completed && reportCompletion_)
        KeSetEvent(&completion_, 0, FALSE);
}

void TransferTest::EmulatePatternWrite() {
    const ULONG base = PatternWriterBase(0);
    if (access_->ReadRegister(base + PatternWriterRegister::kStart) != 1)
        return;
    // Clearing the start register makes each start count once, even when no buffer is there to
    // answer it.
    access_->WriteRegister(base + PatternWriterRegister::kStart, 0);
    ++patternWrites_;
    if (patternBuffer_ == nullptr || patternLanding_ == nullptr)
        return;
    const uint64_t bus = access_->ReadRegister(base + PatternWriterRegister::kAddressLow) |
                         uint64_t{access_->ReadRegister(base + PatternWriterRegister::kAddressHigh)}
                             << 32;
    const ULONG pattern = access_->ReadRegister(base + PatternWriterRegister::kPattern);
    // With a stride of 1024, TiledLines sends offset 16 to 1024, whereas Linear leaves it at 16.
    const size_t offset = patternLanding_(bus - patternBuffer_->host.Bus(0), patternStride_);
    // A failed assertion returns here, so nothing is written past the buffer and patternDone_
    // stays unset.
    ASSERT_LE(offset + 4, patternBuffer_->length);
    std::memcpy(patternBuffer_->host.At(offset), &pattern, 4);
    KeSetEvent(&patternDone_, 0, FALSE);
}

void TransferTest::Attach(const SignalTiming& t, ULONG stripeHeight) {
    source_ = std::make_shared<TestPatternSource>(
        t, SignalColour{qn::sim::ColourFormat::Bt709, QuantRange::Limited, 8});
    fn().AttachVideoSource(0, source_);
    CaptureFormat f;
    f.xOffset = static_cast<LONG>(t.HStart());
    f.yOffset = static_cast<LONG>(t.interlaced ? 2 * t.VStart() : t.VStart());
    f.width = t.hActive;
    f.height = static_cast<LONG>(t.FrameHeight());
    f.interlaced = t.interlaced;
    f.colourFormat = static_cast<LONG>(::ColourFormat::kBt709);
    f.quantizationRange = static_cast<LONG>(QuantizationRange::kLimited);
    ASSERT_EQ(channel_.ConfigureCapture(f, true, stripeHeight, 0), STATUS_SUCCESS);
}

std::optional<ULONG> TransferTest::WaitForFrame() {
    LARGE_INTEGER timeout;
    timeout.QuadPart = -500 * kMillisecond;
    // A frame that completed before the call satisfies the wait at once.
    if (KeWaitForSingleObject(&frameDone_, Executive, KernelMode, FALSE, &timeout) !=
        STATUS_SUCCESS)
        return std::nullopt;
    return static_cast<ULONG>(lastComplete_);
}

std::optional<ULONG> TransferTest::WaitForLines(ULONG lines) {
    // Each step is a quarter of a millisecond, so 500 steps give up after about 125 ms.
    for (int ms = 0; ms < 500; ++ms) {
        const ULONG index = channel_.CurrentRingIndex();
        RingFrame f;
        if (channel_.ReadRingFrame(index, &f) == STATUS_SUCCESS &&
            f.state != RingState::kComplete && f.totalLines >= lines)
            return index;
        Advance(kMillisecond / 4);
    }
    return std::nullopt;
}

TransferRequest TransferTest::Request(MappedBuffer& buffer, ULONG index, ULONG fourcc, ULONG width,
                                      ULONG height, ULONG stride, ULONG bitCount) {
    TransferRequest r;
    r.ringIndex = index;
    // The request borrows the buffer's mappings and memory, so the buffer must outlive it. The
    // count is taken now, so mappings dropped earlier are left out.
    r.mappings = buffer.mappings.data();
    r.mappingCount = static_cast<ULONG>(buffer.mappings.size());
    r.data = buffer.host.At(0);
    r.length = static_cast<ULONG>(buffer.length);
    r.fourcc = fourcc;
    r.width = width;
    r.height = height;
    r.stride = stride;
    r.bitCount = bitCount;
    return r;
}

bool TransferTest::StatusPicture(ULONG, StatusPictureBlock* picture) {
    if (!statusPicture_)
        return false;
    *picture = *statusPicture_;
    return true;
}

NTSTATUS TransferTest::Scratch(ULONG, ULONG bytes, ScratchFrame* frame) {
    // The frame is reused while it is large enough; growing it replaces the memory and elements,
    // which invalidates pointers handed out before.
    if (!scratch_ || scratch_->Size() < bytes) {
        ++scratchAllocations_;
        scratch_ = std::make_unique<HostBuffer>(bytes);
        scratchElements_.clear();
        for (size_t at = 0; at < scratch_->Size(); at += PAGE_SIZE) {
            SCATTER_GATHER_ELEMENT e{};
            e.Address.QuadPart = static_cast<LONGLONG>(scratch_->Bus(at));
            e.Length = PAGE_SIZE;
            scratchElements_.push_back(e);
        }
    }
    frame->data = scratch_->At(0);
    frame->length = static_cast<ULONG>(scratch_->Size());
    frame->elements = scratchElements_.data();
    frame->elementCount = static_cast<ULONG>(scratchElements_.size());
    return STATUS_SUCCESS;
}

}  // namespace qn::test::stream
