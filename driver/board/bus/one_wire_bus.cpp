/*
 * Reads the identity EEPROM in one locked transaction: reset the wire, address whatever device is
 * there, send the read command, then collect the bytes in sequence.
 */
#include "driver/board/bus/one_wire_bus.h"

namespace {
constexpr UCHAR kSkipRom = 0xCC;
constexpr UCHAR kReadMemory = 0xF0;
}  // namespace

NTSTATUS OneWireBus::ReadIdentityEeprom(USHORT address, UCHAR* buffer, ULONG count) {
    if (buffer == nullptr && count != 0)
        return STATUS_INVALID_PARAMETER;
    if (!block_.Present())
        return STATUS_NO_SUCH_DEVICE;
    KMutexGuard guard(mutex_);
    RegisterAccess& access = *block_.Access();
    block_.Write(OneWireRegister::kMode, 0);
    block_.Write(OneWireRegister::kData, kSkipRom);
    // The address goes low byte first: 0x0120 is sent as 0xF0, 0x20, 0x01.
    const UCHAR command[] = {kReadMemory, static_cast<UCHAR>(address & 0xFF),
                             static_cast<UCHAR>(address >> 8)};
    for (UCHAR byte : command) {
        block_.Write(OneWireRegister::kData, byte);
        access.SleepMilliseconds(1);
    }
    // A count of 0 sends the command but reads nothing.
    for (ULONG i = 0; i < count; ++i)
        buffer[i] = block_.Read8(OneWireRegister::kData);
    return STATUS_SUCCESS;
}
