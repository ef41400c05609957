// The board classes with one SDI input.
#pragma once

#include "driver/board/classes/single_source_input.h"
#include "driver/input/sdi/ancillary_data.h"
#include "driver/input/sdi/caption_rings.h"
#include "driver/input/sdi/deserializer_receiver.h"
#include "driver/input/sdi/four_link_receiver.h"
#include "driver/input/sdi/sdi_block_receiver.h"

// The input interrupt codes of the SDI receivers.
inline constexpr ULONG kSdiStatusInterrupt = 1;
inline constexpr ULONG kSdiAncillaryInterrupt = 9;
inline constexpr ULONG kDeserializerStatusInterrupt = 0;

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

    // Creation: the FIFO's filters and enable.
    void StartAncillary();
    // Empties the FIFO: queues the captions (raising the caption bit) and hands the newest time
    // code to the host.
    void TakeAncillary();
    // Queues one caption and raises the caption bit; a full ring drops it.
    void QueueCaption608(USHORT pair);
    void QueueCaption708(const UCHAR* bytes, ULONG length);

  private:
    SdiAncillaryPort ancillary_;
    CaptionRings captions_;
};

// A receiver of the board's own logic with the ancillary-data FIFO as a receiver path: the SDI
// receiver block (which also polls on its status event) or the four-link receiver.
template <class Receiver, bool kPollsOnStatusEvent>
class SdiLogicInput : public SdiCaptionReceiver {
  public:
    void OnInputInterrupt(ULONG eventType) override {
        if (kPollsOnStatusEvent && eventType == kSdiStatusInterrupt)
            UpdateStatus();
        else if (eventType == kSdiAncillaryInterrupt)
            TakeAncillary();
    }
    // For a board without the receiver (class 1 with the older receiver, which constructs
    // both): set before initialisation, the receiver then leaves the hardware alone.
    void MarkAbsent() { absent_ = true; }

  protected:
    using SdiCaptionReceiver::SdiCaptionReceiver;
    NTSTATUS StartReceiver() override {
        if (Host() == nullptr || absent_)
            return STATUS_SUCCESS;
        receiver_.Attach(Host()->Registers());
        StartAncillary();
        return STATUS_SUCCESS;
    }
    void MeasureSignal(InputStatusSet& records) override {
        receiver_.Measure(records, MaxInputWidth(), MaxInputHeight());
    }
    // The board holds the ancillary-data source masked, so each poll also empties the FIFO.
    void AfterStatusCommit(ULONG64) override { TakeAncillary(); }

  private:
    Receiver receiver_;
    bool absent_ = false;
};

using SdiBlockInput = SdiLogicInput<SdiBlockReceiver, true>;
using FourLinkInput = SdiLogicInput<FourLinkReceiver, false>;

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

// Class 13: an SDI receiver up to 12G with its four-link block.
class Sdi4kPlusInput final : public SingleSourceInput<FourLinkInput, kVideoSdi, kAudioSdi> {
  public:
    Sdi4kPlusInput() : SingleSourceInput(kInputModeDirect) {}
};
