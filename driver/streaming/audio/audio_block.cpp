/*
 * Turns the words of an audio ring block into interleaved 16-bit samples. The block is first
 * prepared in place, once, with the status of the format the engine runs in; ExtractAudioBlock
 * then relies on each sample standing at the top of its word. The gain helpers turn a volume in dB
 * into the factor that the extraction multiplies by. Nothing is kept between calls.
 */
#include "driver/streaming/audio/audio_block.h"

namespace {

// Entry i is 16384 * 10^((i - 180) / 40), cut to a whole number: step 168 (-6 dB) is 8211. Steps 0
// to 11 come out as 0, which is silence, and the top steps need the unsigned type.
constexpr USHORT kGainTable[kAudioGainSteps] = {
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     1,
    1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     2,     2,
    2,     2,     2,     2,     2,     3,     3,     3,     3,     3,     4,     4,     4,
    4,     5,     5,     5,     6,     6,     6,     7,     7,     8,     8,     9,     9,
    10,    10,    11,    12,    13,    13,    14,    15,    16,    17,    18,    19,    20,
    21,    23,    24,    25,    27,    29,    30,    32,    34,    36,    38,    41,    43,
    46,    48,    51,    54,    58,    61,    65,    69,    73,    77,    82,    86,    92,
    97,    103,   109,   115,   122,   130,   137,   146,   154,   163,   173,   183,   194,
    206,   218,   231,   245,   259,   275,   291,   308,   326,   346,   366,   388,   411,
    435,   461,   489,   518,   548,   581,   615,   652,   690,   731,   775,   821,   869,
    921,   975,   1033,  1095,  1159,  1228,  1301,  1378,  1460,  1546,  1638,  1735,  1838,
    1947,  2062,  2184,  2314,  2451,  2596,  2750,  2913,  3086,  3269,  3462,  3667,  3885,
    4115,  4359,  4617,  4891,  5181,  5488,  5813,  6157,  6522,  6909,  7318,  7752,  8211,
    8698,  9213,  9759,  10337, 10950, 11598, 12286, 13014, 13785, 14602, 15467, 16384, 17354,
    18383, 19472, 20626, 21848, 23143, 24514, 25966, 27505, 29135, 30861, 32690, 34627, 36679,
    38852, 41154, 43593, 46176, 48912, 51810,
};
static_assert(kGainTable[kAudioGainUnity] == 16384);

// The left shift that left-justifies the interface's words; -1 for an unknown interface.
LONG JustificationShift(const AudioSignalStatus& status) {
    const LONG code = status.formatCode;
    const ULONG p1 = status.parameters[1];
    const ULONG p2 = status.parameters[2];
    switch (code) {
        case 0:
            return p1 != 0 ? static_cast<LONG>(~p2 & 31) : 0;
        case 1:
            return static_cast<LONG>(~p2 & 31);
        case 3:
        case 4:
            return 4;
        default:
            return -1;
    }
}

SHORT Saturate(LONG value) {
    return static_cast<SHORT>(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
}

}  // namespace

void PrepareAudioBlock(AudioBlock* block, const AudioSignalStatus& status) {
    if (block != nullptr)
        PrepareAudioWords(block->words, kAudioBlockWords, status);
}

void PrepareAudioWords(ULONG* words, ULONG count, const AudioSignalStatus& status) {
    if (words == nullptr)
        return;
    const LONG shift = JustificationShift(status);
    const ULONG bits = status.bitsPerSample;
    // Keeps the top `bits` bits: 16 gives 0xFFFF0000. Widths from 32 up have their own case
    // because shifting a 32-bit value by 32 is undefined.
    const ULONG mask = bits >= 32 ? 0xFFFFFFFFu : bits == 0 ? 0 : ~(0xFFFFFFFFu >> bits);
    for (ULONG i = 0; i < count; ++i)
        words[i] = shift < 0 ? 0 : (words[i] << shift) & mask;
}

AudioSignalStatus WithEngineFormat(AudioSignalStatus status, const AudioInputFormat& engine) {
    // Only the format code and its parameters are replaced; sample width, channel pairs and word
    // offset stay as the input reports them.
    status.formatCode = engine.formatCode;
    for (ULONG i = 0; i < 3; ++i)
        status.parameters[i] = engine.parameters[i];
    return status;
}

ULONG AudioGainIndex(LONG settingVolume, LONG appliedVolume) {
    // 64 bits: the difference of two 16.16 volumes does not fit 32. Steps of 0.5 dB (1 << 15).
    const LONGLONG offset = LONGLONG{settingVolume} - appliedVolume + 0x5A0000;
    if (offset < 0)
        return 0;
    // Rounds down to a half dB. A setting of -6 dB with nothing applied gives 0x540000 >> 15 =
    // 168.
    const LONGLONG index = offset >> 15;
    return index > 200 ? 200 : static_cast<ULONG>(index);
}

USHORT AudioGain(ULONG index) {
    return kGainTable[index < kAudioGainSteps ? index : kAudioGainSteps - 1];
}

ULONG ExtractAudioBlock(const AudioBlock& block, const AudioSignalStatus& status, bool wideEngine,
                        ULONG channels, const AudioChannelLevels& levels, SHORT* out,
                        ULONG capacity) {
    const ULONG frames = AudioFramesPerBlock(wideEngine);
    // Checked before the first write, so `out` gets a whole block or nothing. The channel limit
    // also keeps the index into `levels` in range.
    if (out == nullptr || channels == 0 || channels > kAudioVolumeChannels ||
        ULONGLONG{frames} * channels > capacity) {
        return 0;
    }
    const ULONG frameWords = AudioWordsPerFrame(wideEngine);
    const ULONG secondOfPair = wideEngine ? 8 : 4;
    const ULONG pairs = status.channelPairs;
    const bool linear = status.linearPcm != 0;
    // The offset is the input's word; a value past the block reads nothing (silence).
    const ULONG offset = status.trailer < kAudioBlockWords ? status.trailer : kAudioBlockWords;
    ULONG written = 0;
    for (ULONG f = 0; f < frames; ++f) {
        const ULONG base = f * frameWords + offset;
        for (ULONG c = 0; c < channels; ++c) {
            const ULONG pair = c / 2;
            // Channel 3 is the second channel of pair 1: word 5 of the frame, or word 9 on the
            // wide engine.
            const ULONG at = base + (c % 2) * secondOfPair + pair;
            SHORT sample = 0;
            // The offset can push the last frame past the block: with offset 1, channel 7 of frame
            // 191 would be word 1536, so it stays silent.
            if ((pairs >> pair & 1) != 0 && at < kAudioBlockWords)
                sample = static_cast<SHORT>(block.words[at] >> 16);
            // The product fits 32 bits for every 16-bit gain, but gains above unity can leave the
            // sample range: 20000 at +6 dB (32690) gives 39904 and is held at 32767. Scaling would
            // destroy a coded stream, so that passes untouched.
            if (linear) {
                sample =
                    levels.mute[c] ? SHORT{0} : Saturate((LONG{sample} * levels.gain[c]) >> 14);
            }
            out[written++] = sample;
        }
    }
    return written;
}
