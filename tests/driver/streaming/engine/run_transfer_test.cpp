// One frame of a test pattern through a transfer path into scattered host pages, by the direct
// and the copy route, checked by what arrives: the pattern's frame code, untouched bytes outside
// the target, the bottom-up order, and the time rules of stripes and completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "driver/board/video/pixel_formats.h"
#include "platform/kernel/time.h"
#include "sim/video/frame_code.h"
#include "tests/driver/streaming/engine/transfer_fixture.h"

namespace qn::test::stream {
namespace {

using namespace qn::sim;

constexpr ULONG kWidth = 256, kHeight = 96;
// The level for every frame code read in this file, whether from luma or from the green bytes of
// RGB32. It lies about midway between limited-range black (16) and white (235).
constexpr unsigned kThreshold = 126;

SignalTiming Small() {
    return SignalTiming::Small(kWidth, kHeight, 60);
}

// Copies the whole buffer, including bytes a transfer left alone, so that two buffers can be
// compared in one step.
std::vector<uint8_t> Bytes(MappedBuffer& b) {
    return std::vector<uint8_t>(b.host.At(0), b.host.At(0) + b.length);
}

// Interrupt time in 100 ns units, made signed so that differences compare directly with kSecond
// and kMillisecond.
LONGLONG Now() {
    return static_cast<LONGLONG>(KeQueryInterruptTime());
}

// How one output format is laid out, as far as the test needs it to size a buffer and find the
// frame code.
struct Format {
    const char* name;
    ULONG fourcc;
    ULONG bitCount;
    ULONG bytesPerPixel;  // of the luma (or packed) line the frame code is read from
    ULONG codeOffset;     // of the first sample the code is read from
};
// YUY2 reads its Y samples; RGB32 its green bytes; NV12 its luma plane.
const Format kFormats[] = {
    {"YUY2", Fourcc::YUY2, 16, 2, 0},
    {"NV12", Fourcc::NV12, 12, 1, 0},
    {"RGB32", 0, 32, 4, 1},
};

// Sends one ring entry by both routes in each format. The frame code ties the direct result to the
// captured frame, and the byte comparison then carries that proof over to the copied one.
TEST_F(TransferTest, DirectAndCopyRoutesDeliverTheSameFrame) {
    Attach(Small());
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    RingFrame frame;
    ASSERT_EQ(channel_.ReadRingFrame(*index, &frame), STATUS_SUCCESS);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const ULONG stride = kWidth * f.bytesPerPixel;
        // Stride times height over bytesPerPixel is the pixel count, and bitCount / 8 makes it
        // bytes for all planes. NV12 gives 256 * 96 * 12 / 8 = 36864, more than its 24576 bytes of
        // luma.
        const size_t size = size_t{stride} * kHeight * f.bitCount / (8 * f.bytesPerPixel);
        MappedBuffer direct(size), copied(size);
        ASSERT_EQ(
            RunTransfer(*this, TransferRoute::kDirect,
                        Request(direct, *index, f.fourcc, kWidth, kHeight, stride, f.bitCount)),
            STATUS_SUCCESS);
        ASSERT_EQ(
            RunTransfer(*this, TransferRoute::kCopy,
                        Request(copied, *index, f.fourcc, kWidth, kHeight, stride, f.bitCount)),
            STATUS_SUCCESS);
        const std::optional<FrameCode> code =
            DecodeFrameCode(direct.host.At(f.codeOffset), kWidth, f.bytesPerPixel, kThreshold);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(code->time, frame.startTime[0]);
        EXPECT_EQ(Bytes(direct), Bytes(copied));
    }
    // Every path a transfer takes has to be given back, or a later transfer could find none free.
    EXPECT_EQ(pathsTaken_, pathsReleased_);
}

TEST_F(TransferTest, ABottomUpPictureEndsWithItsFirstLine) {
    Attach(Small());
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    for (TransferRoute route : {TransferRoute::kDirect, TransferRoute::kCopy}) {
        SCOPED_TRACE(static_cast<int>(route));
        MappedBuffer b(4 * kWidth * kHeight);
        TransferRequest r = Request(b, *index, 0, kWidth, kHeight, 4 * kWidth, 32);
        r.bottomUp = true;
        ASSERT_EQ(RunTransfer(*this, route, r), STATUS_SUCCESS);
        // The last line in memory starts at 4 * 256 * 95 = 97280, and the extra 1 selects the
        // green byte. The check at offset 1 below makes sure the code is not at the top as well.
        EXPECT_TRUE(
            DecodeFrameCode(b.host.At(4 * kWidth * (kHeight - 1) + 1), kWidth, 4, kThreshold)
                .has_value());
        EXPECT_FALSE(DecodeFrameCode(b.host.At(1), kWidth, 4, kThreshold).has_value());
    }
}

// Counts the bytes that still hold the buffer's fill, inside and outside the expected rectangle,
// so both a stray write and a gap are noticed.
TEST_F(TransferTest, ATargetRectangleIsTheOnlyAreaWritten) {
    Attach(Small());
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    struct Case {
        const char* name;
        KS_RECT target;
        PixelRect written;
    };
    // The second target loses everything beyond the 256 x 96 picture. The third has equal left and
    // right edges, and an empty target means the whole picture, not nothing.
    const Case cases[] = {
        {"inside", {64, 16, 192, 80}, {64, 16, 192, 80}},
        {"clamped to the picture", {-20, 40, 400, 200}, {0, 40, kWidth, kHeight}},
        {"empty: the whole picture", {100, 50, 100, 60}, {0, 0, kWidth, kHeight}},
    };
    for (const Case& c : cases) {
        for (TransferRoute route : {TransferRoute::kDirect, TransferRoute::kCopy}) {
            SCOPED_TRACE(testing::Message() << c.name << " route " << static_cast<int>(route));
            MappedBuffer b(2 * kWidth * kHeight);
            TransferRequest r = Request(b, *index, Fourcc::YUY2, kWidth, kHeight, 2 * kWidth, 16);
            r.target = c.target;
            ASSERT_EQ(RunTransfer(*this, route, r), STATUS_SUCCESS);
            ULONG outside = 0, inside = 0;
            for (ULONG y = 0; y < kHeight; ++y) {
                for (ULONG x = 0; x < 2 * kWidth; ++x) {
                    // x counts bytes and the rectangle counts pixels, hence the doubled left and
                    // right edges for YUY2.
                    const bool in = y >= c.written.top && y < c.written.bottom &&
                                    x >= 2 * c.written.left && x < 2 * c.written.right;
                    const uint8_t v = *b.host.At(2 * kWidth * y + x);
                    (in ? inside : outside) += v == 0xEE;  // the buffer's fill before the transfer
                }
            }
            // For the inside case this is 49152 - 2 * 128 * 64 = 32768 bytes. The count of 0
            // inside also relies on the pattern itself never producing the byte 0xEE.
            EXPECT_EQ(outside, 2 * kWidth * kHeight - 2 * c.written.Width() * c.written.Height());
            EXPECT_EQ(inside, 0u);
        }
    }
}

// With nothing to show, the transfer still succeeds and fills the buffer with black, so stale
// memory does not reach the application.
TEST_F(TransferTest, AnEmptyEntryOrAMissingStatusPictureShowsBlack) {
    Attach(Small());
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    struct Case {
        const char* name;
        ULONG signalState;
        bool emptyEntry;
    };
    const Case cases[] = {
        {"no signal, picture not loaded", 0, false},
        {"locking, picture not loaded", 2, false},
        {"entry never captured", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changed only after WaitForFrame has returned, so a captured frame is in the ring and the
        // state alone decides that it is not shown.
        signalState_ = c.signalState;
        // Two entries past the first finished frame, wrapping at the end of the ring. The check
        // below proves that capture has not reached it yet.
        const ULONG entry = c.emptyEntry ? (*index + 2) % channel_.RingFrames() : *index;
        if (c.emptyEntry) {
            RingFrame f;
            ASSERT_EQ(channel_.ReadRingFrame(entry, &f), STATUS_SUCCESS);
            ASSERT_EQ(f.state, RingState::kEmpty);
        }
        MappedBuffer b(2 * kWidth * kHeight);
        ASSERT_EQ(RunTransfer(*this, TransferRoute::kDirect,
                              Request(b, entry, Fourcc::YUY2, kWidth, kHeight, 2 * kWidth, 16)),
                  STATUS_SUCCESS);
        for (ULONG at : {0u, 2 * kWidth * 40 + 100, 2 * kWidth * kHeight - 4}) {
            EXPECT_EQ(*b.host.At(at), 16) << at;       // limited-range black luma
            EXPECT_EQ(*b.host.At(at + 1), 128) << at;  // neutral chroma
        }
    }
}

TEST_F(TransferTest, WithoutSignalTheLoadedStatusPictureIsScaledIntoTheFrame) {
    Attach(Small());
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    // A grey 64 x 48 picture (RGB and alpha bytes) at the end of board memory.
    constexpr ULONG kPictureWidth = 64, kPictureHeight = 48, kPitch = 4 * kPictureWidth;
    const std::vector<uint8_t> grey(kPitch * kPictureHeight, 128);
    // 64 KB below the end of memory, rounded down to a 4 KB boundary. The picture takes 256 * 48 =
    // 12288 bytes, so it fits.
    const int64_t address =
        static_cast<int64_t>(video().Memory().Size() - 0x10000) & ~int64_t{0xFFF};
    Poke(address, grey.data(), grey.size());
    statusPicture_ =
        StatusPictureBlock{static_cast<ULONG>(address), kPitch, kPictureWidth, kPictureHeight};
    // In all three states the status picture replaces the frame, although the ring entry holds a
    // good one.
    for (ULONG state : {0u, 1u, 2u}) {
        SCOPED_TRACE(state);
        signalState_ = state;
        MappedBuffer b(2 * kWidth * kHeight);
        ASSERT_EQ(RunTransfer(*this, TransferRoute::kDirect,
                              Request(b, *index, Fourcc::YUY2, kWidth, kHeight, 2 * kWidth, 16)),
                  STATUS_SUCCESS);
        // Mid grey in limited-range codes everywhere, no frame code, no bars.
        EXPECT_FALSE(DecodeFrameCode(b.host.At(0), kWidth, 2, kThreshold).has_value());
        for (ULONG at : {0u, 2 * kWidth * 40 + 100, 2 * kWidth * kHeight - 4}) {
            // Full-range grey 128 becomes 16 + 128 * 219 / 255, about 126, in limited-range luma.
            // Grey has no colour, so chroma stays near 128.
            EXPECT_NEAR(*b.host.At(at), 126, 3) << at;
            EXPECT_NEAR(*b.host.At(at + 1), 128, 2) << at;
        }
    }
}

TEST_F(TransferTest, AnOverlayCoversOnlyItsRectangles) {
    Attach(Small());
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    // An opaque overlay picture of the output's size, all zero samples.
    const ULONG pitch = 4 * kWidth;
    const std::vector<uint8_t> picture = [&] {
        std::vector<uint8_t> p(pitch * kHeight, 0);
        // Every fourth byte, starting at 3, is alpha. At 255 the overlay hides the picture
        // completely, while the zero colour bytes make it black.
        for (size_t at = 3; at < p.size(); at += 4)
            p[at] = 255;
        return p;
    }();
    // 128 KB below the end this time, because the overlay is 1024 * 96 = 98304 bytes and would not
    // fit in 64 KB.
    const int64_t address =
        static_cast<int64_t>(video().Memory().Size() - 0x20000) & ~int64_t{0xFFF};
    Poke(address, picture.data(), picture.size());
    // Right and bottom edges are exclusive, as the comparison below treats them.
    const OverlayRectangle rectangles[] = {{16, 8, 48, 24}, {100, 60, 140, 90}};
    TransferOverlay overlay{static_cast<ULONG>(address), static_cast<LONG>(pitch), rectangles, 2};

    // Both transfers read the same ring entry, so the plain one is the reference and any
    // difference comes from the overlay.
    MappedBuffer plain(2 * kWidth * kHeight), covered(2 * kWidth * kHeight);
    ASSERT_EQ(RunTransfer(*this, TransferRoute::kDirect,
                          Request(plain, *index, Fourcc::YUY2, kWidth, kHeight, 2 * kWidth, 16)),
              STATUS_SUCCESS);
    TransferRequest r = Request(covered, *index, Fourcc::YUY2, kWidth, kHeight, 2 * kWidth, 16);
    r.overlay = &overlay;
    ASSERT_EQ(RunTransfer(*this, TransferRoute::kDirect, r), STATUS_SUCCESS);
    for (ULONG y = 0; y < kHeight; ++y) {
        for (ULONG x = 0; x < kWidth; ++x) {
            bool inside = false;
            for (const OverlayRectangle& o : rectangles)
                inside |= x >= o.left && x < o.right && y >= o.top && y < o.bottom;
            const size_t at = 2 * (size_t{kWidth} * y + x);  // the Y sample of the pixel
            // Inside, the test needs a pattern that is not black there, or covered and plain would
            // be equal. Only Y is compared, since a YUY2 chroma sample belongs to two pixels.
            // ASSERT stops at the first wrong pixel instead of reporting thousands.
            if (inside)
                ASSERT_NE(*covered.host.At(at), *plain.host.At(at)) << x << "," << y;
            else
                ASSERT_EQ(*covered.host.At(at), *plain.host.At(at)) << x << "," << y;
        }
    }
}

TEST_F(TransferTest, ABufferTooShortForThePictureIsNeverWrittenPastItsEnd) {
    Attach(Small());
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    struct Case {
        const char* name;
        TransferRoute route;
        ULONG fourcc, bits;
        NTSTATUS status;
    };
    // The routes refuse a short buffer with different codes: the direct one with
    // STATUS_BUFFER_TOO_SMALL, the copy one with STATUS_INVALID_PARAMETER for packed and planar
    // formats alike.
    const Case cases[] = {
        {"direct, packed", TransferRoute::kDirect, Fourcc::YUY2, 16, STATUS_BUFFER_TOO_SMALL},
        {"copy, packed", TransferRoute::kCopy, Fourcc::YUY2, 16, STATUS_INVALID_PARAMETER},
        {"copy, planar", TransferRoute::kCopy, Fourcc::I420, 12, STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For I420 the stride is that of the luma plane, one byte per pixel; the chroma planes are
        // counted only in the size below.
        const ULONG stride = c.fourcc == Fourcc::I420 ? kWidth : 2 * kWidth;
        const size_t needed = size_t{kWidth} * kHeight * c.bits / 8;
        const size_t given = needed - PAGE_SIZE;  // one page short
        // The host memory keeps its full size and only the last mapping is removed. The final page
        // therefore still exists with its fill, and a write past the shortened length would show
        // in it.
        MappedBuffer b(needed);
        b.mappings.pop_back();
        TransferRequest r = Request(b, *index, c.fourcc, kWidth, kHeight, stride, c.bits);
        r.length = static_cast<ULONG>(given);
        EXPECT_EQ(RunTransfer(*this, c.route, r), c.status);
        const std::vector<uint8_t> bytes = Bytes(b);
        EXPECT_EQ(std::count(bytes.begin() + given, bytes.end(), 0xEE), PAGE_SIZE);
    }
    EXPECT_EQ(pathsTaken_, pathsReleased_);
    // Channel 5 is refused with the rest of the request left at its defaults, with no buffer
    // behind it.
    TransferRequest none;
    none.channel = 5;
    EXPECT_EQ(RunTransfer(*this, TransferRoute::kCopy, none), STATUS_INVALID_PARAMETER);
}

// The engine is stopped after a second and the transfer reports the failure: the buffer holds no
// whole picture.
TEST_F(TransferTest, ATransferEngineThatNeverCompletesIsStoppedAfterOneSecondAndFails) {
    Attach(Small());
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    reportCompletion_ = false;
    MappedBuffer b(2 * kWidth * kHeight);
    const LONGLONG before = Now();
    EXPECT_EQ(RunTransfer(*this, TransferRoute::kDirect,
                          Request(b, *index, Fourcc::YUY2, kWidth, kHeight, 2 * kWidth, 16)),
              STATUS_IO_DEVICE_ERROR);
    const LONGLONG took = Now() - before;
    EXPECT_GE(took, kSecond);
    EXPECT_LT(took, kSecond + 50 * kMillisecond);
    EXPECT_EQ(pathsTaken_, pathsReleased_);
}

}  // namespace
}  // namespace qn::test::stream

namespace qn::test::stream {
namespace {

// Low latency: the transfer starts on the frame being captured and follows its lines.
TEST_F(TransferTest, StripesFollowTheFrameBeingCaptured) {
    Attach(Small(), 16);
    // Returns while the frame is still being captured. The state check below makes sure of that,
    // since a finished frame would never exercise the waiting.
    const std::optional<ULONG> index = WaitForLines(20);
    ASSERT_TRUE(index.has_value());
    RingFrame frame;
    ASSERT_EQ(channel_.ReadRingFrame(*index, &frame), STATUS_SUCCESS);
    ASSERT_NE(frame.state, RingState::kComplete);
    MappedBuffer b(4 * kWidth * kHeight);
    TransferRequest r = Request(b, *index, 0, kWidth, kHeight, 4 * kWidth, 32);
    r.bottomUp = true;  // the transfer program, not the output, turns a striped picture over
    const LONGLONG before = Now();
    ASSERT_EQ(RunTransfer(*this, TransferRoute::kDirect, r), STATUS_SUCCESS);
    // A whole frame lasts 16.7 ms at 60 Hz, so 20 ms leaves no time to wait for another one.
    EXPECT_LT(Now() - before, 20 * kMillisecond);  // about the rest of one 60 Hz frame
    const std::optional<FrameCode> code =
        DecodeFrameCode(b.host.At(4 * kWidth * (kHeight - 1) + 1), kWidth, 4, kThreshold);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->time, frame.startTime[0]);
    // The whole frame arrived: the bars reach the first line of the buffer (the picture's last).
    EXPECT_NE(*b.host.At(4 * 8), 0xEE);
}

// The input stalls 20 lines into a frame while a low-latency transfer waits for its lines;
// Run(stopAfter) requests a stop that long after the transfer began (when non-zero) and returns
// the time the transfer took.
class StalledTransferTest : public TransferTest {
  protected:
    LONGLONG Run(LONGLONG stopAfter) {
        Attach(Small(), 16);
        const std::optional<ULONG> index = WaitForLines(20);
        EXPECT_TRUE(index.has_value());
        fn().AttachVideoSource(0, nullptr);  // the input stalls mid-frame
        TransferRequest r =
            Request(buffer_, index.value_or(0), Fourcc::YUY2, kWidth, kHeight, 2 * kWidth, 16);
        volatile LONG stop = 0;
        KEVENT stopEvent;
        KeInitializeEvent(&stopEvent, NotificationEvent, FALSE);
        r.stopRequested = &stop;
        r.stopEvent = &stopEvent;
        const LONGLONG before = Now();
        plat::clock::EventId event = 0;
        if (stopAfter != 0) {
            event = plat::clock::ScheduleAt(before + stopAfter, [&] {
                stop = 1;
                KeSetEvent(&stopEvent, 0, FALSE);
            });
        }
        EXPECT_EQ(RunTransfer(*this, TransferRoute::kDirect, r), STATUS_SUCCESS);
        const LONGLONG took = Now() - before;
        if (event != 0)
            plat::clock::Cancel(event);
        // The lines captured before the stall arrived; the rest came from the store.
        EXPECT_TRUE(DecodeFrameCode(buffer_.host.At(0), kWidth, 2, kThreshold).has_value());
        EXPECT_NE(*buffer_.host.At(2 * kWidth * (kHeight - 1)), 0xEE);
        return took;
    }
    MappedBuffer buffer_{2 * kWidth * kHeight};
};

TEST_F(StalledTransferTest, LinesThatStopArrivingAreTakenFromTheStoreAfter500Ms) {
    // Zero schedules no stop, so only the transfer's own time limits can end it.
    const LONGLONG took = Run(0);
    // 500 ms without lines, after at most 500 ms for the stripe under way to progress.
    EXPECT_GE(took, 500 * kMillisecond);
    // The two waits add up to 1000 ms at most, and 20 ms are allowed for the rest of the transfer.
    EXPECT_LE(took, 1020 * kMillisecond);
    EXPECT_GT(activityNotes_, 0u);  // the channel was kept marked active while it waited
}

TEST_F(StalledTransferTest, AStopRequestEndsTheWaitAtOnce) {
    // The stop comes 30 ms in, long before the 500 ms limit, so finishing within 20 ms of it shows
    // that the request ended the wait. Run still expects success and a filled last line.
    const LONGLONG took = Run(30 * kMillisecond);
    EXPECT_GE(took, 30 * kMillisecond);
    EXPECT_LT(took, 50 * kMillisecond);
}

}  // namespace
}  // namespace qn::test::stream
