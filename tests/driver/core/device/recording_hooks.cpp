#include "tests/driver/core/device/recording_hooks.h"

namespace qn::test {

void RecordingHooks::AckInputInterrupt(ULONG type) {
    if (onAck)
        onAck(type);
}

ULONG64 RecordingHooks::ResetCapture(ULONG channel) {
    return onReset ? onReset(channel) : 0;
}

ULONG64 RecordingHooks::HandleFrameEvents(ULONG channel, ULONG status) {
    return onFrame ? onFrame(channel, status) : 0;
}

}  // namespace qn::test
