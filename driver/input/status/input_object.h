// The interface through which the rest of the driver reaches a channel's input hardware. Every
// board class implements these operations, declared in their fixed slot order; the root gives
// the answers of an input that does not support an operation, and runs the automatic input scan
// (step through the video inputs while no signal is present).
//
// Callers take no lock; each implementation takes what it needs. Scan state is touched only on
// the service thread (timer expiries, presence reports, property commands run there).
#pragma once

#include "driver/input/status/input_host.h"
#include "driver/input/status/input_status.h"
#include "driver/input/timing/timing_record.h"
#include "platform/kernel/status.h"

struct CustomTiming;
class InputObject;

// Receives the notifications of a receiver embedded in a combined input object.
class InputObjectListener {
  public:
    virtual void OnChildEvent(ULONG64 flags, InputObject* child) = 0;

  protected:
    ~InputObjectListener() = default;
};

inline constexpr ULONG kInfoFrameBytes = 31;
inline constexpr ULONG kCaption708MaxBytes = 260;
// Input object slots of a device.
inline constexpr ULONG kInputObjectSlots = 8;
// Board-wide default of the largest input picture, until initialisation stores the model's.
inline constexpr LONG kDefaultMaxInputWidth = 2048;
inline constexpr LONG kDefaultMaxInputHeight = 2160;

class InputObject {
  public:
    InputObject() = default;
    InputObject(const InputObject&) = delete;
    InputObject& operator=(const InputObject&) = delete;

    // 0: releases the scan timer and the links to the device. May be called more than once.
    virtual void Close();
    // 1
    virtual void SetInputScan(bool enable);
    // 2
    virtual void SetAVInputLink(bool link);
    // 3
    virtual void SelectVideoInput(InputSourceCode code);
    // 4
    virtual InputSourceCode GetVideoInput();
    // 5
    virtual void SelectAudioInput(InputSourceCode code);
    // 6
    virtual InputSourceCode GetAudioInput();
    // 7, 8: whether the code is in the list of 9, 10.
    virtual bool IsVideoInputSupported(InputSourceCode code);
    virtual bool IsAudioInputSupported(InputSourceCode code);
    // 9, 10: the input lists, with their lengths in `count`.
    virtual const InputSourceCode* GetVideoInputs(ULONG* count) = 0;
    virtual const InputSourceCode* GetAudioInputs(ULONG* count) = 0;
    // 11: channel 0..7, dB in 16.16 fixed point.
    virtual void SetAudioVolume(ULONG channel, LONG volume);
    // 12: the level the board applies to the channel, dB in 16.16 fixed point.
    virtual LONG GetAudioVolume(ULONG channel);
    // 13 to 16: the digital input's EDID, HDCP and InfoFrames.
    virtual void SetEDID(const UCHAR* bytes, ULONG length);
    virtual void SetHDCPEnable(bool enable);
    virtual ULONG GetInfoFrameMask();
    virtual bool GetInfoFrame(ULONG kind, UCHAR (&packet)[kInfoFrameBytes]);
    // 17, 18: the HDMI loop-through output. `length` receives the bytes copied (at most
    // `capacity`).
    virtual bool GetLoopThroughEdid(UCHAR* bytes, ULONG capacity, ULONG* length);
    virtual bool IsLoopThroughConnected();
    // Beside the slots: presents an EDID that is not the user's (the loop-through sink's, as the
    // EDID policy made it) without storing it, so that the stored EDID comes back with the next
    // SetEDID. Re-presents the port only when the bytes differ from the ones presented.
    virtual void PresentSinkEdid(const UCHAR* bytes, ULONG length);
    // 19, 20: closed captions. A 708 packet is copied into `packet`; `length` receives its size.
    virtual USHORT ReadCaption608();
    virtual bool ReadCaption708(UCHAR (&packet)[kCaption708MaxBytes], ULONG* length);
    // 21 to 27: sampling phase and timings of the analog inputs.
    virtual void StartAutoSamplingPhase();
    virtual void SetSamplingPhase(ULONG phase);
    virtual ULONG GetSamplingPhase();
    virtual ULONG GetTimingCandidates(TimingRecord* records, ULONG capacity);
    virtual LONG IsTimingCompatible(const TimingRecord& timing);
    virtual bool SelectTiming(const TimingRecord& timing);
    virtual bool SetCustomTiming(const CustomTiming& custom);
    // 28: at interrupt level; touches registers only.
    virtual void AckInterrupt(ULONG eventType);
    // 29
    virtual void Reserved();
    // 30: deferred work of an input event, on the service thread.
    virtual void OnInputInterrupt(ULONG eventType);
    // 31: true when the expired item belonged to this object.
    virtual bool OnInputTimer(TimerEntry* timer);
    // 32: the status poll.
    virtual void UpdateStatus();
    // 33 to 37: copies of the stored records.
    virtual void GetInputSpecificStatus(InputSpecificStatus* status);
    virtual void GetVideoSignalStatus(VideoSignalStatus* status);
    virtual void GetAudioSignalStatus(AudioSignalStatus* status);
    virtual void GetVideoInputFormat(VideoInputFormat* format);
    virtual void GetAudioInputFormat(AudioInputFormat* format);
    // 38 to 42: whether a new record differs from the stored one.
    virtual bool IsInputSpecificStatusChanged(const InputSpecificStatus& status, ULONG tolerance);
    virtual bool IsVideoSignalStatusChanged(const VideoSignalStatus& status, ULONG tolerance);
    virtual bool IsAudioSignalStatusChanged(const AudioSignalStatus& status);
    virtual bool IsVideoInputFormatChanged(const VideoInputFormat& format);
    virtual bool IsAudioInputFormatChanged(const AudioInputFormat& format);
    // 43: runs the destructor chain; bit 0 of `flags` also frees the object's pool block.
    virtual void Destroy(ULONG flags);
    // 44: whether the service thread sees a signal (state above None).
    virtual void OnSignalPresence(bool present);
    // 45, 46
    virtual void OnScanStart();
    virtual void OnScanStop();

    virtual ~InputObject();

    ULONG Channel() const { return channel_; }
    LONG MaxInputWidth() const { return maxInputWidth_; }
    LONG MaxInputHeight() const { return maxInputHeight_; }
    bool Scanning() const { return scanning_; }

  protected:
    // Links the object to its host (and listener, for an embedded receiver) and takes its timer
    // item. STATUS_INSUFFICIENT_RESOURCES when no timer item can be had.
    NTSTATUS InitializeBase(InputHost* host, InputObjectListener* listener, LONG maxInputWidth,
                            LONG maxInputHeight, ULONG channel);
    // Raises bits to the listener, or to the channel's notifier when there is none.
    void Notify(ULONG64 bits);
    InputHost* Host() const { return host_; }
    ULONG FrameDurationTolerance() const;
    // The input list searched for `code`.
    static bool ListContains(const InputSourceCode* codes, ULONG count, InputSourceCode code);

  private:
    void StartScan();
    void StopScan();
    void SelectAndArm();
    void ArmTimer(ULONG milliseconds);
    void CancelTimer();
    void ReleaseTimer();

    InputHost* host_ = nullptr;
    InputObjectListener* listener_ = nullptr;
    ULONG channel_ = 0;
    LONG maxInputWidth_ = kDefaultMaxInputWidth;
    LONG maxInputHeight_ = kDefaultMaxInputHeight;

    TimerEntry* timer_ = nullptr;
    bool scanEnabled_ = false;
    bool scanning_ = false;
    bool restartPending_ = false;
    bool signalPresent_ = false;
    ULONG scanIndex_ = 0;
};

// Scan timing limits, milliseconds.
inline constexpr ULONG kScanPeriodMin = 100;
inline constexpr ULONG kScanPeriodMax = 1000;
inline constexpr ULONG kScanVgaExtraDwell = 100;
inline constexpr ULONG kFrameDurationToleranceMax = 10000;
