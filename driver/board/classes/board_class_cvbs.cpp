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
    InputHost* host = Host();
    if (host != nullptr) {
        const CompositeChannelWiring wiring = CompositeWiring(Channel());
        decoder_ =
            CompositeDecoder(host->I2c(), host->Registers(), wiring.port, wiring.addressFlag);
        // A decoder that does not answer its programming reads as no signal afterwards.
        decoder_.Program();
    }
    line_.Start(host, Wiring(Channel()));
    return STATUS_SUCCESS;
}

void CvbsInput::MeasureSignal(InputStatusSet& records) {
    // The decoder puts the picture 2 samples into the line, on the first line of a 625-line field
    // and the second of a 525-line one.
    static constexpr TvPictureOffsets kOffsets{2, 0, 2, 2};
    CompositeDecoder::Status status{};
    if (!decoder_.ReadStatus(&status) || !status.locked)
        return;  // state None
    FillLockedTvStatus(records, status.standard, status.fiftyHz, kOffsets);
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
