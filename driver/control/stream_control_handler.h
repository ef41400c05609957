// The stream items of a video capture filter (ids 46 to 57): the capture stream's and the
// preview stream's status, their processing records (stored preset and live value) and their
// OSD presets.
#pragma once

#include "driver/control/control_host.h"
#include "driver/control/control_request.h"
#include "driver/streaming/video/video_filter.h"

NTSTATUS HandleStreamControl(ControlHost& host, VideoFilterContext& filter,
                             ControlRequest& request);
