#include "driver/board/classes/board_class_cvbs.h"

LineAudioWiring CvbsInput::Wiring(ULONG channel) {
    const CompositeChannelWiring wiring = CompositeWiring(channel % kCompositeChannels);
    return LineAudioWiring{static_cast<UCHAR>(wiring.port), wiring.addressFlag, false};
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
    line_.Stop();
    ReceiverObject::Close();
}

AudioSignalStatus CvbsInput::IdleAudioStatus() const {
    return FixedAudioStatus({1, 16, 0, 2, 4, {0x01, 0x00, 0x1F, 0x01}, Channel()});
}

void CvbsInput::SetAudioVolume(ULONG channel, LONG volume) {
    line_.SetVolume(channel, volume);
}

LONG CvbsInput::GetAudioVolume(ULONG channel) {
    return line_.Volume(channel);
}
