// The rules every HDMI receiver shares once it has read its raw values: the picture aspect and
// the 3D frame layouts from the AVI and vendor-specific InfoFrames, the colour of the AVI
// InfoFrame, the audio format from the IEC 60958 channel status, the sample rate from the audio
// clock regeneration values, and the Audio InfoFrame's channel pairs and rate.
#pragma once

#include "driver/input/status/input_object.h"
#include "driver/input/status/input_status.h"
#include "platform/kernel/types.h"

// InfoFrame payload byte `n` (1-based) of a stored 31-byte packet: header, checksum, payload.
inline UCHAR InfoFramePayload(const UCHAR (&packet)[kInfoFrameBytes], ULONG n) {
    return n >= 1 && n + 3 < kInfoFrameBytes ? packet[3 + n] : 0;
}

// The stored copy of the vendor-specific InfoFrame's payload bytes 4 to 7 (its HDMI video
// format, 3D structure and extension), kept while the packet says 3D.
struct Vendor3dCopy {
    UCHAR bytes[4];
    bool Is3d() const { return (bytes[0] >> 5) == 2; }
    ULONG Structure() const { return bytes[1] >> 4; }
    ULONG Extension() const { return bytes[2] >> 4; }
};

// Updates the copy from the vendor-specific slot: a valid HDMI packet (identifier 0x000C03,
// bytes summing to zero) with format 010 is copied, any other valid one clears the copy; without
// a valid packet the format bits are cleared.
void UpdateVendor3dCopy(Vendor3dCopy& copy, bool valid, const UCHAR (&packet)[kInfoFrameBytes]);

// What the 3D rules need of the measured raster beyond the records.
struct MeasuredVertical {
    ULONG syncWidth;   // field 0, lines
    ULONG frontPorch;  // field 0
    ULONG backPorch;   // field 0
    ULONG frameTotal;  // lines of the frame
};

// The aspect ratio of the active picture: its width and height reduced by their greatest common
// divisor (nothing for an empty picture).
void ReduceAspect(VideoSignalStatus& video);

// Step "AVI-dependent adjustments": the picture aspect (M1M0, else the VIC's), then the 3D frame
// layout of the copy. Runs only with a valid AVI InfoFrame.
void ApplyAviAspectAnd3d(VideoSignalStatus& video, const UCHAR (&avi)[kInfoFrameBytes],
                         const Vendor3dCopy& vendor, const MeasuredVertical& vertical);
// The 3D fields of the HDMI part: present, structure and extension when the copy says 3D.
void Report3d(HdmiStatusPart& hdmi, const Vendor3dCopy& vendor);

// Colour of the board-register receivers, from the AVI InfoFrame: format, quantization and
// saturation (codes of VideoSignalStatus).
struct AviColour {
    LONG format;
    LONG quantization;
    LONG saturation;
};
AviColour ColourFromAvi(const UCHAR (&avi)[kInfoFrameBytes]);

// The audio format the first five channel-status bytes give.
struct ChannelStatusAudio {
    bool linearPcm;
    UCHAR bitsPerSample;
    ULONG sampleRate;
};
ChannelStatusAudio AudioFromChannelStatus(const UCHAR (&cs)[5]);

// The table rate a clock-derived rate `fs` snaps to: the first of the 13 rates within `r`'s
// tolerance, else 0. `boardRegister` selects that receiver's tolerance.
ULONG MatchAudioRate(ULONGLONG fs, bool boardRegister);
// fs = clock x N / (CTS x 128) in Hz, from a clock in Hz; 0 when any value is 0.
ULONGLONG AudioRateFromClock(ULONGLONG clockHz, ULONG n, ULONG cts);

// With a rate found: channel pairs from the Audio InfoFrame (pair 1 without one), its rate code
// overriding the rate, and the path bytes of the receiver.
void FinishHdmiAudio(AudioSignalStatus& audio, ULONG rate, bool audioInfoValid,
                     const UCHAR (&audioInfo)[kInfoFrameBytes]);
