#include "driver/input/sdi/sdi_audio.h"

#include "driver/input/status/audio_channel_status.h"

namespace {

ULONG ProfessionalRate(const UCHAR (&cs)[24]) {
    switch (cs[0] >> 6) {
        case 1:
            return 44100;
        case 2:
            return 48000;
        case 3:
            return 32000;
        default:
            break;
    }
    switch ((cs[4] >> 3) & 0x0F) {
        case 1:
            return 24000;
        case 2:
            return 96000;
        case 3:
            return 192000;
        case 5:
            return 22050;
        case 6:
            return 88200;
        case 7:
            return 176400;
        default:
            return 48000;
    }
}

ULONG ConsumerRate(const UCHAR (&cs)[24]) {
    switch (cs[3] & 0x0F) {
        case 2:
            return 48000;
        case 3:
            return 32000;
        case 4:
            return 22050;
        case 6:
            return 24000;
        case 8:
            return 88200;
        case 9:
            return 768000;
        case 10:
            return 96000;
        case 12:
            return 176400;
        case 14:
            return 192000;
        default:
            return 44100;
    }
}

}  // namespace

ULONG SnapSdiSampleRate(ULONG64 rate) {
    for (ULONG r : kStandardAudioRates) {
        const ULONG64 distance = rate > r ? rate - r : r - rate;
        if (distance <= (ULONG64{r} + 50) * 10000 / 1000000)
            return r;
    }
    return 0;
}

ULONG64 RateFromSamplesPerFrame(ULONG64 samples, ULONG frameDuration) {
    return frameDuration == 0 ? 0 : samples * 10000000ull / frameDuration;
}

ChannelStatusAudio DecodeChannelStatus(const UCHAR (&cs)[24]) {
    ChannelStatusAudio a{};
    a.linearPcm = (cs[0] & 0x02) == 0;
    const bool professional = (cs[0] & 0x01) != 0;
    a.sampleRate = professional ? ProfessionalRate(cs) : ConsumerRate(cs);
    a.bitsPerSample =
        BitsOfWordLength(professional ? (cs[2] >> 2) & 0x0F : static_cast<ULONG>(cs[4] & 0x0F));
    return a;
}

ULONG ChooseSdiSampleRate(ULONG measured, ULONG channelStatusRate) {
    if (measured == 0)
        return channelStatusRate;
    const ULONG distance =
        measured > channelStatusRate ? measured - channelStatusRate : channelStatusRate - measured;
    // One per cent of the channel-status rate, rounded.
    const ULONG64 tolerance = (ULONG64{channelStatusRate} * 10000 + 500000) / 1000000;
    return distance <= tolerance ? channelStatusRate : measured;
}

void FinishSdiAudio(AudioSignalStatus& audio, bool twoGroups, UCHAR sourceSelector) {
    audio.channelPairs = twoGroups ? 15 : 3;
    audio.localClock = 0;
    audio.sourceSelector = sourceSelector;
    audio.formatCode = 4;
    audio.parameters[0] = 0x01;
    audio.parameters[1] = 0x00;
    audio.parameters[2] = 0x1F;
    audio.parameters[3] = 0x00;
    audio.trailer = 0;
}
