/*
 * Tells tiled from linear buffers by having the board write a pattern over the bus and looking
 * through the processor's address for where it landed. IsTiled answers from the remembered
 * verdicts when it can and otherwise runs Probe, which borrows a transfer path and gives it back.
 * Probe overwrites bytes of the buffer, so it has to run before a frame is written there.
 */
#include "driver/streaming/engine/tiling_probe.h"

#include "driver/board/blocks/pattern_writer.h"

namespace {

constexpr ULONG kPattern = 0xA5A5A5A5;
constexpr UCHAR kPatternByte = 0xA5;
constexpr UCHAR kMarker = 'Z';
constexpr ULONG kFirstOffset = 16;
constexpr ULONG kSecondOffset = 512;

// Writes the pattern at `bus` and waits for the engine; false when it never reports.
bool WritePattern(TransferPathHost& host, ULONG path, ULONGLONG bus) {
    PKEVENT done = host.PatternWriteEvent(path);
    // Cleared before the start, so a completion left from an earlier write cannot end this wait.
    KeClearEvent(done);
    if (!NT_SUCCESS(StartPatternWrite(&host.Registers(), path, bus, kPattern)))
        return false;
    LARGE_INTEGER timeout;
    timeout.QuadPart = -kPatternWriteTimeout;
    return KeWaitForSingleObject(done, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
}

}  // namespace

bool TilingProbe::IsTiled(TransferPathHost& host, UCHAR* data, ULONG length, ULONG stride,
                          const KSMAPPING& mapping) {
    // Probe touches byte `stride`, which two full strides keep in range, and reaches offsets 16
    // and 512 from one bus address, so the single mapping must cover the whole length.
    if (data == nullptr || stride == 0 || length < kTilingProbeMinimumBytes ||
        ULONGLONG{length} < 2ull * stride || mapping.ByteCount < length)
        return false;
    const ULONGLONG bus = static_cast<ULONGLONG>(mapping.PhysicalAddress.QuadPart);
    for (ULONG i = 0; i < count_; ++i) {
        const Verdict& v = verdicts_[i];
        if (v.data == data && v.bus == bus && v.length == length && v.stride == stride)
            return v.tiled;
    }
    bool tiled = false;
    if (!Probe(host, data, stride, bus, &tiled))
        return false;
    Verdict& slot = verdicts_[count_ < kRememberedTilingVerdicts ? count_++ : next_];
    if (count_ == kRememberedTilingVerdicts)
        next_ = (next_ + 1) % kRememberedTilingVerdicts;
    slot = {data, bus, length, stride, tiled};
    return tiled;
}

bool TilingProbe::Probe(TransferPathHost& host, UCHAR* data, ULONG stride, ULONGLONG bus,
                        bool* tiled) {
    ++probes_;
    const ULONG path = host.AcquirePath();
    volatile UCHAR* bytes = data;
    bytes[kFirstOffset] = kMarker;
    bytes[stride] = kMarker;
    bool answered = WritePattern(host, path, bus + kFirstOffset);
    if (answered) {
        // Tiled memory puts the bytes after the first 16 of a line elsewhere: on a line below.
        *tiled = bytes[kFirstOffset] == kMarker && bytes[stride] == kPatternByte;
        if (!*tiled) {
            // The first write did not show up one stride down, so a second at 512 decides: linear
            // memory shows the pattern at that same offset.
            bytes[kSecondOffset] = kMarker;
            answered = WritePattern(host, path, bus + kSecondOffset);
            *tiled = answered && bytes[kSecondOffset] != kPatternByte;
        }
    }
    AcknowledgePatternWrite(&host.Registers(), path);
    host.ReleasePath(path);
    return answered;
}

void TilingProbe::Forget() {
    count_ = 0;
    next_ = 0;
}
