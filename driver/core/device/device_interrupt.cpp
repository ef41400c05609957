// The interrupt path: the service routine acknowledges and latches the board's status bits, the
// DPC does the deferred work of each bit in a fixed order, and the poll timer runs both when the
// interrupt line has died (or never comes, in safe mode).
#include "driver/board/registers/device_registers.h"
#include "driver/board/video/transfer_engine.h"
#include "driver/core/device/capture_device.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/time.h"

namespace {

// Bits 0 to 19 in order: what the interrupt routine hands to the channel-0 input object
// (0: nothing).
constexpr ULONG kInputAckType[20] = {0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 6, 0, 7, 9, 0};

constexpr ULONG64 kAudioBlockNotify = 0x1000;
constexpr ULONG64 kAuxiliaryFifoNotify = 0x20000;
constexpr ULONG64 kCaptureResetNotify = 0x20000000;
constexpr ULONG kFrameStatusReset = (1u << 1) | (1u << 2);
constexpr ULONG kFrameStatusPath0 = 1u << 7;
constexpr ULONG kFrameStatusPath1 = 1u << 8;
constexpr ULONG kFrameStatusUploadDone = 1u << 9;
constexpr ULONG kTransferResultFinal = 0x80000000u;

}  // namespace

BOOLEAN CaptureDevice::ServiceRoutine(PKINTERRUPT, PVOID context) {
    return static_cast<CaptureDevice*>(context)->HandleInterrupt(true);
}

BOOLEAN CaptureDevice::MessageServiceRoutine(PKINTERRUPT, PVOID context, ULONG) {
    return static_cast<CaptureDevice*>(context)->HandleInterrupt(true);
}

BOOLEAN CaptureDevice::PollSynchronized(PVOID context) {
    return static_cast<CaptureDevice*>(context)->HandleInterrupt(false);
}

void CaptureDevice::DeviceDpc(PKDPC, PVOID context, PVOID, PVOID) {
    static_cast<CaptureDevice*>(context)->HandleDpc();
}

void CaptureDevice::PollTimerDpc(PKDPC, PVOID context, PVOID, PVOID) {
    static_cast<CaptureDevice*>(context)->OnPollTimer();
}

ULONG CaptureDevice::ReadSettledRegister(ULONG offset) {
    // All ones is what a board that has left the bus answers, but also what one glitch on the
    // link gives: a status taken from a glitch would leave an interrupt unacknowledged.
    ULONG value = ReadRegister(offset);
    for (int retry = 0; retry < kAllOnesRereads && value == 0xFFFFFFFFu; ++retry)
        value = ReadRegister(offset);
    return value;
}

BOOLEAN CaptureDevice::HandleInterrupt(bool queueDpc) {
    if (QnAtomicLoad(&interruptEnabled_) == 0)
        return FALSE;
    InterlockedIncrement64(&interruptEntries_);
    const ULONG status = ReadSettledRegister(BlockBase::kInterrupts + InterruptRegister::kStatus);
    if (status == 0 || status == 0xFFFFFFFFu)
        return FALSE;
    InterlockedIncrement64(&interruptsHandled_);
    AcknowledgeBits(status);
    InterlockedOr(&pendingBits_, static_cast<LONG>(status));
    if (queueDpc)
        KeInsertQueueDpc(&ks_->FunctionalDeviceObject->Dpc, nullptr, this);
    return TRUE;
}

void CaptureDevice::AcknowledgeBits(ULONG status) {
    const RegisterBlock interrupts(this, BlockBase::kInterrupts);
    auto* hooks = static_cast<DeviceInterruptHooks*>(
        QnAtomicLoad(reinterpret_cast<PVOID const volatile*>(&hooks_)));
    // Set only while channel 0's input object exists; its destruction waits for this routine.
    auto* input = static_cast<InputObject*>(
        QnAtomicLoad(reinterpret_cast<PVOID const volatile*>(&interruptInput_)));
    for (ULONG bit = 0; bit < 20; ++bit) {
        const ULONG mask = 1u << bit;
        if ((status & mask) == 0)
            continue;
        if (kInputAckType[bit] != 0) {
            if (input != nullptr)
                input->AckInterrupt(kInputAckType[bit]);
            if (hooks != nullptr)
                hooks->AckInputInterrupt(kInputAckType[bit]);
            continue;
        }
        switch (mask) {
            case InterruptSource::kI2c:
                QnAtomicStore(&i2cStatus_, static_cast<LONG>(i2c_.AcknowledgeInterrupt()));
                break;
            case InterruptSource::kFrontEnd:
            case InterruptSource::kReceiver16:
                interrupts.Write(InterruptRegister::kSourceHoldOff, mask);
                break;
            case InterruptSource::kAudioStopped:
                WriteRegister(BlockBase::kAudioControl + kAudioControlRun, 0);
                WriteRegister(BlockBase::kAudioEngine + kAudioEngineControl, 0);
                QnAtomicStore(&audioWriteIndex_, LONG(-1));
                break;
            case InterruptSource::kAudioBlock: {
                WriteRegister(BlockBase::kAudioEngine + kAudioEngineStatus, 2);
                const ULONG word = ReadRegister(BlockBase::kAudioEngine + kAudioEngineStatus);
                QnAtomicStore(&audioWriteIndex_, static_cast<LONG>((word & 0xFFFF) >> 8));
                break;
            }
            case InterruptSource::kChannelCapture: {
                interrupts.Write(InterruptRegister::kSourceHoldOff, mask);
                for (LONG c = 0; c < board_.channelCount && c < LONG(kChannelSlots); ++c) {
                    const ULONG reg = ChannelRegister(static_cast<ULONG>(c), kChannelEventStatus);
                    const ULONG frame = ReadSettledRegister(reg);
                    if (frame == 0xFFFFFFFFu)
                        continue;
                    // Two interrupts before the DPC runs add up; the DPC takes the sum.
                    InterlockedOr(&frameStatus_[c], static_cast<LONG>(frame));
                    WriteRegister(reg, frame);
                }
                break;
            }
            case InterruptSource::kTransferEngine0:
            case InterruptSource::kTransferEngine1: {
                const ULONG engine = mask == InterruptSource::kTransferEngine0 ? 0 : 1;
                const ULONG result = AcknowledgeTransferInterrupt(*this, engine);
                if (result != 0)
                    InterlockedExchange(&transferResults_[engine], static_cast<LONG>(result));
                break;
            }
            case InterruptSource::kTimeBase: {
                const RegisterBlock timeBase(this, BlockBase::kTimeBase);
                timeBase.Write(TimeBaseRegister::kControl, 0);
                InterlockedExchange64(
                    &latchedClock_, static_cast<LONG64>(HardwareClockQueue::ReadCounter(timeBase) &
                                                        0x7FFFFFFFFFFFFFFFull));
                break;
            }
            case InterruptSource::kTransferEngine2:
                AcknowledgeTransferInterrupt(*this, 2);
                break;
            case InterruptSource::kPatternWriter0:
                WriteRegister(BlockBase::kPatternWriter0 + kPatternWriterStatus, 2);
                break;
            case InterruptSource::kPatternWriter1:
                WriteRegister(BlockBase::kPatternWriter1 + kPatternWriterStatus, 2);
                break;
            case InterruptSource::kAuxiliaryAncillaryFifo:
                WriteRegister(BlockBase::kAuxiliaryAncillaryFifo + kAuxiliaryFifoStatus,
                              kAuxiliaryFifoAcknowledge);
                break;
            default:
                break;
        }
    }
}

void CaptureDevice::HandleDpc() {
    KeAcquireSpinLockAtDpcLevel(&dpcLock_);
    const ULONG bits = static_cast<ULONG>(InterlockedExchange(&pendingBits_, 0));
    const auto has = [bits](ULONG mask) { return (bits & mask) != 0; };
    const ULONG channels = static_cast<ULONG>(board_.channelCount);

    if (has(InterruptSource::kI2c)) {
        KeSetEvent(&i2cDoneEvent_, 0, FALSE);
        i2c_.SignalCompletion();  // last: the waiter may look at the rest at once
    }
    if (has(InterruptSource::kChannelCapture))
        CompleteVideoPass();
    if (has(InterruptSource::kAudioStopped)) {
        KeSetEvent(&audioRingEvent_, 0, FALSE);
    } else if (has(InterruptSource::kAudioBlock)) {
        for (ULONG c = 0; c < channels; ++c)
            notifiers_.Notify(c, kAudioBlockNotify);
    }
    if (has(InterruptSource::kTransferEngine0 | InterruptSource::kPatternWriter0))
        KeSetEvent(&transferEvents_[0], 0, FALSE);
    if (has(InterruptSource::kTransferEngine1 | InterruptSource::kPatternWriter1))
        KeSetEvent(&transferEvents_[1], 0, FALSE);
    for (ULONG engine = 0; engine < 2; ++engine) {
        if (!has(engine == 0 ? InterruptSource::kTransferEngine0
                             : InterruptSource::kTransferEngine1))
            continue;
        const ULONG result = static_cast<ULONG>(InterlockedExchange(&transferResults_[engine], 0));
        if (result == 0)
            continue;
        KeAcquireSpinLockAtDpcLevel(&progressLock_);
        const ProgressSlot slot = progress_[engine];
        KeReleaseSpinLockFromDpcLevel(&progressLock_);
        const bool done = (result & kTransferResultFinal) != 0;
        if (slot.callback != nullptr)
            slot.callback(slot.context, done ? TRUE : FALSE, result & ~kTransferResultFinal);
        if (done)
            KeSetEvent(&engineDoneEvents_[engine], 0, FALSE);
    }
    if (has(InterruptSource::kTransferEngine2))
        KeSetEvent(&engineDoneEvents_[2], 0, FALSE);
    if (has(InterruptSource::kTimeBase)) {
        clockQueue_.FireAt(InterlockedExchange64(&latchedClock_, 0));
        WriteRegister(BlockBase::kTimeBase + TimeBaseRegister::kControl, 1);
    }
    // Input events, in the order the service thread expects them.
    if (has(InterruptSource::kFrontEnd))
        KeSetEvent(&inputEvents_[0], 0, FALSE);  // A
    if (has(InterruptSource::kReceiver3))
        KeSetEvent(&inputEvents_[1], 0, FALSE);  // B
    if (has(InterruptSource::kReceiver13))
        KeSetEvent(&inputEvents_[2], 0, FALSE);  // C
    if (has(InterruptSource::kReceiver18))
        KeSetEvent(&inputEvents_[7], 0, FALSE);  // H
    if (has(InterruptSource::kAuxiliaryAncillaryFifo))
        notifiers_.Notify(0, kAuxiliaryFifoNotify);
    if (has(InterruptSource::kReceiver14))
        KeSetEvent(&inputEvents_[3], 0, FALSE);  // D
    if (has(InterruptSource::kReceiver16))
        KeSetEvent(&inputEvents_[4], 0, FALSE);  // E
    if (has(InterruptSource::kReceiver15))
        KeSetEvent(&inputEvents_[5], 0, FALSE);  // F
    if (has(InterruptSource::kReceiver17))
        KeSetEvent(&inputEvents_[6], 0, FALSE);  // G
    KeReleaseSpinLockFromDpcLevel(&dpcLock_);
}

void CaptureDevice::CompleteVideoPass() {
    auto* hooks = static_cast<DeviceInterruptHooks*>(
        QnAtomicLoad(reinterpret_cast<PVOID const volatile*>(&hooks_)));
    // Hooks set from outside stand in for the channels' capture engines.
    if (hooks == nullptr)
        hooks = &captureChannels_;
    ULONG first = 0;
    for (LONG c = 0; c < board_.channelCount && c < LONG(kChannelSlots); ++c) {
        const ULONG channel = static_cast<ULONG>(c);
        const ULONG status = static_cast<ULONG>(InterlockedExchange(&frameStatus_[c], 0));
        if (c == 0)
            first = status;
        if ((status & kFrameStatusReset) != 0) {
            const ULONG64 bits = hooks != nullptr ? hooks->ResetCapture(channel) : 0;
            notifiers_.Notify(channel, bits | kCaptureResetNotify);
        } else if (status != 0 && hooks != nullptr) {
            const ULONG64 bits = hooks->HandleFrameEvents(channel, status);
            if (bits != 0)
                notifiers_.Notify(channel, bits);
        }
    }
    if ((first & kFrameStatusUploadDone) != 0)
        KeSetEvent(&uploadDoneEvent_, 0, FALSE);
    if ((first & kFrameStatusPath0) != 0)
        KeSetEvent(&pathProgressEvents_[0], 0, FALSE);
    if ((first & kFrameStatusPath1) != 0)
        KeSetEvent(&pathProgressEvents_[1], 0, FALSE);
    WriteRegister(BlockBase::kInterrupts + InterruptRegister::kSourceEnable,
                  InterruptSource::kChannelCapture);
}

void CaptureDevice::OnPollTimer() {
    if (QnAtomicLoad(&polling_) == 0) {
        const ULONG enable = ReadRegister(BlockBase::kInterrupts + InterruptRegister::kEnable);
        // A board that dropped off the bus reads all ones; that is not a dead line.
        if (enable != 0xFFFFFFFFu && (enable & kInterruptLineDead) != 0) {
            WriteRegister(BlockBase::kInterrupts + InterruptRegister::kEnable, 0);
            QnAtomicStore(&polling_, LONG(1));
        }
    }
    if (QnAtomicLoad(&polling_) != 0) {
        // The interrupt routine may run at the same time on a live line: serialise with it.
        PKINTERRUPT interrupt = SynchronizingInterrupt();
        if (interrupt != nullptr)
            KeSynchronizeExecution(interrupt, &PollSynchronized, this);
        else
            HandleInterrupt(false);
        HandleDpc();
        ArmPollTimer(kActivePollMilliseconds);
    } else {
        ArmPollTimer(kIdlePollMilliseconds);
    }
}

void CaptureDevice::ArmPollTimer(LONGLONG milliseconds) {
    // Shut-down clears the flag before it cancels the timer, so a DPC in progress does not arm
    // it again.
    if (QnAtomicLoad(&pollTimerArmed_) == 0)
        return;
    LARGE_INTEGER due;
    due.QuadPart = RelativeMilliseconds(milliseconds);
    KeSetTimer(&pollTimer_, due, &pollDpc_);
}
