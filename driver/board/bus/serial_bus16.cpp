/*
 * Transfers one 16-bit register at a time: under the mutex it selects the chips, shifts the
 * address, then the data, and deselects them.
 */
#include "driver/board/bus/serial_bus16.h"

void SerialBus16::Select(ULONG chipMask) const {
    // Read-modify-write keeps the other chips' bits, so it needs the mutex: mask 2 turns 0xF into
    // 0xD.
    block_.Write(SerialBusRegister::kChipSelect,
                 block_.Read(SerialBusRegister::kChipSelect) & ~chipMask);
}

void SerialBus16::Deselect(ULONG chipMask) const {
    block_.Write(SerialBusRegister::kChipSelect,
                 block_.Read(SerialBusRegister::kChipSelect) | chipMask);
}

void SerialBus16::Write16(ULONG chipMask, USHORT address, USHORT data) {
    if (chipMask == 0 || !block_.Present())
        return;
    KMutexGuard guard(mutex_);
    Select(chipMask);
    Shift(address);
    Shift(data);
    Deselect(chipMask);
}

USHORT SerialBus16::Read16(ULONG chipMask, USHORT address) {
    if (chipMask == 0 || !block_.Present())
        return 0xFFFF;
    KMutexGuard guard(mutex_);
    Select(chipMask);
    // The top bit marks a read: register 0x0012 goes out as 0x8012.
    Shift(static_cast<USHORT>(address | kSerialReadFlag));
    const USHORT value = block_.Read16(SerialBusRegister::kData);
    Deselect(chipMask);
    return value;
}
