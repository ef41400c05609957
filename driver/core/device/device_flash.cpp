// The device's flash: set up with the board, released at shut-down (after any running operation
// has ended), and the bounded operations the control protocol calls, under the flash mutex.
#include "driver/board/registers/register_blocks.h"
#include "driver/core/device/capture_device.h"
#include "platform/kernel/interlocked.h"

namespace {

// Under the flash mutex: the flash is there and its identification known, and the range of a
// request at `offset` is clipped to the end of the flash (the length may be shortened).
NTSTATUS PrepareAccess(SpiFlash& flash, ULONG offset, ULONG* count) {
    FlashGeometry geometry;
    if (!flash.Attached())
        return STATUS_DEVICE_NOT_READY;
    if (!flash.GetInfo(&geometry))
        return STATUS_INTERNAL_ERROR;
    if (offset >= geometry.flashSize)
        return STATUS_INVALID_ADDRESS;
    const ULONG room = geometry.flashSize - offset;
    if (*count > room)
        *count = room;
    return STATUS_SUCCESS;
}

// A read or program of `count` bytes at `offset` under the flash mutex, clipped to the flash;
// `done` receives the bytes moved when `move` succeeded.
template <typename Move>
NTSTATUS MoveFlashBytes(KMUTEX& mutex, SpiFlash& flash, ULONG offset, const UCHAR* buffer,
                        ULONG count, ULONG* done, Move move) {
    if (done == nullptr || (buffer == nullptr && count != 0))
        return STATUS_INVALID_PARAMETER;
    *done = 0;
    KMutexGuard lock(mutex);
    NTSTATUS status = PrepareAccess(flash, offset, &count);
    if (NT_SUCCESS(status))
        status = move(count);
    if (NT_SUCCESS(status))
        *done = count;
    return status;
}

KMUTEX g_flashMutex;
volatile LONG g_flashMutexState = 0;  // 0 untouched, 1 being initialised, 2 ready

}  // namespace

PKMUTEX CaptureDevice::SharedFlashMutex() {
    if (InterlockedCompareExchange(&g_flashMutexState, 1, 0) == 0) {
        KeInitializeMutex(&g_flashMutex, 0);
        InterlockedExchange(&g_flashMutexState, 2);
    }
    while (QnAtomicLoad(&g_flashMutexState) != 2) {
    }
    return &g_flashMutex;
}

void CaptureDevice::InitializeFlash() {
    KMutexGuard lock(*flashMutex_);
    flash_.Attach(this, board_.flashImageLimit);
    oneWire_.Attach(this);
}

void CaptureDevice::ReleaseFlash() {
    // The abort ends a running program or erase at its next page or unit; the mutex then waits
    // for it to return before the register window can go.
    flash_.Abort();
    KMutexGuard lock(*flashMutex_);
    flash_.Detach();
    oneWire_.Attach(nullptr);
    fan_.Detach();
}

NTSTATUS CaptureDevice::GetFlashInfo(FlashGeometry* geometry) {
    if (geometry == nullptr)
        return STATUS_INVALID_PARAMETER;
    KMutexGuard lock(*flashMutex_);
    if (!flash_.Attached())
        return STATUS_DEVICE_NOT_READY;
    return flash_.GetInfo(geometry) ? STATUS_SUCCESS : STATUS_INTERNAL_ERROR;
}

NTSTATUS CaptureDevice::ReadFlash(ULONG offset, UCHAR* buffer, ULONG count, ULONG* done) {
    return MoveFlashBytes(*flashMutex_, flash_, offset, buffer, count, done,
                          [&](ULONG clipped) { return flash_.Read(offset, buffer, clipped); });
}

NTSTATUS CaptureDevice::ProgramFlash(ULONG offset, const UCHAR* data, ULONG count, ULONG* done) {
    return MoveFlashBytes(*flashMutex_, flash_, offset, data, count, done,
                          [&](ULONG clipped) { return flash_.Program(offset, data, clipped); });
}

NTSTATUS CaptureDevice::EraseFlash(ULONG offset, ULONG length) {
    KMutexGuard lock(*flashMutex_);
    NTSTATUS status = PrepareAccess(flash_, offset, &length);
    if (NT_SUCCESS(status))
        status = flash_.Erase(offset, length);
    return status;
}

bool CaptureDevice::ReadFirmwareName(char (&name)[kFirmwareNameCapacity]) {
    KMutexGuard lock(*flashMutex_);
    FirmwareIdentity running;
    const ULONG identity =
        flash_.Attached() ? ReadRegister(BlockBase::kGlobal + GlobalRegister::kBoardId) : 0;
    running.boardId = static_cast<USHORT>(identity & 0xFFFF);
    running.subVersion = static_cast<UCHAR>(identity >> 16);
    running.firmwareVersion = board_.firmwareVersion;
    return ::ReadFirmwareName(flash_, running, name);
}

NTSTATUS CaptureDevice::ReadSerialNumber(char (&serial)[kSerialNumberBytes]) {
    UCHAR raw[kSerialNumberBytes] = {};
    for (char& c : serial)
        c = '\0';
    KMutexGuard lock(*flashMutex_);
    if (!flash_.Attached())
        return STATUS_DEVICE_NOT_READY;
    const NTSTATUS status = oneWire_.ReadIdentityEeprom(0, raw, sizeof raw);
    if (NT_SUCCESS(status))
        FormatSerialNumber(raw, serial);
    return status;
}
