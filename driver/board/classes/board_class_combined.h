// The board classes that combine receivers: an SDI receiver and/or the analog/HDMI front end,
// some with a line-input audio section. The combined object keeps which receiver serves the
// current video input and which the current audio input, forwards each operation to the right
// one, and filters the receivers' notifications: a receiver that does not serve the current
// input does not reach the channel.
#pragma once

#include "driver/board/classes/board_class_analog.h"
#include "driver/board/classes/board_class_hdmi.h"
#include "driver/board/classes/board_class_hdmi4k.h"
#include "driver/board/classes/board_class_sdi.h"
#include "driver/input/line_audio/line_input_level.h"
#include "platform/kernel/spinlock.h"

class CombinedInputObject : public InputObject, public InputObjectListener {
  public:
    void Close() override;
    void SetAVInputLink(bool link) override;
    void SelectVideoInput(InputSourceCode code) override;
    InputSourceCode GetVideoInput() override;
    void SelectAudioInput(InputSourceCode code) override;
    InputSourceCode GetAudioInput() override;
    const InputSourceCode* GetVideoInputs(ULONG* count) override;
    const InputSourceCode* GetAudioInputs(ULONG* count) override;
    void SetAudioVolume(ULONG channel, LONG volume) override;
    LONG GetAudioVolume(ULONG channel) override;
    void SetEDID(const UCHAR* bytes, ULONG length) override;
    void PresentSinkEdid(const UCHAR* bytes, ULONG length) override;
    void SetHDCPEnable(bool enable) override;
    ULONG GetInfoFrameMask() override;
    bool GetInfoFrame(ULONG kind, UCHAR (&packet)[kInfoFrameBytes]) override;
    bool GetLoopThroughEdid(UCHAR* bytes, ULONG capacity, ULONG* length) override;
    bool IsLoopThroughConnected() override;
    USHORT ReadCaption608() override;
    bool ReadCaption708(UCHAR (&packet)[kCaption708MaxBytes], ULONG* length) override;
    void StartAutoSamplingPhase() override;
    void SetSamplingPhase(ULONG phase) override;
    ULONG GetSamplingPhase() override;
    ULONG GetTimingCandidates(TimingRecord* records, ULONG capacity) override;
    LONG IsTimingCompatible(const TimingRecord& timing) override;
    bool SelectTiming(const TimingRecord& timing) override;
    bool SetCustomTiming(const CustomTiming& custom) override;
    void AckInterrupt(ULONG eventType) override;
    void OnInputInterrupt(ULONG eventType) override;
    bool OnInputTimer(TimerEntry* timer) override;
    void UpdateStatus() override;
    void GetInputSpecificStatus(InputSpecificStatus* status) override;
    void GetVideoSignalStatus(VideoSignalStatus* status) override;
    void GetAudioSignalStatus(AudioSignalStatus* status) override;
    void GetVideoInputFormat(VideoInputFormat* format) override;
    void GetAudioInputFormat(AudioInputFormat* format) override;
    void OnScanStart() override;
    void OnScanStop() override;

    void OnChildEvent(ULONG64 flags, InputObject* child) override;

    bool AVInputLinked() const { return linked_; }

  protected:
    CombinedInputObject();

    // What the class embeds; set before InitializeCombined. `sdi` and `line` may be null.
    struct Parts {
        ReceiverObject* sdi;          // serves SDI video and SDI audio
        DigitalReceiverObject* main;  // serves every other video input and HDMI audio
        LineInputLevel* line;         // serves line audio
        ReceiverObject* all[3];       // every embedded receiver, used or not
        ULONG allCount;
    };

    // Links the object and its receivers, starts the line-audio section and selects the first
    // entries of the input lists. On failure the object is closed again.
    NTSTATUS InitializeCombined(InputHost* host, LONG maxInputWidth, LONG maxInputHeight,
                                const Parts& parts);
    // Hooks of InitializeCombined: initialise the embedded receivers; choose the input lists
    // (after the line-audio section has started).
    virtual NTSTATUS InitializeReceivers(LONG maxInputWidth, LONG maxInputHeight) = 0;
    virtual void ChooseInputLists() = 0;
    void SetInputLists(const InputSourceCode* video, ULONG videoCount, const InputSourceCode* audio,
                       ULONG audioCount);

  private:
    ReceiverObject* ReceiverForVideo(InputSourceCode code) const;
    ReceiverObject* ReceiverForAudio(InputSourceCode code) const;
    ReceiverObject* VideoReceiver();
    // Switches the audio input and refreshes the audio copies; returns the bits to raise.
    ULONG64 SwitchAudio(InputSourceCode code);
    // The audio input that goes with a video input while the A/V link is on.
    InputSourceCode LinkedAudioFor(InputSourceCode video);
    // Stores a new audio record; returns the bits its change raises.
    ULONG64 StoreAudio(const AudioSignalStatus& audio);
    void ReapplySources();
    // Receivers polled and interrupted: the SDI receiver in use and the main one.
    template <class Action>
    void ForEachUsed(Action action);

    KSPIN_LOCK lock_{};
    Parts parts_{};
    const InputSourceCode* videoInputs_ = nullptr;
    ULONG videoCount_ = 0;
    const InputSourceCode* audioInputs_ = nullptr;
    ULONG audioCount_ = 0;
    InputSourceCode videoSource_ = 0;
    InputSourceCode audioSource_ = 0;
    ReceiverObject* video_ = nullptr;
    ReceiverObject* audio_ = nullptr;  // null: the line-audio section
    bool linked_ = false;
    AudioSignalStatus audioStatus_{};
    AudioInputFormat audioFormat_{};
};

// Class 1: SDI (the older receiver when the board has the 16-bit serial bus, else the newer
// one), HDMI and analog RGB; with an acknowledging line-audio codec also component, S-Video,
// composite and line audio.
class SdiAnalogComboInput final : public CombinedInputObject {
  public:
    explicit SdiAnalogComboInput(bool hasSdiSerialBus) : hasSdiSerialBus_(hasSdiSerialBus) {}
    NTSTATUS Initialize(InputHost* host, LONG maxInputWidth, LONG maxInputHeight);
    bool UsesLegacySdi() const { return hasSdiSerialBus_; }

  protected:
    NTSTATUS InitializeReceivers(LONG maxInputWidth, LONG maxInputHeight) override;
    void ChooseInputLists() override;

  private:
    bool hasSdiSerialBus_;
    SdiInput sdi_;
    SdiLegacyInput legacySdi_;
    AnalogInput analog_;
    LineInputLevel line_;
};

// Classes 2 and 3: the front end with line audio; they differ in their video inputs.
class FrontEndLineComboInput : public CombinedInputObject {
  public:
    NTSTATUS Initialize(InputHost* host, LONG maxInputWidth, LONG maxInputHeight);

  protected:
    NTSTATUS InitializeReceivers(LONG maxInputWidth, LONG maxInputHeight) override;

  private:
    AnalogInput analog_;
    LineInputLevel line_;
};

class DviComboInput final : public FrontEndLineComboInput {
  protected:
    void ChooseInputLists() override;
};

class HdmiComboInput final : public FrontEndLineComboInput {
  protected:
    void ChooseInputLists() override;
};

// Class 10: SDI and the board's own HDMI receiver.
class SdiHdmi4kPlusComboInput final : public CombinedInputObject {
  public:
    // `revisionOne`: the board's revision is 1.x.
    explicit SdiHdmi4kPlusComboInput(bool revisionOne) : hdmi_(revisionOne, false) {}
    NTSTATUS Initialize(InputHost* host, LONG maxInputWidth, LONG maxInputHeight);

  protected:
    NTSTATUS InitializeReceivers(LONG maxInputWidth, LONG maxInputHeight) override;
    void ChooseInputLists() override;

  private:
    SdiInput sdi_;
    Hdmi4kPlusInput hdmi_;
};

// Classes 12 and 15: SDI and an HDMI receiver on the I2C bus; they differ in whether that
// receiver applies its high-rate tuning.
class SdiHdmiPairInput : public CombinedInputObject {
  public:
    NTSTATUS Initialize(InputHost* host, LONG maxInputWidth, LONG maxInputHeight);

  protected:
    explicit SdiHdmiPairInput(bool highRateTuning) : highRateTuning_(highRateTuning) {}
    NTSTATUS InitializeReceivers(LONG maxInputWidth, LONG maxInputHeight) override;
    void ChooseInputLists() override;

  private:
    bool highRateTuning_;
    SdiInput sdi_;
    HdmiInput hdmi_;
};

class SdiHdmiComboInput final : public SdiHdmiPairInput {
  public:
    SdiHdmiComboInput() : SdiHdmiPairInput(true) {}
};

class DualSdiHdmiComboInput final : public SdiHdmiPairInput {
  public:
    DualSdiHdmiComboInput() : SdiHdmiPairInput(false) {}
};
