// Construction, destruction, register access and delays of the device object.
#include "driver/core/device/capture_device.h"

#include "driver/board/registers/device_registers.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/time.h"

WCHAR DriverRegistryPath[kRegistryPathCharacters] = {};

namespace {
volatile LONG g_instanceCounter = 0;
}

CaptureDevice::CaptureDevice(KSDEVICE* device)
    : ks_(device),
      instance_(static_cast<ULONG>(InterlockedIncrement(&g_instanceCounter))),
      boardMemory_(boardMemoryLock_) {
    KeInitializeSpinLock(&interruptLock_);
    KeInitializeSpinLock(&dpcLock_);
    KeInitializeSpinLock(&progressLock_);
    KeInitializeSpinLock(&boardMemoryLock_);
    KeInitializeSpinLock(&activityLock_);
    KeInitializeMutex(&deviceMutex_, 0);
    KeInitializeMutex(&uploadMutex_, 0);
    KeInitializeEvent(&sleepEvent_, SynchronizationEvent, FALSE);
    KeInitializeEvent(&startedEvent_, NotificationEvent, FALSE);
    KeInitializeEvent(&i2cDoneEvent_, SynchronizationEvent, FALSE);
    KeInitializeEvent(&uploadDoneEvent_, SynchronizationEvent, FALSE);
    KeInitializeEvent(&workDueEvent_, SynchronizationEvent, FALSE);
    KeInitializeEvent(&audioRingEvent_, SynchronizationEvent, FALSE);
    for (KEVENT& e : inputEvents_)
        KeInitializeEvent(&e, SynchronizationEvent, FALSE);
    for (KEVENT& e : transferEvents_)
        KeInitializeEvent(&e, SynchronizationEvent, FALSE);
    for (KEVENT& e : engineDoneEvents_)
        KeInitializeEvent(&e, SynchronizationEvent, FALSE);
    for (KEVENT& e : pathProgressEvents_)
        KeInitializeEvent(&e, SynchronizationEvent, FALSE);
    for (KEVENT& e : pathLineEvents_)
        KeInitializeEvent(&e, SynchronizationEvent, FALSE);
    for (ULONG& word : channelControl_)
        word = kInitialChannelControl;
    mailbox_.Initialize();
}

NTSTATUS CaptureDevice::Initialize() {
    const NTSTATUS status = notifiers_.Initialize();
    notifiersReady_ = NT_SUCCESS(status);
    return status;
}

CaptureDevice::~CaptureDevice() {
    // Normally a stop has released the hardware already; a device destroyed while it still
    // holds the board stops first.
    if (window_ != nullptr)
        Stop(nullptr);
    ReleaseOverlayImages();
    ReleaseDma();
    ReleaseChannels();
    settings_.Free();
    CloseRegistryKeys();
    FreeChannelFilters();
    inputTimers_.Destroy();
    clockQueue_.Attach(nullptr);
    clockQueue_.Reset();
}

void CaptureDevice::ReleaseChannels() {
    notifiers_.Delete();
    notifiersReady_ = false;
}

// ---- register access ----

ULONG CaptureDevice::ReadRegister(ULONG offset) {
    InterlockedIncrement64(&registerReads_);
    // Offsets come from driver code; one outside the window reads as absent hardware.
    if (window_ == nullptr || windowLength_ < 4 || (offset & 3) != 0 || offset > windowLength_ - 4)
        return 0xFFFFFFFFu;
    return READ_REGISTER_ULONG(
        reinterpret_cast<volatile ULONG*>(static_cast<char*>(window_) + offset));
}

void CaptureDevice::WriteRegister(ULONG offset, ULONG value) {
    if (window_ == nullptr || windowLength_ < 4 || (offset & 3) != 0 || offset > windowLength_ - 4)
        return;
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(static_cast<char*>(window_) + offset),
                         value);
    KeMemoryBarrier();
}

void CaptureDevice::SleepMilliseconds(ULONG milliseconds) {
    LARGE_INTEGER frequency;
    const LONGLONG start = KeQueryPerformanceCounter(&frequency).QuadPart;
    const LONGLONG perMillisecond = frequency.QuadPart / 1000 > 0 ? frequency.QuadPart / 1000 : 1;
    for (;;) {
        const LONGLONG elapsed =
            (KeQueryPerformanceCounter(nullptr).QuadPart - start) / perMillisecond;
        if (elapsed >= static_cast<LONGLONG>(milliseconds))
            return;
        LARGE_INTEGER timeout;
        timeout.QuadPart = RelativeMilliseconds(static_cast<LONGLONG>(milliseconds) - elapsed);
        KeWaitForSingleObject(&sleepEvent_, Executive, KernelMode, FALSE, &timeout);
    }
}

void CaptureDevice::WaitMicroseconds(ULONG microseconds) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = RelativeMicroseconds(microseconds);
    KeWaitForSingleObject(&sleepEvent_, Executive, KernelMode, FALSE, &timeout);
}

void CaptureDevice::DelayMicroseconds(ULONG microseconds) {
    if (KeGetCurrentIrql() > APC_LEVEL)
        KeStallExecutionProcessor(microseconds);
    else
        WaitMicroseconds(microseconds);
}

// ---- hooks and queries ----

void CaptureDevice::SetInterruptHooks(DeviceInterruptHooks* hooks) {
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&hooks_), hooks);
}

void CaptureDevice::SetTransferProgressCallback(ULONG engine, TransferProgressCallback callback,
                                                PVOID context) {
    if (engine >= 2)
        return;
    KIRQL irql;
    KeAcquireSpinLock(&progressLock_, &irql);
    progress_[engine] = {callback, callback != nullptr ? context : nullptr};
    KeReleaseSpinLock(&progressLock_, irql);
}

DeviceState CaptureDevice::State() const {
    return static_cast<DeviceState>(QnAtomicLoad(&state_));
}

void CaptureDevice::SetState(DeviceState state) {
    QnAtomicStore(&state_, static_cast<LONG>(state));
}

InterruptMode CaptureDevice::Interrupts() const {
    return static_cast<InterruptMode>(QnAtomicLoad(&interruptMode_));
}

bool CaptureDevice::Polling() const {
    return QnAtomicLoad(&polling_) != 0;
}

ULONG CaptureDevice::I2cTransferStatus() const {
    return static_cast<ULONG>(QnAtomicLoad(&i2cStatus_));
}

LONG CaptureDevice::AudioWriteIndex() const {
    return QnAtomicLoad(&audioWriteIndex_);
}

ULONG64 CaptureDevice::InterruptEntries() const {
    return static_cast<ULONG64>(QnAtomicLoad(&interruptEntries_));
}

ULONG64 CaptureDevice::InterruptsHandled() const {
    return static_cast<ULONG64>(QnAtomicLoad(&interruptsHandled_));
}

ULONG64 CaptureDevice::RegisterReads() const {
    return static_cast<ULONG64>(QnAtomicLoad(&registerReads_));
}

void CaptureDevice::SetStopControlValue(LONG value) {
    QnAtomicStore(&stopControlValue_, value);
}
