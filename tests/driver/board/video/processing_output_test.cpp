// Processing outputs as programmed into a board model's register window: scaling, cropping,
// padding and fill, odd sizes and the pixel-alignment granule, sources in the ring and in board
// memory, overlay rectangles, and which single stage turns a bottom-up picture over.
#include <gtest/gtest.h>

#include <memory>

#include "driver/board/video/pixel_formats.h"
#include "driver/board/video/processing_output.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/sim_register_access.h"

namespace qn::test::engines {
namespace {

using qn::sim::test::SimTest;

using namespace OutputRegister;
constexpr uint32_t kSentinel = 0xDEADBEEF;

OutputProgram Scale(ULONG ws, ULONG hs, ULONG wo, ULONG ho) {
    OutputProgram p;
    p.sourceWidth = ws;
    p.sourceHeight = hs;
    p.destinationWidth = p.outputWidth = wo;
    p.destinationHeight = p.outputHeight = ho;
    p.fourcc = Fourcc::NV12;
    p.colour.inputFormat = ColourFormat::kBt709;
    p.colour.inputRange = QuantizationRange::kLimited;
    p.colour.outputFormat = ColourFormat::kBt709;
    p.colour.outputRange = QuantizationRange::kLimited;
    p.colour.clampRange = ClampRange::kLimited;
    return p;
}

class OutputTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        Make("kauri");
        access_ = std::make_unique<SimRegisterAccess>(fn());
        // Every register but the control word and the start, which the model acts on.
        for (ULONG u = 0; u < 2; ++u)
            for (ULONG r = kSourceAddress; r <= 284; r += 4)
                W(ProcessingOutputBase(u) + r, kSentinel);
    }
    void TearDown() override {
        access_.reset();
        SimTest::TearDown();
    }
    uint32_t Out(ULONG r, ULONG u = 0) { return R(ProcessingOutputBase(u) + r); }
    NTSTATUS Program(const OutputProgram& p, ULONG alignment = 4, ULONG u = 0) {
        return ProgramOutput(*access_, alignment, u, p);
    }

    std::unique_ptr<SimRegisterAccess> access_;
};

TEST_F(OutputTest, ScalingRegistersUpAndDown) {
    struct Case {
        ULONG ws, hs, wo, ho;
        ULONG horizontal, vertical;
    };
    const Case cases[] = {
        // 1080p to 720p: amount 1024 (one half more), step 1.5 in 1/4096.
        {1920, 1080, 1280, 720, 1024u << 20 | 6144u, 1024u << 20 | 6144u},
        // Up-scaling has no down-scale amount.
        {720, 480, 1920, 1080, 1536u, 1820u},
        // Same size.
        {640, 480, 640, 480, 4096u, 4096u},
        // A 2:1 reduction: amount 2048, step 8192.
        {3840, 2160, 1920, 1080, 2048u << 20 | 8192u, 2048u << 20 | 8192u},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Program(Scale(c.ws, c.hs, c.wo, c.ho)), STATUS_SUCCESS);
        EXPECT_EQ(Out(kHorizontalScale), c.horizontal) << c.ws << "->" << c.wo;
        EXPECT_EQ(Out(kVerticalScale), c.vertical) << c.hs << "->" << c.ho;
        EXPECT_EQ(Out(kSourceSize), (c.ws - 1) | (c.hs - 1) << 16);
        EXPECT_EQ(Out(kOutputSize), (c.wo - 1) | (c.ho - 1) << 16);
        EXPECT_EQ(Out(kPictureColumns), 0u | (c.wo - 1) << 16);
        EXPECT_EQ(Out(kPictureLines), 0u | (c.ho - 1) << 16);
    }
    // Covering the whole output needs no fill colour.
    EXPECT_EQ(Out(kFillComponent0), kSentinel);
    EXPECT_EQ(R(kFillOnlyClearRegister), 0x40000000u);
    EXPECT_EQ(Out(kControl),
              OutputControl::kEnable | ULONG{HardwareFormatCode(Fourcc::NV12)} << 24);
}

TEST_F(OutputTest, DownScaleAmountSaturatesAndExtremeReductionsAreRefused) {
    // 4000 -> 1000 wants an amount of 6144, beyond its 12 bits: it stops at 4095 and the step
    // (16384) stays intact below it.
    ASSERT_EQ(Program(Scale(4000, 1000, 1000, 250)), STATUS_SUCCESS);
    EXPECT_EQ(Out(kHorizontalScale), 0xFFFu << 20 | 16384u);
    EXPECT_EQ(Out(kVerticalScale), 0xFFFu << 20 | 16384u);
    // 256 times smaller does not fit the 20-bit step.
    W(ProcessingOutputBase(0) + kHorizontalScale, kSentinel);
    EXPECT_EQ(Program(Scale(4096, 100, 16, 100)), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Program(Scale(255 * 16, 100, 16, 100)), STATUS_SUCCESS);
    EXPECT_EQ(Out(kHorizontalScale) & 0xFFFFF, 255u * 4096);
}

TEST_F(OutputTest, ZeroAndOversizedRectanglesAreRefusedBeforeAnyWrite) {
    struct Case {
        const char* what;
        void (*change)(OutputProgram&);
    };
    const Case cases[] = {
        {"zero destination width", [](OutputProgram& p) { p.destinationWidth = 0; }},
        {"zero destination height", [](OutputProgram& p) { p.destinationHeight = 0; }},
        {"zero source", [](OutputProgram& p) { p.sourceWidth = 0; }},
        {"zero output", [](OutputProgram& p) { p.outputHeight = 0; }},
        {"destination past the output", [](OutputProgram& p) { p.destinationX = 1; }},
        {"destination below the output", [](OutputProgram& p) { p.destinationY = 8; }},
        {"size beyond 16 bits", [](OutputProgram& p) { p.sourceWidth = 0x10001; }},
        {"conversion word 1 of 0", [](OutputProgram& p) { p.colour.conversionWord1 = 0; }},
        {"mode flags beyond 4 bits", [](OutputProgram& p) { p.modeFlags = 0x10; }},
        {"colour format 7", [](OutputProgram& p) { p.colour.outputFormat = 7; }},
    };
    for (const Case& c : cases) {
        OutputProgram p = Scale(1920, 1080, 1280, 720);
        c.change(p);
        EXPECT_EQ(Program(p), STATUS_INVALID_PARAMETER) << c.what;
    }
    EXPECT_EQ(Program(Scale(64, 64, 64, 64), 3), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Program(Scale(64, 64, 64, 64), 4, 2), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Out(kControl), 0u);
    for (ULONG r = kSourceAddress; r <= 244; r += 4)
        EXPECT_EQ(Out(r), kSentinel) << r;
    EXPECT_EQ(R(kFillOnlyClearRegister), 0u);
}

TEST_F(OutputTest, PaddingCroppingAndTheAlignmentGranule) {
    // A 4:3 source pillar-boxed into 1920 x 1080 from an odd column: U = 1 and the width grows
    // to the granule (1437 -> 1440).
    OutputProgram p = Scale(1440, 1080, 1920, 1080);
    p.destinationX = 241;
    p.destinationWidth = 1437;
    ASSERT_EQ(Program(p), STATUS_SUCCESS);
    EXPECT_EQ(Out(kPictureColumns), 240u | 1679u << 16);
    EXPECT_EQ(Out(kHorizontalScale), 4096u);  // 1440 source columns over 1440
    // Black for BT.709 limited: Y 64, chroma 512, each shifted left by 6.
    EXPECT_EQ(Out(kFillComponent0), 512u << 6);
    EXPECT_EQ(Out(kFillComponents12), 64u << 6 | (512u << 6) << 16);

    // A crop of a source (the source size is what is read) letter-boxed at line 60.
    p = Scale(1000, 500, 1280, 720);
    p.destinationY = 60;
    p.destinationHeight = 600;
    ASSERT_EQ(Program(p, 2, 1), STATUS_SUCCESS);
    EXPECT_EQ(Out(kPictureLines, 1), 60u | 659u << 16);
    EXPECT_EQ(Out(kSourceSize, 1), 999u | 499u << 16);
    EXPECT_EQ(R(kFillOnlyClearRegister), 0x80000000u);
    EXPECT_EQ(Out(kFillComponent0, 0), 512u << 6);  // output 0 untouched by output 1
}

TEST_F(OutputTest, FillColourIsBlackInTheInputsRawDomain) {
    struct Case {
        ULONG format, range;
        USHORT word1, word2;
        ULONG c0, c1, c2;
    };
    const Case cases[] = {
        {ColourFormat::kRgb, QuantizationRange::kFull, 1, 0, 0, 0, 0},
        {ColourFormat::kRgb, QuantizationRange::kLimited, 1, 0, 64, 64, 64},
        {ColourFormat::kBt601, QuantizationRange::kFull, 1, 0, 512, 0, 512},
        // Front-end samples at half scale: YCbCr chroma 2 c - 512, RGB 2 x - 1024.
        {ColourFormat::kBt601, QuantizationRange::kFull, 2, 0xFE00, 512, 0, 512},
        {ColourFormat::kRgb, QuantizationRange::kFull, 2, 0xFC00, 512, 0, 512},
        // A positive word 2 larger than the centre gives a negative raw value: it is masked
        // into its 16-bit half and does not spill into component 1.
        {ColourFormat::kBt709, QuantizationRange::kLimited, 1, 0x0400, 0x10000 - 512, 64,
         0x10000 - 512},
    };
    for (const Case& c : cases) {
        OutputProgram p = Scale(640, 480, 640, 480);
        p.fill = true;
        p.colour.inputFormat = c.format;
        p.colour.inputRange = c.range;
        p.colour.conversionWord1 = c.word1;
        p.colour.conversionWord2 = c.word2;
        ASSERT_EQ(Program(p), STATUS_SUCCESS);
        const ULONG c0 = (c.c0 << 6) & 0xFFFF, c1 = (c.c1 << 6) & 0xFFFF, c2 = (c.c2 << 6) & 0xFFFF;
        EXPECT_EQ(Out(kFillComponent0), c0) << c.format << "/" << c.word2;
        EXPECT_EQ(Out(kFillComponents12), c1 | c2 << 16) << c.format << "/" << c.word2;
    }
    EXPECT_EQ(R(kFillOnlySetRegister), 0x40000000u);
}

TEST_F(OutputTest, StreamAdjustmentsAreLimitedBeforeTheMatrixIsBuilt) {
    OutputProgram p = Scale(640, 480, 640, 480);
    p.colour.outputFormat = ColourFormat::kRgb;
    p.colour.outputRange = QuantizationRange::kFull;
    p.colour.clampRange = ClampRange::kFull;
    p.colour.adjustments = {-300, 400, 0x8010, 120};
    ASSERT_EQ(Program(p), STATUS_SUCCESS);
    ColourMatrixRequest q;
    q.inputFormat = ColourFormat::kBt709;
    q.inputRange = QuantizationRange::kLimited;
    q.brightness = -100;
    q.contrast = 100;
    q.saturation = -100;  // bit 15 set counts as 0
    q.hue = 90;
    ColourMatrixWords expected;
    ASSERT_EQ(BuildColourMatrix(q, &expected), STATUS_SUCCESS);
    for (ULONG i = 0; i < kColourMatrixWordCount; ++i)
        EXPECT_EQ(Out(kColourMatrix + 4 * i), expected.words[i]) << i;
    // The neutral values leave the identity.
    p.colour.outputFormat = ColourFormat::kBt709;
    p.colour.outputRange = QuantizationRange::kLimited;
    p.colour.adjustments = {};
    ASSERT_EQ(Program(p), STATUS_SUCCESS);
    const ULONG identity[9] = {256, 0, 0, 256u << 16, 0, 0, 0, 256, 0};
    for (ULONG i = 0; i < 9; ++i) {
        if (i % 3 != 2) {
            EXPECT_EQ(Out(kColourMatrix + 4 * i), identity[i]) << i;
        }
    }
}

class SourceTest : public OutputTest {
  protected:
    void SetUp() override {
        OutputTest::SetUp();
        const RingStoreSet stores[kRingStoreSets] = {{0x100000, 0x800000}, {0x4000000, 0x900000}};
        ASSERT_EQ(channel_.Initialize(access_.get(), 0, 4, 4, stores), STATUS_SUCCESS);
        CaptureFormat f;
        f.width = 1920;
        f.height = 1080;
        ASSERT_EQ(channel_.ConfigureCapture(f, true, 0, 0), STATUS_SUCCESS);
        // Output 1 enabled to read the ring (the board refuses a start of a disabled output).
        ASSERT_EQ(Program(Scale(1920, 1080, 1920, 1080), 4, 1), STATUS_SUCCESS);
        // Entry 2 captured with that geometry.
        W(CaptureChannelBase(0) + CaptureRegister::kFrameStart, 0x80000000u | 2u << 16);
        channel_.HandleChannelEvents(CaptureEvent::kFrameStart);
    }
    CaptureChannel channel_;
};

TEST_F(SourceTest, RingSourceAddressPitchAndExtent) {
    constexpr ULONG kL = 7680, kEntry2 = 0x100000 + 2 * 0x800000;
    struct Case {
        RingLines lines;
        ULONG set;
        OutputStripe stripe;
        ULONG address;
        ULONG pitch;
        ULONG extent;
    };
    const Case cases[] = {
        // Whole frame from column 3 (U = 3 -> column 0, width 1000 -> 1000).
        {RingLines::kFrame,
         0,
         {3, 1000, 0, 1080, false, true},
         kEntry2,
         kL,
         1079u << 16 | 1000u << 2},
        // A stripe in the middle with more to follow; odd width rounds up to 1004.
        {RingLines::kFrame,
         0,
         {9, 1001, 100, 64, false, false},
         kEntry2 + 8 * 4 + 100 * kL,
         kL,
         63u << 16 | 0x80000000u | 1004u << 2},
        // Bottom-up: starts on the stripe's last line and walks back.
        {RingLines::kFrame,
         0,
         {0, 1920, 0, 1080, true, true},
         kEntry2 + 1079 * kL,
         static_cast<ULONG>(-static_cast<LONG>(kL)),
         1079u << 16 | 1920u << 2},
        // Second field: twice the pitch, one line further.
        {RingLines::kSecondField,
         0,
         {0, 1920, 10, 530, false, true},
         kEntry2 + kL + 10 * 2 * kL,
         2 * kL,
         529u << 16 | 1920u << 2},
        {RingLines::kFirstField,
         1,
         {0, 1920, 0, 540, false, true},
         0x4000000 + 2 * 0x900000,
         2 * kL,
         539u << 16 | 1920u << 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(StartOutputFromRing(*access_, 1, channel_, c.set, 2, c.lines, c.stripe),
                  STATUS_SUCCESS);
        EXPECT_EQ(Out(kSourceAddress, 1), c.address) << c.stripe.firstLine;
        EXPECT_EQ(Out(kSourcePitch, 1), c.pitch) << c.stripe.firstLine;
        EXPECT_EQ(Out(kSourceExtent, 1), c.extent) << c.stripe.firstLine;
        EXPECT_EQ(Out(kStart, 1), 1u);
    }
}

TEST_F(SourceTest, RingSourcesOutsideTheFrameOrRingAreRefused) {
    const OutputStripe whole{0, 1920, 0, 1080, false, true};
    EXPECT_EQ(StartOutputFromRing(*access_, 0, channel_, 0, 4, RingLines::kFrame, whole),
              STATUS_INVALID_PARAMETER);  // index beyond the ring
    EXPECT_EQ(StartOutputFromRing(*access_, 0, channel_, 2, 2, RingLines::kFrame, whole),
              STATUS_INVALID_PARAMETER);  // a third store set
    EXPECT_EQ(StartOutputFromRing(*access_, 2, channel_, 0, 2, RingLines::kFrame, whole),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(StartOutputFromRing(*access_, 0, channel_, 0, 2, RingLines::kFrame,
                                  {0, 1920, 1, 1080, false, true}),
              STATUS_INVALID_PARAMETER);  // one line past the frame
    EXPECT_EQ(StartOutputFromRing(*access_, 0, channel_, 0, 2, RingLines::kFirstField, whole),
              STATUS_INVALID_PARAMETER);  // a field has half the lines
    EXPECT_EQ(StartOutputFromRing(*access_, 0, channel_, 0, 2, RingLines::kFrame,
                                  {1, 1920, 0, 10, false, true}),
              STATUS_INVALID_PARAMETER);  // one column past the frame
    EXPECT_EQ(StartOutputFromRing(*access_, 0, channel_, 0, 2, RingLines::kFrame,
                                  {0, 1920, 0, 0, false, true}),
              STATUS_INVALID_PARAMETER);  // no lines
    EXPECT_EQ(Out(kSourceAddress), kSentinel);
}

TEST_F(OutputTest, PictureSourceInBoardMemory) {
    OutputProgram p = Scale(300, 20, 300, 20);
    p.pictureSource = true;
    ASSERT_EQ(Program(p), STATUS_SUCCESS);
    const OutputStripe top{6, 301, 10, 20, false, true};
    ASSERT_EQ(StartOutputFromImage(*access_, 4, 0, 0x200000, 2048, top), STATUS_SUCCESS);
    EXPECT_EQ(Out(kSourceAddress), 0x200000u + 4 * 4 + 10 * 2048);
    EXPECT_EQ(Out(kSourcePitch), 2048u);
    EXPECT_EQ(Out(kSourceExtent), 19u << 16 | 304u << 2);
    EXPECT_EQ(Out(kStart), 1u);
    const OutputStripe bottomUp{0, 300, 0, 20, true, false};
    ASSERT_EQ(StartOutputFromImage(*access_, 4, 0, 0x200000, 2048, bottomUp), STATUS_SUCCESS);
    EXPECT_EQ(Out(kSourceAddress), 0x200000u + 19 * 2048);
    EXPECT_EQ(Out(kSourcePitch), static_cast<ULONG>(-2048));
    EXPECT_EQ(Out(kSourceExtent), 19u << 16 | 0x80000000u | 300u << 2);
    // An address beyond 32 bits and a stripe too tall for its field.
    EXPECT_EQ(StartOutputFromImage(*access_, 4, 0, 0xFFFFF000u, 4096, top),
              STATUS_INTEGER_OVERFLOW);
    EXPECT_EQ(StartOutputFromImage(*access_, 4, 0, 0, 4096, {0, 16, 0, 0x8001, false, true}),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(StartOutputFromImage(*access_, 4, 0, 0, 4096, {0, 0x3FFD, 0, 1, false, true}),
              STATUS_INVALID_PARAMETER);  // 16384 columns after rounding
}

TEST_F(OutputTest, OverlayRectanglesSortedAlignedAndTurnedWithTheOutput) {
    const OverlayRectangle rects[] = {{300, 40, 401, 60}, {10, 100, 50, 120}, {13, 0, 14, 1}};
    OverlayProgram o;
    o.rectangles = rects;
    o.count = 3;
    o.address = 0x300000;
    o.pitch = 7680;
    o.outputHeight = 1080;
    ASSERT_EQ(ProgramOverlay(*access_, 4, 1, o), STATUS_SUCCESS);
    // Sorted by first column: 10, 12 (13 aligned down), 300.
    EXPECT_EQ(Out(kOverlayRectangles, 1), 8u | 51u << 16);
    EXPECT_EQ(Out(kOverlayRectangles + 4, 1), 100u | 119u << 16);
    EXPECT_EQ(Out(kOverlayRectangles + 8, 1), 12u | 15u << 16);
    EXPECT_EQ(Out(kOverlayRectangles + 12, 1), 0u | 0u << 16);
    EXPECT_EQ(Out(kOverlayRectangles + 16, 1), 300u | 403u << 16);
    EXPECT_EQ(Out(kOverlayRectangles + 20, 1), 40u | 59u << 16);
    EXPECT_EQ(Out(kOverlayRectangles + 24, 1), kSentinel);
    EXPECT_EQ(Out(kOverlayAddress, 1), 0x300000u);
    EXPECT_EQ(Out(kOverlayControl, 1), 1u | 7680u << 8 | 0x7u << 4);

    // Turned over with a bottom-up output: lines mirrored, address on the last line, the pitch
    // negated inside its 24-bit field (bits 7..0 stay the enable and rectangle bits).
    o.outputBottomUp = true;
    o.count = 1;
    ASSERT_EQ(ProgramOverlay(*access_, 4, 0, o), STATUS_SUCCESS);
    EXPECT_EQ(Out(kOverlayRectangles + 4), (1079u - 59) | (1079u - 40) << 16);
    EXPECT_EQ(Out(kOverlayAddress), 0x300000u + 1079u * 7680);
    EXPECT_EQ(Out(kOverlayControl), 1u | ((0x1000000u - 7680) << 8) | 0x1u << 4);
    EXPECT_EQ(Out(kOverlayControl) & 0xFF, 0x11u);

    o.count = 0;
    ASSERT_EQ(ProgramOverlay(*access_, 4, 0, o), STATUS_SUCCESS);
    EXPECT_EQ(Out(kOverlayControl), 0u);
}

TEST_F(OutputTest, OverlayRefusesWhatItsFieldsCannotHold) {
    const OverlayRectangle empty[] = {{10, 10, 10, 20}};
    const OverlayRectangle tall[] = {{0, 0, 10, 1081}};
    const OverlayRectangle four[] = {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};
    OverlayProgram o;
    o.outputHeight = 1080;
    o.pitch = 4096;
    o.rectangles = empty;
    o.count = 1;
    EXPECT_EQ(ProgramOverlay(*access_, 4, 0, o), STATUS_INVALID_PARAMETER);
    o.rectangles = tall;
    EXPECT_EQ(ProgramOverlay(*access_, 4, 0, o), STATUS_INVALID_PARAMETER);
    o.rectangles = four;
    o.count = 5;
    EXPECT_EQ(ProgramOverlay(*access_, 4, 0, o), STATUS_INVALID_PARAMETER);
    o.count = 4;
    o.pitch = 1 << 23;
    EXPECT_EQ(ProgramOverlay(*access_, 4, 0, o), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Out(kOverlayControl), kSentinel);
    o.pitch = -(1 << 23) + 1;  // the most negative pitch the field holds
    o.address = 0x10000000;
    ASSERT_EQ(ProgramOverlay(*access_, 4, 0, o), STATUS_SUCCESS);
    EXPECT_EQ(Out(kOverlayControl), 1u | 0x800001u << 8 | 0xFu << 4);
}

TEST(BottomUpPlan, ExactlyOneStageTurnsABottomUpPictureOver) {
    for (bool striped : {false, true}) {
        const BottomUpPlan up = PlanBottomUp(true, striped);
        EXPECT_NE(up.outputReadsBottomUp, up.transferWritesBottomUp) << striped;
        // A stripe transfer cannot read from the bottom: those lines are not captured yet.
        EXPECT_EQ(up.transferWritesBottomUp, striped);
        const BottomUpPlan down = PlanBottomUp(false, striped);
        EXPECT_FALSE(down.outputReadsBottomUp);
        EXPECT_FALSE(down.transferWritesBottomUp);
    }
}

}  // namespace
}  // namespace qn::test::engines
