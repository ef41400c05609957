// A test pattern from the board model's signal source captured through the driver's own
// programming: ConfigureCapture and the ring events, ProgramOutput and StartOutputFromRing, a
// transfer program and transfer engine 0 into host memory; the picture is then checked by its
// content (frame code, colour bars, scaling) with nothing of the model's own arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "driver/board/video/capture_engine.h"
#include "driver/board/video/picture_upload.h"
#include "driver/board/video/pixel_formats.h"
#include "driver/board/video/processing_output.h"
#include "driver/board/video/transfer_engine.h"
#include "driver/board/video/transfer_program.h"
#include "sim/video/frame_code.h"
#include "tests/sim/video_fixture.h"
#include "tests/support/sim_register_access.h"

namespace qn::test::engines {
namespace {

using namespace qn::sim;
using qn::sim::test::HostBuffer;
using qn::sim::test::VideoTest;
namespace hw = ::ColourFormat;

// The channel, the processing output and the upload context are all given this same value.
constexpr ULONG kAlignment = 4;
// 8-bit codes: the source's own 8-bit quantization, the matrix's coefficients truncated to
// 1/256 and the board's fixed-point rounding add up to a little more than two codes.
constexpr double kTolerance = 3.0;

// Kept as unrounded doubles, so that rounding the expected value does not use up part of the
// tolerance.
struct Yuv {
    double y, cb, cr;
};
// 75 % bars in BT.709 limited 8-bit codes, from the published weights.
Yuv Bar709(int bar) {
    // For red (bar 4) r is 0.75 and y is 0.159, which gives codes of about Y 50.9, Cb 108.8 and Cr
    // 212.
    const double r = (bar & 4) ? 0.75 : 0, g = (bar & 2) ? 0.75 : 0, b = (bar & 1) ? 0.75 : 0;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {16 + 219 * y, 128 + 224 * 0.5 * (b - y) / (1 - 0.0722),
            128 + 224 * 0.5 * (r - y) / (1 - 0.2126)};
}
// Bars from the left: white, yellow, cyan, green, magenta, red, blue, black.
constexpr int kBarOrder[8] = {7, 6, 3, 2, 5, 4, 1, 0};

class EndToEndTest : public VideoTest {
  protected:
    // The base class is set up first because the register access wraps its function object. The
    // ring's store addresses and sizes are then read from the board model's own layout, so the
    // driver's channel and the model agree on where frames lie.
    void SetUp() override {
        VideoTest::SetUp();
        access_ = std::make_unique<SimRegisterAccess>(fn());
        const RingLayout& l = video().Capture(0).Layout();
        const RingStoreSet stores[kRingStoreSets] = {
            {static_cast<ULONG>(l.base), static_cast<ULONG>(l.storeBytes)},
            {static_cast<ULONG>(l.halfBase), static_cast<ULONG>(l.halfStoreBytes)}};
        ASSERT_EQ(channel_.Initialize(access_.get(), 0, kAlignment, l.stores, stores),
                  STATUS_SUCCESS);
    }
    // Undoes the set-up in reverse: the engine's source is detached and the register access
    // released before the base class takes the board down.
    void TearDown() override {
        fn().TransferEngine(0).AttachSource(nullptr);
        access_.reset();
        VideoTest::TearDown();
    }

    // Attaches the pattern and configures capture as the service thread would.
    void Attach(const SignalTiming& t, const SignalColour& colour) {
        fn().AttachVideoSource(0, std::make_shared<TestPatternSource>(t, colour));
        CaptureFormat f;
        // The capture window starts at the first active sample. For an interlaced signal the
        // vertical start is doubled, turning a start of 10 lines into an offset of 20, while the
        // height is that of the whole frame.
        f.xOffset = static_cast<LONG>(t.HStart());
        f.yOffset = static_cast<LONG>(t.interlaced ? 2 * t.VStart() : t.VStart());
        f.width = t.hActive;
        f.height = static_cast<LONG>(t.FrameHeight());
        f.interlaced = t.interlaced;
        f.colourFormat = static_cast<LONG>(colour.format);
        f.quantizationRange = static_cast<LONG>(colour.range);
        ASSERT_EQ(channel_.ConfigureCapture(f, true, 0, 0), STATUS_SUCCESS);
    }

    // Runs the deferred interrupt work until a ring frame is complete; its index.
    std::optional<ULONG> WaitForFrame() {
        // Stands in for the interrupt: simulated time moves on in steps of one millisecond and the
        // event register is polled after each, for at most 500 steps.
        const ULONG events = CaptureChannelBase(0) + CaptureRegister::kEventStatus;
        for (int ms = 0; ms < 500; ++ms) {
            Advance(qn::sim::test::kMillisecond);
            const ULONG bits = access_->ReadRegister(events);
            if (bits == 0)
                continue;
            // The bits just read are written back before they are handled, so the acknowledgement
            // covers exactly the events passed to the channel.
            access_->WriteRegister(events, bits);
            // Other events are still handled, but the wait goes on until the handler's result
            // contains this bit; the index is read straight afterwards, before time advances
            // again.
            if (channel_.HandleChannelEvents(bits) & 0x400)
                return channel_.NewestCompleteIndex();
        }
        // No frame came within the limit. The tests assert that the index has a value before they
        // use it.
        return std::nullopt;
    }

    // Programs output 0 for the ring frame, carries it to host memory as YUY2 and returns the
    // picture (width x height, 2 bytes a pixel).
    // With `stripes` above 1 the frame is given to the output in that many stripes, the transfer
    // running from the first; `plan` says which stage turns a bottom-up picture over.
    std::vector<uint8_t> Transfer(ULONG index, const CaptureGeometry& g, ULONG width, ULONG height,
                                  RingLines lines, const OutputColour& colour,
                                  BottomUpPlan plan = {}, ULONG stripes = 1) {
        // The source size is that of the ring frame and the destination size is the caller's;
        // where they differ, the output scales. Checks in this function are EXPECT, because ASSERT
        // cannot be used in a function that returns a value.
        OutputProgram p;
        p.sourceWidth = g.width;
        p.sourceHeight = g.height;
        p.destinationWidth = p.outputWidth = width;
        p.destinationHeight = p.outputHeight = height;
        p.fourcc = Fourcc::YUY2;
        p.colour = colour;
        EXPECT_EQ(ProgramOutput(*access_, kAlignment, 0, p), STATUS_SUCCESS);

        // YUY2 takes two bytes a pixel and the lines are packed without padding, so 256 columns
        // give 512 bytes. ExpectBars and the fixed offsets in the tests rely on this.
        const ULONG stride = 2 * width;
        HostBuffer host(stride * height), programPage(PAGE_SIZE);
        std::vector<SCATTER_GATHER_ELEMENT> pages;
        // Describes the buffer one page at a time, each with its own bus address, so the program
        // is built from a list of pages rather than from one range.
        for (size_t at = 0; at < host.Size(); at += PAGE_SIZE) {
            SCATTER_GATHER_ELEMENT e{};
            e.Address.QuadPart = static_cast<LONGLONG>(host.Bus(at));
            e.Length = PAGE_SIZE;
            pages.push_back(e);
        }
        TransferProgram program;
        program.descriptors = reinterpret_cast<TransferDescriptor*>(programPage.At(0));
        program.busAddress.QuadPart = static_cast<LONGLONG>(programPage.Bus(0));
        // The descriptors share a single page, which limits how many the builder may write.
        program.capacity = PAGE_SIZE / sizeof(TransferDescriptor);
        TransferPicture picture;
        picture.fourcc = Fourcc::YUY2;
        picture.width = width;
        picture.height = height;
        picture.stride = stride;
        // Exactly one stage may turn the picture over. This flag makes the transfer do it; the
        // plan's other flag goes into the stripes below and makes the output do it.
        picture.bottomUp = plan.transferWritesBottomUp;
        EXPECT_EQ(EnableTransferEngine(*access_, 0), STATUS_SUCCESS);
        EXPECT_EQ(
            BuildTransferProgram(&program, pages.data(), static_cast<ULONG>(pages.size()), picture),
            STATUS_SUCCESS);
        // Counts lines of the source in the ring, not of the scaled destination; a single field
        // has half of the frame's lines.
        const ULONG total = lines == RingLines::kFrame ? g.height : g.height / 2;
        for (ULONG n = 0; n < stripes; ++n) {
            // Computing both ends from the total makes the stripes meet without gaps or overlaps:
            // 96 lines in 3 stripes give 0-32, 32-64 and 64-96. With 100 lines the last stripe
            // would take the remainder and be 34 lines long.
            const ULONG first = total * n / stripes, next = total * (n + 1) / stripes;
            const OutputStripe stripe{
                0, g.width, first, next - first, plan.outputReadsBottomUp, n + 1 == stripes};
            EXPECT_EQ(StartOutputFromRing(*access_, 0, channel_, 0, index, lines, stripe),
                      STATUS_SUCCESS);
            // The transfer covers the whole picture, so it is started once, after the first
            // stripe; the later stripes feed the transfer already running.
            if (n == 0) {
                EXPECT_EQ(StartTransfer(*access_, 0, program), STATUS_SUCCESS);
            }
            Advance(qn::sim::test::kMillisecond);
        }
        const ULONG status = TransferEngineBase(0) + TransferEngineRegister::kStatus;
        // The loop ends silently after 100 ms; it is the completion check after it that reports a
        // transfer that did not finish.
        for (int ms = 0;
             ms < 100 && !(access_->ReadRegister(status) & kTransferStatusResultLatched); ++ms)
            Advance(qn::sim::test::kMillisecond);
        EXPECT_TRUE(DecodeTransferResult(AcknowledgeTransferInterrupt(*access_, 0)).completed);
        EXPECT_EQ(StopTransferEngine(*access_, 0), STATUS_SUCCESS);
        // The picture is copied out because the host buffer is released when this function
        // returns.
        return std::vector<uint8_t>(host.At(0), host.At(0) + stride * height);
    }

    // A YUY2 pair is stored as Y0, Cb, Y1, Cr. With x at the start of a pair, bytes 0, 1 and 3 are
    // therefore its first luma and the shared chroma samples.
    static void ExpectBars(const std::vector<uint8_t>& yuy2, ULONG width, ULONG line) {
        const uint8_t* row = yuy2.data() + 2 * width * line;
        for (int i = 0; i < 8; ++i) {
            // At 256 columns a bar is 32 wide and the samples fall at 16, 48 and so on up to 240;
            // at 128 columns they fall at 8 to 120. Staying in the middle keeps scaling filters at
            // the bar edges out of the comparison.
            const ULONG x = (2 * i + 1) * width / 16 & ~1u;  // the middle of bar i, a pair start
            const Yuv e = Bar709(kBarOrder[i]);
            EXPECT_NEAR(row[2 * x], e.y, kTolerance) << "bar " << i << " line " << line;
            EXPECT_NEAR(row[2 * x + 1], e.cb, kTolerance) << "bar " << i << " line " << line;
            EXPECT_NEAR(row[2 * x + 3], e.cr, kTolerance) << "bar " << i << " line " << line;
        }
    }

    // SetUp hands the raw pointer to channel_, so the channel must not be used once TearDown has
    // reset this.
    std::unique_ptr<SimRegisterAccess> access_;
    CaptureChannel channel_;
};

// The output side is fixed to BT.709 limited whatever the input is, which lets ExpectBars compare
// each picture with the same Bar709 values.
OutputColour To709Limited(ULONG inFormat, ULONG inRange) {
    OutputColour c;
    c.inputFormat = inFormat;
    c.inputRange = inRange;
    c.outputFormat = hw::kBt709;
    c.outputRange = QuantizationRange::kLimited;
    c.clampRange = ClampRange::kLimited;
    return c;
}

// Follows one frame from source to host memory: attach, wait for the ring, read the entry,
// transfer it and check the bytes. The second case differs in the input colour alone, so it tests
// the matrix chosen for RGB.
TEST_F(EndToEndTest, ProgressivePatternArrivesInHostMemoryWithItsFrameCode) {
    struct Case {
        SignalColour colour;
    };
    const Case cases[] = {
        {{sim::ColourFormat::Bt709, QuantRange::Limited, 8}},
        // RGB through the matrix into BT.709: the same bars must come out.
        {{sim::ColourFormat::Rgb, QuantRange::Full, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.colour.format));
        Attach(SignalTiming::Small(256, 96, 60), c.colour);
        const std::optional<ULONG> index = WaitForFrame();
        ASSERT_TRUE(index.has_value());
        RingFrame frame;
        ASSERT_EQ(channel_.ReadRingFrame(*index, &frame), STATUS_SUCCESS);
        EXPECT_EQ(frame.state, RingState::kComplete);
        const std::vector<uint8_t> picture = Transfer(
            *index, frame.geometry, 256, 96, RingLines::kFrame,
            To709Limited(static_cast<ULONG>(c.colour.format), static_cast<ULONG>(c.colour.range)));
        // The first line carries the frame code, read from the Y samples; its time is the
        // frame-start time the ring recorded for this entry.
        const std::optional<FrameCode> code = DecodeFrameCode(picture.data(), 256, 2, 126);
        ASSERT_TRUE(code.has_value());
        // Equal times prove that the picture is the very frame the ring entry describes, not an
        // older or newer one.
        EXPECT_EQ(code->time, frame.startTime[0]);
        ExpectBars(picture, 256, 20);
        ExpectBars(picture, 256, 60);
        // Detaches the source and stops capture so that the next case can attach another signal
        // and configure the channel afresh.
        fn().AttachVideoSource(0, nullptr);
        channel_.StopCapture();
    }
}

TEST_F(EndToEndTest, ScaledDownByTwoKeepsBarsInPlace) {
    Attach(SignalTiming::Small(256, 96, 60), {sim::ColourFormat::Bt709, QuantRange::Limited, 8});
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    RingFrame frame;
    ASSERT_EQ(channel_.ReadRingFrame(*index, &frame), STATUS_SUCCESS);
    const std::vector<uint8_t> picture =
        Transfer(*index, frame.geometry, 128, 48, RingLines::kFrame,
                 To709Limited(hw::kBt709, QuantizationRange::kLimited));
    ExpectBars(picture, 128, 15);
}

TEST_F(EndToEndTest, ABottomUpPictureIsTurnedOverExactlyOnce) {
    Attach(SignalTiming::Small(256, 96, 60), {sim::ColourFormat::Bt709, QuantRange::Limited, 8});
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    RingFrame frame;
    ASSERT_EQ(channel_.ReadRingFrame(*index, &frame), STATUS_SUCCESS);
    // The same ring frame is transferred twice, whole and then in three stripes, since
    // PlanBottomUp is told whether stripes are used when it picks the stage that turns the picture
    // over.
    for (bool striped : {false, true}) {
        SCOPED_TRACE(striped);
        const std::vector<uint8_t> picture =
            Transfer(*index, frame.geometry, 256, 96, RingLines::kFrame,
                     To709Limited(hw::kBt709, QuantizationRange::kLimited),
                     PlanBottomUp(true, striped), striped ? 3 : 1);
        // The picture's first line (the frame code) is the buffer's last; the top one is not.
        const std::optional<FrameCode> code =
            DecodeFrameCode(picture.data() + 512 * 95, 256, 2, 126);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(code->time, frame.startTime[0]);
        EXPECT_FALSE(DecodeFrameCode(picture.data(), 256, 2, 126).has_value());
        ExpectBars(picture, 256, 95 - 20);
    }
}

TEST_F(EndToEndTest, InterlacedFieldsAreWovenIntoOneFrame) {
    Attach(SignalTiming::Small(256, 96, 60, true),
           {sim::ColourFormat::Bt709, QuantRange::Limited, 8});
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    RingFrame frame;
    ASSERT_EQ(channel_.ReadRingFrame(*index, &frame), STATUS_SUCCESS);
    EXPECT_EQ(frame.totalLines, 96u);
    // The fields start at different times, so their codes differ, and the checks below can tell
    // which field landed on which line.
    EXPECT_GT(frame.startTime[1], frame.startTime[0]);
    const std::vector<uint8_t> picture =
        Transfer(*index, frame.geometry, 256, 96, RingLines::kFrame,
                 To709Limited(hw::kBt709, QuantizationRange::kLimited));
    // Both fields' first lines carry a code: frame lines 0 and 1.
    const std::optional<FrameCode> top = DecodeFrameCode(picture.data(), 256, 2, 126);
    const std::optional<FrameCode> bottom = DecodeFrameCode(picture.data() + 512, 256, 2, 126);
    ASSERT_TRUE(top.has_value());
    ASSERT_TRUE(bottom.has_value());
    EXPECT_EQ(top->time, frame.startTime[0]);
    EXPECT_EQ(bottom->time, frame.startTime[1]);
    // An even and an odd line are checked because they come from different fields.
    ExpectBars(picture, 256, 20);
    ExpectBars(picture, 256, 21);
}

// The device's side of an upload as far as the board is concerned: its interrupt path sets the
// upload-done event when channel 0 reports bit 9, and the transfer-done event when engine 2 has
// gone idle. The model finishes an upload while the window's start is written, so the check runs
// right after each write.
class UploadInterruptPath : public RegisterAccess {
  public:
    // Keeps a reference and two pointers without owning them, so the wrapped access and both
    // events must outlive this object.
    UploadInterruptPath(RegisterAccess& board, PKEVENT uploadDone, PKEVENT transferDone)
        : board_(board), uploadDone_(uploadDone), transferDone_(transferDone) {}
    ULONG ReadRegister(ULONG offset) override { return board_.ReadRegister(offset); }
    void WriteRegister(ULONG offset, ULONG value) override {
        // The write is passed on first, because it is what makes the model carry out the upload;
        // checking before it would find neither event.
        board_.WriteRegister(offset, value);
        if (offset != UploadRegister::kStart)
            return;
        const ULONG events = CaptureChannelBase(0) + CaptureRegister::kEventStatus;
        const ULONG bits = board_.ReadRegister(events);
        // When bit 9 is set, every bit that was read is acknowledged with it; otherwise the status
        // register is left as it was.
        if (bits & 0x200) {
            board_.WriteRegister(events, bits);
            KeSetEvent(uploadDone_, 0, FALSE);
        }
        const ULONG status =
            TransferEngineBase(kUploadTransferEngine) + TransferEngineRegister::kStatus;
        // Checked independently of the upload-done bit, as the driver is given a separate event
        // for each of the two.
        if ((board_.ReadRegister(status) & kTransferStatusBusy) == 0)
            KeSetEvent(transferDone_, 0, FALSE);
    }
    void SleepMilliseconds(ULONG ms) override { board_.SleepMilliseconds(ms); }
    void WaitMicroseconds(ULONG us) override { board_.WaitMicroseconds(us); }
    void DelayMicroseconds(ULONG us) override { board_.DelayMicroseconds(us); }

  private:
    RegisterAccess& board_;
    PKEVENT uploadDone_, transferDone_;
};

// Offers one fixed path, output 1 with a single program, and keeps no count of its use. That is
// enough here because the tests upload one picture after another.
class OnePath : public TransferPathSource {
  public:
    explicit OnePath(HostBuffer& page) {
        // The CPU pointer and the bus address refer to the same page: the driver writes
        // descriptors through the first and the engine fetches them through the second.
        program_.descriptors = reinterpret_cast<TransferDescriptor*>(page.At(0));
        program_.busAddress.QuadPart = static_cast<LONGLONG>(page.Bus(0));
        program_.capacity = PAGE_SIZE / sizeof(TransferDescriptor);
    }
    NTSTATUS AcquirePath(ULONG* output, TransferProgram** program) override {
        *output = 1;
        *program = &program_;
        return STATUS_SUCCESS;
    }
    void ReleasePath(ULONG) override {}

  private:
    TransferProgram program_;
};

class UploadEndToEndTest : public VideoTest {
  protected:
    // The window ends at byte 4 * (2 + 8) = 40 of a 64-byte line, so it fits within the pitch with
    // room left on both sides.
    static constexpr ULONG kTarget = 0xA000000, kPitch = 64, kWidth = 8, kHeight = 4;

    void SetUp() override {
        VideoTest::SetUp();
        access_ = std::make_unique<SimRegisterAccess>(fn());
        KeInitializeMutex(&mutex_, 0);
        // Notification events stay signalled until they are cleared, so one set during the
        // register write is still seen by a wait that begins later.
        KeInitializeEvent(&uploadDone_, NotificationEvent, FALSE);
        KeInitializeEvent(&transferDone_, NotificationEvent, FALSE);
        // The driver is given this wrapper instead of access_, so its write to the start register
        // sets the events within the same call.
        path_ = std::make_unique<UploadInterruptPath>(*access_, &uploadDone_, &transferDone_);
        // A host picture of distinct colours, 32-bit (B, G, R, A).
        for (ULONG y = 0; y < kHeight; ++y)
            for (ULONG x = 0; x < kWidth; ++x) {
                uint8_t* p = host_.At(4 * (y * kWidth + x));
                // No byte wraps: blue runs from 0 to 210, green from 10 to 190 and red from 255
                // down to 94. Blue changes with the column, green with the line and red with both,
                // so shifted pixels or swapped channels show up.
                p[0] = static_cast<uint8_t>(30 * x);
                p[1] = static_cast<uint8_t>(60 * y + 10);
                p[2] = static_cast<uint8_t>(255 - 20 * x - 7 * y);
                p[3] = 255;
            }
    }
    void TearDown() override {
        fn().TransferEngine(2).AttachSource(nullptr);
        fn().TransferEngine(2).AttachSink(nullptr);
        // path_ holds a reference to *access_, so it goes first.
        path_.reset();
        access_.reset();
        VideoTest::TearDown();
    }

    NTSTATUS Upload(ULONG format, ULONG range, bool bottomUp) {
        UploadContext c;
        c.registers = path_.get();
        c.pixelAlignment = kAlignment;
        c.uploadMutex = &mutex_;
        c.uploadDone = &uploadDone_;
        c.transferDone = &transferDone_;
        c.paths = &paths_;
        SCATTER_GATHER_ELEMENT element{};
        element.Address.QuadPart = static_cast<LONGLONG>(host_.Bus(0));
        // The picture is one contiguous range of 4 * 8 * 4 = 128 bytes.
        element.Length = 4 * kWidth * kHeight;
        UploadRequest r;
        r.address = kTarget;
        r.pitch = kPitch;
        r.column = 2;
        r.line = 1;
        r.width = kWidth;
        r.height = kHeight;
        r.elements = &element;
        r.elementCount = 1;
        r.sourcePitch = 4 * kWidth;
        // Source and window have the same size, so nothing is scaled and pixels can be compared
        // one to one.
        r.sourceWidth = kWidth;
        r.sourceHeight = kHeight;
        r.bottomUp = bottomUp;
        r.colourFormat = format;
        r.quantizationRange = range;
        return UploadPicture(c, r);
    }
    const uint8_t* Stored(ULONG x, ULONG y) {
        return video().Memory().Span(kTarget + (1 + y) * kPitch + 4 * (2 + x), 4);
    }
    // Gives the pixel at its place in host memory; for a bottom-up upload the caller mirrors y
    // itself.
    const uint8_t* Host(ULONG x, ULONG y) { return host_.At(4 * (y * kWidth + x)); }

    std::unique_ptr<SimRegisterAccess> access_;
    std::unique_ptr<UploadInterruptPath> path_;
    KMUTEX mutex_;
    KEVENT uploadDone_, transferDone_;
    HostBuffer host_{PAGE_SIZE}, programPage_{PAGE_SIZE};
    // Declared after programPage_ because members are initialised in order of declaration and this
    // one uses the page.
    OnePath paths_{programPage_};
};

TEST_F(UploadEndToEndTest, RgbPictureLandsAtItsPlaceAndBottomUpIsTurnedOnce) {
    for (bool bottomUp : {false, true}) {
        // Both passes write to the same window, so the second has to replace the first picture
        // with its mirror image to pass.
        ASSERT_EQ(Upload(hw::kRgb, QuantizationRange::kFull, bottomUp), STATUS_SUCCESS);
        for (ULONG y = 0; y < kHeight; ++y)
            for (ULONG x = 0; x < kWidth; ++x) {
                const uint8_t* s = Stored(x, y);
                const uint8_t* h = Host(x, bottomUp ? kHeight - 1 - y : y);
                EXPECT_NEAR(s[0], h[2], 1) << x << "," << y << " " << bottomUp;  // R
                EXPECT_NEAR(s[1], h[1], 1) << x << "," << y << " " << bottomUp;  // G
                EXPECT_NEAR(s[2], h[0], 1) << x << "," << y << " " << bottomUp;  // B
            }
    }
    // Nothing beside the window: the column before it and the line above it.
    EXPECT_EQ(*video().Memory().Span(kTarget + kPitch + 4, 4), 0);
    EXPECT_EQ(*video().Memory().Span(kTarget + 8, 4), 0);
    // The upload mode must be off again once the upload has returned.
    EXPECT_EQ(R(UploadRegister::kMode), 0u);
}

TEST_F(UploadEndToEndTest, YcbcrStorageMatchesTheClosedFormConversion) {
    ASSERT_EQ(Upload(hw::kBt601, QuantizationRange::kLimited, false), STATUS_SUCCESS);
    const double kr = 0.299, kb = 0.114;
    for (ULONG y = 0; y < kHeight; ++y)
        for (ULONG x = 0; x < kWidth; ++x) {
            const uint8_t* h = Host(x, y);
            const double r = h[2] / 255.0, g = h[1] / 255.0, b = h[0] / 255.0;
            // Green takes the rest of the weights, 1 - 0.299 - 0.114 = 0.587. The first pixel (R
            // 255, G 10, B 0) has a luma of about 0.322.
            const double luma = kr * r + (1 - kr - kb) * g + kb * b;
            const uint8_t* s = Stored(x, y);  // (Cr, Y, Cb)
            // 112 is half the limited chroma range of 224. For the first pixel the three expected
            // codes are about Cr 236.3, Y 86.5 and Cb 87.3.
            EXPECT_NEAR(s[0], 128 + 112 * (r - luma) / (1 - kr), kTolerance) << x << "," << y;
            EXPECT_NEAR(s[1], 16 + 219 * luma, kTolerance) << x << "," << y;
            EXPECT_NEAR(s[2], 128 + 112 * (b - luma) / (1 - kb), kTolerance) << x << "," << y;
        }
}

}  // namespace
}  // namespace qn::test::engines
