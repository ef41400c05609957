/*
 * Stores the tuning flag before the common receiver initialization, so it is already set while
 * that runs.
 */
#include "driver/board/board_class_hdmi.h"

NTSTATUS HdmiInput::Initialize(InputHost* host, InputObjectListener* listener, LONG maxInputWidth,
                               LONG maxInputHeight, bool highRateTuning) {
    highRateTuning_ = highRateTuning;
    return InitializeReceiver(host, listener, maxInputWidth, maxInputHeight);
}
