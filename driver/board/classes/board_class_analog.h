// The board classes around the analog/HDMI front end: one receiver that serves HDMI (or DVI-D),
// analog RGB, component, composite and S-Video, with the sampling-phase and timing controls of
// the analog inputs.
#pragma once

#include "driver/board/classes/i2c_port_input.h"
#include "driver/input/hdmi/digital_receiver.h"

// What the analog front end does in hardware, below the checks the input object makes itself.
class AnalogFrontEndPath {
  public:
    virtual ~AnalogFrontEndPath() = default;

  protected:
    virtual void WriteSamplingPhase(ULONG /*phase*/) {}
    // False when the front end cannot be read.
    virtual bool ReadSamplingPhase(ULONG* /*phase*/) { return false; }
    virtual void StartPhaseSearch() {}
    // Applies a custom geometry to the measured signal; false when it does not fit.
    virtual bool ApplyCustomTiming(const CustomTiming&) { return false; }
    // Whether a custom timing fits the current measurement, with the timing it gives.
    virtual LONG CheckCustomTiming(const CustomTiming&, TimingRecord* /*timing*/) { return 0; }
};

inline constexpr ULONG kSamplingPhaseMask = 0x3F;
inline constexpr ULONG kSamplingPhaseUnknown = 63;
inline constexpr ULONG kTimingCandidateCapacity = 8;

// Class 7, and the multi-input receiver of classes 1, 2 and 3.
class AnalogInput : public I2cPort<DigitalReceiverObject, I2cHdmiReceiver>,
                    protected AnalogFrontEndPath {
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
    // 47: only the classes with this front end have it.
    virtual LONG IsCustomTimingCompatible(const CustomTiming& custom, TimingRecord* timing);

    // The user's forced timing; type 0 when none.
    TimingRecord ForcedTiming();

  protected:
    // The receiver latches a line-21 caption pair and raises the caption bit.
    void LatchCaption608(USHORT pair);
    // The receiver records the timings that match the measurement (at most eight).
    void SetTimingCandidates(const TimingRecord* records, ULONG count);

  private:
    // The current input is analog RGB or component and something is present.
    bool AnalogSignalPresent();

    // The HDMI (DVI-D) side of the front end; the analog side is measured elsewhere.
    void AttachReceiver(InputHost& host) override {
        receiver_.Attach(host.I2c(), host.Registers(), false, I2cHdmiReceiver::Kind::kFrontEnd);
    }
    void MeasureSignal(InputStatusSet& records) override;
    void AfterStatusCommit(ULONG64 raised) override;

    USHORT caption608_ = 0;
    TimingRecord forced_{};
    TimingRecord candidates_[kTimingCandidateCapacity]{};
    ULONG candidateCount_ = 0;
};

// Class 4: the same front end with a DVI-D and an analog RGB input only.
class DualDviInput final : public AnalogInput {
  public:
    const InputSourceCode* GetVideoInputs(ULONG* count) override;
    const InputSourceCode* GetAudioInputs(ULONG* count) override;
};
