// Board housekeeping of the device: the PCI Express switch at start (fix-up, EEPROM), the fan and
// the temperature.
#include "driver/board/housekeeping/board_temperature.h"
#include "driver/board/housekeeping/pcie_switch.h"
#include "driver/core/device/capture_device.h"

void CaptureDevice::ApplySwitchFixUp() {
    // Runs before the board's identity is known: on a board without a switch the discovery finds
    // no port and nothing is touched.
    SwitchPorts ports;
    if (NT_SUCCESS(DiscoverSwitch(ks_->PhysicalDeviceObject, &ports)))
        ApplyDownstreamFixUp(ports);
}

NTSTATUS CaptureDevice::CheckSwitchEeprom() {
    // The ports are looked up again rather than kept: device objects of other functions are not
    // ours to hold between starts.
    SwitchPorts ports;
    NTSTATUS status = DiscoverSwitch(ks_->PhysicalDeviceObject, &ports);
    if (NT_SUCCESS(status)) {
        SwitchEepromProgrammer programmer(ports, *this);
        status = programmer.Program();
    } else {
        status = STATUS_NOT_FOUND;
    }
    switchEepromStatus_ = status;
    return status;
}

void CaptureDevice::SetUpFan() {
    fan_.SetUp(this, board_.coreClockHz);
    UpdateFan();
}

ULONG CaptureDevice::UpdateFan() {
    if (!fan_.Attached())
        return 0;
    fanUpdatedAt_ = SoftwareTimerQueue::CurrentMilliseconds();
    return fan_.Update(settings_.Values().fanDuty);
}

void CaptureDevice::UpdateFanWhenDue(LONGLONG nowMilliseconds) {
    if (fan_.Attached() && nowMilliseconds - fanUpdatedAt_ >= kFanUpdateMilliseconds)
        UpdateFan();
}

NTSTATUS CaptureDevice::ReadPcieInformation(PcieInformation* info) {
    if (info == nullptr)
        return STATUS_INVALID_PARAMETER;
    *info = PcieInformation{};
    if (window_ == nullptr || State() != DeviceState::Running)
        return STATUS_DEVICE_NOT_READY;
    info->link = ReadPcieLink(*this);
    info->boardIndex = board_.boardIndex;
    info->totalMemoryBytes = ReadRegister(BlockBase::kGlobal + GlobalRegister::kMemorySize);
    KIRQL irql;
    KeAcquireSpinLock(&boardMemoryLock_, &irql);
    info->freeMemoryBytes = boardMemory_.FreeBytes();
    KeReleaseSpinLock(&boardMemoryLock_, irql);
    SwitchPorts ports;
    if (NT_SUCCESS(DiscoverSwitch(ks_->PhysicalDeviceObject, &ports)))
        info->switchModel = ports.deviceId;
    return STATUS_SUCCESS;
}

LONG CaptureDevice::ReadTemperature() {
    return window_ != nullptr ? ReadTemperatureTenths(*this) : TemperatureTenths(-1);
}
