// The audio pin's formats: intersection of a caller's range with the pin's ranges, and the
// validation of connection formats.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/streaming/audio/audio_format.h"

namespace {

// FormatSize covers the whole audio range, limits included; a test that wants a shorter or
// different range changes the result afterwards.
KSDATARANGE_AUDIO Range(ULONG channels, ULONG minBits, ULONG maxBits, ULONG minRate,
                        ULONG maxRate) {
    KSDATARANGE_AUDIO r{};
    r.DataRange.FormatSize = sizeof(r);
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    r.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    r.MaximumChannels = channels;
    r.MinimumBitsPerSample = minBits;
    r.MaximumBitsPerSample = maxBits;
    r.MinimumSampleFrequency = minRate;
    r.MaximumSampleFrequency = maxRate;
    return r;
}

// Stands for the pin's side in the tests below: up to 8 channels, 16 bits only, 32 to 192 kHz.
const KSDATARANGE_AUDIO kWideRange = Range(8, 16, 16, 32000, 192000);

TEST(AudioIntersection, ResultTakesTheSmallerMaximaWithTheirMask) {
    struct Case {
        ULONG channels, minRate, maxRate;
        ULONG wantChannels, wantRate, wantMask;
    };
    // The fifth case exceeds the pin on both counts, so 16 channels become 8 and 400000 Hz becomes
    // 192000. Each mask has as many bits set as there are channels: 0x3F has six, 0x23F seven and
    // 0x63F eight.
    const Case cases[] = {
        {2, 44100, 44100, 2, 44100, 0x3},      {1, 8000, 32000, 1, 32000, 0x1},
        {6, 48000, 96000, 6, 96000, 0x3F},     {7, 48000, 48000, 7, 48000, 0x23F},
        {16, 44100, 400000, 8, 192000, 0x63F}, {3, 32000, 48000, 3, 48000, 0x7},
    };
    for (const Case& c : cases) {
        // The caller accepts 8 to 24 bits, yet the result must come out at 16, the only depth the
        // pin's range has.
        const KSDATARANGE_AUDIO caller = Range(c.channels, 8, 24, c.minRate, c.maxRate);
        KSDATAFORMAT_WAVEFORMATEXTENSIBLE out{};
        ULONG size = 0;
        ASSERT_EQ(IntersectAudioRange(&caller.DataRange, &kWideRange, sizeof out, &out, &size),
                  STATUS_SUCCESS)
            << c.channels << " " << c.maxRate;
        // 64 bytes of KSDATAFORMAT and 40 of WAVEFORMATEXTENSIBLE.
        EXPECT_EQ(size, 104u);
        EXPECT_EQ(out.DataFormat.FormatSize, 104u);
        EXPECT_EQ(out.DataFormat.SampleSize, 1u);
        const WAVEFORMATEXTENSIBLE& w = out.WaveFormatExt;
        EXPECT_EQ(w.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(w.Format.nChannels, c.wantChannels);
        EXPECT_EQ(w.Format.nSamplesPerSec, c.wantRate);
        EXPECT_EQ(w.Format.nBlockAlign, c.wantChannels * 2);
        // For the 6-channel case at 96000 Hz this is 96000 * 12 = 1152000 bytes a second.
        EXPECT_EQ(w.Format.nAvgBytesPerSec, c.wantRate * c.wantChannels * 2);
        EXPECT_EQ(w.Format.wBitsPerSample, 16);
        // The bytes that follow the 18-byte WAVEFORMATEX in the 40-byte extensible structure.
        EXPECT_EQ(w.Format.cbSize, 22);
        EXPECT_EQ(w.wValidBitsPerSample, 16);
        EXPECT_EQ(w.dwChannelMask, c.wantMask);
        EXPECT_EQ(w.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
        // The result is a format of the range it came from.
        AudioPinFormat kept;
        EXPECT_EQ(ValidateAudioFormat(&out.DataFormat, &kWideRange, &kept), STATUS_SUCCESS);
        EXPECT_EQ(kept.channels, c.wantChannels);
    }
}

TEST(AudioIntersection, RefusesWhatTheRangesDoNotShareAndSizesFirst) {
    struct Case {
        const char* what;
        KSDATARANGE_AUDIO caller;
        NTSTATUS want;
    };
    // Each altered range differs from a matching one in a single field, so the refusal can only
    // come from that field.
    KSDATARANGE_AUDIO otherSpecifier = Range(2, 16, 16, 48000, 48000);
    otherSpecifier.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    KSDATARANGE_AUDIO headerOnly = Range(2, 16, 16, 48000, 48000);
    // The audio limits are still in memory and would match, but the stated size ends before them,
    // so they must not be used.
    headerOnly.DataRange.FormatSize = sizeof(KSDATARANGE);
    const Case cases[] = {
        {"rates apart", Range(2, 16, 16, 8000, 22050), STATUS_NO_MATCH},
        {"rates above", Range(2, 16, 16, 200000, 384000), STATUS_NO_MATCH},
        {"bits apart", Range(2, 24, 32, 48000, 48000), STATUS_NO_MATCH},
        {"no channels", Range(0, 16, 16, 48000, 48000), STATUS_NO_MATCH},
        {"other specifier", otherSpecifier, STATUS_NO_MATCH},
        {"short range", headerOnly, STATUS_NO_MATCH},
    };
    for (const Case& c : cases) {
        KSDATAFORMAT_WAVEFORMATEXTENSIBLE out{};
        ULONG size = 0;
        EXPECT_EQ(IntersectAudioRange(&c.caller.DataRange, &kWideRange, sizeof out, &out, &size),
                  c.want)
            << c.what;
    }
    const KSDATARANGE_AUDIO caller = Range(2, 16, 16, 48000, 48000);
    ULONG size = 0;
    // With no room at all the call is a size query: it reports the 104 bytes needed, under a
    // status of its own.
    EXPECT_EQ(IntersectAudioRange(&caller.DataRange, &kWideRange, 0, nullptr, &size),
              STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(size, 104u);
    // One byte short of the 104. A buffer that is present but too small gets a different status
    // from the size query.
    UCHAR small[103];
    EXPECT_EQ(IntersectAudioRange(&caller.DataRange, &kWideRange, sizeof small, small, &size),
              STATUS_BUFFER_TOO_SMALL);
}

// Block align and byte rate are computed from the arguments, so 24-bit stereo at 48000 Hz gets 6
// and 288000. A format built here is consistent in itself, and a refusal points to its depth or
// rate. The channel mask stays zero, which validation accepts, as the good format below shows.
KSDATAFORMAT_WAVEFORMATEXTENSIBLE Format(USHORT channels, ULONG rate, USHORT bits) {
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE f{};
    f.DataFormat.FormatSize = sizeof(f);
    f.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    f.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    f.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    WAVEFORMATEX& w = f.WaveFormatExt.Format;
    w.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = bits;
    w.nBlockAlign = static_cast<USHORT>(channels * bits / 8);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    w.cbSize = 22;
    f.WaveFormatExt.wValidBitsPerSample = bits;
    f.WaveFormatExt.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return f;
}

TEST(AudioFormatValidation, RefusesFormatsThePinCannotFill) {
    struct Case {
        const char* what;
        void (*change)(KSDATAFORMAT_WAVEFORMATEXTENSIBLE&);
    };
    const Case cases[] = {
        {"plain PCM tag", [](auto& f) { f.WaveFormatExt.Format.wFormatTag = WAVE_FORMAT_PCM; }},
        {"zero channels",
         [](auto& f) {
             // The derived fields change along with the count, here and for nine channels, so that
             // the count itself is what gets refused and not a mismatch between fields.
             f.WaveFormatExt.Format.nChannels = 0;
             f.WaveFormatExt.Format.nBlockAlign = 0;
             f.WaveFormatExt.Format.nAvgBytesPerSec = 0;
         }},
        {"nine channels",
         [](auto& f) {
             f.WaveFormatExt.Format.nChannels = 9;
             f.WaveFormatExt.Format.nBlockAlign = 18;
             f.WaveFormatExt.Format.nAvgBytesPerSec = 18 * 48000;
         }},
        {"block align of another channel count",
         [](auto& f) { f.WaveFormatExt.Format.nBlockAlign = 2; }},
        {"byte rate of another rate",
         [](auto& f) { f.WaveFormatExt.Format.nAvgBytesPerSec = 4 * 44100; }},
        {"24 bits", [](auto& f) { f = Format(2, 48000, 24); }},
        {"rate below", [](auto& f) { f = Format(2, 22050, 16); }},
        {"rate above", [](auto& f) { f = Format(2, 384000, 16); }},
        {"short", [](auto& f) { f.DataFormat.FormatSize = 103; }},
        {"other specifier", [](auto& f) { f.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_NONE; }},
    };
    const auto good = Format(2, 48000, 16);
    AudioPinFormat kept;
    // The unchanged format has to pass first; otherwise the refusals below would prove nothing
    // about the changes.
    ASSERT_EQ(ValidateAudioFormat(&good.DataFormat, &kWideRange, &kept), STATUS_SUCCESS);
    EXPECT_EQ(kept.blockAlign, 4u);
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one change from carrying over into the next.
        auto f = good;
        c.change(f);
        EXPECT_EQ(ValidateAudioFormat(&f.DataFormat, &kWideRange, nullptr), STATUS_NO_MATCH)
            << c.what;
    }
}

TEST(AudioFormatValidation, FramingAndDurationsTakeTheFormatsSize) {
    // The last two values follow from the first three: 2 channels of 2 bytes make 4 a frame, and 4
    // * 48000 makes 192000 a second.
    const AudioPinFormat stereo48{2, 48000, 16, 4, 192000};
    const AudioPinFormat eight192{8, 192000, 16, 16, 3072000};
    // 480 sample frames a buffer.
    EXPECT_EQ(AudioFramingBytes(stereo48), 1920u);
    // 480 frames of 16 bytes. The frame count does not grow with the rate, so this buffer lasts
    // 2.5 ms where the 48 kHz one lasts 10 ms.
    EXPECT_EQ(AudioFramingBytes(eight192), 7680u);
    // An empty format gives a size of zero.
    EXPECT_EQ(AudioFramingBytes(AudioPinFormat{}), 0u);
    // 1920 bytes at 192000 a second are 10 ms, counted in units of 100 ns.
    EXPECT_EQ(AudioBytesDuration(1920, stereo48), 100000);
    // A day of 8 channels at 192 kHz: the product overflows 32 bits many times over.
    const ULONGLONG day = 3072000ull * 86400;
    // 86400 seconds of 10000000 units each. Even the byte count multiplied by 10000000, about
    // 2.65e18, still fits in 64 bits.
    EXPECT_EQ(AudioBytesDuration(day, eight192), 864000000000LL);
}

}  // namespace
