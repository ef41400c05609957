// What the control protocol's handlers read of the device beyond its other hosts' parts.
#include "driver/core/device/capture_device.h"

ULONG CaptureDevice::RegisterWindowBytes() {
    return window_ != nullptr ? windowLength_ : 0;
}

NTSTATUS CaptureDevice::ReadIdentityEeprom(USHORT address, UCHAR* buffer, ULONG count) {
    return identityEeprom_.ReadIdentityEeprom(address, buffer, count);
}

void CaptureDevice::StoreStopControlValue(ULONG value) {
    SetStopControlValue(static_cast<LONG>(value));
}

ULONG64 CaptureDevice::FreeBoardMemoryBytes() {
    KIRQL irql;
    KeAcquireSpinLock(&boardMemoryLock_, &irql);
    const ULONG64 free = boardMemory_.FreeBytes();
    KeReleaseSpinLock(&boardMemoryLock_, irql);
    return free;
}

NTSTATUS CaptureDevice::MapClientBuffer(PMDL mdl, ULONG length, DmaBuffer* buffer) {
    if (buffer == nullptr || adapter_ == nullptr || ks_ == nullptr)
        return STATUS_DEVICE_NOT_READY;
    return buffer->CreateFromMdl(adapter_, ks_->FunctionalDeviceObject, mdl, length);
}

SerialBus16* CaptureDevice::BoardSerialBus() {
    return window_ != nullptr && board_.hasSdiSerialBus ? &serial_ : nullptr;
}
