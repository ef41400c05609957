// Creating and running a rate converter: its single pool block, the output count and the
// gathering of interleaved input into per-channel lines behind the history.
#include "driver/streaming/audio/rate_converter.h"

#include <cstring>
#include <limits>
#include <new>

#include "driver/streaming/audio/rate_converter_internal.h"
#include "platform/kernel/pool.h"

namespace {

constexpr ULONG kTag = PoolTag("QUEN");
constexpr SIZE_T kAlignment = 64;

constexpr SIZE_T AlignUp(SIZE_T value, SIZE_T alignment) {
    // Rounds up by division, so the alignment need not be a power of two: 130 aligned to 64 gives
    // 192.
    return (value + alignment - 1) / alignment * alignment;
}

__extension__ typedef unsigned __int128 Position;  // 32.32 phase units, with room to multiply

// Outputs produced when `frames` more input frames arrive.
ULONGLONG FramesProduced(const RateConverter& c, ULONGLONG frames) {
    // Time is counted in phases, `phases` to an input frame, with 32 fraction bits below. `next`
    // is where the next output falls, measured from the first frame not yet processed. That holds
    // between calls of Convert, which leaves no frames buffered.
    const Position next = (Position(ULONGLONG(c.frame) * c.phases + c.row) << 32) | c.accumulator;
    const Position limit = Position(frames) * c.phases << 32;
    if (next >= limit)
        return 0;
    const Position step =
        (Position(ULONGLONG(c.stepFrames) * c.phases + c.stepRows) << 32) | c.fraction;
    // Counts next, next + step and so on below the limit, rounding up because an output at `next`
    // itself counts. With 160 phases, a step of 147 and no fraction, 147 frames from position 0
    // give 23520 / 147 = 160 outputs.
    const Position count = (limit - next + step - 1) / step;
    const ULONGLONG most = std::numeric_limits<ULONGLONG>::max();
    return count > most ? most : ULONGLONG(count);
}

SHORT* Line(RateConverter* c, ULONG channel) {
    return c->lines + SIZE_T(channel) * c->lineStride;
}

// Copies interleaved frames into the channel lines behind what is buffered.
void Gather(RateConverter* c, const SHORT* input, ULONG frames) {
    // Each line begins with 2T frames of history, T being halfLength, and new frames go behind
    // those already buffered. The caller keeps the buffered total within
    // kRateConverterChunkFrames, which is what the lines are sized for.
    const ULONG start = 2 * c->halfLength + c->buffered;
    for (ULONG ch = 0; ch < c->channels; ++ch) {
        SHORT* line = Line(c, ch) + start;
        const SHORT* source = input + ch;
        for (ULONG f = 0; f < frames; ++f)
            line[f] = source[SIZE_T(f) * c->channels];
    }
    c->buffered += frames;
}

// Filters the buffered frames and keeps the last 2T frames of each line as the new history.
SHORT* Flush(RateConverter* c, SHORT* output) {
    if (c->buffered == 0)
        return output;
    output = c->process(c, output);
    const SIZE_T history = 2 * SIZE_T(c->halfLength);
    for (ULONG ch = 0; ch < c->channels; ++ch) {
        SHORT* line = Line(c, ch);
        // The line holds 2T + buffered frames, so the last 2T begin at index `buffered`. With T =
        // 32 and 192 buffered, frames 192 to 255 move to 0 to 63. The ranges overlap when fewer
        // than 2T frames were buffered, hence memmove.
        std::memmove(line, line + c->buffered, history * sizeof(SHORT));
    }
    // The lines have moved down by this many frames, so the position moves with them.
    c->frame -= c->buffered;
    c->buffered = 0;
    return output;
}

}  // namespace

NTSTATUS CreateRateConverter(ULONG inputRate, ULONG outputRate, ULONG channels, ULONG quality,
                             RateConverter** converter) {
    if (converter == nullptr)
        return STATUS_INVALID_PARAMETER;
    *converter = nullptr;
    if (channels < 1 || channels > kRateConverterMaxChannels)
        return STATUS_INVALID_PARAMETER;
    RateConverterPlan plan;
    const NTSTATUS status = PlanRateConverter(inputRate, outputRate, quality, &plan);
    if (!NT_SUCCESS(status))
        return status;

    // Sizes stay small: T <= 16 x 32 frames and at most 641 rows.
    const ULONG halfStride = ULONG(AlignUp(plan.halfLength, kRateConverterTapBlock));
    // Fractional mode (always a non-zero fraction) interpolates towards row + 1, so it keeps a
    // closing row P: row 0 one frame later.
    const bool fractional = plan.fraction != 0;
    const ULONG rowCount = fractional ? plan.phases + 1 : plan.phases;
    // The newer half of the last output reads up to halfStride - T frames past its newest frame.
    const ULONG lineStride = ULONG(
        AlignUp(2 * plan.halfLength + kRateConverterChunkFrames + halfStride - plan.halfLength,
                kAlignment / sizeof(SHORT)));
    // The header and the coefficients are padded to multiples of 64 bytes, so the parts that
    // follow keep the alignment of the block's start up to that size.
    const SIZE_T headerBytes = AlignUp(sizeof(RateConverter), kAlignment);
    const SIZE_T coefficientBytes =
        AlignUp(SIZE_T(rowCount) * 2 * halfStride * sizeof(SHORT), kAlignment);
    const SIZE_T lineBytes = SIZE_T(channels) * lineStride * sizeof(SHORT);

    // One block holds the converter, then the coefficient rows, then the channel lines, so one
    // allocation can fail and one free releases it all.
    auto* block = static_cast<UCHAR*>(
        ExAllocatePoolWithTag(NonPagedPoolNx, headerBytes + coefficientBytes + lineBytes, kTag));
    if (block == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* rows = reinterpret_cast<SHORT*>(block + headerBytes);
    RateConverterScale scale{};
    // The rows are built straight into the block. No object has been constructed yet, so a failure
    // only has to free the memory.
    if (!BuildRateConverterCoefficients(plan, kPrototypeFilters[quality], rowCount, halfStride,
                                        rows, &scale)) {
        ExFreePoolWithTag(block, kTag);
        return STATUS_NOT_SUPPORTED;
    }

    // Constructed at the very start of the block, which is why DestroyRateConverter can free the
    // converter's own address.
    auto* c = new (block) RateConverter{};
    c->channels = channels;
    c->phases = plan.phases;
    // The step is split into whole input frames and remaining rows: a step of 320 with 147 phases
    // is 2 frames and 26 rows.
    c->stepFrames = plan.step / plan.phases;
    c->stepRows = plan.step % plan.phases;
    c->fraction = plan.fraction;
    c->halfLength = plan.halfLength;
    c->halfStride = halfStride;
    c->rowStride = 2 * halfStride;
    c->shift = scale.shift;
    c->olderSplit = scale.olderSplit;
    c->newerSplit = scale.newerSplit;
    c->coefficients = rows;
    c->lines = reinterpret_cast<SHORT*>(block + headerBytes + coefficientBytes);
    c->lineStride = lineStride;
    c->process = fractional ? ProcessFractional : ProcessExact;
    *converter = c;
    return STATUS_SUCCESS;
}

void DestroyRateConverter(RateConverter* converter) {
    if (converter == nullptr)
        return;
    converter->~RateConverter();
    ExFreePoolWithTag(converter, kTag);
}

SIZE_T OutputCount(const RateConverter* converter, SIZE_T inputSamples) {
    if (converter == nullptr)
        return 0;
    const ULONG channels = converter->channels;
    // Quotients and remainders are added separately, so that a huge sample count plus the held
    // samples cannot overflow. In stereo, 5 samples with 1 held make 2 + (1 + 1) / 2 = 3 frames.
    const ULONGLONG frames =
        inputSamples / channels + (inputSamples % channels + converter->partialCount) / channels;
    const ULONGLONG outputs = FramesProduced(*converter, frames);
    const SIZE_T most = std::numeric_limits<SIZE_T>::max();
    // An unrepresentable count becomes the largest SIZE_T instead of wrapping to a small one that
    // would pass a capacity check.
    return outputs > most / channels ? most : SIZE_T(outputs * channels);
}

NTSTATUS Convert(RateConverter* converter, const SHORT* input, SIZE_T inputSamples, SHORT* output,
                 SIZE_T outputCapacity, SIZE_T* outputSamples) {
    if (outputSamples != nullptr)
        *outputSamples = 0;
    if (converter == nullptr || outputSamples == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (inputSamples != 0 && input == nullptr)
        return STATUS_INVALID_PARAMETER;
    // Everything that can fail is tested before the converter changes, so a refused call can be
    // repeated with a larger buffer. A null output is accepted as long as the input yields no
    // samples.
    const SIZE_T expected = OutputCount(converter, inputSamples);
    if (expected > outputCapacity)
        return STATUS_BUFFER_TOO_SMALL;
    if (expected != 0 && output == nullptr)
        return STATUS_INVALID_PARAMETER;

    RateConverter* c = converter;
    const ULONG channels = c->channels;
    // Without an output buffer nothing is written, but the filter still walks its positions.
    SHORT nowhere[kRateConverterMaxChannels];
    SHORT* const start = output != nullptr ? output : nowhere;
    SHORT* out = start;
    SIZE_T left = inputSamples;
    // Completes the frame that the previous call left unfinished. In stereo, with 1 sample held
    // and 5 arriving, the first completes a frame and the other 4 make two more. If the frame is
    // still short, all input has been used, so the steps below find nothing left and do not
    // overwrite the held samples.
    if (c->partialCount != 0) {
        const SIZE_T take = left < channels - c->partialCount ? left : channels - c->partialCount;
        if (take != 0)
            std::memcpy(c->partial + c->partialCount, input, take * sizeof(SHORT));
        c->partialCount += ULONG(take);
        input += take;
        left -= take;
        if (c->partialCount == channels) {
            c->partialCount = 0;
            Gather(c, c->partial, 1);
        }
    }
    while (left >= channels) {
        // A full chunk is filtered only when more frames are waiting, so the room below is never
        // zero and the loop always advances.
        if (c->buffered == kRateConverterChunkFrames)
            out = Flush(c, out);
        const SIZE_T room = kRateConverterChunkFrames - c->buffered;
        const ULONG frames = ULONG(left / channels < room ? left / channels : room);
        Gather(c, input, frames);
        input += SIZE_T(frames) * channels;
        left -= SIZE_T(frames) * channels;
    }
    if (left != 0) {
        std::memcpy(c->partial, input, left * sizeof(SHORT));
        c->partialCount = ULONG(left);
    }
    // Filters what remains and leaves nothing buffered, which the count for the next call depends
    // on.
    out = Flush(c, out);
    *outputSamples = SIZE_T(out - start);
    return STATUS_SUCCESS;
}
