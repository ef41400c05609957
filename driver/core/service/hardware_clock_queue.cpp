#include "driver/core/service/hardware_clock_queue.h"

#include "driver/board/registers/device_registers.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/interlocked.h"

namespace {
constexpr ULONG64 kNoCompare = ~0ull;
}

HardwareClockQueue::~HardwareClockQueue() {
    Attach(nullptr);
    Reset();
}

void HardwareClockQueue::Attach(RegisterAccess* registers) {
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&registers_), registers);
}

RegisterBlock HardwareClockQueue::TimeBase() const {
    auto* registers = static_cast<RegisterAccess*>(
        QnAtomicLoad(reinterpret_cast<PVOID const volatile*>(&registers_)));
    return RegisterBlock(registers, BlockBase::kTimeBase);
}

ULONG64 HardwareClockQueue::ReadCounter(const RegisterBlock& timeBase) {
    // The counter keeps running between the two reads: read high, low, high again, and take the
    // low word again when the high word moved.
    ULONG high = timeBase.Read(TimeBaseRegister::kCounterHigh);
    ULONG low = timeBase.Read(TimeBaseRegister::kCounterLow);
    const ULONG again = timeBase.Read(TimeBaseRegister::kCounterHigh);
    if (again != high) {
        high = again;
        low = timeBase.Read(TimeBaseRegister::kCounterLow);
    }
    return static_cast<ULONG64>(high) << 32 | low;
}

void HardwareClockQueue::WriteCounter(const RegisterBlock& timeBase, ULONG64 value) {
    timeBase.Write(TimeBaseRegister::kCounterHigh, static_cast<ULONG>(value >> 32));
    timeBase.Write(TimeBaseRegister::kCounterLow, static_cast<ULONG>(value));
}

void HardwareClockQueue::WriteCompare(const RegisterBlock& timeBase, ULONG64 value) {
    timeBase.Write(TimeBaseRegister::kCompareHigh, static_cast<ULONG>(value >> 32));
    timeBase.Write(TimeBaseRegister::kCompareLow, static_cast<ULONG>(value));
}

void HardwareClockQueue::SetAlarm(LONGLONG time) {
    WriteCompare(TimeBase(), time < 0 ? kNoCompare : static_cast<ULONG64>(time));
}

LONGLONG HardwareClockQueue::Now() {
    const RegisterBlock timeBase = TimeBase();
    if (!timeBase.Present())
        return 0;
    return static_cast<LONGLONG>(ReadCounter(timeBase) & 0x7FFFFFFFFFFFFFFFull);
}

void HardwareClockQueue::Signal(TimerEntry* entry) {
    if (entry->Owner != nullptr)
        KeSetEvent(static_cast<PKEVENT>(entry->Owner), 0, FALSE);
}
