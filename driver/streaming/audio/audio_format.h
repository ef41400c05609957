// The audio capture pin's formats: the intersection of a caller's range with one of the pin's
// (a WAVEFORMATEXTENSIBLE format of 16-bit PCM), the validation of a connection format, and what
// the pin derives from it (its buffer framing, the length of its buffers in time).
#pragma once

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"
#include "platform/ks/media_audio.h"

inline constexpr ULONG kAudioFormatBytes = sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE);  // 104
inline constexpr ULONG kAudioMaxChannels = 8;
inline constexpr ULONG kAudioFramingFrames = 100;

// What the pin keeps of its connection format.
struct AudioPinFormat {
    ULONG channels = 0;
    ULONG samplesPerSecond = 0;
    ULONG bitsPerSample = 0;
    ULONG blockAlign = 0;
    ULONG averageBytesPerSecond = 0;
};

// The speaker positions of the first `channels` channels (0 outside 1 to 8).
ULONG AudioChannelMask(ULONG channels);

// The intersection of `callerRange` (already matched on major format and subtype) with `own`,
// with the kernel-streaming sizing protocol: a zero-size buffer learns the size with
// STATUS_BUFFER_OVERFLOW, a short one gets STATUS_BUFFER_TOO_SMALL. STATUS_NO_MATCH when the
// ranges share no rate, bit depth or channel.
NTSTATUS IntersectAudioRange(const KSDATARANGE* callerRange, const KSDATARANGE_AUDIO* own,
                             ULONG bufferSize, PVOID data, PULONG dataSize);

// Whether `format` is a format of `range`: the WAVEFORMATEX specifier, 104 bytes or more, the
// extensible tag, 1 to the range's channels, its rates and bit depths, and a block align and
// byte rate that agree with them. STATUS_NO_MATCH otherwise. `result` (may be null) receives
// what the pin keeps.
NTSTATUS ValidateAudioFormat(const KSDATAFORMAT* format, const KSDATARANGE_AUDIO* range,
                             AudioPinFormat* result);

// Bytes of one pin buffer: 10 ms of the format (average bytes x 480 / rate; 0 for a rate of 0).
ULONG AudioFramingBytes(const AudioPinFormat& format);

// 100 ns units of `bytes` of the format (0 for an empty format), in 64 bits.
LONGLONG AudioBytesDuration(ULONGLONG bytes, const AudioPinFormat& format);
