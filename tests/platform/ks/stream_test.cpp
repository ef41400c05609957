// Streaming end to end: buffers queued by a client, filled by the test driver's fake DMA engine
// through their mappings, time-stamped from the graph clock and completed back.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/memory.h"
#include "tests/platform/ks/ks_fixture.h"

namespace qn::test::ks {
namespace {

using plat::ks::client::BufferKind;
using plat::ks::client::CompletedBuffer;

// Two bytes per pixel: 614400 bytes, or 150 pages of 4096.
constexpr ULONG kImage = 640 * 480 * 2;
// The test driver writes the frame information when the header size leaves room for it, and
// ExpectPattern needs the picture number from there.
constexpr ULONG kHeaderWithFrameInfo = sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO);
constexpr LONGLONG kSecond = plat::clock::kSecond;

// Gives a test an open video filter and one capture pin, which starts out stopped and without a
// clock. RunWithClock is the way to time-stamped frames; without it a test pauses the pin, queues
// buffers and runs it, and the frames carry no time.
class StreamTest : public KsTest {
  protected:
    void SetUp() override {
        KsTest::SetUp();
        filter_ = OpenVideoFilter(user_);
        pin_ = CreateCapturePin(user_, filter_);
    }
    void TearDown() override {
        // The pin goes before the filter it belongs to, and the clock last because the pin may be
        // using it. Zero marks a handle that was not opened or that the test has closed itself.
        for (Handle h : {pin_, filter_, clock_}) {
            if (h != 0) {
                EXPECT_EQ(user_.Close(h), STATUS_SUCCESS);
            }
        }
        KsTest::TearDown();
    }

    void RunWithClock() {
        ASSERT_EQ(user_.CreateClock(&clock_), STATUS_SUCCESS);
        // The clock is attached while the pin is stopped, because the driver fetches its clock
        // interface on the step from stop to acquire.
        ASSERT_EQ(user_.SetPinClock(pin_, clock_), STATUS_SUCCESS);
        ASSERT_EQ(user_.SetState(pin_, KSSTATE_PAUSE), STATUS_SUCCESS);
        for (int i = 0; i < 4; ++i)
            Queue(BufferKind::ScatteredPages);
        // Clock and pin start at the same virtual time, so the first frame, one interval later, is
        // stamped with exactly one interval.
        ASSERT_EQ(user_.SetClockState(clock_, KSSTATE_RUN), STATUS_SUCCESS);
        ASSERT_EQ(user_.SetState(pin_, KSSTATE_RUN), STATUS_SUCCESS);
    }

    uint64_t Queue(BufferKind kind, ULONG size = kImage) {
        uint64_t id = 0;
        EXPECT_EQ(user_.QueueBuffer(pin_, kind, size, kHeaderWithFrameInfo, &id), STATUS_SUCCESS);
        return id;
    }

    CompletedBuffer Wait() {
        CompletedBuffer done;
        EXPECT_EQ(user_.WaitBuffer(pin_, 2 * kSecond, &done), STATUS_SUCCESS);
        return done;
    }

    // Recomputes the bytes from the picture number the driver put in the header, so a wrong number
    // fails just as wrong data does. FAIL returns at the first mismatch, which keeps the output to
    // one line.
    static void ExpectPattern(const CompletedBuffer& done) {
        const std::vector<uint8_t> bytes = done.Bytes();
        ASSERT_EQ(bytes.size(), kImage);
        const auto frame = static_cast<uint64_t>(done.FrameInfo().PictureNumber);
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != PatternByte(frame, i))
                FAIL() << "byte " << i << " of frame " << frame;
        }
    }

    Handle filter_ = 0;
    Handle pin_ = 0;
    Handle clock_ = 0;
};

TEST_F(StreamTest, RunningPinDeliversTimeStampedFramesThroughScatteredPages) {
    RunWithClock();
    LONGLONG previousTime = 0;
    LONGLONG previousPicture = 0;
    // Eight frames pass through four buffers: without the Requeue at the end of the round the
    // queue would run dry after the fourth.
    for (int i = 0; i < 8; ++i) {
        const CompletedBuffer done = Wait();
        ASSERT_EQ(done.status, STATUS_SUCCESS);
        EXPECT_EQ(done.header.DataUsed, kImage);
        EXPECT_EQ(done.header.FrameExtent, kImage);
        EXPECT_EQ(done.header.Size, kHeaderWithFrameInfo);
        EXPECT_EQ(done.header.OptionsFlags &
                      (KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID),
                  KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
        EXPECT_EQ(done.header.Duration, kFrameInterval);
        ASSERT_TRUE(done.HasFrameInfo());
        const LONGLONG picture = done.FrameInfo().PictureNumber;
        if (i > 0) {
            EXPECT_EQ(picture, previousPicture + 1);
            EXPECT_EQ(done.header.PresentationTime.Time - previousTime, kFrameInterval);
        } else {
            EXPECT_EQ(done.header.PresentationTime.Time, kFrameInterval);
        }
        previousTime = done.header.PresentationTime.Time;
        previousPicture = picture;
        ExpectPattern(done);
        uint64_t id = 0;
        ASSERT_EQ(user_.Requeue(pin_, done, &id), STATUS_SUCCESS);
    }
    EXPECT_EQ(Log().framesMissed, 0u);
    EXPECT_FALSE(Log().mappingCrossedPage);
    EXPECT_LE(Log().largestMapping, PAGE_SIZE);
}

TEST_F(StreamTest, ARequeuedBufferKeepsItsBusPagesWhichAnswerOnlyWhileItIsQueued) {
    const size_t before = plat::dma::LiveMappings();
    ASSERT_EQ(user_.SetState(pin_, KSSTATE_PAUSE), STATUS_SUCCESS);
    Queue(BufferKind::ScatteredPages);
    // How many mappings a buffer takes depends on how its pages are split, so the number is
    // measured here and used as the unit further down.
    const size_t perBuffer = plat::dma::LiveMappings() - before;
    ASSERT_GT(perBuffer, 0u);
    ASSERT_EQ(user_.SetState(pin_, KSSTATE_RUN), STATUS_SUCCESS);
    CompletedBuffer first = Wait();
    ExpectPattern(first);
    // The log holds the first bus address of the latest filled frame, so it is saved before the
    // next frame overwrites it.
    const ULONGLONG bus = Log().firstBusAddress;

    // Handed back to the client: a device access is a fault, as after an unmapping.
    const uint8_t byte = 0;
    plat::dma::ClearFaults();
    EXPECT_FALSE(plat::dma::DeviceWrite(bus, &byte, 1));
    EXPECT_EQ(plat::dma::FaultCount(), 1u);
    // The refused write above was deliberate; clearing it lets the check at the end of the test
    // count unexpected faults alone.
    plat::dma::ClearFaults();

    uint64_t id = 0;
    ASSERT_EQ(user_.Requeue(pin_, first, &id), STATUS_SUCCESS);
    CompletedBuffer second = Wait();
    ExpectPattern(second);
    EXPECT_EQ(Log().firstBusAddress, bus);  // the same pages, not mapped anew
    EXPECT_EQ(plat::dma::LiveMappings(), before + perBuffer);

    // Once the client lets the buffer go, the next submission unmaps it.
    first = {};
    // Both results refer to the same buffer, so both have to be dropped before the client has let
    // it go.
    second = {};
    Queue(BufferKind::ScatteredPages);
    // The old buffer's mappings are gone and the new one's have taken their place, so the total is
    // unchanged.
    EXPECT_EQ(plat::dma::LiveMappings(), before + perBuffer);
    ExpectPattern(Wait());
    EXPECT_NE(Log().firstBusAddress, bus);

    // A stopped pin keeps nothing mapped.
    ASSERT_EQ(user_.SetState(pin_, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(plat::dma::LiveMappings(), before);
    EXPECT_EQ(plat::dma::FaultCount(), 0u);
}

TEST_F(StreamTest, BuffersWithoutDataArePassedOnEmptyAndTheNextOneIsFilled) {
    ASSERT_EQ(user_.SetState(pin_, KSSTATE_PAUSE), STATUS_SUCCESS);
    // The empty buffer goes in first, so the driver meets it at the head of the queue and has to
    // move past it to fill the second.
    const uint64_t empty = Queue(BufferKind::ZeroLength, 0);
    const uint64_t full = Queue(BufferKind::ScatteredPages);
    ASSERT_EQ(user_.SetState(pin_, KSSTATE_RUN), STATUS_SUCCESS);
    const CompletedBuffer first = Wait();
    EXPECT_EQ(first.id, empty);
    EXPECT_EQ(first.status, STATUS_SUCCESS);
    EXPECT_EQ(first.header.DataUsed, 0u);
    EXPECT_EQ(first.buffer, nullptr);
    const CompletedBuffer second = Wait();
    EXPECT_EQ(second.id, full);
    ExpectPattern(second);
    // Without a clock the frames carry no time.
    EXPECT_EQ(second.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID, 0u);
}

TEST_F(StreamTest, ScatteredBuffersComeInPiecesAndContiguousOnesAsOneRun) {
    ASSERT_EQ(user_.SetState(pin_, KSSTATE_PAUSE), STATUS_SUCCESS);
    // The gap count adds up over the test, so the contiguous buffer has to come first, while zero
    // can still be expected.
    Queue(BufferKind::Contiguous);
    ASSERT_EQ(user_.SetState(pin_, KSSTATE_RUN), STATUS_SUCCESS);
    const CompletedBuffer contiguous = Wait();
    ExpectPattern(contiguous);
    EXPECT_EQ(Log().mappingGaps, 0u);
    Queue(BufferKind::ScatteredPages);
    const CompletedBuffer scattered = Wait();
    ExpectPattern(scattered);
    EXPECT_GT(Log().mappingGaps, 0u);
}

TEST_F(StreamTest, StoppingCancelsQueuedBuffersAndAStoppedPinTakesNone) {
    uint64_t id = 0;
    // The pin is still stopped, as SetUp left it.
    EXPECT_EQ(
        user_.QueueBuffer(pin_, BufferKind::ScatteredPages, kImage, sizeof(KSSTREAM_HEADER), &id),
        STATUS_INVALID_DEVICE_STATE);
    ASSERT_EQ(user_.SetState(pin_, KSSTATE_PAUSE), STATUS_SUCCESS);
    const uint64_t a = Queue(BufferKind::ScatteredPages);
    const uint64_t b = Queue(BufferKind::ScatteredPages);
    ASSERT_EQ(user_.SetState(pin_, KSSTATE_STOP), STATUS_SUCCESS);
    // Cancelled buffers come back in the order they were queued.
    for (uint64_t expected : {a, b}) {
        const CompletedBuffer done = Wait();
        EXPECT_EQ(done.id, expected);
        EXPECT_EQ(done.status, STATUS_CANCELLED);
        EXPECT_EQ(done.header.DataUsed, 0u);
    }
    EXPECT_EQ(Log().framesFilled, 0u);
}

TEST_F(StreamTest, BadBufferSubmissionsAreRefused) {
    ASSERT_EQ(user_.SetState(pin_, KSSTATE_PAUSE), STATUS_SUCCESS);
    uint64_t id = 0;
    // Nothing at all, shorter than the stream header, four bytes past it and so not a multiple of
    // eight, and far more than a header needs.
    for (ULONG header :
         {ULONG{0}, ULONG{sizeof(KSSTREAM_HEADER) - 8}, ULONG{sizeof(KSSTREAM_HEADER) + 4},
          ULONG{sizeof(KSSTREAM_HEADER) + 8192}}) {
        SCOPED_TRACE(header);
        EXPECT_EQ(user_.QueueBuffer(pin_, BufferKind::ScatteredPages, kImage, header, &id),
                  STATUS_INVALID_PARAMETER);
    }
    EXPECT_EQ(user_.QueueBuffer(filter_, BufferKind::ScatteredPages, kImage,
                                sizeof(KSSTREAM_HEADER), &id),
              STATUS_INVALID_HANDLE);
}

// Nothing is queued and the pin is stopped, so the wait ends by its time-out and the virtual clock
// must have moved by the full second.
TEST_F(StreamTest, WaitingForABufferLetsVirtualTimeRunToTheTimeOut) {
    const int64_t before = plat::clock::Now();
    CompletedBuffer done;
    EXPECT_EQ(user_.WaitBuffer(pin_, kSecond, &done), STATUS_TIMEOUT);
    EXPECT_GE(plat::clock::Now() - before, kSecond);
}

TEST_F(StreamTest, MappingsAreSplitAtTheAdaptersMaximumSize) {
    ASSERT_EQ(user_.Close(pin_), STATUS_SUCCESS);
    ASSERT_EQ(user_.Close(filter_), STATUS_SUCCESS);
    // Zeroed so that TearDown does not close them a second time if a step before the reopening
    // fails.
    pin_ = filter_ = 0;
    ASSERT_EQ(plat::ks::host::StopDevice(device_), STATUS_SUCCESS);
    // DeviceStart hands this limit to KS, so a new value takes effect after a stop and a start. A
    // whole 4096-byte page is then split into four pieces of 1000 bytes and one of 96.
    Log().maxMappingBytes = 1000;
    ASSERT_EQ(plat::ks::host::StartDevice(device_, lists_.Translated(), lists_.Raw()),
              STATUS_SUCCESS);
    filter_ = OpenVideoFilter(user_);
    pin_ = CreateCapturePin(user_, filter_);
    ASSERT_EQ(user_.SetState(pin_, KSSTATE_PAUSE), STATUS_SUCCESS);
    Queue(BufferKind::ScatteredPages);
    ASSERT_EQ(user_.SetState(pin_, KSSTATE_RUN), STATUS_SUCCESS);
    const CompletedBuffer done = Wait();
    EXPECT_EQ(done.header.DataUsed, kImage);
    EXPECT_EQ(Log().largestMapping, 1000u);
    EXPECT_FALSE(Log().mappingCrossedPage);
}

}  // namespace
}  // namespace qn::test::ks
