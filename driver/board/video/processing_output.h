// The board's two video processing outputs: each reads a ring frame or a picture in board memory,
// crops, scales and colour-converts it, can paint a fill colour around (or instead of) the
// picture, blends up to four overlay rectangles, and feeds its transfer engine. The owner of an
// output (a transfer path) programs it with ProgramOutput, then starts it once per stripe from a
// ring entry or a board-memory picture.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/board/video/capture_engine.h"
#include "driver/board/video/colour_matrix.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

inline constexpr ULONG kProcessingOutputCount = 2;

// Register block of output u.
constexpr ULONG ProcessingOutputBase(ULONG output) {
    return BlockBase::kChannelCapture + 160 * output;
}

namespace OutputRegister {
inline constexpr ULONG kControl = 160;
inline constexpr ULONG kStart = 164;
inline constexpr ULONG kSourceAddress = 168;
inline constexpr ULONG kSourcePitch = 172;
inline constexpr ULONG kSourceExtent = 176;
inline constexpr ULONG kHorizontalScale = 180;
inline constexpr ULONG kVerticalScale = 184;
inline constexpr ULONG kSourceSize = 188;
inline constexpr ULONG kOutputSize = 192;
inline constexpr ULONG kPictureColumns = 196;
inline constexpr ULONG kPictureLines = 200;
inline constexpr ULONG kFillComponent0 = 204;
inline constexpr ULONG kFillComponents12 = 208;
inline constexpr ULONG kColourMatrix = 212;  // nine words
inline constexpr ULONG kOverlayControl = 248;
inline constexpr ULONG kOverlayAddress = 252;
inline constexpr ULONG kOverlayRectangles = 256;  // two words per rectangle
}  // namespace OutputRegister

// Absolute registers shared by both outputs.
inline constexpr ULONG kFillOnlySetRegister = 0x2018;
inline constexpr ULONG kFillOnlyClearRegister = 0x201C;
constexpr ULONG FillOnlyBit(ULONG output) {
    return output == 0 ? 0x40000000u : 0x80000000u;
}

namespace OutputControl {
inline constexpr ULONG kEnable = 1u << 0;
inline constexpr ULONG kSingleField = 1u << 1;
inline constexpr ULONG kPictureSource = 1u << 2;
inline constexpr ULONG kOverlay = 1u << 3;
inline constexpr ULONG kModeShift = 4;  // bits 7..4: the picture-upload path's mode flags
inline constexpr ULONG kModeMask = 0xF;
inline constexpr ULONG kFormatShift = 24;
}  // namespace OutputControl

// The picture adjustments of a stream, in the stream's units: contrast and saturation 100 are
// neutral, brightness and hue 0.
struct PictureAdjustments {
    LONG brightness = 0;    // -100..100
    LONG contrast = 100;    // 50..200
    LONG saturation = 100;  // 0..200; a value with bit 15 set counts as 0
    LONG hue = 0;           // -90..90
};

struct OutputColour {
    ULONG inputFormat = ColourFormat::kRgb;
    ULONG inputRange = QuantizationRange::kFull;
    USHORT conversionWord1 = 1;  // 1 or 2
    USHORT conversionWord2 = 0;
    ULONG outputFormat = ColourFormat::kRgb;
    ULONG outputRange = QuantizationRange::kFull;
    ULONG clampRange = ClampRange::kFull;
    PictureAdjustments adjustments;
};

struct OutputProgram {
    ULONG sourceWidth = 0;
    ULONG sourceHeight = 0;
    ULONG destinationX = 0;  // the picture's rectangle inside the output
    ULONG destinationY = 0;
    ULONG destinationWidth = 0;
    ULONG destinationHeight = 0;
    ULONG outputWidth = 0;
    ULONG outputHeight = 0;
    ULONG fourcc = 0;
    OutputColour colour;
    bool fill = false;         // paint only the fill colour
    bool singleField = false;  // bob: one field makes an output picture
    bool pictureSource = false;
    bool overlay = false;
    ULONG modeFlags = 0;  // bits 7..4 of the control word (zero for capture output)
};

// Writes the colour matrix, scaling, sizes, fill and control word of output `u`. Fails, writing
// nothing, with STATUS_INVALID_PARAMETER for an output other than 0 or 1, an alignment other than
// 1, 2 or 4, a zero or over-16-bit size, a destination outside the output, a conversion word 1 of
// 0, colour codes outside the tables, or a reduction of 256 times or more (the step field is 20
// bits). The down-scale amounts saturate at their 12-bit field.
NTSTATUS ProgramOutput(RegisterAccess& registers, ULONG pixelAlignment, ULONG output,
                       const OutputProgram& program);

// The scaling word of one direction (amount in bits 31..20, step in bits 19..0); false when the
// sizes are 0 or the step does not fit its field.
bool ScalingWord(ULONG source, ULONG destination, ULONG* word);

// Which single stage turns a bottom-up picture over. A stripe (low-latency) transfer programs the
// output before the lower lines exist, so its transfer program writes the lines bottom-up; a
// whole-picture transfer lets the output read the source bottom-up, and then the overlay is
// turned over with it.
struct BottomUpPlan {
    bool outputReadsBottomUp;
    bool transferWritesBottomUp;
};
constexpr BottomUpPlan PlanBottomUp(bool bottomUpPicture, bool striped) {
    return {bottomUpPicture && !striped, bottomUpPicture && striped};
}

// Which lines of an interlaced ring frame an output reads.
enum class RingLines : UCHAR {
    kFrame,  // progressive frame: every line at the line pitch
    kWeave,  // both fields of an interlaced frame
    kFirstField,
    kSecondField,
};

// One stripe of source lines to start an output on.
struct OutputStripe {
    ULONG column = 0;  // first source column
    ULONG width = 0;   // source columns
    ULONG firstLine = 0;
    ULONG lines = 0;
    bool readBottomUp = false;  // the output, not the transfer, turns the picture over
    bool lastStripe = true;
};

// Start output `u` on entry `index` of the channel's store set `set`. STATUS_INVALID_PARAMETER
// for an output, set or index out of range, an empty stripe, or one beyond its register fields;
// STATUS_INTEGER_OVERFLOW when the address does not fit 32 bits.
NTSTATUS StartOutputFromRing(RegisterAccess& registers, ULONG output, CaptureChannel& channel,
                             ULONG set, ULONG index, RingLines lines, const OutputStripe& stripe);
// Start output `u` on a picture at board address `address` with line pitch `pitch` bytes.
NTSTATUS StartOutputFromImage(RegisterAccess& registers, ULONG pixelAlignment, ULONG output,
                              ULONG address, ULONG pitch, const OutputStripe& stripe);

// An overlay rectangle in output pixels, ends exclusive.
struct OverlayRectangle {
    ULONG left;
    ULONG top;
    ULONG right;
    ULONG bottom;
};
inline constexpr ULONG kMaximumOverlayRectangles = 4;

struct OverlayProgram {
    const OverlayRectangle* rectangles = nullptr;
    ULONG count = 0;    // 0 turns the overlay off
    ULONG address = 0;  // board address of the overlay picture's first line
    LONG pitch = 0;     // bytes per overlay line
    ULONG outputHeight = 0;
    bool outputBottomUp = false;  // the output itself turns the picture over (BottomUpPlan)
};

// Writes the rectangles (sorted by first column), the overlay address and the control word.
// STATUS_INVALID_PARAMETER for more than four rectangles, an empty one, one beyond the output's
// height or the 16-bit fields, or a pitch beyond the signed 24-bit field.
NTSTATUS ProgramOverlay(RegisterAccess& registers, ULONG pixelAlignment, ULONG output,
                        const OverlayProgram& overlay);
