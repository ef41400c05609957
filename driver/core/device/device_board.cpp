// Board initialisation (start and wake) and shut-down (stop and sleep).
#include "driver/board/classes/board_bus_start.h"
#include "driver/board/models/board_models.h"
#include "driver/board/registers/device_registers.h"
#include "driver/board/video/transfer_engine.h"
#include "driver/core/device/capture_device.h"
#include "platform/kernel/interlocked.h"

namespace {

constexpr ULONG kFlashClockRegister = 4;
constexpr ULONG kFlashChipSelectRegister = 8;
constexpr ULONG kMaxFrameStores = 8;
constexpr ULONG kMaxStopControl = 1000;

// A bus clock divider word: the core clock divided down to the bus rate, in bits 15..4.
ULONG DividerWord(ULONG coreClockHz, ULONG halfStep, ULONG step, ULONG low) {
    const ULONG64 divider = (static_cast<ULONG64>(coreClockHz) + halfStep) / step - 1;
    return static_cast<ULONG>(divider & 0xFFF) * 16 + low;
}

}  // namespace

NTSTATUS CaptureDevice::WaitForBoardReady() {
    const RegisterBlock global(this, BlockBase::kGlobal);
    for (ULONG attempt = 1;; ++attempt) {
        const ULONG ready = global.Read8(GlobalRegister::kReadiness);
        if ((ready & kReadinessLogicReady) != 0 && (ready & kReadinessLogicNotReady) == 0)
            return STATUS_SUCCESS;
        if (attempt == kReadyAttempts)
            return STATUS_FAIL_CHECK;
        SleepMilliseconds(kReadyRetryMilliseconds);
    }
}

NTSTATUS CaptureDevice::InitializeBoard() {
    const RegisterBlock global(this, BlockBase::kGlobal);
    const RegisterBlock interrupts(this, BlockBase::kInterrupts);
    if (board_.hasFan)
        SetUpFan();
    board_.firmwareVersion = global.Read(GlobalRegister::kFirmwareVersion);
    NTSTATUS status = WaitForBoardReady();
    if (!NT_SUCCESS(status)) {
        ShutDownBoard();
        return status;
    }

    // The interrupt path.
    InterlockedExchange(&pendingBits_, 0);
    for (volatile LONG& frame : frameStatus_)
        InterlockedExchange(&frame, 0);
    QnAtomicStore(&audioWriteIndex_, LONG(-1));
    QnAtomicStore(&interruptEnabled_, LONG(1));
    interrupts.Write(InterruptRegister::kMask, kInterruptMaskAtStart);
    QnAtomicStore(&pollTimerArmed_, LONG(1));
    ArmPollTimer(kIdlePollMilliseconds);
    if (safeMode_)
        QnAtomicStore(&polling_, LONG(1));
    else
        interrupts.Write(InterruptRegister::kEnable, kInterruptEnableOn);
    // From now on the interrupt routine (or the poll timer) acknowledges I2C completions.
    i2c_.SetInterruptsDelivered(true);

    // The hardware clock carries on from where it stopped.
    const RegisterBlock timeBase(this, BlockBase::kTimeBase);
    HardwareClockQueue::WriteCounter(timeBase, savedClock_);
    HardwareClockQueue::WriteCompare(timeBase, ~0ull);
    timeBase.Write(TimeBaseRegister::kControl, 1);

    const RegisterBlock flash(this, BlockBase::kFlash);
    flash.Write(kFlashClockRegister, DividerWord(board_.coreClockHz, 20000000, 40000000, 1));
    // The chip-select word is written back as read. (Nothing is written to the data register:
    // a byte written there is shifted out to a deselected chip.)
    flash.Write(kFlashChipSelectRegister, flash.Read(kFlashChipSelectRegister));
    InitializeFlash();

    ProgramFrontEndControl(board_, this);
    status = inputTimers_.Create(kSoftwareTimerEntries, &workDueEvent_);
    if (NT_SUCCESS(status)) {
        StartSerialBus(board_, serial_);
        status = StartI2cBus(board_, i2c_);
    }
    if (NT_SUCCESS(status) && board_.loadsReceiverMicrocode)
        status = LoadReceiverMicrocode();
    if (NT_SUCCESS(status))
        status = CreateInputObjects();
    if (!NT_SUCCESS(status)) {
        ShutDownBoard();
        return status;
    }

    WriteRegister(BlockBase::kAuxiliaryAncillaryFifo + kAuxiliaryFifoEnable, 1);
    interrupts.Write(InterruptRegister::kSourceEnable, kInterruptSourcesAtStart);

    status = InitializeCaptureEngines();
    if (NT_SUCCESS(status))
        status = HandFrameMemoryToAllocator();
    if (!NT_SUCCESS(status))
        ShutDownBoard();
    return status;
}

NTSTATUS CaptureDevice::HandFrameMemoryToAllocator() {
    const RegisterBlock global(this, BlockBase::kGlobal);
    ULONG64 stores = global.Read(GlobalRegister::kFrameStoresPerChannel);
    if (stores > kMaxFrameStores)
        stores = kMaxFrameStores;
    const ULONG64 storeBytes = global.Read(GlobalRegister::kFrameStoreBytes);
    const ULONG64 channels = static_cast<ULONG64>(board_.channelCount);
    const ULONG64 total = global.Read(GlobalRegister::kMemorySize);
    const bool packed =
        (global.Read(GlobalRegister::kReadiness) & kReadinessPackedFrameLayout) != 0;
    // Frame stores of every channel, with a quarter more for chroma unless the layout is packed.
    const ULONG64 frames = channels * storeBytes;
    const ULONG64 reserved = stores * (packed ? frames : frames + frames / 4);
    KIRQL irql;
    KeAcquireSpinLock(&boardMemoryLock_, &irql);
    boardMemory_.Reset();
    const ULONG64 base = (reserved + 3) & ~3ull;
    NTSTATUS status = STATUS_SUCCESS;
    // A board whose frames take all of its memory has none to hand out.
    if (total > base && total - base >= 4)
        status = boardMemory_.Init(base, total - base);
    KeReleaseSpinLock(&boardMemoryLock_, irql);
    return status;
}

void CaptureDevice::QuiesceInterrupts() {
    QnAtomicStore(&pollTimerArmed_, LONG(0));
    if (pollTimerInitialized_)
        KeCancelTimer(&pollTimer_);
    if (window_ != nullptr)
        WriteRegister(BlockBase::kInterrupts + InterruptRegister::kEnable, 0);
    QnAtomicStore(&interruptEnabled_, LONG(0));
    // An interrupt routine that already passed the enabled check finishes under the interrupt
    // lock; after it, a DPC it queued (or the poll timer's) runs to its end before the flush
    // returns.
    PKINTERRUPT interrupt = SynchronizingInterrupt();
    if (interrupt != nullptr) {
        KIRQL irql = KeAcquireInterruptSpinLock(interrupt);
        KeReleaseInterruptSpinLock(interrupt, irql);
    }
    KeFlushQueuedDpcs();
    if (pollTimerInitialized_)
        KeCancelTimer(&pollTimer_);
}

void CaptureDevice::ShutDownBoard() {
    ReleaseFlash();
    // Board memory is reset below: no image may keep a block of it.
    overlayImages_.ReleaseAll();
    KIRQL irql;
    KeAcquireSpinLock(&boardMemoryLock_, &irql);
    boardMemory_.Reset();
    KeReleaseSpinLock(&boardMemoryLock_, irql);
    WriteRegister(ChannelRegister(0, kCaptureEnginesControl), 0);
    i2c_.SetInterruptsDelivered(false);
    QuiesceInterrupts();
    captureChannels_.Reset();

    for (ULONG engine = 0; engine < 2; ++engine) {
        WriteRegister(TransferEngineBase(engine) + TransferEngineRegister::kStatus,
                      kTransferClearResult);
        WriteRegister(TransferEngineBase(engine) + TransferEngineRegister::kStatus,
                      kTransferAcknowledgeInterrupt);
    }
    WriteRegister(BlockBase::kPatternWriter0 + kPatternWriterStatus, 2);
    WriteRegister(BlockBase::kPatternWriter1 + kPatternWriterStatus, 2);

    DestroyInputObjects();
    inputTimers_.Destroy();

    const RegisterBlock timeBase(this, BlockBase::kTimeBase);
    timeBase.Write(TimeBaseRegister::kControl, 0);
    if (window_ != nullptr)
        savedClock_ = HardwareClockQueue::ReadCounter(timeBase);

    const LONG stopValue = InterlockedExchange(&stopControlValue_, -1);
    if (stopValue >= 0) {
        const ULONG value = static_cast<ULONG>(stopValue) > kMaxStopControl
                                ? kMaxStopControl
                                : static_cast<ULONG>(stopValue);
        WriteRegister(BlockBase::kGlobal + GlobalRegister::kStopControl, value);
    }
}
