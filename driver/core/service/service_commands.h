// The codes of the commands that the control protocol's handlers post to the device's command
// mailbox; the service thread runs them on the channel's input object.
#pragma once

#include "platform/kernel/types.h"

// Mailbox commands posted by the custom property handlers.
enum ServiceCommand : ULONG {
    kCommandSetInputScan = 1,
    kCommandGetInputScanning = 2,
    kCommandSetAvInputLink = 3,
    kCommandSelectVideoInput = 4,
    kCommandGetVideoInput = 5,
    kCommandSelectAudioInput = 6,
    kCommandGetAudioInput = 7,
    kCommandSetEdid = 8,
    kCommandSetHdcpEnable = 9,
    kCommandSetAutoHAlign = 10,
    kCommandSetSamplingPhase = 11,
    kCommandSelectTiming = 12,
    kCommandApplyCustomTiming = 13,
    kCommandGetTimingCandidates = 14,
    kCommandSetCustomTimings = 15,
    kCommandSetCustomResolutions = 16,
};
