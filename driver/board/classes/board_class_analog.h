// The board classes around the analog/HDMI front end: one receiver that serves HDMI (or DVI-D),
// analog RGB, component, composite and S-Video, with the sampling-phase and timing controls of
// the analog inputs.
#pragma once

#include "driver/board/classes/i2c_port_input.h"
#include "driver/input/analog/analog_signal_path.h"
#include "driver/input/composite/front_end_decoder.h"
#include "driver/input/hdmi/digital_receiver.h"

inline constexpr ULONG kSamplingPhaseMask = 0x3F;
inline constexpr ULONG kSamplingPhaseUnknown = 63;
// The input interrupt codes of the analog side: a poll of the front end, the active-area
// detector.
inline constexpr ULONG kAnalogPollInterrupt = 3;
inline constexpr ULONG kAnalogDetectorInterrupt = 4;
// The receiver chip's interrupt: its line-21 captions here.
inline constexpr ULONG kAnalogCaptionInterrupt = 2;

// Class 7, and the multi-input receiver of classes 1, 2 and 3.
// The HDMI (DVI-D) side of the front end is an I2C receiver port; the analog side is measured
// through the analog signal path.
class AnalogInput : public I2cPort<DigitalReceiverObject, I2cHdmiReceiver> {
  public:
    AnalogInput() : I2cPort(kVideoHdmi, kInputModeFrontEnd, EdidKeeping::kSettings) {}

    void SelectVideoInput(InputSourceCode code) override;
    InputSourceCode GetVideoInput() override { return CurrentVideo(); }
    InputSourceCode GetAudioInput() override { return kAudioHdmi; }
    const InputSourceCode* GetVideoInputs(ULONG* count) override;
    const InputSourceCode* GetAudioInputs(ULONG* count) override;
    USHORT ReadCaption608() override;
    void StartAutoSamplingPhase() override;
    void SetSamplingPhase(ULONG phase) override;
    ULONG GetSamplingPhase() override;
    ULONG GetTimingCandidates(TimingRecord* records, ULONG capacity) override;
    LONG IsTimingCompatible(const TimingRecord& timing) override;
    bool SelectTiming(const TimingRecord& timing) override;
    bool SetCustomTiming(const CustomTiming& custom) override;
    void AckInterrupt(ULONG eventType) override;
    void OnInputInterrupt(ULONG eventType) override;
    // 47: only the classes with this front end have it. Non-zero when the custom timing fits the
    // current measurement; `timing` (may be null) receives the timing it describes.
    virtual LONG IsCustomTimingCompatible(const CustomTiming& custom, TimingRecord* timing);

    // The user's forced timing; type 0 when none.
    TimingRecord ForcedTiming() { return analog_.Forced(); }
    const AnalogSignalPath& Analog() const { return analog_; }

  protected:
    // The receiver latches a line-21 caption pair and raises the caption bit.
    void LatchCaption608(USHORT pair);

    NTSTATUS StartReceiver() override;
    void ProgramInput(InputSourceCode code) override;
    void MeasureSignal(InputStatusSet& records) override;
    void AfterStatusCommit(ULONG64 raised) override;

  private:
    // The current input is analog RGB or component and something is present.
    bool AnalogSignalPresent();
    bool AnalogSelected();
    // The current input is composite or S-Video (the front end's decoder).
    bool TvSelected();
    void AfterTvCommit(ULONG64 raised);

    void AttachReceiver(InputHost& host) override {
        receiver_.Attach(host.I2c(), host.Registers(), false, I2cHdmiReceiver::Kind::kFrontEnd);
    }

    USHORT caption608_ = 0;
    AnalogSignalPath analog_;
    FrontEndChip tvChip_;
    FrontEndDecoder tv_{&tvChip_};
};

// Class 4: the same front end with a DVI-D and an analog RGB input only.
class DualDviInput final : public AnalogInput {
  public:
    const InputSourceCode* GetVideoInputs(ULONG* count) override;
    const InputSourceCode* GetAudioInputs(ULONG* count) override;
};
