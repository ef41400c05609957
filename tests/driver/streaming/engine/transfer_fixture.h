// A board model with a test pattern on channel 0, the driver's capture engine over it, and a
// transfer-path host that does what the device does for a transfer: one path with its program
// and scratch frame, and a 1 ms deferred poll that runs the ring events and sets the path's
// completion, line and progress events.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "driver/board/video/capture_engine.h"
#include "driver/board/video/transfer_engine.h"
#include "driver/streaming/engine/run_transfer.h"
#include "platform/kernel/dpc.h"
#include "platform/kernel/timer.h"
#include "tests/sim/video_fixture.h"
#include "tests/support/sim_register_access.h"

namespace qn::test::stream {

using plat::clock::kMillisecond;
using plat::clock::kSecond;
using qn::sim::test::HostBuffer;

// A host buffer and its mappings, one per page (scattered bus addresses).
struct MappedBuffer {
    explicit MappedBuffer(size_t bytes) : host(bytes) {
        for (size_t at = 0; at < bytes; at += PAGE_SIZE) {
            KSMAPPING m{};
            m.PhysicalAddress.QuadPart = static_cast<LONGLONG>(host.Bus(at));
            m.ByteCount = static_cast<ULONG>(std::min<size_t>(PAGE_SIZE, bytes - at));
            mappings.push_back(m);
        }
        length = bytes;
    }
    HostBuffer host;
    std::vector<KSMAPPING> mappings;
    size_t length;
};

class TransferTest : public qn::sim::test::VideoTest, public TransferPathHost {
  protected:
    static constexpr ULONG kAlignment = 4;
    static constexpr size_t kProgramBytes = PAGE_SIZE;

    void SetUp() override;
    void TearDown() override;

    // Attaches a pattern to channel 0 and configures capture for it (stripes of `stripeHeight`
    // lines report line progress).
    void Attach(const qn::sim::SignalTiming& timing, ULONG stripeHeight = 0);
    // Lets time pass until a ring frame is complete; its index.
    std::optional<ULONG> WaitForFrame();
    // Lets time pass until the capture engine is `lines` lines into a frame; its index.
    std::optional<ULONG> WaitForLines(ULONG lines);

    TransferRequest Request(MappedBuffer& buffer, ULONG index, ULONG fourcc, ULONG width,
                            ULONG height, ULONG stride, ULONG bitCount = 0);

    // ---- TransferPathHost ----
    RegisterAccess& Registers() override { return *access_; }
    ULONG PixelAlignment() override { return kAlignment; }
    ULONG AcquirePath() override {
        ++pathsTaken_;
        return 0;
    }
    void ReleasePath(ULONG) override { ++pathsReleased_; }
    TransferProgram* Program(ULONG) override { return &program_; }
    PKEVENT CompletionEvent(ULONG) override { return &completion_; }
    PKEVENT LineEvent(ULONG) override { return &line_; }
    PKEVENT ProgressEvent(ULONG) override { return &progress_; }
    PKEVENT PatternWriteEvent(ULONG) override { return &patternDone_; }
    void SetLineMask(ULONG, ULONG, ULONG64 mask) override { lineMask_ = mask; }
    CaptureChannel* Channel(ULONG channel) override { return channel == 0 ? &channel_ : nullptr; }
    ULONG SignalState(ULONG) override { return signalState_; }
    bool StatusPicture(ULONG state, StatusPictureBlock* picture) override;
    void NoteChannelActivity(ULONG) override { ++activityNotes_; }
    NTSTATUS Scratch(ULONG path, ULONG bytes, ScratchFrame* frame) override;

    std::unique_ptr<SimRegisterAccess> access_;
    CaptureChannel channel_;
    std::shared_ptr<qn::sim::TestPatternSource> source_;

    // What the host's deferred work does.
    bool reportCompletion_ = true;
    ULONG signalState_ = 3;
    std::optional<StatusPictureBlock> statusPicture_;  // for every state below 3
    ULONG activityNotes_ = 0;
    ULONG pathsTaken_ = 0, pathsReleased_ = 0;
    ULONG scratchAllocations_ = 0;

    // The pattern-write engine of path 0, as the test's host memory answers it: a write to bus
    // address A of `patternBuffer_` lands at the offset `patternLanding_` gives (null: the
    // engine never answers).
    MappedBuffer* patternBuffer_ = nullptr;
    size_t (*patternLanding_)(size_t offset, ULONG stride) = nullptr;
    ULONG patternStride_ = 0;
    ULONG patternWrites_ = 0;

  private:
    static void PollDpc(PKDPC dpc, PVOID context, PVOID, PVOID);
    void Poll();

    std::unique_ptr<HostBuffer> programPage_;
    TransferProgram program_;
    std::unique_ptr<HostBuffer> scratch_;
    std::vector<SCATTER_GATHER_ELEMENT> scratchElements_;
    void EmulatePatternWrite();

    KEVENT completion_{}, line_{}, progress_{}, frameDone_{}, patternDone_{};
    volatile ULONG64 lineMask_ = 0;
    volatile LONG lastComplete_ = -1;
    KTIMER timer_{};
    KDPC dpc_{};
};

}  // namespace qn::test::stream
