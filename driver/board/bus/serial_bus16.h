// The 16-bit serial bus of the older SDI boards: the deserializer chip and, on the first
// four-link SDI boards, the receiver processor whose microcode the start downloads. Whole
// transactions are serialised by the bus mutex (passive level only).
#pragma once

#include "driver/board/models/board_info.h"
#include "driver/board/registers/register_access.h"
#include "driver/board/registers/register_blocks.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/status.h"

namespace SerialBusRegister {
inline constexpr ULONG kClock = 4;
inline constexpr ULONG kChipSelect = 8;  // one bit per chip; a chip is selected while its bit is 0
inline constexpr ULONG kData = 12;       // a write shifts a word out, a read shifts one in
}  // namespace SerialBusRegister

inline constexpr USHORT kSerialReadFlag = 0x8000;
inline constexpr ULONG kSerialBusHz = 12500000;

// Clock control word for the bus at 12.5 MHz: the divider in bits 15..4, and 2.
constexpr ULONG SerialBusClockWord(ULONG coreClockHz) {
    const ULONGLONG clock = coreClockHz == 0 ? kDefaultCoreClockHz : coreClockHz;
    const ULONGLONG divider = (clock + kSerialBusHz / 2) / kSerialBusHz - 1;
    return static_cast<ULONG>(((divider & 0xFFF) << 4) + 2);
}

// The receiver processor's microcode image: a load command (0x3000), its start address (0x6480)
// and 1927 data words. The image comes from the processor's maker; the driver only carries it.
struct ReceiverMicrocode {
    const USHORT* words = nullptr;
    ULONG count = 0;
};
inline constexpr ULONG kReceiverMicrocodeWords = 1929;
inline constexpr USHORT kMicrocodeLoadCommand = 0x3000;
inline constexpr USHORT kMicrocodeStartAddress = 0x6480;
inline constexpr ULONG kReceiverProcessorChip = 1;  // chip mask

class SerialBus16 {
  public:
    SerialBus16() { KeInitializeMutex(&mutex_, 0); }
    SerialBus16(const SerialBus16&) = delete;
    SerialBus16& operator=(const SerialBus16&) = delete;

    void Attach(RegisterAccess* access) { block_ = RegisterBlock(access, BlockBase::kSerialBus16); }
    // Start, on boards with the bus.
    void ProgramClock(ULONG coreClockHz) const {
        block_.Write(SerialBusRegister::kClock, SerialBusClockWord(coreClockHz));
    }

    // Writes one register of the chips in `chipMask` (0 selects nothing and writes nothing).
    void Write16(ULONG chipMask, USHORT address, USHORT data);
    // Reads one register; 0xFFFF without a chip or without the bus.
    USHORT Read16(ULONG chipMask, USHORT address);

    // Start, when the board's receiver processor runs on downloaded microcode.
    // STATUS_INVALID_IMAGE_FORMAT for an image that is not a whole microcode image;
    // STATUS_NO_SUCH_DEVICE without the bus.
    NTSTATUS DownloadMicrocode(const ReceiverMicrocode& image);

    const RegisterBlock& Block() const { return block_; }

  private:
    void Select(ULONG chipMask) const;
    void Deselect(ULONG chipMask) const;
    void Shift(USHORT word) const { block_.Write16(SerialBusRegister::kData, word); }
    void SendTriple(USHORT a, USHORT b, USHORT c) const;

    RegisterBlock block_;
    KMUTEX mutex_;
};
