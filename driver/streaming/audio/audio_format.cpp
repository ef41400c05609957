/*
 * Negotiates the audio pin's wave formats and derives buffer sizes and durations from them.
 * IntersectAudioRange proposes the highest format that two ranges share, while ValidateAudioFormat
 * checks a complete format and reduces it to the AudioPinFormat that the two calculations at the
 * end take. Both work on local copies of the caller's structures and deal only in
 * WAVEFORMATEXTENSIBLE. No state is kept.
 */
#include "driver/streaming/audio/audio_format.h"

#include <cstring>

namespace {

ULONG Smaller(ULONG a, ULONG b) {
    return a < b ? a : b;
}
ULONG Larger(ULONG a, ULONG b) {
    return a > b ? a : b;
}

bool IsWaveFormat(const KSDATARANGE& range) {
    return range.Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
}

}  // namespace

ULONG AudioChannelMask(ULONG channels) {
    // Indexed by channel count, with as many bits set as there are channels. Seven and eight
    // channels add the side speakers (0x200, 0x400), not bits 6 and 7. The limit is tested before
    // the table is read.
    static constexpr ULONG kMasks[] = {0, 0x1, 0x3, 0x7, 0xF, 0x1F, 0x3F, 0x23F, 0x63F};
    return channels <= kAudioMaxChannels ? kMasks[channels] : 0;
}

NTSTATUS IntersectAudioRange(const KSDATARANGE* callerRange, const KSDATARANGE_AUDIO* own,
                             ULONG bufferSize, PVOID data, PULONG dataSize) {
    if (callerRange == nullptr || own == nullptr || dataSize == nullptr ||
        !IsWaveFormat(*callerRange) || callerRange->FormatSize < sizeof(KSDATARANGE_AUDIO)) {
        return STATUS_NO_MATCH;
    }
    // A size query: the caller learns the bytes needed and asks again with a buffer. The ranges
    // are not compared yet, so this answer does not promise a match.
    if (bufferSize == 0) {
        *dataSize = kAudioFormatBytes;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (bufferSize < kAudioFormatBytes || data == nullptr)
        return STATUS_BUFFER_TOO_SMALL;

    KSDATARANGE_AUDIO caller;
    std::memcpy(&caller, callerRange, sizeof(caller));
    // Takes the lower of the two maxima, then tests it against the higher of the two minima.
    // Maxima of 48000 and 192000 give 48000; if either side starts at 96000, nothing matches.
    const ULONG frequency = Smaller(caller.MaximumSampleFrequency, own->MaximumSampleFrequency);
    const ULONG bits = Smaller(caller.MaximumBitsPerSample, own->MaximumBitsPerSample);
    const ULONG channels = Smaller(caller.MaximumChannels, own->MaximumChannels);
    if (frequency < Larger(caller.MinimumSampleFrequency, own->MinimumSampleFrequency) ||
        bits < Larger(caller.MinimumBitsPerSample, own->MinimumBitsPerSample) || bits == 0 ||
        frequency == 0 || channels == 0 || channels > kAudioMaxChannels) {
        return STATUS_NO_MATCH;
    }
    // Rounds up to whole bytes: 20 bits take 3 bytes, so two channels at 48000 Hz give a block
    // align of 6 and 288000 bytes a second.
    const ULONG bytesPerSample = (bits + 7) / 8;
    const ULONGLONG blockAlign = ULONGLONG{channels} * bytesPerSample;
    const ULONGLONG averageBytes = ULONGLONG{frequency} * blockAlign;
    // The wave header holds the block align and bit count in 16 bits and the byte rate in 32. The
    // test on `bits` also catches a value so large that bits + 7 wrapped.
    if (blockAlign > 0xFFFF || averageBytes > 0xFFFFFFFFull || bits > 0xFFFF)
        return STATUS_NO_MATCH;

    KSDATAFORMAT_WAVEFORMATEXTENSIBLE result{};
    // Format type, subtype and specifier come from the pin's own range; its FormatSize describes a
    // range and must be replaced.
    result.DataFormat = own->DataRange;
    result.DataFormat.FormatSize = kAudioFormatBytes;
    result.DataFormat.SampleSize = 1;
    WAVEFORMATEXTENSIBLE& wave = result.WaveFormatExt;
    wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wave.Format.nChannels = static_cast<USHORT>(channels);
    wave.Format.nSamplesPerSec = frequency;
    wave.Format.nAvgBytesPerSec = static_cast<ULONG>(averageBytes);
    wave.Format.nBlockAlign = static_cast<USHORT>(blockAlign);
    // The container size goes here and the real precision in wValidBitsPerSample: 24 and 20 for
    // 20-bit audio.
    wave.Format.wBitsPerSample = static_cast<USHORT>(bytesPerSample * 8);
    wave.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    wave.wValidBitsPerSample = static_cast<USHORT>(bits);
    wave.dwChannelMask = AudioChannelMask(channels);
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    std::memcpy(data, &result, sizeof(result));
    *dataSize = kAudioFormatBytes;
    return STATUS_SUCCESS;
}

NTSTATUS ValidateAudioFormat(const KSDATAFORMAT* format, const KSDATARANGE_AUDIO* range,
                             AudioPinFormat* result) {
    if (format == nullptr || range == nullptr || !IsWaveFormat(*format) ||
        format->FormatSize < kAudioFormatBytes) {
        return STATUS_NO_MATCH;
    }
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE f;
    std::memcpy(&f, format, sizeof(f));
    const WAVEFORMATEX& wave = f.WaveFormatExt.Format;
    const ULONG channels = wave.nChannels;
    const ULONG rate = wave.nSamplesPerSec;
    const ULONG bits = wave.wBitsPerSample;
    if (wave.wFormatTag != WAVE_FORMAT_EXTENSIBLE || channels == 0 ||
        channels > range->MaximumChannels || channels > kAudioMaxChannels ||
        rate < range->MinimumSampleFrequency || rate > range->MaximumSampleFrequency ||
        bits < range->MinimumBitsPerSample || bits > range->MaximumBitsPerSample || bits % 8 != 0) {
        return STATUS_NO_MATCH;
    }
    // The pin fills buffers in whole sample frames at the byte rate the format states: a format
    // whose block align or byte rate says otherwise cannot be served.
    const ULONGLONG blockAlign = ULONGLONG{channels} * (bits / 8);
    // Stereo 16-bit at 48000 Hz must state 4 and 192000.
    if (wave.nBlockAlign != blockAlign || wave.nAvgBytesPerSec != ULONGLONG{rate} * blockAlign)
        return STATUS_NO_MATCH;
    // A null `result` asks for the check alone.
    if (result != nullptr) {
        result->channels = channels;
        result->samplesPerSecond = rate;
        result->bitsPerSample = bits;
        result->blockAlign = wave.nBlockAlign;
        result->averageBytesPerSecond = wave.nAvgBytesPerSec;
    }
    return STATUS_SUCCESS;
}

ULONG AudioFramingBytes(const AudioPinFormat& format) {
    if (format.samplesPerSecond == 0)
        return 0;
    // The bytes of 480 sample frames, which is 10 ms at 48 kHz: 192000 * 480 / 48000 = 1920. The
    // product is formed in 64 bits before dividing.
    const ULONGLONG bytes = ULONGLONG{format.averageBytesPerSecond} * 480 / format.samplesPerSecond;
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(bytes);
}

LONGLONG AudioBytesDuration(ULONGLONG bytes, const AudioPinFormat& format) {
    // Two bytes per channel, the 16-bit samples that ExtractAudioBlock writes.
    const ULONGLONG frameBytes = ULONGLONG{format.channels} * 2;
    if (frameBytes == 0 || format.samplesPerSecond == 0)
        return 0;
    // Frames first, then 100 ns units: a day of 192 kHz stays far inside 64 bits.
    const ULONGLONG frames = bytes / frameBytes;
    // Multiplying first keeps the precision: 1920 stereo bytes are 480 frames, or 100000 units at
    // 48 kHz. The result is cut, one frame giving 208, so convert a running total instead of
    // adding up short pieces.
    return static_cast<LONGLONG>(frames * 10000000ull / format.samplesPerSecond);
}
