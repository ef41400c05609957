// Start, stop, sleep and wake of the device.
#include "driver/board/registers/device_registers.h"
#include "driver/core/device/capture_device.h"
#include "platform/kernel/interlocked.h"

NTSTATUS CaptureDevice::Start(PIRP irp, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw) {
    if (ks_->Started)
        return STATUS_SUCCESS;
    savedClock_ = 0;
    SetState(DeviceState::Stopped);
    ApplySwitchFixUp();

    NTSTATUS status = notifiersReady_ ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    if (NT_SUCCESS(status) && !NT_SUCCESS(clockQueue_.Create(kHardwareClockEntries)))
        status = STATUS_INSUFFICIENT_RESOURCES;
    if (NT_SUCCESS(status))
        status = AcquireResources(translated, raw);
    if (NT_SUCCESS(status))
        status = OpenRegistryKeys();
    if (NT_SUCCESS(status) && board_.hasPcieSwitch && board_.channelIndex == 0 && initSwitchEeprom_)
        status = CheckSwitchEeprom();
    if (NT_SUCCESS(status))
        status = InitializeBoard();
    if (NT_SUCCESS(status))
        status = SetUpDma();
    if (NT_SUCCESS(status) && !safeMode_)
        status = LoadStatusImages();
    if (NT_SUCCESS(status))
        status = CreateChannelFilters();
    if (NT_SUCCESS(status))
        status = StartServiceThread();
    if (!NT_SUCCESS(status)) {
        Stop(irp);
        return status;
    }
    KeSetEvent(&startedEvent_, 0, FALSE);
    SetState(DeviceState::Running);
    return STATUS_SUCCESS;
}

void CaptureDevice::Stop(PIRP) {
    KeClearEvent(&startedEvent_);
    const bool suspended = State() == DeviceState::Suspended;
    if (window_ != nullptr) {
        if (!suspended) {
            // Nothing that uses the settings, the data ranges or the input objects may still
            // run when they go: the service thread ends, the interrupt routine and the DPCs
            // are waited out.
            StopServiceThread();
            QuiesceInterrupts();
        }
        // A failed save keeps the settings marked; there is no later save to try it.
        if (hardwareKey_ != nullptr && settingsKeys_.channel != nullptr)
            settings_.Save(settingsKeys_.channel);
        settings_.Free();
        CloseRegistryKeys();
        FreeChannelFilters();
        if (!suspended) {
            FreeStatusImages();
            // Overlay images give their board memory back before the allocator is reset.
            ReleaseOverlayImages();
            ShutDownBoard();
        }
        ReleaseDma();
    }
    DisconnectInterrupt();
    UnmapRegisters();
    pollTimerInitialized_ = false;
    ReleaseOverlayImages();
    clockQueue_.Reset();
    SetState(DeviceState::Stopped);
}

void CaptureDevice::SetPower(PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from) {
    if (from == PowerDeviceD3 && to == PowerDeviceD0)
        Wake();
    else if (from == PowerDeviceD0 && to == PowerDeviceD3)
        Sleep();
}

void CaptureDevice::Sleep() {
    if (State() != DeviceState::Running)
        return;
    KsAcquireDevice(ks_);
    SuspendFilters();
    KsReleaseDevice(ks_);
    KeClearEvent(&startedEvent_);
    PauseAudioCapture();
    StopServiceThread();
    FreeStatusImages();
    ShutDownBoard();
    SetState(DeviceState::Suspended);
}

void CaptureDevice::Wake() {
    if (State() != DeviceState::Suspended)
        return;
    // A board that does not come back leaves the device suspended, with the board shut down
    // and no service thread: nothing runs against missing input objects, and the next D0 tries
    // again.
    NTSTATUS status = WaitForBoard();
    if (NT_SUCCESS(status)) {
        ApplySwitchFixUp();
        status = InitializeBoard();
    }
    // Pictures that cannot be loaded now are not shown until the next start; the frames of a
    // channel without signal then show the fill colour.
    if (NT_SUCCESS(status) && !NT_SUCCESS(LoadStatusImages()))
        FreeStatusImages();
    if (NT_SUCCESS(status))
        status = StartServiceThread();
    if (!NT_SUCCESS(status)) {
        FreeStatusImages();
        ShutDownBoard();
        return;
    }
    ResumeAudioCapture();
    KeSetEvent(&startedEvent_, 0, FALSE);
    SetState(DeviceState::Running);
    KsAcquireDevice(ks_);
    ResumeFilters();
    KsReleaseDevice(ks_);
}

NTSTATUS CaptureDevice::StartServiceThread() {
    NTSTATUS status = SubscribeTransferPaths();
    if (NT_SUCCESS(status)) {
        status = serviceThread_.Start(mailbox_, notifiers_, static_cast<ULONG>(board_.channelCount),
                                      serviceWork_ != nullptr ? serviceWork_ : &ownServiceWork_);
    }
    if (!NT_SUCCESS(status))
        UnsubscribeTransferPaths();
    return status;
}

void CaptureDevice::StopServiceThread() {
    serviceThread_.Stop();
    UnsubscribeTransferPaths();
}

NTSTATUS CaptureDevice::SubscribeTransferPaths() {
    for (LONG c = 0; c < board_.channelCount && c < LONG(kChannelSlots); ++c) {
        for (ULONG path = 0; path < transferPathCount_; ++path) {
            pathSubscribers_[c][path] =
                notifiers_.Subscribe(static_cast<ULONG>(c), 0, &pathLineEvents_[path]);
            if (pathSubscribers_[c][path] == nullptr) {
                UnsubscribeTransferPaths();
                return STATUS_INSUFFICIENT_RESOURCES;
            }
        }
    }
    return STATUS_SUCCESS;
}

void CaptureDevice::UnsubscribeTransferPaths() {
    for (ULONG c = 0; c < kChannelSlots; ++c) {
        for (NotificationSubscriber*& subscriber : pathSubscribers_[c]) {
            if (subscriber != nullptr)
                notifiers_.Unsubscribe(c, subscriber);
            subscriber = nullptr;
        }
    }
}
