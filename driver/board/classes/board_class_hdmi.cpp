/*
 * Passes a tuning flag into HDMI receiver start-up, and fills the DisplayPort video status with a
 * constant locked 1920x1080 progressive format without reading hardware.
 */
#include "driver/board/classes/board_class_hdmi.h"

NTSTATUS HdmiInput::Initialize(InputHost* host, InputObjectListener* listener, LONG maxInputWidth,
                               LONG maxInputHeight, bool highRateTuning) {
    // Stored before InitializeReceiver because AttachReceiver hands this flag on to the receiver.
    highRateTuning_ = highRateTuning;
    return InitializeReceiver(host, listener, maxInputWidth, maxInputHeight);
}

void DisplayPortInput::MeasureSignal(InputStatusSet& records) {
    VideoSignalStatus& video = records.video;
    video.state = kSignalLocked;
    video.activeWidth = video.totalWidth = 1920;
    video.activeHeight = video.totalHeight = 1080;
    video.interlaced = 0;
    video.frameDuration = 166667;
    video.aspectX = 16;
    video.aspectY = 9;
    video.colourFormat = 3;  // BT.709
    video.quantization = 2;  // limited
    video.saturation = 2;
    video.inputMode = kInputModeDirect;
}
