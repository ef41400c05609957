// The board's I2C master: one per device, shared by every receiver and chip on the board's I2C
// segments. Whole transactions are serialised by the bus mutex, so the operations are callable
// only at passive level.
//
// Each command is written to the master and then waited for. The master raises interrupt source
// 0 when a command completes. Once the device's interrupt path runs (its interrupt routine, or
// the poll timer that stands in for a dead line), the device calls SetInterruptsDelivered(true);
// that path then calls AcknowledgeInterrupt at interrupt level for status bit 0 and
// SignalCompletion from its deferred routine, and a command is waited for on that signal (500 ms,
// then the master is polled). Until then, and after SetInterruptsDelivered(false), the bus polls
// the master and acknowledges the completions itself.
#pragma once

#include "driver/board/models/board_info.h"
#include "driver/board/registers/register_access.h"
#include "driver/board/registers/register_blocks.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/status.h"

namespace I2cRegister {
inline constexpr ULONG kCapability = 0;  // bits 31..28 >= 2: combined commands
inline constexpr ULONG kDivider = 4;
inline constexpr ULONG kPortSelect = 8;  // one bit per segment
inline constexpr ULONG kCommand = 12;
inline constexpr ULONG kStatus = 16;
}  // namespace I2cRegister

inline constexpr ULONG kI2cStatusInterrupt = 1u << 31;  // write: clears the interrupt
inline constexpr ULONG kI2cStatusBusy = 1u << 30;
inline constexpr ULONG kI2cStatusAck = 1u << 29;  // acknowledge received / transfer good
inline constexpr ULONG kI2cStatusData = 0xFF;

// Command words. Addresses are in the 8-bit form; bit 0 is the read flag.
namespace I2cCommand {
inline constexpr ULONG kStartAddress = 0x81000000;
inline constexpr ULONG kSendByte = 0x80000000;
inline constexpr ULONG kSendByteStop = 0x82000000;
inline constexpr ULONG kReceiveAck = 0x88000000;
inline constexpr ULONG kReceiveNackStop = 0x8E000000;
// Combined commands: address and register in one command, "last" ends with a stop.
inline constexpr ULONG kReadLast = 0xC4000000;
inline constexpr ULONG kReadMore = 0x84000000;
inline constexpr ULONG kWriteLast = 0xC5000000;
inline constexpr ULONG kWriteMore = 0x85000000;
}  // namespace I2cCommand

inline constexpr ULONG kI2cBusHz = 100000;
inline constexpr ULONG kI2cPortCount = 32;  // width of the port-select register
// How long a command is waited for on the completion event before the master is polled.
inline constexpr ULONG kI2cCompletionWaitMilliseconds = 500;
// After that, how long the master is polled (1 ms apart) before the command is given up.
inline constexpr ULONG kI2cBusyPollMilliseconds = 1000;
// Without interrupts the master is polled at this interval, for at most the two limits above.
inline constexpr ULONG kI2cPollIntervalMicroseconds = 100;

// What receivers and the property handlers see of the bus. Addresses are 8-bit (bit 0 ignored);
// every operation returns whether each step was acknowledged.
class I2cAccess {
  public:
    virtual ~I2cAccess() = default;
    virtual bool ReadByte(ULONG port, UCHAR address, UCHAR reg, UCHAR* value) = 0;
    virtual bool WriteByte(ULONG port, UCHAR address, UCHAR reg, UCHAR value) = 0;
    virtual bool ReadBytes(ULONG port, UCHAR address, UCHAR reg, UCHAR* buffer, ULONG count) = 0;
    virtual bool WriteBytes(ULONG port, UCHAR address, UCHAR reg, const UCHAR* data,
                            ULONG count) = 0;
};

class I2cBus final : public I2cAccess {
  public:
    I2cBus();
    I2cBus(const I2cBus&) = delete;
    I2cBus& operator=(const I2cBus&) = delete;

    // Binds the bus to the device's accessor (null: a board without the master).
    void Attach(RegisterAccess* access) { block_ = RegisterBlock(access, BlockBase::kI2c); }
    // Programs the bus clock and learns whether the master takes combined commands.
    // STATUS_INVALID_PARAMETER for a bus frequency of 0.
    NTSTATUS Initialize(ULONG coreClockHz, ULONG busHz);
    // Whether the device's interrupt path (interrupt routine or its poll timer) acknowledges
    // completions and calls SignalCompletion. Off at construction.
    void SetInterruptsDelivered(bool delivered) {
        QnAtomicStore(&interruptsDelivered_, LONG{delivered ? 1 : 0});
    }

    // Interrupt level, for status bit 0: clears the master's interrupt and latches its status
    // (which is also returned).
    ULONG AcknowledgeInterrupt();
    // Deferred level, after AcknowledgeInterrupt: wakes the thread waiting for the command.
    void SignalCompletion();

    bool ReadByte(ULONG port, UCHAR address, UCHAR reg, UCHAR* value) override;
    bool WriteByte(ULONG port, UCHAR address, UCHAR reg, UCHAR value) override;
    bool ReadBytes(ULONG port, UCHAR address, UCHAR reg, UCHAR* buffer, ULONG count) override;
    bool WriteBytes(ULONG port, UCHAR address, UCHAR reg, const UCHAR* data, ULONG count) override;

    bool CombinedCommands() const { return combined_; }
    ULONG LatchedStatus() const;

  private:
    class Transaction;

    bool Run(ULONG command, ULONG* status);
    bool AwaitCompletion(ULONG* status);
    bool PollUntilIdle(ULONG attempts, bool longSleeps, ULONG* status);

    RegisterBlock block_;
    volatile LONG latched_ = 0;
    bool combined_ = true;
    volatile LONG interruptsDelivered_ = 0;  // read by waiters, set by the device at any time
    KEVENT completion_;
    KMUTEX mutex_;
};

// The I2C clock divider for a bus frequency (never below 0).
constexpr ULONG I2cDivider(ULONG coreClockHz, ULONG busHz) {
    const ULONGLONG clock = coreClockHz == 0 ? kDefaultCoreClockHz : coreClockHz;
    const ULONGLONG half = clock / (2ull * busHz);
    return half == 0 ? 0 : static_cast<ULONG>(half - 1);
}
