// An input object with one receiver path: it keeps the five status records of its selected
// input under a spin lock and runs the status poll (build fresh records, let the receiver fill
// them, compare with tolerance, commit, notify).
//
// What a particular receiver does is behind ReceiverPath: a receiver class overrides the hooks
// it needs. With the hooks left alone the object reports what the board reports with no cable:
// no signal, no audio, nothing received.
#pragma once

#include "driver/input/status/input_object.h"
#include "platform/kernel/spinlock.h"

class ReceiverPath {
  public:
    virtual ~ReceiverPath() = default;

  protected:
    // Hardware set-up when the object is initialised; a failure fails the initialisation.
    virtual NTSTATUS StartReceiver() { return STATUS_SUCCESS; }
    // Hardware shut-down when the object is closed (only after a successful start).
    virtual void StopReceiver() {}
    // Reprograms the receiver for a new (or re-applied) input.
    virtual void ProgramInput(InputSourceCode) {}
    // First step of the poll: fills the fresh records, which arrive set up for nothing present.
    virtual void MeasureSignal(InputStatusSet&) {}
    // Runs after a poll has committed and notified `raised`.
    virtual void AfterStatusCommit(ULONG64 /*raised*/) {}
    // The input type the records report for `code`.
    virtual LONG ReportedInputType(InputSourceCode code) const { return InputTypeOf(code); }
    // The audio record while nothing is measured.
    virtual AudioSignalStatus IdleAudioStatus() const { return NoAudioStatus(); }
    // The digital input's EDID and HDCP, programmed into the receiver.
    virtual void PresentEdid(const UCHAR* /*bytes*/, ULONG /*length*/) {}
    virtual void ApplyHdcp(bool /*enable*/) {}
};

// Input mode values written to the capture engine: every HDMI/DVI receiver and the analog front
// end use 3, the SDI receivers, the composite decoders and the DisplayPort receiver 1.
inline constexpr UCHAR kInputModeFrontEnd = 3;
inline constexpr UCHAR kInputModeDirect = 1;

class ReceiverObject : public InputObject, protected ReceiverPath {
  public:
    // Initialisation of a receiver of channel 0 without further arguments: links the object,
    // starts the receiver and sets the records to nothing present. On failure the object is
    // closed again and the status returned.
    NTSTATUS Initialize(InputHost* host, InputObjectListener* listener, LONG maxInputWidth,
                        LONG maxInputHeight) {
        return InitializeReceiver(host, listener, maxInputWidth, maxInputHeight);
    }

    void Close() override;
    void UpdateStatus() override;
    void GetInputSpecificStatus(InputSpecificStatus* status) override;
    void GetVideoSignalStatus(VideoSignalStatus* status) override;
    void GetAudioSignalStatus(AudioSignalStatus* status) override;
    void GetVideoInputFormat(VideoInputFormat* format) override;
    void GetAudioInputFormat(AudioInputFormat* format) override;

    InputSourceCode CurrentVideo();
    // Switches the receiver to `code` without notifying: the selection of the object itself and
    // of a combined object that embeds it both come here.
    void SwitchVideo(InputSourceCode code);
    // Programs the receiver for its current input again.
    void ReapplyVideo();

  protected:
    ReceiverObject(InputSourceCode initialVideo, UCHAR inputMode);

    NTSTATUS InitializeReceiver(InputHost* host, InputObjectListener* listener, LONG maxInputWidth,
                                LONG maxInputHeight, ULONG channel = 0);
    // The records of the current input with nothing present.
    void PrepareRecords(InputStatusSet& records);

    KSPIN_LOCK& StatusLock() { return lock_; }

  private:
    KSPIN_LOCK lock_{};
    InputStatusSet records_{};
    VideoInputFormat videoFormat_{};
    AudioInputFormat audioFormat_{};
    InputSourceCode currentVideo_;
    UCHAR inputMode_;
    bool started_ = false;
};

// An input list with its length.
template <ULONG N>
const InputSourceCode* InputList(const InputSourceCode (&codes)[N], ULONG* count) {
    if (count != nullptr)
        *count = N;
    return codes;
}
