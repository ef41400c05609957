#include "driver/board/bus/i2c_bus.h"

#include "platform/kernel/interlocked.h"
#include "platform/kernel/time.h"

namespace {

constexpr ULONG kAllOnes = 0xFFFFFFFFu;

constexpr ULONG WriteAddress(UCHAR address) {
    return address & 0xFEu;
}
constexpr ULONG Combined(ULONG command, UCHAR address, UCHAR reg, UCHAR byte = 0) {
    return command | WriteAddress(address) << 16 | ULONG{reg} << 8 | byte;
}
constexpr bool Acknowledged(ULONG status) {
    return (status & kI2cStatusAck) != 0;
}
constexpr UCHAR DataOf(ULONG status) {
    return static_cast<UCHAR>(status & kI2cStatusData);
}

}  // namespace

// Holds the bus for one operation and selects its segment. A master that is still busy with a
// command given up earlier is waited for first: writing a port or a command while it runs would
// corrupt that command.
class I2cBus::Transaction {
  public:
    Transaction(I2cBus& bus, ULONG port) : bus_(bus), guard_(bus.mutex_) {
        if (port >= kI2cPortCount || !bus_.block_.Present())
            return;
        ULONG status = 0;
        if ((bus_.block_.Read(I2cRegister::kStatus) & kI2cStatusBusy) != 0 &&
            !bus_.PollUntilIdle(kI2cBusyPollMilliseconds, true, &status)) {
            return;
        }
        bus_.block_.Write(I2cRegister::kPortSelect, 1u << port);
        ready_ = true;
    }

    bool Ready() const { return ready_; }
    // One command; false when it was not acknowledged or never completed.
    bool Run(ULONG command, ULONG* status = nullptr) {
        ULONG result = 0;
        const bool ok = bus_.Run(command, &result);
        if (status != nullptr)
            *status = result;
        return ok;
    }

  private:
    I2cBus& bus_;
    KMutexGuard guard_;
    bool ready_ = false;
};

I2cBus::I2cBus() {
    KeInitializeEvent(&completion_, NotificationEvent, FALSE);
    KeInitializeMutex(&mutex_, 0);
}

NTSTATUS I2cBus::Initialize(ULONG coreClockHz, ULONG busHz) {
    if (busHz == 0)
        return STATUS_INVALID_PARAMETER;
    KMutexGuard guard(mutex_);
    QnAtomicStore(&latched_, LONG{0});
    KeClearEvent(&completion_);
    block_.Write(I2cRegister::kDivider, I2cDivider(coreClockHz, busHz));
    combined_ = !block_.Present() || (block_.Read(I2cRegister::kCapability) >> 28) >= 2;
    return STATUS_SUCCESS;
}

ULONG I2cBus::AcknowledgeInterrupt() {
    block_.Write(I2cRegister::kStatus, kI2cStatusInterrupt);
    const ULONG status = block_.Read(I2cRegister::kStatus);
    QnAtomicStore(&latched_, static_cast<LONG>(status));
    return status;
}

void I2cBus::SignalCompletion() {
    KeSetEvent(&completion_, 0, FALSE);
}

ULONG I2cBus::LatchedStatus() const {
    return static_cast<ULONG>(QnAtomicLoad(&latched_));
}

bool I2cBus::Run(ULONG command, ULONG* status) {
    // A completion of an earlier command that arrives late (after its waiter gave up on the
    // event) must not stand for this one: forget it before the command starts.
    KeClearEvent(&completion_);
    QnAtomicStore(&latched_, static_cast<LONG>(kI2cStatusBusy));
    block_.Write(I2cRegister::kCommand, command);
    const bool completed = AwaitCompletion(status);
    KeClearEvent(&completion_);
    return completed && Acknowledged(*status);
}

bool I2cBus::AwaitCompletion(ULONG* status) {
    if (QnAtomicLoad(&interruptsDelivered_) == 0) {
        const ULONG attempts = (kI2cCompletionWaitMilliseconds + kI2cBusyPollMilliseconds) *
                               (1000 / kI2cPollIntervalMicroseconds);
        return PollUntilIdle(attempts, false, status);
    }
    const ULONGLONG deadline =
        KeQueryInterruptTime() + ULONGLONG{kI2cCompletionWaitMilliseconds} * 10000;
    for (;;) {
        const ULONGLONG now = KeQueryInterruptTime();
        if (now >= deadline)
            break;
        LARGE_INTEGER timeout;
        timeout.QuadPart = -static_cast<LONGLONG>(deadline - now);
        if (KeWaitForSingleObject(&completion_, Executive, KernelMode, FALSE, &timeout) !=
            STATUS_SUCCESS) {
            break;
        }
        KeClearEvent(&completion_);
        // The latched status answers for this command only if the master agrees that it is
        // done: a completion of an earlier command, signalled late, is waited past.
        if ((LatchedStatus() & kI2cStatusBusy) == 0) {
            const ULONG current = block_.Read(I2cRegister::kStatus);
            if (current == kAllOnes)
                return false;
            if ((current & kI2cStatusBusy) == 0) {
                *status = current & ~kI2cStatusInterrupt;
                return true;
            }
        }
    }
    return PollUntilIdle(kI2cBusyPollMilliseconds, true, status);
}

bool I2cBus::PollUntilIdle(ULONG attempts, bool longSleeps, ULONG* status) {
    for (ULONG i = 0;; ++i) {
        const ULONG current = block_.Read(I2cRegister::kStatus);
        if (current == kAllOnes)
            return false;  // the board no longer answers
        if ((current & kI2cStatusBusy) == 0) {
            // Nobody else acknowledges a completion that was polled for.
            if ((current & kI2cStatusInterrupt) != 0)
                block_.Write(I2cRegister::kStatus, kI2cStatusInterrupt);
            *status = current & ~kI2cStatusInterrupt;
            return true;
        }
        if (i + 1 >= attempts)
            return false;
        if (longSleeps) {
            block_.Access()->SleepMilliseconds(1);
        } else {
            block_.Access()->WaitMicroseconds(kI2cPollIntervalMicroseconds);
        }
    }
}

bool I2cBus::ReadByte(ULONG port, UCHAR address, UCHAR reg, UCHAR* value) {
    if (value == nullptr)
        return false;
    return ReadBytes(port, address, reg, value, 1);
}

bool I2cBus::WriteByte(ULONG port, UCHAR address, UCHAR reg, UCHAR value) {
    return WriteBytes(port, address, reg, &value, 1);
}

bool I2cBus::ReadBytes(ULONG port, UCHAR address, UCHAR reg, UCHAR* buffer, ULONG count) {
    if (count != 0 && buffer == nullptr)
        return false;
    Transaction t(*this, port);
    if (!t.Ready())
        return false;
    ULONG status = 0;
    if (combined_) {
        if (count == 0)
            return false;
        if (!t.Run(
                Combined(count == 1 ? I2cCommand::kReadLast : I2cCommand::kReadMore, address, reg),
                &status)) {
            return false;
        }
        buffer[0] = DataOf(status);
    } else {
        if (!t.Run(I2cCommand::kStartAddress | WriteAddress(address)))
            return false;
        // Reading nothing still ends the transaction with a stop, after the register byte.
        if (count == 0)
            return t.Run(I2cCommand::kSendByteStop | reg);
        if (!t.Run(I2cCommand::kSendByte | reg) ||
            !t.Run(I2cCommand::kStartAddress | WriteAddress(address) | 1)) {
            return false;
        }
    }
    for (ULONG i = combined_ ? 1 : 0; i < count; ++i) {
        const ULONG command =
            i + 1 < count ? I2cCommand::kReceiveAck : I2cCommand::kReceiveNackStop;
        if (!t.Run(command, &status))
            return false;
        buffer[i] = DataOf(status);
    }
    return true;
}

bool I2cBus::WriteBytes(ULONG port, UCHAR address, UCHAR reg, const UCHAR* data, ULONG count) {
    if (count != 0 && data == nullptr)
        return false;
    Transaction t(*this, port);
    if (!t.Ready())
        return false;
    if (combined_) {
        if (count == 0)
            return false;
        if (!t.Run(Combined(count == 1 ? I2cCommand::kWriteLast : I2cCommand::kWriteMore, address,
                            reg, data[0]))) {
            return false;
        }
    } else {
        if (!t.Run(I2cCommand::kStartAddress | WriteAddress(address)))
            return false;
        // Writing nothing still ends the transaction with a stop, after the register byte.
        if (count == 0)
            return t.Run(I2cCommand::kSendByteStop | reg);
        if (!t.Run(I2cCommand::kSendByte | reg))
            return false;
    }
    for (ULONG i = combined_ ? 1 : 0; i < count; ++i) {
        const ULONG command = i + 1 < count ? I2cCommand::kSendByte : I2cCommand::kSendByteStop;
        if (!t.Run(command | data[i]))
            return false;
    }
    return true;
}
