// The direct video capture end to end through the client API: frames of the ring transferred into
// a client's own buffers (locked for the request, or pinned before) by each frame selector, the
// results oldest first, the session's states and limits, and what closing gives back.
#include <memory>

#include "driver/board/video/pixel_formats.h"
#include "driver/control/direct_video_capture.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/host/io_stats.h"
#include "shared/control/device_records.h"
#include "shared/control/property_parameters.h"
#include "shared/control/session_records.h"
#include "sim/video/frame_code.h"
#include "tests/driver/control/control_fixture.h"

namespace qn::test {
namespace {

using plat::clock::kMillisecond;

constexpr uint16_t kWidth = 640;
constexpr uint16_t kHeight = 360;
// Two bytes per pixel make a line of 1280 bytes, so kPicture comes to 1280 * 360 = 460800 bytes.
constexpr ULONG kStride = kWidth * 2;
constexpr size_t kPicture = size_t{kStride} * kHeight;
// Extra bytes that tests allocate behind the picture and fill with kFill. No request covers them,
// so a changed byte there shows a write past the end.
constexpr size_t kGuard = 4096;
constexpr uint8_t kFill = 0xCC;

// Tests call OpenWithSignal, then OpenCapture, which hands event_ to the session. Queue passes
// requests in, and Finished waits on event_ before reading the oldest result through Result.
class DirectCaptureTest : public ControlTest {
  protected:
    // A failed ASSERT here returns from this helper only, and the calling test goes on. TearDown
    // therefore copes with source_ or event_ never having been set.
    void OpenWithSignal() {
        Open("kauri");
        source_ = PlugCapturingSource();
        ASSERT_NE(source_, nullptr);
        ASSERT_EQ(user_.CreateEvent(true, &event_), STATUS_SUCCESS);
    }
    // The filters close first because an open capture session was given event_, and the base
    // teardown comes last. A test that has already reset source_ skips the disconnect.
    void TearDown() override {
        CloseFilters();
        if (event_ != 0)
            user_.CloseEvent(event_);
        if (source_)
            fn().ConnectHdmi(0, nullptr);
        ControlTest::TearDown();
    }

    Reply OpenCapture() {
        return Set(KSPROPERTY_CAPTURE_DIRECT_VIDEO_OPEN, BytesOf(ULONG64{event_}));
    }
    // A YUY2 request for `buffer` (its first kPicture bytes).
    static control::CaptureRequest Request(const uint8_t* buffer, int8_t selector,
                                           uint64_t context) {
        // Value initialisation leaves the remaining fields, such as physicalList and the overlay
        // ones, at zero, so a test sets only what it is about.
        control::CaptureRequest r{};
        r.pixelFormat = Fourcc::YUY2;
        r.width = kWidth;
        r.height = kHeight;
        r.frameSelector = selector;
        r.bufferAddress = reinterpret_cast<uint64_t>(buffer);
        // The size given is the picture's, not the vector's, which keeps the guard bytes outside
        // the request.
        r.bufferBytes = static_cast<uint32_t>(kPicture);
        r.stride = kStride;
        r.context = context;
        return r;
    }
    Reply Queue(const control::CaptureRequest& r) {
        return Set(KSPROPERTY_CAPTURE_DIRECT_VIDEO_REQUEST, BytesOf(r));
    }
    control::CaptureResult Result() {
        const Reply reply = Get(KSPROPERTY_CAPTURE_DIRECT_VIDEO_RESULT, 26);
        EXPECT_EQ(reply.status, STATUS_SUCCESS);
        EXPECT_EQ(reply.returned, 26u);
        return ValueOf<control::CaptureResult>(reply.data);
    }
    // Waits for the client's event, then reads the oldest result.
    control::CaptureResult Finished() {
        // The event alone does not prove that the oldest request is done, so callers that need a
        // finished one check `finished` and call again.
        EXPECT_EQ(user_.WaitEvent(event_, 2000 * kMillisecond), STATUS_SUCCESS);
        return Result();
    }
    control::FrameRingStatus Ring() {
        return ValueOf<control::FrameRingStatus>(
            Get(KSPROPERTY_CAPTURE_FRAME_RING_STATUS, 13).data);
    }
    static std::optional<qn::sim::FrameCode> Code(const std::vector<uint8_t>& buffer) {
        // An empty optional means that no frame code could be read, which the tests take as no
        // captured frame in the buffer.
        return qn::sim::DecodeFrameCode(buffer.data(), kWidth, 2, 128u);
    }
    static bool GuardIntact(const std::vector<uint8_t>& buffer) {
        // A buffer of exactly kPicture bytes has no guard, and the loop then passes without
        // checking anything.
        for (size_t i = kPicture; i < buffer.size(); ++i) {
            if (buffer[i] != kFill)
                return false;
        }
        return true;
    }

    std::shared_ptr<qn::sim::HdmiSource> source_;
    Handle event_ = 0;
};

TEST_F(DirectCaptureTest, FramesArriveInTheClientsBufferByEachSelector) {
    OpenWithSignal();
    // The expected status is the one for a session that is not open, although the buffer address
    // is null as well.
    EXPECT_EQ(Queue(Request(nullptr, -2, 0)).status, STATUS_INVALID_DEVICE_STATE);
    ASSERT_EQ(OpenCapture().status, STATUS_SUCCESS);
    // Opening twice is refused and leaves the first open.
    EXPECT_EQ(OpenCapture().status, STATUS_DEVICE_BUSY);

    // Nothing queued.
    control::CaptureResult none = Result();
    // With nothing queued the read still succeeds, and the slot value tells the client so. The
    // unary plus yields a temporary, so the macro's reference does not bind to the record's own
    // field.
    EXPECT_EQ(+none.frameSlot, control::kNoFrameSlot);
    EXPECT_EQ(+none.context, 0u);
    EXPECT_EQ(+none.finished, 0);

    const ULONG slots = device().CaptureEngine(0)->RingFrames();
    // Index 0 serves selectors -2 and -4, index 1 serves -1 and -3. The start value -1 is never a
    // slot taken, as slots are asserted to be 0 or more.
    LONG taken[2] = {-1, -1};  // by the last request for the newest frame, the one being captured
    const struct {
        const char* what;
        int8_t selector;
    } cases[] = {
        {"slot 0", 0},
        {"the newest complete frame", -2},
        {"the next complete frame", -4},
        {"the frame being captured", -1},
        {"the next frame captured", -3},
    };
    // The order of the cases matters: -2 must run before -4 and -1 before -3, because each waiting
    // selector is compared with the slot its counterpart took.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buffer(kPicture + kGuard, kFill);
        // Read before queueing, since the slots that -1 and -2 stand for move on as further frames
        // arrive.
        const control::FrameRingStatus before = Ring();
        ASSERT_EQ(Queue(Request(buffer.data(), c.selector, 0x1000 + c.selector)).status,
                  STATUS_SUCCESS);
        const control::CaptureResult r = Finished();
        // The context ties the result to its request. For selector -4 the unsigned sum wraps to
        // 0xFFC, the same value that was queued.
        EXPECT_EQ(+r.context, 0x1000u + c.selector);
        EXPECT_EQ(+r.finished, 1);
        EXPECT_EQ(+r.lines, kHeight);
        EXPECT_EQ(+r.bufferAddress, reinterpret_cast<uint64_t>(buffer.data()));
        // Checked before the cast below, where a negative slot would turn into a huge unsigned
        // number.
        ASSERT_GE(+r.frameSlot, 0);
        EXPECT_LT(static_cast<ULONG>(r.frameSlot), slots);
        if (c.selector == 0) {
            EXPECT_EQ(+r.frameSlot, 0);
        } else if (c.selector == -2) {
            EXPECT_EQ(+r.frameSlot, +before.selectorMinus2Slot);
        } else if (c.selector == -1) {
            EXPECT_EQ(+r.frameSlot, +before.selectorMinus1Slot);
        } else {
            // Waiting selectors take a slot other than the one the last request of their kind
            // took.
            EXPECT_NE(+r.frameSlot, taken[c.selector == -4 ? 0 : 1]);
        }
        // Even selectors go to index 0 and odd ones to index 1: -2 gives 2 % 2 = 0, -3 gives 3 % 2
        // = 1. The fixed slot 0 is not recorded.
        if (c.selector < 0)
            taken[(-c.selector) % 2 == 0 ? 0 : 1] = r.frameSlot;
        EXPECT_TRUE(Code(buffer).has_value()) << "no captured frame in the buffer";
        EXPECT_TRUE(GuardIntact(buffer)) << "written past the picture";
        // A finished result is read once.
        EXPECT_EQ(+Result().frameSlot, control::kNoFrameSlot);
    }

    // Two requests waiting for the next complete frame each take a new one, in order.
    std::vector<uint8_t> first(kPicture + kGuard, kFill);
    std::vector<uint8_t> second(kPicture + kGuard, kFill);
    // Both requests are queued before either is waited for, so contexts 1 and 2 show the order in
    // which results come back.
    ASSERT_EQ(Queue(Request(first.data(), -4, 1)).status, STATUS_SUCCESS);
    ASSERT_EQ(Queue(Request(second.data(), -4, 2)).status, STATUS_SUCCESS);
    control::CaptureResult r1 = Finished();
    // The oldest request can be reported while still unfinished, so the read is repeated until it
    // is done.
    while (r1.finished == 0)
        r1 = Finished();
    EXPECT_EQ(+r1.context, 1u);
    // Read without waiting, since the second request may already have finished by now. The event
    // is waited for again only if it has not.
    control::CaptureResult r2 = Result();
    while (r2.finished == 0)
        r2 = Finished();
    EXPECT_EQ(+r2.context, 2u);
    ASSERT_TRUE(Code(first).has_value());
    ASSERT_TRUE(Code(second).has_value());
    // A strictly greater counter rules out that both requests were given the same frame.
    EXPECT_GT(Code(second)->counter, Code(first)->counter);

    EXPECT_EQ(Set(KSPROPERTY_CAPTURE_DIRECT_VIDEO_CLOSE, {}).status, STATUS_SUCCESS);
    EXPECT_EQ(Set(KSPROPERTY_CAPTURE_DIRECT_VIDEO_CLOSE, {}).status, STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(Get(KSPROPERTY_CAPTURE_DIRECT_VIDEO_RESULT, 26).status, STATUS_INVALID_DEVICE_STATE);
    // Open again after a close.
    EXPECT_EQ(OpenCapture().status, STATUS_SUCCESS);
}

// A request with an overlay image: the image is referenced when the request is taken, so the
// filter's own release while the request waits frees nothing, and the frame shows the image (here
// opaque zeros) inside the rectangle and the video elsewhere; the last reference goes with the
// request.
TEST_F(DirectCaptureTest, AnOverlayInARequestIsHeldUntilTheRequestEnds) {
    OpenWithSignal();
    ASSERT_EQ(OpenCapture().status, STATUS_SUCCESS);
    // Taken before the image is created, so the comparison at the end covers the image's own
    // memory too.
    const ULONG64 freeBefore = device().FreeBoardMemoryBytes();
    const Reply created =
        Get(KSPROPERTY_CAPTURE_OVERLAY_IMAGE_CREATE, 8, BytesOf(control::OverlayImageSize{64, 32}));
    ASSERT_EQ(created.status, STATUS_SUCCESS);
    const uint64_t image = ValueOf<uint64_t>(created.data);
    std::vector<uint8_t> black(64 * 4 * 32, 0);
    // The fourth byte of each 4-byte pixel is set to 255, which makes the zero colour opaque.
    for (size_t i = 3; i < black.size(); i += 4)
        black[i] = 255;
    control::OverlayUpload upload{};
    upload.image = image;
    upload.sourceFormat = 1;
    upload.width = 64;
    upload.height = 32;
    upload.bufferAddress = reinterpret_cast<uint64_t>(black.data());
    upload.bufferBytes = static_cast<uint32_t>(black.size());
    upload.stride = 64 * 4;
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_OVERLAY_IMAGE_UPLOAD, BytesOf(upload)).status, STATUS_SUCCESS);

    std::vector<uint8_t> buffer(kPicture + kGuard, kFill);
    // Selector -3 waits for the next frame captured, which keeps the request pending while the
    // image is released below.
    control::CaptureRequest r = Request(buffer.data(), -3, 9);
    r.overlayImage = image;
    // The numbers are edges, not a size: x from 8 to 40 and y from 8 to 24. The check at (10, 30)
    // depends on this, as a height of 24 would reach down to 32.
    r.overlayRectangles[0] = {8, 8, 40, 24};
    r.overlayRectangleCount = 1;
    ASSERT_EQ(Queue(r).status, STATUS_SUCCESS);
    const Reply released =
        Get(KSPROPERTY_CAPTURE_OVERLAY_IMAGE_RELEASE, 4, BytesOf(control::HandleParameter{image}));
    ASSERT_EQ(released.status, STATUS_SUCCESS);
    EXPECT_EQ(ValueOf<uint32_t>(released.data), 1u);  // the request's
    control::CaptureResult result = Finished();
    while (result.finished == 0)
        result = Finished();
    EXPECT_EQ(+result.context, 9u);
    // Gives the first byte of a pixel: (38, 22) is at 22 * 1280 + 38 * 2 = 28236.
    const auto byte = [&](int x, int y) { return buffer[size_t(y) * kStride + size_t(x) * 2]; };
    // Zero differs from kFill, so a buffer that was never written fails here.
    EXPECT_EQ(byte(10, 10), 0);
    EXPECT_EQ(byte(38, 22), 0);
    EXPECT_NE(byte(50, 10), 0);
    EXPECT_NE(byte(10, 30), 0);
    EXPECT_TRUE(GuardIntact(buffer));
    // The request is gone and with it the last reference: the image and its memory.
    EXPECT_EQ(device().FreeBoardMemoryBytes(), freeBefore);
    // The handle died with the last reference, so naming it in a new request is refused.
    r.overlayImage = image;
    EXPECT_EQ(Queue(r).status, STATUS_INVALID_HANDLE);
}

TEST_F(DirectCaptureTest, RequestsAreCheckedBeforeAnythingIsWritten) {
    OpenWithSignal();
    ASSERT_EQ(OpenCapture().status, STATUS_SUCCESS);
    std::vector<uint8_t> buffer(kPicture + kGuard, kFill);
    const uint8_t* b = buffer.data();
    // Valid slots run from 0 to the ring's size minus 1, so the size itself is the first selector
    // past the end.
    const int8_t slots = static_cast<int8_t>(device().CaptureEngine(0)->RingFrames());
    // Each case starts from a valid request and changes only what it needs, so that the status can
    // be put down to that change.
    auto with = [&](auto change) {
        control::CaptureRequest r = Request(b, -2, 0);
        change(r);
        return r;
    };
    using R = control::CaptureRequest;
    const struct {
        const char* what;
        control::CaptureRequest request;
        NTSTATUS status;
    } refused[] = {
        {"a physical-page list", with([](R& r) { r.physicalList = 1; }), STATUS_ACCESS_DENIED},
        {"a selector below -4", with([](R& r) { r.frameSelector = -5; }), STATUS_INVALID_PARAMETER},
        {"a slot past the ring", with([&](R& r) { r.frameSelector = slots; }),
         STATUS_INVALID_PARAMETER},
        {"no width", with([](R& r) { r.width = 0; }), STATUS_INVALID_PARAMETER},
        {"beyond the largest output", with([](R& r) {
             r.width = 0xFFFF;
             // A line of 65535 pixels needs 131070 bytes. The stride of 131072 covers it, so a
             // short stride is not the reason for the refusal.
             r.stride = 0x20000;
         }),
         STATUS_INVALID_PARAMETER},
        {"an unknown format", with([](R& r) { r.pixelFormat = 0x31323334; }),
         STATUS_INVALID_PARAMETER},
        {"a stride short of a line", with([](R& r) { r.stride = kStride - 2; }),
         STATUS_INVALID_PARAMETER},
        {"a buffer short of the picture", with([](R& r) { r.bufferBytes = kPicture - 1; }),
         STATUS_BUFFER_TOO_SMALL},
        {"an overlay image never given", with([](R& r) { r.overlayImage = 7; }),
         STATUS_INVALID_HANDLE},
        {"memory that is not mapped", with([](R& r) { r.bufferAddress = ~uint64_t{0} << 47; }),
         STATUS_ACCESS_VIOLATION},
    };
    // The baseline for the whole test: a refused request must leave no MDL behind, and closing the
    // filters must return to this count.
    const size_t mdls = plat::io::LiveMdls();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Queue(c.request).status, c.status);
        EXPECT_EQ(plat::io::LiveMdls(), mdls);
    }
    // A refused request leaves no result to read either.
    EXPECT_EQ(+Result().frameSlot, control::kNoFrameSlot);
    EXPECT_EQ(buffer, std::vector<uint8_t>(kPicture + kGuard, kFill));

    // At most kMaxRequests are out at once; closing the filter with them gives everything back.
    // (The source stops, so that requests for the next new frame wait.)
    fn().ConnectHdmi(0, nullptr);
    // An empty source_ also tells TearDown that the input is already disconnected.
    source_.reset();
    Advance(200 * kMillisecond);
    // One buffer for each request allowed, and one more for the request that is refused.
    std::vector<std::vector<uint8_t>> buffers(DirectVideoCapture::kMaxRequests + 1,
                                              std::vector<uint8_t>(kPicture, kFill));
    ULONG queued = 0;
    // `queued` is both buffer index and context. It ends at kMaxRequests, which picks the spare
    // buffer for the request after the loop.
    for (; queued < DirectVideoCapture::kMaxRequests; ++queued)
        ASSERT_EQ(Queue(Request(buffers[queued].data(), -4, queued)).status, STATUS_SUCCESS);
    EXPECT_EQ(Queue(Request(buffers[queued].data(), -4, queued)).status,
              STATUS_INSUFFICIENT_RESOURCES);
    // Shows that the waiting requests do hold MDLs, without which the final comparison would prove
    // nothing.
    EXPECT_GT(plat::io::LiveMdls(), mdls);
    // Closed here rather than left to TearDown, while the buffers that the requests point to still
    // exist.
    CloseFilters();
    EXPECT_EQ(plat::io::LiveMdls(), mdls);
}

TEST_F(DirectCaptureTest, APinnedBufferStaysWhileARequestUsesIt) {
    OpenWithSignal();
    ASSERT_EQ(OpenCapture().status, STATUS_SUCCESS);
    std::vector<uint8_t> buffer(kPicture + kGuard, kFill);
    const control::UserBufferPin pin{reinterpret_cast<uint64_t>(buffer.data()),
                                     static_cast<uint32_t>(kPicture)};
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_USER_BUFFER_PIN, BytesOf(pin)).status, STATUS_SUCCESS);
    // Counted after the pin, so the pin's own lock is part of the baseline.
    const size_t mdls = plat::io::LiveMdls();
    ASSERT_EQ(Queue(Request(buffer.data(), -2, 5)).status, STATUS_SUCCESS);
    // The request uses the pinned buffer's lock: no MDL of its own.
    EXPECT_EQ(plat::io::LiveMdls(), mdls);
    // Only waits and does not read the result: until it is read, the request still counts as using
    // the buffer and the unpin below is refused.
    ASSERT_EQ(user_.WaitEvent(event_, 2000 * kMillisecond), STATUS_SUCCESS);
    const Bytes unpin = BytesOf(pin.address);
    EXPECT_EQ(Set(KSPROPERTY_CAPTURE_USER_BUFFER_UNPIN, unpin).status, STATUS_DEVICE_BUSY);
    // Reading the finished result ends the request's hold on the buffer, so the same unpin then
    // succeeds.
    const control::CaptureResult r = Result();
    EXPECT_EQ(+r.finished, 1);
    EXPECT_TRUE(Code(buffer).has_value());
    EXPECT_EQ(Set(KSPROPERTY_CAPTURE_USER_BUFFER_UNPIN, unpin).status, STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test
