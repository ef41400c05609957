// Picture uploads through transfer engine 2, a processing output and the upload window: the
// sequence of register writes, the colour conversion into the stored format, the transfer program
// over the host picture, and the clean-up after success, a time-out or a refused request.
#include <gtest/gtest.h>

#include <vector>

#include "driver/board/video/colour_matrix.h"
#include "driver/board/video/picture_upload.h"
#include "driver/board/video/processing_output.h"
#include "driver/board/video/transfer_engine.h"
#include "tests/driver/board/video/recording_registers.h"
#include "tests/support/kernel_fixture.h"

namespace qn::test {
namespace {

constexpr ULONG kEngine2 = 0x3C0;

class FakePaths : public TransferPathSource {
  public:
    explicit FakePaths(ULONG output) : output_(output) {
        program_.descriptors = descriptors_.data();
        program_.capacity = static_cast<ULONG>(descriptors_.size());
        program_.busAddress.QuadPart = 0x7000000;
    }
    NTSTATUS AcquirePath(ULONG* output, TransferProgram** program) override {
        if (fail_)
            return STATUS_INSUFFICIENT_RESOURCES;
        ++held_;
        *output = output_;
        *program = &program_;
        return STATUS_SUCCESS;
    }
    void ReleasePath(ULONG output) override {
        EXPECT_EQ(output, output_);
        --held_;
    }
    int held_ = 0;
    bool fail_ = false;
    TransferProgram program_;

  private:
    ULONG output_;
    std::vector<TransferDescriptor> descriptors_ = std::vector<TransferDescriptor>(256);
};

class UploadTest : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        KeInitializeMutex(&mutex_, 0);
        KeInitializeEvent(&uploadDone_, NotificationEvent, FALSE);
        KeInitializeEvent(&transferDone_, NotificationEvent, FALSE);
        context_.registers = &regs_;
        context_.pixelAlignment = 4;
        context_.uploadMutex = &mutex_;
        context_.uploadDone = &uploadDone_;
        context_.transferDone = &transferDone_;
        context_.paths = &paths_;
        // Hardware that finishes as soon as the window starts.
        regs_.OnWrite([this](ULONG offset, ULONG value) {
            if (offset == UploadRegister::kStart && value == 1) {
                if (finishWindow_)
                    KeSetEvent(&uploadDone_, 0, FALSE);
                if (finishTransfer_)
                    KeSetEvent(&transferDone_, 0, FALSE);
            }
        });
        // A picture of 102 x 10 pixels, 32 bits each, in one host range with a 416-byte pitch.
        element_.Address.QuadPart = 0x5000000;
        element_.Length = 416 * 10;
        request_.address = 0x800000;
        request_.pitch = 4096;
        request_.column = 8;
        request_.line = 3;
        request_.width = 100;
        request_.height = 10;
        request_.elements = &element_;
        request_.elementCount = 1;
        request_.sourcePitch = 416;
        request_.sourceWidth = 102;
        request_.sourceHeight = 10;
    }
    ULONG Out(ULONG r) const { return ProcessingOutputBase(1) + r; }

    // The board is left idle: output off, upload mode off, engine 2 stopped and cleared, the
    // path back in the pool and the mutex free.
    void ExpectCleanedUp() {
        EXPECT_EQ(regs_.Get(Out(OutputRegister::kControl)), 0u);
        EXPECT_EQ(regs_.Get(UploadRegister::kMode), 0u);
        EXPECT_EQ(regs_.Get(kEngine2 + TransferEngineRegister::kControl), 0u);
        const std::vector<ULONG> status =
            regs_.WritesTo(kEngine2 + TransferEngineRegister::kStatus);
        ASSERT_GE(status.size(), 2u);
        EXPECT_EQ(status[status.size() - 2], 4u);
        EXPECT_EQ(status.back(), 2u);
        EXPECT_EQ(paths_.held_, 0);
        EXPECT_EQ(KeReadStateMutex(&mutex_), 1);
    }

    RecordingRegisters regs_;
    FakePaths paths_{1};
    KMUTEX mutex_;
    KEVENT uploadDone_, transferDone_;
    UploadContext context_;
    SCATTER_GATHER_ELEMENT element_{};
    UploadRequest request_;
    bool finishWindow_ = true, finishTransfer_ = true;
};

TEST_F(UploadTest, ProgramsTheEngineTheOutputAndTheWindowInOrder) {
    request_.colourFormat = ColourFormat::kBt709;
    request_.quantizationRange = QuantizationRange::kLimited;
    request_.modeB = true;
    ASSERT_EQ(UploadPicture(context_, request_), STATUS_SUCCESS);

    const long enable = regs_.IndexOf(kEngine2 + TransferEngineRegister::kControl, 1);
    const long mode = regs_.IndexOf(UploadRegister::kMode, 1);
    const ULONG control = OutputControl::kEnable | OutputControl::kPictureSource | 0xE0u |
                          0x23u << 24;  // bits 5, 6 and 7 (mode B); the code of VYUA
    const long output = regs_.IndexOf(Out(OutputRegister::kControl), control);
    const long program =
        regs_.IndexOf(kEngine2 + TransferEngineRegister::kProgramLength, paths_.program_.length);
    const long start = regs_.IndexOf(UploadRegister::kStart, 1);
    ASSERT_GE(enable, 0);
    EXPECT_LT(enable, mode);
    EXPECT_LT(mode, output);
    EXPECT_LT(output, program);
    EXPECT_LT(program, start);
    EXPECT_EQ(regs_.Get(UploadRegister::kDestination), 0x800000u + 3 * 4096 + 8 * 4);
    EXPECT_EQ(regs_.Get(UploadRegister::kPitch), 4096u);
    EXPECT_EQ(regs_.Get(UploadRegister::kSize), 400u | 9u << 16);

    // The source is cut to the alignment (102 -> 100 columns) and scaled onto 100 x 10.
    EXPECT_EQ(regs_.Get(Out(OutputRegister::kSourceSize)), 99u | 9u << 16);
    EXPECT_EQ(regs_.Get(Out(OutputRegister::kHorizontalScale)), 4096u);
    // Full-range RGB into BT.709 limited with the limited clamps.
    ColourMatrixRequest q;
    q.outputFormat = ColourFormat::kBt709;
    q.outputRange = QuantizationRange::kLimited;
    q.clampRange = ClampRange::kLimited;
    ColourMatrixWords expected;
    ASSERT_EQ(BuildColourMatrix(q, &expected), STATUS_SUCCESS);
    for (ULONG i = 0; i < kColourMatrixWordCount; ++i)
        EXPECT_EQ(regs_.Get(Out(OutputRegister::kColourMatrix + 4 * i)), expected.words[i]);

    // The program reads 400 bytes from each of the ten source lines, top line first.
    ASSERT_EQ(paths_.program_.length, 10u);
    EXPECT_EQ(paths_.program_.descriptors[0].addressLow, 0x5000000u);
    EXPECT_EQ(paths_.program_.descriptors[0].control & kDescriptorByteCountMask, 400u);
    EXPECT_EQ(paths_.program_.descriptors[9].addressLow, 0x5000000u + 9 * 416);
    ExpectCleanedUp();
}

TEST_F(UploadTest, ABottomUpPictureIsTurnedOverByTheTransferAlone) {
    request_.bottomUp = true;
    ASSERT_EQ(UploadPicture(context_, request_), STATUS_SUCCESS);
    EXPECT_EQ(paths_.program_.descriptors[0].addressLow, 0x5000000u + 9 * 416);
    EXPECT_EQ(paths_.program_.descriptors[9].addressLow, 0x5000000u);
    // The output reads the stream as it comes: no source pitch (negative or not) is programmed.
    EXPECT_FALSE(regs_.Written(Out(OutputRegister::kSourcePitch)));
    // RGB storage keeps the full clamps and the RGBA code.
    request_.bottomUp = false;
    request_.colourFormat = ColourFormat::kRgb;
    regs_.ClearLog();
    ASSERT_EQ(UploadPicture(context_, request_), STATUS_SUCCESS);
    EXPECT_EQ(regs_.WritesTo(Out(OutputRegister::kControl)).front() >> 24, 0x23u);
    EXPECT_EQ(regs_.Get(Out(OutputRegister::kColourMatrix + 8)), 1023u << 22);
}

TEST_F(UploadTest, ATimeOutIsReportedAsAFailure) {
    struct Case {
        bool window, transfer;
    };
    for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        finishWindow_ = c.window;
        finishTransfer_ = c.transfer;
        KeClearEvent(&uploadDone_);
        KeClearEvent(&transferDone_);
        EXPECT_EQ(UploadPicture(context_, request_), STATUS_IO_DEVICE_ERROR)
            << c.window << c.transfer;
        ExpectCleanedUp();
    }
}

TEST_F(UploadTest, RefusedRequestsTouchNothing) {
    struct Case {
        const char* what;
        void (*change)(UploadRequest&);
    };
    const Case cases[] = {
        {"zero width", [](UploadRequest& r) { r.width = 0; }},
        {"zero height", [](UploadRequest& r) { r.height = 0; }},
        {"width beyond the window", [](UploadRequest& r) { r.width = 0x4000; }},
        {"source narrower than the granule", [](UploadRequest& r) { r.sourceWidth = 3; }},
        {"destination beyond 4 GiB", [](UploadRequest& r) { r.address = 0xFFFFF000u; }},
        {"constant-luminance storage", [](UploadRequest& r) { r.colourFormat = 5; }},
        {"no source pages", [](UploadRequest& r) { r.elementCount = 0; }},
    };
    for (const Case& c : cases) {
        UploadRequest r = request_;
        c.change(r);
        EXPECT_EQ(UploadPicture(context_, r), STATUS_INVALID_PARAMETER) << c.what;
    }
    EXPECT_TRUE(regs_.Writes().empty());
}

TEST_F(UploadTest, FailuresAfterTheStartStillLeaveTheBoardIdle) {
    // The host picture ends before the source does: the builder refuses, nothing is started.
    element_.Length = 416 * 5;
    EXPECT_EQ(UploadPicture(context_, request_), STATUS_BUFFER_TOO_SMALL);
    EXPECT_FALSE(regs_.Written(UploadRegister::kStart));
    ExpectCleanedUp();
    // No transfer path to be had.
    element_.Length = 416 * 10;
    paths_.fail_ = true;
    EXPECT_EQ(UploadPicture(context_, request_), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(regs_.Get(UploadRegister::kMode), 0u);
    EXPECT_EQ(KeReadStateMutex(&mutex_), 1);
}

}  // namespace
}  // namespace qn::test
