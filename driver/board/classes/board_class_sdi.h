// The board classes with one SDI input.
#pragma once

#include "driver/board/classes/single_source_input.h"

// An SDI receiver that delivers closed captions from the SDI ancillary data: CEA-608 byte pairs
// and CEA-708 packets wait in small queues until the stream reads them.
class SdiCaptionReceiver : public ReceiverObject {
  public:
    USHORT ReadCaption608() override;
    bool ReadCaption708(UCHAR (&packet)[kCaption708MaxBytes], ULONG* length) override;

  protected:
    using ReceiverObject::ReceiverObject;

    // The receiver queues what it takes from the ancillary data and raises the caption bit; the
    // oldest entry gives way when a queue is full.
    void QueueCaption608(USHORT pair);
    void QueueCaption708(const UCHAR* bytes, ULONG length);

  private:
    static constexpr ULONG k608Depth = 32;
    static constexpr ULONG k708Depth = 4;

    USHORT pairs_[k608Depth]{};
    ULONG pairHead_ = 0;
    ULONG pairCount_ = 0;
    UCHAR packets_[k708Depth][kCaption708MaxBytes]{};
    ULONG packetLengths_[k708Depth]{};
    ULONG packetHead_ = 0;
    ULONG packetCount_ = 0;
};

// Class 5, and the older receiver of class 1: an SDI receiver reached over the 16-bit serial
// bus.
class SdiLegacyInput final : public SingleSourceInput<ReceiverObject, kVideoSdi, kAudioSdi> {
  public:
    SdiLegacyInput() : SingleSourceInput(kInputModeDirect) {}
};

// Class 8, and the SDI receiver of classes 1, 10, 12 and 15: the board's own SDI receiver block.
class SdiInput final : public SingleSourceInput<SdiCaptionReceiver, kVideoSdi, kAudioSdi> {
  public:
    SdiInput() : SingleSourceInput(kInputModeDirect) {}
};

// Class 13: an SDI receiver up to 12G with its four-link block.
class Sdi4kPlusInput final : public SingleSourceInput<SdiCaptionReceiver, kVideoSdi, kAudioSdi> {
  public:
    Sdi4kPlusInput() : SingleSourceInput(kInputModeDirect) {}
};
