// The board classes with one SDI input.
#pragma once

#include "driver/board/classes/single_source_input.h"
#include "driver/input/sdi/caption_rings.h"
#include "driver/input/sdi/deserializer_receiver.h"
#include "driver/input/sdi/four_link_receiver.h"
#include "driver/input/sdi/sdi_block_receiver.h"

// An SDI receiver that delivers the SDI ancillary data: CEA-608 byte pairs and CEA-708 packets
// wait in the caption rings until the caption pin reads them, time code goes to the channel's
// capture engine.
class SdiCaptionReceiver : public ReceiverObject {
  public:
    USHORT ReadCaption608() override { return captions_.PopPair(); }
    bool ReadCaption708(UCHAR (&packet)[kCaption708MaxBytes], ULONG* length) override {
        return captions_.PopPacket(packet, length);
    }

  protected:
    using ReceiverObject::ReceiverObject;

    // Queues what a drain of the FIFO took: raises the caption bit when captions were queued and
    // hands the newest time code to the host.
    void DeliverAncillary(const AncillaryDrainResult& drained);
    // Queues one caption and raises the caption bit; a full ring drops it.
    void QueueCaption608(USHORT pair);
    void QueueCaption708(const UCHAR* bytes, ULONG length);
    CaptionRings& Captions() { return captions_; }

  private:
    CaptionRings captions_;
};

// The input interrupt codes of the SDI receivers.
inline constexpr ULONG kSdiStatusInterrupt = 1;
inline constexpr ULONG kSdiAncillaryInterrupt = 9;
inline constexpr ULONG kDeserializerStatusInterrupt = 0;

// The board's SDI receiver block as a receiver path.
class SdiBlockInput : public SdiCaptionReceiver {
  public:
    void OnInputInterrupt(ULONG eventType) override;
    const SdiBlockReceiver& Receiver() const { return receiver_; }
    // For a board without the block (class 1 with the older receiver, which constructs both):
    // set before initialisation, the receiver then leaves the hardware alone.
    void MarkAbsent() { absent_ = true; }

  protected:
    using SdiCaptionReceiver::SdiCaptionReceiver;
    NTSTATUS StartReceiver() override;
    void MeasureSignal(InputStatusSet& records) override;
    void AfterStatusCommit(ULONG64 raised) override;

  private:
    SdiBlockReceiver receiver_;
    bool absent_ = false;
};

// The deserializer chip on the 16-bit serial bus as a receiver path.
class DeserializerInput : public ReceiverObject {
  public:
    void OnInputInterrupt(ULONG eventType) override;

  protected:
    using ReceiverObject::ReceiverObject;
    NTSTATUS StartReceiver() override;
    void MeasureSignal(InputStatusSet& records) override;

  private:
    DeserializerReceiver receiver_;
};

// Class 5, and the older receiver of class 1: an SDI receiver reached over the 16-bit serial
// bus.
class SdiLegacyInput final : public SingleSourceInput<DeserializerInput, kVideoSdi, kAudioSdi> {
  public:
    SdiLegacyInput() : SingleSourceInput(kInputModeDirect) {}
};

// Class 8, and the SDI receiver of classes 1, 10, 12 and 15: the board's own SDI receiver block.
class SdiInput final : public SingleSourceInput<SdiBlockInput, kVideoSdi, kAudioSdi> {
  public:
    SdiInput() : SingleSourceInput(kInputModeDirect) {}
};

// The four-link SDI receiver as a receiver path.
class FourLinkInput : public SdiCaptionReceiver {
  public:
    void OnInputInterrupt(ULONG eventType) override;
    const FourLinkReceiver& Receiver() const { return receiver_; }

  protected:
    using SdiCaptionReceiver::SdiCaptionReceiver;
    NTSTATUS StartReceiver() override;
    void MeasureSignal(InputStatusSet& records) override;
    void AfterStatusCommit(ULONG64 raised) override;

  private:
    FourLinkReceiver receiver_;
};

// Class 13: an SDI receiver up to 12G with its four-link block.
class Sdi4kPlusInput final : public SingleSourceInput<FourLinkInput, kVideoSdi, kAudioSdi> {
  public:
    Sdi4kPlusInput() : SingleSourceInput(kInputModeDirect) {}
};
