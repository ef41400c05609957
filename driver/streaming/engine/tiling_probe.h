// Whether an application buffer is tiled graphics memory, which a bus master cannot fill line by
// line: the path's pattern-write engine writes a pattern at a known bus address of the buffer and
// the processor looks where it landed. The verdict for a buffer is remembered, so a stream probes
// each of its buffers once rather than every frame.
#pragma once

#include "driver/streaming/engine/transfer_path_host.h"
#include "platform/ks/stream.h"

inline constexpr ULONG kRememberedTilingVerdicts = 16;
inline constexpr ULONG kTilingProbeMinimumBytes = 516;
inline constexpr LONGLONG kPatternWriteTimeout = 10000000;  // 1 s

class TilingProbe {
  public:
    // `data` is the buffer's virtual address, `mapping` its single mapping. Buffers too small to
    // probe (under twice the stride or 516 bytes) count as linear. A pattern write that never
    // completes counts as linear too, and is not remembered.
    bool IsTiled(TransferPathHost& host, UCHAR* data, ULONG length, ULONG stride,
                 const KSMAPPING& mapping);
    // Forgets every verdict (the stream stopped; its buffers may be freed).
    void Forget();
    ULONG Probes() const { return probes_; }

  private:
    struct Verdict {
        UCHAR* data;
        ULONGLONG bus;
        ULONG length;
        ULONG stride;
        bool tiled;
    };
    bool Probe(TransferPathHost& host, UCHAR* data, ULONG stride, ULONGLONG bus, bool* tiled);

    Verdict verdicts_[kRememberedTilingVerdicts] = {};
    ULONG count_ = 0;
    ULONG next_ = 0;  // the entry replaced next once all are used
    ULONG probes_ = 0;
};
