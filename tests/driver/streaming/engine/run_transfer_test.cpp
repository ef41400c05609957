// One frame of a test pattern through a transfer path into scattered host pages, by the direct
// and the copy route, checked by what arrives: the pattern's frame code, untouched bytes outside
// the target, the bottom-up order, and the time rules of stripes and completion.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/board/pixel_formats.h"
#include "platform/kernel/time.h"
#include "sim/video/frame_code.h"
#include "tests/driver/streaming/engine/transfer_fixture.h"

namespace qn::test::stream {
namespace {

using namespace qn::sim;

constexpr ULONG kWidth = 256, kHeight = 96;
constexpr unsigned kThreshold = 126;

SignalTiming Small() {
    return SignalTiming::Small(kWidth, kHeight, 60);
}

std::vector<uint8_t> Bytes(MappedBuffer& b) {
    return std::vector<uint8_t>(b.host.At(0), b.host.At(0) + b.length);
}

LONGLONG Now() {
    return static_cast<LONGLONG>(KeQueryInterruptTime());
}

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

TEST_F(TransferTest, DirectAndCopyRoutesDeliverTheSameFrame) {
    Attach(Small());
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    RingFrame frame;
    ASSERT_EQ(channel_.ReadRingFrame(*index, &frame), STATUS_SUCCESS);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const ULONG stride = kWidth * f.bytesPerPixel;
        const size_t size = size_t{stride} * kHeight * f.bitCount / (8 * f.bytesPerPixel);
        MappedBuffer direct(size), copied(size);
        ASSERT_EQ(RunTransfer(*this, TransferRoute::kDirect,
                              Request(direct, *index, f.fourcc, kWidth, kHeight, stride, f.bitCount)),
                  STATUS_SUCCESS);
        ASSERT_EQ(RunTransfer(*this, TransferRoute::kCopy,
                              Request(copied, *index, f.fourcc, kWidth, kHeight, stride, f.bitCount)),
                  STATUS_SUCCESS);
        const std::optional<FrameCode> code = DecodeFrameCode(
            direct.host.At(f.codeOffset), kWidth, f.bytesPerPixel, kThreshold);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(code->time, frame.startTime[0]);
        EXPECT_EQ(Bytes(direct), Bytes(copied));
    }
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
        EXPECT_TRUE(DecodeFrameCode(b.host.At(4 * kWidth * (kHeight - 1) + 1), kWidth, 4,
                                    kThreshold)
                        .has_value());
        EXPECT_FALSE(DecodeFrameCode(b.host.At(1), kWidth, 4, kThreshold).has_value());
    }
}

TEST_F(TransferTest, ATargetRectangleIsTheOnlyAreaWritten) {
    Attach(Small());
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    struct Case {
        const char* name;
        KS_RECT target;
        PixelRect written;
    };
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
                    const bool in = y >= c.written.top && y < c.written.bottom &&
                                    x >= 2 * c.written.left && x < 2 * c.written.right;
                    const uint8_t v = *b.host.At(2 * kWidth * y + x);
                    (in ? inside : outside) += v == 0xEE;  // the buffer's fill before the transfer
                }
            }
            EXPECT_EQ(outside, 2 * kWidth * kHeight - 2 * c.written.Width() * c.written.Height());
            EXPECT_EQ(inside, 0u);
        }
    }
}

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
        signalState_ = c.signalState;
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

TEST_F(TransferTest, ATransferEngineThatNeverCompletesIsStoppedAfterOneSecond) {
    Attach(Small());
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    reportCompletion_ = false;
    MappedBuffer b(2 * kWidth * kHeight);
    const LONGLONG before = Now();
    EXPECT_EQ(RunTransfer(*this, TransferRoute::kDirect,
                          Request(b, *index, Fourcc::YUY2, kWidth, kHeight, 2 * kWidth, 16)),
              STATUS_SUCCESS);
    const LONGLONG took = Now() - before;
    EXPECT_GE(took, kSecond);
    EXPECT_LT(took, kSecond + 50 * kMillisecond);
    EXPECT_EQ(pathsTaken_, pathsReleased_);
}

}  // namespace
}  // namespace qn::test::stream
