// Where the video stream engine meets the video pins: a capture or preview pin calls
// StartStreaming when it goes to run and StopStreaming when it leaves run (and around power
// transitions). The engine owns everything between the two calls.
#pragma once

#include "platform/kernel/status.h"

class VideoPinContext;

// Starts delivering frames into the pin's queue.
NTSTATUS StartStreaming(VideoPinContext* pin);
// Stops delivering; returns when nothing of the engine touches the pin any more.
void StopStreaming(VideoPinContext* pin);
