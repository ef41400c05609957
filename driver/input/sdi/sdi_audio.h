// Embedded SDI audio: matching a measured sample rate to the standard rates, reading the IEC 60958
// channel status, and the fields every SDI audio record shares.
#pragma once

#include "driver/input/status/input_status.h"
#include "platform/kernel/types.h"

// The first of the 13 standard rates within (r + 50) x 10000 / 1000000 Hz of `rate`, else 0.
ULONG SnapSdiSampleRate(ULONG64 rate);

// Samples per frame over a frame duration (100 ns units) as a rate in Hz, 0 without a duration.
ULONG64 RateFromSamplesPerFrame(ULONG64 samples, ULONG frameDuration);

// What the channel status bytes say.
struct ChannelStatusAudio {
    bool linearPcm;
    UCHAR bitsPerSample;
    ULONG sampleRate;
};
ChannelStatusAudio DecodeChannelStatus(const UCHAR (&bytes)[24]);

// The rate an SDI receiver reports from the measured rate (0: none) and the channel-status
// rate: the channel-status rate when nothing was measured or when the two lie within 1% of the
// channel-status rate, else the measured one.
ULONG ChooseSdiSampleRate(ULONG measured, ULONG channelStatusRate);

// The fields of an SDI audio record once a rate results: channel pairs for one or two groups,
// local clock 0, the source selector, format code 4, parameters 01 00 1F 00.
void FinishSdiAudio(AudioSignalStatus& audio, bool twoGroups, UCHAR sourceSelector);
