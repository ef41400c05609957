// Audio formats, ranges, node types and the standard audio property set.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"
#include "platform/ks/format.h"
#include "platform/ks/guid.h"
#include "platform/ks/property.h"

inline constexpr GUID KSDATAFORMAT_TYPE_AUDIO =
    GuidFromText("73647561-0000-0010-8000-00AA00389B71");
// The first field equals WAVE_FORMAT_PCM; the rest is the tail shared by subtypes made from a
// format tag.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM =
    GuidFromText("00000001-0000-0010-8000-00AA00389B71");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_ANALOG =
    GuidFromText("6DBA3190-67BD-11CF-A0F7-0020AFD156E4");
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WAVEFORMATEX =
    GuidFromText("05589F81-C356-11CE-BF01-00AA0055595A");

inline constexpr USHORT WAVE_FORMAT_PCM = 0x0001;
// With this tag the real format is named by SubFormat in WAVEFORMATEXTENSIBLE.
inline constexpr USHORT WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
// Byte packing keeps this at 18 bytes; natural alignment would pad it to 20 and shift whatever
// follows. For PCM, 48000 Hz stereo at 16 bits has nBlockAlign 4 and nAvgBytesPerSec 192000.
struct WAVEFORMATEX {
    USHORT wFormatTag;
    USHORT nChannels;
    ULONG nSamplesPerSec;
    ULONG nAvgBytesPerSec;
    USHORT nBlockAlign;
    USHORT wBitsPerSample;
    USHORT cbSize;  // bytes of the extension that follows
};
static_assert(sizeof(WAVEFORMATEX) == 18);

// The extension starts at byte 18, so cbSize is 40 - 18 = 22. wValidBitsPerSample may be below the
// container size, as with 24 valid bits in 32.
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    USHORT wValidBitsPerSample;
    ULONG dwChannelMask;
    GUID SubFormat;
};
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40 &&
              offsetof(WAVEFORMATEXTENSIBLE, SubFormat) == 24);
#pragma pack(pop)

// The 64-byte range and five ULONGs make 84 bytes, padded to 88 by the 8-byte alignment.
struct KSDATARANGE_AUDIO {
    KSDATARANGE DataRange;
    ULONG MaximumChannels;
    ULONG MinimumBitsPerSample;
    ULONG MaximumBitsPerSample;
    ULONG MinimumSampleFrequency;
    ULONG MaximumSampleFrequency;
};
static_assert(sizeof(KSDATARANGE_AUDIO) == 88);

struct KSDATAFORMAT_WAVEFORMATEXTENSIBLE {
    KSDATAFORMAT DataFormat;
    WAVEFORMATEXTENSIBLE WaveFormatExt;
};
static_assert(offsetof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE, WaveFormatExt) == 64 &&
              sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE) == 104);

// ---- nodes ----

inline constexpr GUID KSNODETYPE_MUTE = GuidFromText("02B223C0-C557-11D0-8A2B-00A0C9255AC1");
inline constexpr GUID KSNODETYPE_VOLUME = GuidFromText("3A5ACC00-C557-11D0-8A2B-00A0C9255AC1");
inline constexpr GUID KSNODETYPE_LINE_CONNECTOR =
    GuidFromText("DFF21FE3-F70F-11D0-B917-00A0C9223196");

// ---- audio properties ----

inline constexpr GUID KSPROPSETID_Audio = GuidFromText("45FFAAA0-6E1B-11D0-BCF2-444553540000");
// Requests carry these numbers, so the gaps must stay.
enum : ULONG {
    KSPROPERTY_AUDIO_VOLUMELEVEL = 4,
    KSPROPERTY_AUDIO_POSITION = 5,
    KSPROPERTY_AUDIO_MUTE = 13,
    KSPROPERTY_AUDIO_CPU_RESOURCES = 33,
};

using KSNODEPROPERTY = KSP_NODE;

// The channel follows the 32-byte node address. A handler that reads it needs a MinProperty of 40,
// since sizeof(KSNODEPROPERTY) would admit requests that end before Channel.
struct KSNODEPROPERTY_AUDIO_CHANNEL {
    KSNODEPROPERTY NodeProperty;
    LONG Channel;
    ULONG Reserved;
};
static_assert(sizeof(KSNODEPROPERTY_AUDIO_CHANNEL) == 40 &&
              offsetof(KSNODEPROPERTY_AUDIO_CHANNEL, Channel) == 32);

// Both offsets count bytes, not samples.
struct KSAUDIO_POSITION {
    ULONGLONG PlayOffset;
    ULONGLONG WriteOffset;
};
static_assert(sizeof(KSAUDIO_POSITION) == 16);
