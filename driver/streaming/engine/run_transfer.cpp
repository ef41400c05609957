/*
 * Moves one ring frame, or a status picture, into the application's buffer. RunTransfer takes a
 * path, PlanFrame settles what the output reads and how, and Run starts the transfer engine, then
 * the processing output, and waits for completion. RunStripes hands over a frame still being
 * captured piece by piece. The direct route writes to the mapped buffer; the other writes top-down
 * to a scratch frame that CopyPlanes then copies. Events, program and scratch frame are looked up
 * by path, so they are used only between AcquirePath and ReleasePath.
 */
#include "driver/streaming/engine/run_transfer.h"

#include <algorithm>

#include "driver/board/video/pixel_formats.h"
#include "driver/board/video/transfer_engine.h"
#include "driver/streaming/engine/plane_copy.h"
#include "platform/kernel/time.h"

namespace {

// Register 0 of the first channel capture engine: what the board cannot do.
inline constexpr ULONG kBoardFeaturesRegister = BlockBase::kChannelCapture;
inline constexpr ULONG kNoOverlay = 0x10;
inline constexpr ULONG kNoLineDecimation = 0x20;

// What output u does for one frame, decided before the transfer engine is started.
struct FramePlan {
    OutputProgram program;
    bool fromPicture = false;
    StatusPictureBlock picture;
    RingFrame frame;
    RingLines lines = RingLines::kFrame;
    OutputStripe read;  // column, width, first line and lines of the whole read
    bool striped = false;
    BottomUpPlan bottomUp{};
    OverlayProgram overlay;
};

// The negative value makes the timeout relative, in 100 ns units. A timeout returns
// STATUS_TIMEOUT, which NT_SUCCESS accepts, so a caller has to compare with STATUS_SUCCESS.
NTSTATUS Wait(PKEVENT event, LONGLONG timeout) {
    LARGE_INTEGER t;
    t.QuadPart = -timeout;
    return KeWaitForSingleObject(event, Executive, KernelMode, FALSE, &t);
}

// A request without a stop flag simply runs to its end or its timeouts.
bool StopRequested(const TransferRequest& r) {
    return r.stopRequested != nullptr && *r.stopRequested != 0;
}

// Waits for `event`, or for the request's stop event when it has one.
void WaitOrStop(PKEVENT event, const TransferRequest& r, LONGLONG timeout) {
    // Without a stop event the count is 1 and the null second entry is not used. The wait result
    // is dropped, so callers must look at the ring and the stop flag again.
    PVOID events[2] = {event, r.stopEvent};
    LARGE_INTEGER t;
    t.QuadPart = -timeout;
    KeWaitForMultipleObjects(r.stopEvent != nullptr ? 2 : 1, events, WaitAny, Executive, KernelMode,
                             FALSE, &t, nullptr);
}

// Lines of the read the ring frame holds now (of the field read, for field modes).
// The ring stores both fields woven: the first field read is the top lines.
ULONG LinesAvailable(const RingFrame& f, RingLines lines) {
    // Index in fieldLines of the field with the top lines: 0 when that field comes first,
    // otherwise 1.
    const ULONG top = f.geometry.topFieldFirst ? 0 : 1;
    // The largest ULONG stands for "no limit"; RunStripes tests for it and then takes the whole
    // read.
    if (f.state == RingState::kComplete)
        return 0xFFFFFFFFu;
    switch (lines) {
        case RingLines::kFirstField:
            return f.geometry.interlaced ? f.fieldLines[top] : f.totalLines / 2;
        case RingLines::kSecondField:
            return f.geometry.interlaced ? f.fieldLines[1 - top] : f.totalLines / 2;
        default:
            return f.totalLines;
    }
}

// Chooses which stored lines the output reads and rewrites the read's first line and count to
// match. Line decimation is tested first and returns, so it takes precedence over the deinterlace
// mode.
void PlanFields(FramePlan& p, const PixelRect& s, ULONG destinationWidth, ULONG destinationHeight,
                ULONG mode, bool decimationAllowed) {
    const CaptureGeometry& g = p.frame.geometry;
    const ULONG t = s.top, b = s.bottom;
    p.read.column = s.left;
    p.read.width = s.Width();
    p.read.firstLine = t;
    p.read.lines = b - t;
    p.lines = g.interlaced ? RingLines::kWeave : RingLines::kFrame;
    // Both directions must shrink at least by half: a 1920 x 1080 source into 960 x 540 qualifies
    // and reads 540 lines.
    if (decimationAllowed && s.Width() >= 2 * destinationWidth &&
        s.Height() >= 2 * destinationHeight) {
        // Every second stored line: the scaler then has half the lines to reduce.
        p.lines = RingLines::kFirstField;
        p.read.firstLine = t / 2;
        p.read.lines = (b - t) / 2;
        return;
    }
    if (!g.interlaced || g.segmented)
        return;
    if (mode == 2 && b >= 2) {
        p.lines = RingLines::kFirstField;
        p.read.firstLine = (t + 1) / 2;
        p.read.lines = (b - 1) / 2 - (t + 1) / 2 + 1;
    } else if (mode == 3 && b >= 2) {
        p.lines = RingLines::kSecondField;
        p.read.firstLine = t / 2;
        p.read.lines = (b - 2) / 2 - t / 2 + 1;
    } else if (mode == 1) {
        p.program.singleField = true;
    }
}

// Selects one of three sources: a status picture if allowed and the signal state is at most 2, a
// plain fill if the ring entry is empty or that picture is missing, else the captured frame. The
// plan must come in default-constructed, because each case sets only the fields it needs.
NTSTATUS PlanFrame(TransferPathHost& host, const TransferRequest& r, CaptureChannel& channel,
                   ULONG outputWidth, ULONG outputHeight, bool bottomUp, FramePlan* plan) {
    FramePlan& p = *plan;
    NTSTATUS status = channel.ReadRingFrame(r.ringIndex, &p.frame);
    if (!NT_SUCCESS(status))
        return status;
    const bool rgb = IsRgbFormat(r.fourcc);
    const OutputColourChoice colour = ChooseOutputColour(r.processing, rgb, outputHeight);
    OutputProgram& o = p.program;
    o.outputWidth = o.destinationWidth = outputWidth;
    o.outputHeight = o.destinationHeight = outputHeight;
    o.fourcc = r.fourcc;
    o.colour.outputFormat = colour.format;
    o.colour.outputRange = colour.range;
    o.colour.clampRange = colour.saturation;

    bool missingPicture = false;
    if (r.allowStatusPicture) {
        const ULONG state = host.SignalState(r.channel);
        if (state <= 2) {
            if (host.StatusPicture(state, &p.picture) && p.picture.width != 0 &&
                p.picture.height != 0) {
                // The status picture is scaled to the whole output and returns before crop,
                // adjustments and overlay are planned. It is complete already, so it needs no
                // stripes.
                p.fromPicture = true;
                o.sourceWidth = p.picture.width;
                o.sourceHeight = p.picture.height;
                o.pictureSource = true;
                p.read = {0, p.picture.width, 0, p.picture.height, bottomUp, true};
                p.bottomUp = PlanBottomUp(bottomUp, false);
                return STATUS_SUCCESS;
            }
            missingPicture = true;
        }
    }

    const CaptureGeometry& g = p.frame.geometry;
    o.colour.inputFormat =
        g.colourFormat != 0 ? static_cast<ULONG>(g.colourFormat) : ColourFormat::kRgb;
    o.colour.inputRange = g.quantizationRange != 0 ? static_cast<ULONG>(g.quantizationRange)
                                                   : QuantizationRange::kFull;
    o.colour.conversionWord1 = g.conversionWord1 != 0 ? g.conversionWord1 : 1;
    o.colour.conversionWord2 = g.conversionWord2;
    o.colour.adjustments = LimitAdjustments(r.adjustments);

    // A negative aspect would turn into a huge unsigned number, so it is raised to 0, which means
    // square pixels.
    const OutputRectangles rects = PlanRectangles(
        r.processing, g.width, g.height, static_cast<ULONG>(std::max<LONG>(g.aspectX, 0)),
        static_cast<ULONG>(std::max<LONG>(g.aspectY, 0)), outputWidth, outputHeight);
    o.destinationX = rects.destination.left;
    o.destinationY = rects.destination.top;
    o.destinationWidth = rects.destination.Width();
    o.destinationHeight = rects.destination.Height();
    // A set bit in this register means the feature is absent, hence the negated tests here and for
    // the overlay.
    const ULONG features = host.Registers().ReadRegister(kBoardFeaturesRegister);
    PlanFields(p, rects.source, o.destinationWidth, o.destinationHeight,
               r.processing.deinterlaceMode, !(features & kNoLineDecimation));
    // Taken after PlanFields, which may have halved the lines: the scaler must be told the lines
    // really read, not the height of the crop.
    o.sourceWidth = p.read.width;
    o.sourceHeight = p.read.lines;

    o.fill = p.frame.state == RingState::kEmpty || missingPicture;
    // An empty entry is not complete either, so fill is excluded explicitly: a fill goes out as
    // one stripe without waiting for captured lines.
    p.striped = !o.fill && p.frame.state != RingState::kComplete;
    // Depends on striped, so the state of the ring entry has to be judged first.
    p.bottomUp = PlanBottomUp(bottomUp, p.striped);
    p.read.readBottomUp = p.bottomUp.outputReadsBottomUp;

    if (r.overlay != nullptr && r.overlay->count != 0 && !(features & kNoOverlay)) {
        o.overlay = true;
        p.overlay.rectangles = r.overlay->rectangles;
        p.overlay.count = r.overlay->count;
        p.overlay.address = r.overlay->address;
        p.overlay.pitch = r.overlay->pitch;
        p.overlay.outputHeight = outputHeight;
        p.overlay.outputBottomUp = p.bottomUp.outputReadsBottomUp;
    }
    return STATUS_SUCCESS;
}

// Gives the output its source stripe by stripe as the capture engine writes the frame.
NTSTATUS RunStripes(TransferPathHost& host, ULONG path, const TransferRequest& r,
                    CaptureChannel& channel, const FramePlan& p) {
    // Both counts are relative to the start of the read; the ring line is p.read.firstLine plus
    // the count.
    const ULONG total = p.read.lines;
    ULONG done = 0;
    while (done < total) {
        // The default is everything: a complete frame, a failed ring read, a timeout or a stop all
        // leave the inner loop with it, so the rest goes out as the last stripe and the outer loop
        // ends.
        ULONG available = total;
        if (p.striped) {
            // The time limit starts anew for each stripe, so a slow capture is followed as long as
            // new lines keep arriving.
            const LONGLONG begun = static_cast<LONGLONG>(KeQueryInterruptTime());
            for (;;) {
                RingFrame f;
                if (!NT_SUCCESS(channel.ReadRingFrame(r.ringIndex, &f)))
                    break;
                const ULONG have = LinesAvailable(f, p.lines);
                if (have == 0xFFFFFFFFu)
                    break;
                if (have > p.read.firstLine + done) {
                    // Example with firstLine 100 and 400 lines: at 160 captured lines the first
                    // stripe is 60 lines from 100; at 300, the next is 140 lines from 160.
                    available = std::min(total, have - p.read.firstLine);
                    break;
                }
                const LONGLONG left =
                    begun + kStripeLineTimeout - static_cast<LONGLONG>(KeQueryInterruptTime());
                if (left <= 0 || StopRequested(r))
                    break;
                host.NoteChannelActivity(r.channel);
                WaitOrStop(host.LineEvent(path), r, left);
            }
        }
        OutputStripe stripe = p.read;
        stripe.firstLine = p.read.firstLine + done;
        stripe.lines = available - done;
        stripe.lastStripe = available == total;
        // Cleared before the start, so a signal left by the previous stripe cannot end the wait
        // below early and this stripe's own signal is not lost.
        KeClearEvent(host.ProgressEvent(path));
        const NTSTATUS status =
            StartOutputFromRing(host.Registers(), path, channel, 0, r.ringIndex, p.lines, stripe);
        if (!NT_SUCCESS(status))
            return status;
        done = available;
        // The last stripe is not waited for here, since Run waits for the completion event. A stop
        // request only drops the waits; the remaining lines are still handed over.
        if (done < total && !StopRequested(r))
            WaitOrStop(host.ProgressEvent(path), r, kStripeLineTimeout);
    }
    return STATUS_SUCCESS;
}

// Programs the output first, then the overlay, and sets the line mask before the first stripe,
// because RunStripes waits on line events for this ring entry.
NTSTATUS RunOutput(TransferPathHost& host, ULONG path, const TransferRequest& r,
                   CaptureChannel& channel, FramePlan& p) {
    RegisterAccess& registers = host.Registers();
    const ULONG alignment = host.PixelAlignment();
    NTSTATUS status = ProgramOutput(registers, alignment, path, p.program);
    if (!NT_SUCCESS(status))
        return status;
    // A status picture lies outside the ring, so it needs neither the line mask nor the stripes.
    if (p.fromPicture)
        return StartOutputFromImage(registers, alignment, path, p.picture.address, p.picture.pitch,
                                    p.read);
    // Without an overlay an empty program is still sent, so that the path's previous rectangles
    // are replaced.
    OverlayProgram none;
    status = ProgramOverlay(registers, alignment, path, p.program.overlay ? p.overlay : none);
    if (!NT_SUCCESS(status))
        return status;
    host.SetLineMask(path, r.channel, RingNotify::EntryChanged(r.ringIndex));
    return RunStripes(host, path, r, channel, p);
}

// Enables the engine, loads the program, runs the output and waits for the engine; stops both
// whatever happened.
template <typename BuildProgram>
NTSTATUS Run(TransferPathHost& host, ULONG path, const TransferRequest& r, CaptureChannel& channel,
             FramePlan& plan, BuildProgram build) {
    RegisterAccess& registers = host.Registers();
    TransferProgram* program = host.Program(path);
    NTSTATUS status = EnableTransferEngine(registers, path);
    if (NT_SUCCESS(status))
        status = build(program);
    if (NT_SUCCESS(status)) {
        // Cleared just before the start: a completion left from an earlier transfer on this path
        // would end the wait at once.
        KeClearEvent(host.CompletionEvent(path));
        status = StartTransfer(registers, path, *program);
    }
    if (NT_SUCCESS(status)) {
        // If the output fails to start, completion is not awaited and control goes straight to the
        // stop below.
        status = RunOutput(host, path, r, channel, plan);
        // A transfer that never completes is given up after a second and reported: the buffer
        // holds only part of a picture, if any.
        if (NT_SUCCESS(status) &&
            Wait(host.CompletionEvent(path), kTransferCompletionTimeout) != STATUS_SUCCESS) {
            status = STATUS_IO_DEVICE_ERROR;
        }
    }
    // Reached after failures too. The output is stopped before the engine, and both before the
    // caller releases the path, so a transfer that timed out does not go on writing into a buffer
    // its owner may reuse.
    registers.WriteRegister(ProcessingOutputBase(path) + OutputRegister::kControl, 0);
    StopTransferEngine(registers, path);
    ClearTransferEngine(registers, path);
    host.SetLineMask(path, r.channel, 0);
    return status;
}

// A top-down picture of the request's format, without line interrupts.
TransferPicture Picture(const TransferRequest& r, ULONG width, ULONG height, ULONG stride) {
    TransferPicture picture;
    picture.fourcc = r.fourcc;
    picture.width = width;
    picture.height = height;
    picture.stride = stride;
    picture.bitsPerPixel = r.bitCount;
    return picture;
}

}  // namespace

// The request is checked before a path is taken, so the early return has nothing to release; from
// AcquirePath on, both routes must reach ReleasePath.
NTSTATUS RunTransfer(TransferPathHost& host, TransferRoute route, const TransferRequest& r) {
    CaptureChannel* channel = host.Channel(r.channel);
    const bool direct = route == TransferRoute::kDirect;
    if (channel == nullptr || r.width == 0 || r.height == 0 ||
        (direct && (r.mappings == nullptr || r.mappingCount == 0)) ||
        (!direct && r.data == nullptr))
        return STATUS_INVALID_PARAMETER;
    const PixelRect target = ClampToPicture(r.target, r.width, r.height);
    // The transfer picture keeps a pointer to this rectangle, so it is declared here to outlive
    // the build callback.
    const KS_RECT rect{static_cast<LONG>(target.left), static_cast<LONG>(target.top),
                       static_cast<LONG>(target.right), static_cast<LONG>(target.bottom)};

    const ULONG path = host.AcquirePath();
    NTSTATUS status;
    FramePlan plan;
    if (direct) {
        // The output is sized to the target rectangle, while the transfer picture below has the
        // application's full size and places the output through its rect.
        status = PlanFrame(host, r, *channel, target.Width(), target.Height(), r.bottomUp, &plan);
        if (NT_SUCCESS(status)) {
            status = Run(host, path, r, *channel, plan, [&](TransferProgram* program) {
                TransferPicture picture = Picture(r, r.width, r.height, r.stride);
                picture.bottomUp = plan.bottomUp.transferWritesBottomUp;
                picture.rect = &rect;
                return BuildTransferProgram(program, r.mappings, r.mappingCount, picture);
            });
        }
        host.ReleasePath(path);
        return status;
    }

    const ULONG stride = ScratchStride(r.fourcc, r.bitCount, target.Width());
    const ULONG size = ScratchSize(r.fourcc, r.bitCount, target.Width(), target.Height(), stride);
    ScratchFrame scratch;
    // A size of 0 covers both an overflow and an unusable format, and no scratch frame is
    // requested then.
    status = size == 0 ? STATUS_INVALID_PARAMETER : host.Scratch(path, size, &scratch);
    // Planned as top-down whatever the request says: CopyPlanes reverses the lines later, and
    // reversing here as well would undo it.
    if (NT_SUCCESS(status))
        status = PlanFrame(host, r, *channel, target.Width(), target.Height(), false, &plan);
    if (NT_SUCCESS(status)) {
        status = Run(host, path, r, *channel, plan, [&](TransferProgram* program) {
            const TransferPicture picture = Picture(r, target.Width(), target.Height(), stride);
            return BuildTransferProgram(program, scratch.elements, scratch.elementCount, picture);
        });
    }
    // The copy runs only after a completed transfer, so a partly written scratch frame does not
    // reach the application.
    if (NT_SUCCESS(status)) {
        PlaneCopy copy;
        copy.fourcc = r.fourcc;
        copy.bitCount = r.bitCount;
        copy.source = scratch.data;
        copy.sourceLength = scratch.length;
        copy.sourceStride = stride;
        copy.destination = r.data;
        copy.destinationLength = r.length;
        copy.destinationStride = r.stride;
        copy.pictureHeight = r.height;
        copy.rect = target;
        copy.bottomUp = r.bottomUp;
        status = CopyPlanes(copy);
    }
    // Released after the copy, because the scratch frame belongs to the path and another transfer
    // could overwrite it.
    host.ReleasePath(path);
    return status;
}
