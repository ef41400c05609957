/*
 * Adds line audio to the common receiver object for one composite channel. The channel picks the
 * wiring with which the audio starts, and volume calls go straight to the line audio object.
 */
#include "driver/board/board_class_cvbs.h"

LineAudioWiring CvbsInput::Wiring(ULONG channel) {
    // Index 1 gives 4 and true, index 4 gives 4 and false: inputs three apart share the number and
    // differ in the flag.
    const ULONG index = channel % kCompositeChannels;
    return LineAudioWiring{static_cast<UCHAR>(3 + index % 3), index < 3, false};
}

NTSTATUS CvbsInput::Initialize(InputHost* host, InputObjectListener* listener, LONG maxInputWidth,
                               LONG maxInputHeight, ULONG channel) {
    if (channel >= kCompositeChannels)
        return STATUS_INVALID_PARAMETER;
    return InitializeReceiver(host, listener, maxInputWidth, maxInputHeight, channel);
}

NTSTATUS CvbsInput::StartReceiver() {
    line_.Start(Host(), Wiring(Channel()));
    return STATUS_SUCCESS;
}

void CvbsInput::Close() {
    // Started with the host, so it stops before the base class closes.
    line_.Stop();
    ReceiverObject::Close();
}

// Fixed values, 48 kHz 16-bit PCM in one pair; only the trailer varies, with the channel.
AudioSignalStatus CvbsInput::IdleAudioStatus() const {
    AudioSignalStatus audio{};
    audio.channelPairs = 1;
    audio.linearPcm = 1;
    audio.bitsPerSample = 16;
    audio.sampleRate = 48000;
    audio.sourceSelector = 2;
    audio.formatCode = 4;
    audio.parameters[0] = 0x01;
    audio.parameters[1] = 0x00;
    audio.parameters[2] = 0x1F;
    audio.parameters[3] = 0x01;
    audio.trailer = Channel();
    return audio;
}

void CvbsInput::SetAudioVolume(ULONG channel, LONG volume) {
    line_.SetVolume(channel, volume);
}

LONG CvbsInput::GetAudioVolume(ULONG channel) {
    return line_.Volume(channel);
}
