// The 1-Wire master and the identity EEPROM on its wire (board serial number). Reads run under a
// lock of their own, so that two readers cannot interleave their bytes on the wire.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/board/registers/register_blocks.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/status.h"

namespace OneWireRegister {
inline constexpr ULONG kMode = 4;  // written 0 before a transaction: resets the wire
inline constexpr ULONG kData = 8;  // a write sends a byte, a read receives one
}  // namespace OneWireRegister

class OneWireBus {
  public:
    OneWireBus() { KeInitializeMutex(&mutex_, 0); }
    OneWireBus(const OneWireBus&) = delete;
    OneWireBus& operator=(const OneWireBus&) = delete;

    void Attach(RegisterAccess* access) { block_ = RegisterBlock(access, BlockBase::kOneWire); }

    // Reads `count` bytes of EEPROM memory from `address` on. STATUS_INVALID_PARAMETER for a
    // missing buffer; STATUS_NO_SUCH_DEVICE without the master. A board without the EEPROM
    // fitted reads all ones.
    NTSTATUS ReadIdentityEeprom(USHORT address, UCHAR* buffer, ULONG count);

  private:
    RegisterBlock block_;
    KMUTEX mutex_;
};
