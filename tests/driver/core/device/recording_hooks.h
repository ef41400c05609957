// Interrupt hooks for tests: each hook forwards to a function the test sets. Built without RTTI,
// as the driver class it derives from is.
#pragma once

#include <functional>

#include "driver/core/device/device_hooks.h"
#include "driver/core/service/device_service_thread.h"

namespace qn::test {

class RecordingHooks final : public DeviceInterruptHooks {
  public:
    std::function<void(ULONG type)> onAck;
    std::function<ULONG64(ULONG channel)> onReset;
    std::function<ULONG64(ULONG channel, ULONG status)> onFrame;

    void AckInputInterrupt(ULONG type) override;
    ULONG64 ResetCapture(ULONG channel) override;
    ULONG64 HandleFrameEvents(ULONG channel, ULONG status) override;
};

// Service work that leaves the device's events and notifications alone, for tests that watch
// the interrupt path set them: commands are refused, nothing else is done.
class IdleServiceWork final : public ServiceWork {
  public:
    NTSTATUS RunCommand(MailboxCommand&) override { return STATUS_INVALID_DEVICE_REQUEST; }
    void OnNotifications(ULONG, ULONG64) override {}
    void OnPass() override {}
};

}  // namespace qn::test
