// One block of the board's audio ring and what a pin makes of it: the words normalised to
// left-justified samples of the input's width (by the interface's format code), then each
// frame's channels taken from the layout of the engine (8 words a frame, or 16 on the wide
// engine), with mute and gain applied, as interleaved 16-bit samples.
//
// Layout of a frame: words 0 to 3 carry the first channel of pairs 1 to 4, words 4 to 7 (8 to 11
// on the wide engine) their second channel. The input's word offset shifts the start of every
// frame (it is the channel's index on the six-channel function).
#pragma once

#include "driver/input/status/input_status.h"
#include "platform/kernel/types.h"

inline constexpr ULONG kAudioBlockSignature = 0xFECA0357;
inline constexpr ULONG kAudioBlockWords = 1536;
inline constexpr ULONG kAudioBlockHeaderWords = 4;
inline constexpr ULONG kAudioGainUnity = 180;
inline constexpr ULONG kAudioGainSteps = 201;  // -90 dB to +10 dB in 0.5 dB

struct AudioBlock {
    ULONG header[kAudioBlockHeaderWords];  // signature, sequence, board time (low, high)
    ULONG words[kAudioBlockWords];
};
static_assert(sizeof(AudioBlock) == 6160);

// Frames in a block and words in a frame for the engine's layout.
constexpr ULONG AudioFramesPerBlock(bool wideEngine) {
    return wideEngine ? 96 : 192;
}
constexpr ULONG AudioWordsPerFrame(bool wideEngine) {
    return wideEngine ? 16 : 8;
}

// Each word shifted left by the interface's justification and cut to the input's sample width;
// an interface format the path does not know gives silence. The header is kept.
void PrepareAudioBlock(AudioBlock* block, const AudioSignalStatus& status);
void PrepareAudioWords(ULONG* words, ULONG count, const AudioSignalStatus& status);
// The status with the interface format the engine was started with: the words in the ring are
// justified that way, which may lag what the input reports until the engine is started again.
AudioSignalStatus WithEngineFormat(AudioSignalStatus status, const AudioInputFormat& engine);

// The gain step for a channel: the setting (dB, 16.16) less what the board already applies to
// it (dB, 16.16), from -90 dB (step 0) to +10 dB (step 200) in 0.5 dB; 180 is unity.
ULONG AudioGainIndex(LONG settingVolume, LONG appliedVolume);
// The gain of a step as a 2.14 factor (16384 is unity); steps above 200 give the gain of 200.
USHORT AudioGain(ULONG index);

// What a pin applies to each of its channels.
struct AudioChannelLevels {
    bool mute[kAudioVolumeChannels] = {};
    USHORT gain[kAudioVolumeChannels] = {16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384};
};

// Writes the block's frames as interleaved samples of `channels` channels (1 to 8) into `out`;
// returns the samples written, 0 when `capacity` cannot take the whole block or the arguments
// make no sense. Pairs the status reports absent are silent; audio that is not linear PCM is
// passed on without mute or gain.
ULONG ExtractAudioBlock(const AudioBlock& block, const AudioSignalStatus& status, bool wideEngine,
                        ULONG channels, const AudioChannelLevels& levels, SHORT* out,
                        ULONG capacity);
