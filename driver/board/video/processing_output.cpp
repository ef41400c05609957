/*
 * Translates picture geometry, colour settings and overlay rectangles into the registers of a
 * processing output. ProgramOutput sets up conversion, scaling and placement; StartOutputFromRing
 * and StartOutputFromImage then point the output at one stripe of a captured frame or of a picture
 * in board memory and start it. The start functions write source registers only, so format, scale
 * and colour are whatever ProgramOutput last left there. ProgramOverlay fills a separate group of
 * registers. Requests are checked before the first register write, so a refused call leaves the
 * previous setup in place.
 */
#include "driver/board/video/processing_output.h"

#include <algorithm>

#include "driver/board/video/pixel_formats.h"

namespace {

constexpr ULONG kMaximumSize = 0x10000;  // sizes are written minus one into 16-bit fields
constexpr ULONG kStepBits = 20;
constexpr ULONG kAmountLimit = 0xFFF;
constexpr ULONG kMaximumExtentLines = 0x8000;  // bits 30..16 hold lines - 1
constexpr ULONG kMaximumExtentWidth = 0x3FFF;  // bits 15..2
constexpr ULONG kMoreStripes = 0x80000000u;
constexpr LONG kOverlayPitchLimit = 1 << 23;  // signed 24-bit field

bool ValidAlignment(ULONG a) {
    return a == 1 || a == 2 || a == 4;
}

// Needs a nonzero alignment, which callers that take one as a parameter check first. 1918 with an
// alignment of 4 becomes 1920.
ULONG RoundUp(ULONG value, ULONG a) {
    return static_cast<ULONG>((ULONGLONG{value} + a - 1) / a * a);
}

ULONG Pair(ULONG low, ULONG high) {
    return (low & 0xFFFF) | (high & 0xFFFF) << 16;
}

ULONG Register(ULONG output, ULONG offset) {
    return ProcessingOutputBase(output) + offset;
}

bool ValidSize(ULONG size) {
    return size >= 1 && size <= kMaximumSize;
}

ColourMatrixRequest MatrixRequest(const OutputColour& c) {
    const PictureAdjustments& a = c.adjustments;
    LONG saturation = a.saturation;
    // A value with bit 15 set, as a negative 16-bit number has, counts as 0 and ends up as -100
    // percent.
    if (saturation & 0x8000)
        saturation = 0;
    ColourMatrixRequest q;
    q.inputFormat = c.inputFormat;
    q.inputRange = c.inputRange;
    q.outputFormat = c.outputFormat;
    q.outputRange = c.outputRange;
    q.clampRange = c.clampRange;
    // Contrast and saturation arrive with 100 as neutral while the matrix expects 0 as neutral,
    // hence the subtraction after clamping: a contrast of 30 is raised to 50 and passed on as -50.
    q.contrast = std::clamp<LONG>(a.contrast, 50, 200) - 100;
    q.brightness = std::clamp<LONG>(a.brightness, -100, 100);
    q.saturation = std::clamp<LONG>(saturation, 0, 200) - 100;
    q.hue = std::clamp<LONG>(a.hue, -90, 90);
    q.conversionWord1 = c.conversionWord1;
    q.conversionWord2 = c.conversionWord2;
    return q;
}

// Black in the input's raw sample domain, as the three hardware components shifted left by 6.
void FillColour(const OutputColour& c, ULONG* component0, ULONG* components12) {
    const LONG d = c.inputRange == QuantizationRange::kLimited ? 64 : 0;
    const LONG e = c.inputFormat == ColourFormat::kRgb ? d : 512;
    // Undoes the pre-scale word1 * sample + word2, because the fill colour is given as a raw
    // sample. ProgramOutput has already refused a zero word1, which would divide by zero here. For
    // limited-range YCbCr with words 1 and 0, the outer components are 512 << 6 = 0x8000 and the
    // middle one 64 << 6 = 0x1000.
    const LONG outer = (e - static_cast<SHORT>(c.conversionWord2)) / c.conversionWord1;
    const ULONG outerField = (static_cast<ULONG>(outer) << 6) & 0xFFFF;
    const ULONG middleField = (static_cast<ULONG>(d) << 6) & 0xFFFF;
    *component0 = outerField;
    *components12 = middleField | outerField << 16;
}

NTSTATUS WriteSource(RegisterAccess& registers, ULONG output, ULONGLONG address, LONG pitch,
                     ULONG lines, ULONG alignedWidth, bool lastStripe) {
    if (address > 0xFFFFFFFFull)
        return STATUS_INTEGER_OVERFLOW;
    // Bit 31 tells the output that more stripes follow. A last stripe of 540 lines and 1920 pixels
    // gives 539 << 16 | 1920 << 2 = 0x021B1E00; ValidStripe keeps both numbers within their
    // fields.
    const ULONG extent = (lines - 1) << 16 | (lastStripe ? 0 : kMoreStripes) | alignedWidth << 2;
    registers.WriteRegister(Register(output, OutputRegister::kSourceAddress),
                            static_cast<ULONG>(address));
    registers.WriteRegister(Register(output, OutputRegister::kSourcePitch),
                            static_cast<ULONG>(pitch));
    registers.WriteRegister(Register(output, OutputRegister::kSourceExtent), extent);
    // Written last, once address, pitch and extent describe the stripe.
    registers.WriteRegister(Register(output, OutputRegister::kStart), 1);
    return STATUS_SUCCESS;
}

bool ValidStripe(const OutputStripe& s, ULONG alignment) {
    return s.width >= 1 && s.lines >= 1 && s.lines <= kMaximumExtentLines &&
           RoundUp(s.width, alignment) <= kMaximumExtentWidth;
}

}  // namespace

bool ScalingWord(ULONG source, ULONG destination, ULONG* word) {
    if (source == 0 || destination == 0)
        return false;
    // Source pixels per destination pixel with 12 fractional bits: 1920 to 1280 gives 6144, or
    // 1.5. The field has 20 bits, so shrinking by 256 or more is refused.
    const ULONGLONG step = ULONGLONG{source} * 4096 / destination;
    if (step >= (1u << kStepBits))
        return false;
    ULONGLONG amount = 0;
    // Only shrinking sets the upper field, to the excess ratio in units of 1/2048: 1920 to 1280
    // gives 1024 and the whole word 0x40001800. Shrinking to a third would give 4096 and is held
    // at 4095.
    if (source > destination)
        amount = (ULONGLONG{source - destination} << 11) / destination;
    amount = std::min<ULONGLONG>(amount, kAmountLimit);
    *word = static_cast<ULONG>(amount << kStepBits | step);
    return true;
}

NTSTATUS ProgramOutput(RegisterAccess& registers, ULONG pixelAlignment, ULONG output,
                       const OutputProgram& p) {
    const ULONG a = pixelAlignment;
    // Sizes are at least 1 because they are written minus one, and at most 0x10000 so that the
    // result fits 16 bits.
    if (output >= kProcessingOutputCount || !ValidAlignment(a) || !ValidSize(p.sourceWidth) ||
        !ValidSize(p.sourceHeight) || !ValidSize(p.destinationWidth) ||
        !ValidSize(p.destinationHeight) || !ValidSize(p.outputWidth) ||
        !ValidSize(p.outputHeight) || p.colour.conversionWord1 == 0 ||
        (p.modeFlags & ~OutputControl::kModeMask) != 0)
        return STATUS_INVALID_PARAMETER;
    if (ULONGLONG{p.destinationX} + p.destinationWidth > p.outputWidth ||
        ULONGLONG{p.destinationY} + p.destinationHeight > p.outputHeight)
        return STATUS_INVALID_PARAMETER;

    const ULONG u = p.destinationX % a;
    const ULONG width = RoundUp(p.destinationWidth, a);
    const ULONG firstColumn = p.destinationX - u;
    if (ULONGLONG{firstColumn} + width - 1 > 0xFFFF)
        return STATUS_INVALID_PARAMETER;

    // The horizontal scale is taken against the aligned width, the same one written to the picture
    // column register, not against the requested width.
    ULONG horizontal = 0, vertical = 0;
    if (!ScalingWord(p.sourceWidth, width, &horizontal) ||
        !ScalingWord(p.sourceHeight, p.destinationHeight, &vertical))
        return STATUS_INVALID_PARAMETER;

    // Built before the first register write, since it can still fail on a colour code outside the
    // tables.
    ColourMatrixWords matrix;
    const NTSTATUS status = BuildColourMatrix(MatrixRequest(p.colour), &matrix);
    if (!NT_SUCCESS(status))
        return status;

    using namespace OutputRegister;
    for (ULONG i = 0; i < kColourMatrixWordCount; ++i)
        registers.WriteRegister(Register(output, kColourMatrix + 4 * i), matrix.words[i]);
    registers.WriteRegister(Register(output, kHorizontalScale), horizontal);
    registers.WriteRegister(Register(output, kVerticalScale), vertical);
    registers.WriteRegister(Register(output, kSourceSize),
                            Pair(p.sourceWidth - 1, p.sourceHeight - 1));
    registers.WriteRegister(p.fill ? kFillOnlySetRegister : kFillOnlyClearRegister,
                            FillOnlyBit(output));
    // The fill colour matters only if some of the output lies outside the picture or no picture is
    // shown; otherwise the registers keep their old values.
    if (p.fill || p.destinationWidth != p.outputWidth || p.destinationHeight != p.outputHeight) {
        ULONG component0 = 0, components12 = 0;
        FillColour(p.colour, &component0, &components12);
        registers.WriteRegister(Register(output, kFillComponent0), component0);
        registers.WriteRegister(Register(output, kFillComponents12), components12);
    }
    registers.WriteRegister(Register(output, kOutputSize),
                            Pair(p.outputWidth - 1, p.outputHeight - 1));
    registers.WriteRegister(Register(output, kPictureColumns),
                            Pair(firstColumn, firstColumn + width - 1));
    registers.WriteRegister(Register(output, kPictureLines),
                            Pair(p.destinationY, p.destinationY + p.destinationHeight - 1));

    ULONG control = OutputControl::kEnable | p.modeFlags << OutputControl::kModeShift |
                    ULONG{HardwareFormatCode(p.fourcc)} << OutputControl::kFormatShift;
    if (p.singleField)
        control |= OutputControl::kSingleField;
    if (p.pictureSource)
        control |= OutputControl::kPictureSource;
    if (p.overlay)
        control |= OutputControl::kOverlay;
    // The control word carries the enable bit, so it follows all the other settings of this
    // output.
    registers.WriteRegister(Register(output, kControl), control);
    return STATUS_SUCCESS;
}

NTSTATUS StartOutputFromRing(RegisterAccess& registers, ULONG output, CaptureChannel& channel,
                             ULONG set, ULONG index, RingLines lines, const OutputStripe& s) {
    const ULONG a = channel.PixelAlignment();
    if (output >= kProcessingOutputCount || !ValidStripe(s, a))
        return STATUS_INVALID_PARAMETER;
    // The window supplies the frame's address, line pitch and geometry together; the stripe is
    // checked against that geometry, not against figures from the caller.
    RingReadWindow window;
    const NTSTATUS status = channel.RingWindow(set, index, &window);
    if (!NT_SUCCESS(status))
        return status;

    const CaptureGeometry& g = window.geometry;
    // A woven read of an interlaced frame reads its stored lines as a progressive one does; only
    // a field read takes every second line.
    const bool field = lines == RingLines::kFirstField || lines == RingLines::kSecondField;
    const ULONG available = field ? (g.height + 1) / 2 : g.height;
    if (ULONGLONG{s.column} + s.width > g.width || ULONGLONG{s.firstLine} + s.lines > available)
        return STATUS_INVALID_PARAMETER;

    // The lines of the two fields alternate in memory, so a field read steps over two stored lines
    // at a time and the second field starts one stored line further on.
    const ULONGLONG pitch = ULONGLONG{window.linePitch} * (field ? 2 : 1);
    const ULONG line = s.readBottomUp ? s.firstLine + s.lines - 1 : s.firstLine;
    ULONGLONG address = ULONGLONG{s.column - s.column % a} * 4 + pitch * line + window.frameAddress;
    if (lines == RingLines::kSecondField)
        address += window.linePitch;
    // The pitch is about to become a signed 32-bit number, possibly negated, so it must not exceed
    // the largest positive one.
    if (pitch > 0x7FFFFFFFull)
        return STATUS_INVALID_PARAMETER;
    const LONG signedPitch = s.readBottomUp ? -static_cast<LONG>(pitch) : static_cast<LONG>(pitch);
    return WriteSource(registers, output, address, signedPitch, s.lines, RoundUp(s.width, a),
                       s.lastStripe);
}

NTSTATUS StartOutputFromImage(RegisterAccess& registers, ULONG pixelAlignment, ULONG output,
                              ULONG address, ULONG pitch, const OutputStripe& s) {
    const ULONG a = pixelAlignment;
    // Unlike the ring variant, this one has no geometry to compare with; the caller must make sure
    // that the stripe lies inside the picture.
    if (output >= kProcessingOutputCount || !ValidAlignment(a) || !ValidStripe(s, a) ||
        pitch > 0x7FFFFFFFu)
        return STATUS_INVALID_PARAMETER;
    const ULONG line = s.readBottomUp ? s.firstLine + s.lines - 1 : s.firstLine;
    const ULONGLONG start =
        ULONGLONG{s.column - s.column % a} * 4 + ULONGLONG{pitch} * line + address;
    const LONG signedPitch = s.readBottomUp ? -static_cast<LONG>(pitch) : static_cast<LONG>(pitch);
    return WriteSource(registers, output, start, signedPitch, s.lines, RoundUp(s.width, a),
                       s.lastStripe);
}

NTSTATUS ProgramOverlay(RegisterAccess& registers, ULONG pixelAlignment, ULONG output,
                        const OverlayProgram& o) {
    const ULONG a = pixelAlignment;
    if (output >= kProcessingOutputCount || !ValidAlignment(a) ||
        o.count > kMaximumOverlayRectangles || (o.count != 0 && o.rectangles == nullptr))
        return STATUS_INVALID_PARAMETER;
    using namespace OutputRegister;
    // An empty list switches the overlay off and returns before pitch and height are looked at, so
    // these may be left unset.
    if (o.count == 0) {
        registers.WriteRegister(Register(output, kOverlayControl), 0);
        return STATUS_SUCCESS;
    }
    if (o.pitch >= kOverlayPitchLimit || o.pitch <= -kOverlayPitchLimit || o.outputHeight == 0)
        return STATUS_INVALID_PARAMETER;

    OverlayRectangle sorted[kMaximumOverlayRectangles];
    for (ULONG i = 0; i < o.count; ++i) {
        const OverlayRectangle& r = o.rectangles[i];
        // Right and bottom are exclusive on input, so an empty rectangle is refused. The limit on
        // the rounded right edge keeps its inclusive form within 16 bits.
        if (r.left >= r.right || r.top >= r.bottom || r.bottom > o.outputHeight ||
            RoundUp(r.right, a) > kMaximumSize)
            return STATUS_INVALID_PARAMETER;
        // Inclusive lines and aligned inclusive columns.
        sorted[i] = {r.left - r.left % a, r.top, RoundUp(r.right, a) - 1, r.bottom - 1};
    }
    // The rectangles go to the hardware in order of their left edge; equal edges keep the caller's
    // order.
    std::stable_sort(
        sorted, sorted + o.count,
        [](const OverlayRectangle& x, const OverlayRectangle& y) { return x.left < y.left; });

    LONGLONG address = o.address;
    LONG pitch = o.pitch;
    if (o.outputBottomUp) {
        const ULONG last = o.outputHeight - 1;
        for (ULONG i = 0; i < o.count; ++i)
            sorted[i] = {sorted[i].left, last - sorted[i].bottom, sorted[i].right,
                         last - sorted[i].top};
        address += LONGLONG{pitch} * last;
        pitch = -pitch;
    }
    // Tested after the flip, which can move the start below zero or past 4 GiB.
    if (address < 0 || address > 0xFFFFFFFFll)
        return STATUS_INTEGER_OVERFLOW;

    for (ULONG i = 0; i < o.count; ++i) {
        registers.WriteRegister(Register(output, kOverlayRectangles + 8 * i),
                                Pair(sorted[i].left, sorted[i].right));
        registers.WriteRegister(Register(output, kOverlayRectangles + 8 * i + 4),
                                Pair(sorted[i].top, sorted[i].bottom));
    }
    registers.WriteRegister(Register(output, kOverlayAddress), static_cast<ULONG>(address));
    const ULONG pitchField = (static_cast<ULONG>(pitch) & 0xFFFFFF) << 8;
    // Bit 0 switches the overlay on, one bit per rectangle follows from bit 4, and the signed
    // pitch fills the upper 24 bits. Three rectangles with a pitch of -7680 give 0xFFE20071. It is
    // written after the rectangles and the address it puts to use.
    registers.WriteRegister(Register(output, kOverlayControl),
                            1u | pitchField | ((1u << o.count) - 1) << 4);
    return STATUS_SUCCESS;
}
