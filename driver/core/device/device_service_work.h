// What the device's service thread does for a running device: applies the settings to the input
// objects at its start, runs the mailbox commands on channel 0's input object, passes the input
// interrupts and timer items on, acts on the channels' notifications (input source and signal
// changes, capture reconfiguration, the loop-through EDID), restarts the audio capture engine
// the board stopped, saves dirty settings, drives the fan every 10 s, polls the
// inputs, ages the channels' activity bits and stops the capture engines when it ends.
#pragma once

#include "driver/core/service/device_service_thread.h"
#include "driver/core/service/service_commands.h"
#include "driver/input/status/input_status.h"

class CaptureDevice;

class DeviceServiceWork final : public ServiceWork {
  public:
    static constexpr LONGLONG kLockedPollMilliseconds = 100;
    static constexpr LONGLONG kUnlockedPollMilliseconds = 50;
    // Between stopping capture and configuring it for a new input format.
    static constexpr ULONG kReconfigureSettleMilliseconds = 50;

    explicit DeviceServiceWork(CaptureDevice& device) : device_(device) {}
    DeviceServiceWork(const DeviceServiceWork&) = delete;
    DeviceServiceWork& operator=(const DeviceServiceWork&) = delete;

    void OnStart() override;
    ULONG WaitObjects(PVOID* objects, ULONG capacity) override;
    NTSTATUS RunCommand(MailboxCommand& command) override;
    void OnEvents(LONG woken) override;
    void OnNotifications(ULONG channel, ULONG64 bits) override;
    void OnPass() override;
    void OnExit() override;

  private:
    ULONG Channels() const;
    void ApplyEdid();
    void HandOverVendorPacket(ULONG channel);
    void ReconfigureCapture(ULONG channel);
    void OnSignalChanged(ULONG channel);
    void RunInputEvent(ULONG event);
    void RunDueTimers();
    void PollInputs();

    CaptureDevice& device_;
    VideoSignalStatus lastStatus_[8] = {};
    LONGLONG lastPoll_[8] = {};  // milliseconds
};
