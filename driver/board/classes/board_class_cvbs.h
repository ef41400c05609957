// Class 17: one composite channel of the six-channel board, with its own decoder and line-input
// codec. Its audio (the channel's line input) is present whether or not video is. The records
// report the composite input type, so that a change of standard alone is noticed too.
#pragma once

#include "driver/board/classes/single_source_input.h"
#include "driver/input/composite/composite_decoder.h"
#include "driver/input/line_audio/line_input_level.h"

class CvbsInput final : public SingleSourceInput<ReceiverObject, kVideoCvbs, kAudioLine> {
  public:
    CvbsInput() : SingleSourceInput(kInputModeDirect) {}

    // `channel` is the channel of the board, 0 to 5; it reports to that channel's notifier.
    NTSTATUS Initialize(InputHost* host, InputObjectListener* listener, LONG maxInputWidth,
                        LONG maxInputHeight, ULONG channel);
    void Close() override;
    void SetAudioVolume(ULONG channel, LONG volume) override;
    LONG GetAudioVolume(ULONG channel) override;

    // Where the channel's decoder and codec sit on the board's I2C buses.
    static LineAudioWiring Wiring(ULONG channel);

  protected:
    NTSTATUS StartReceiver() override;
    void MeasureSignal(InputStatusSet& records) override;
    AudioSignalStatus IdleAudioStatus() const override;

  private:
    LineInputLevel line_;
    CompositeDecoder decoder_{nullptr, nullptr, 0, false};
};
