/*
 * Completes a stream header in one pass: data size and flags first, then the time for a capture
 * pin with a clock, then the pacer's counters, which also feed the optional frame information.
 */
#include "driver/streaming/engine/frame_completion.h"

#include "platform/ks/media_video.h"

void StampCompletedFrame(KSSTREAM_HEADER* header, ULONG dataUsed, const FrameStamping& stamping,
                         FramePacer* pacer) {
    header->DataUsed = dataUsed;
    header->OptionsFlags = 0;
    if (stamping.capturePin && stamping.hasClock) {
        header->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
        if (stamping.timestampMode == 0) {
            header->OptionsFlags |=
                KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
            // Milliseconds become 100 ns units: an offset of 5 adds 50000, and a negative offset
            // moves the frame earlier.
            header->PresentationTime.Time =
                stamping.clockTime + LONGLONG{stamping.offsetMilliseconds} * 10000;
            header->PresentationTime.Numerator = 1;
            header->PresentationTime.Denominator = 1;
            header->Duration = stamping.duration;
        }
    }
    // Counted before the picture number is formed, so this frame is included: 2 dropped and 5
    // delivered before it give picture 8.
    ++pacer->delivered;
    if (header->Size >= kHeaderWithFrameInfoBytes) {
        // The extension follows the 56-byte header, on an 8-byte boundary.
        auto* info = reinterpret_cast<KS_FRAME_INFO*>(header + 1);
        info->ExtendedHeaderSize = sizeof(KS_FRAME_INFO);
        info->dwFrameFlags = 0;
        info->PictureNumber = static_cast<LONGLONG>(pacer->dropped + pacer->delivered);
        // The drops so far: a frame information that always said 0 would hide them.
        info->DropCount = static_cast<LONGLONG>(pacer->dropped);
    }
}
