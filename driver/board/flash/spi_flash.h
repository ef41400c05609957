// The SPI NOR flash that holds the board's firmware, driven through the flash controller of the
// register window: identification and geometry, reads, page programs and erases.
//
// The caller serialises the operations (the device's flash mutex) and runs them at PASSIVE_LEVEL:
// they sleep while the flash is busy. Abort makes a running and every later operation stop at its
// next page or erase unit with STATUS_CANCELLED, until Detach; a device that stops sets it so that
// a long program or erase ends before the register window goes.
#pragma once

#include "driver/board/flash/erase_plan.h"
#include "driver/board/registers/register_access.h"
#include "driver/board/registers/register_blocks.h"
#include "platform/kernel/status.h"

namespace FlashRegister {
inline constexpr ULONG kCapability = 0;  // above kWideDataPortCapability: +20 exists
inline constexpr ULONG kClock = 4;
inline constexpr ULONG kChipSelect = 8;  // bit 0 clear selects the flash
inline constexpr ULONG kByteData = 12;
inline constexpr ULONG kWordData = 20;
}  // namespace FlashRegister
inline constexpr ULONG kWideDataPortCapability = 0x1FFFFFFF;

namespace FlashCommand {
inline constexpr UCHAR kWriteEnable = 0x06;
inline constexpr UCHAR kWriteDisable = 0x04;
inline constexpr UCHAR kReadStatus = 0x05;
inline constexpr UCHAR kRead = 0x03;
inline constexpr UCHAR kPageProgram = 0x02;
inline constexpr UCHAR kSectorErase = 0x20;
inline constexpr UCHAR kBlockErase = 0xD8;
inline constexpr UCHAR kReadIdentification = 0x9F;
}  // namespace FlashCommand
inline constexpr UCHAR kFlashStatusBusy = 0x01;

// The information region: the last 64 KiB of the usable area.
inline constexpr ULONG kFlashInformationBytes = 0x10000;
// What a flash whose capacity byte is not in the table is taken to hold.
inline constexpr ULONG kFlashFallbackSize = 0x400000;

// The size a capacity byte of the identification stands for; false (and the fallback size) for a
// byte the table does not list.
bool FlashSizeOfCapacity(UCHAR capacity, ULONG* size);

struct FlashGeometry {
    ULONG flashSize = kFlashFallbackSize;  // from the identification
    ULONG usableSize = 0;                  // the smaller of the flash size and the image limit
    ULONG sectorSize = kFlashSectorBytes;
    ULONG pageSize = kFlashPageBytes;
    ULONG informationBase = 0;  // usable size - 64 KiB
};

class SpiFlash {
  public:
    // The longest the flash may stay busy after a program or erase (a 64 KiB block erase takes
    // well under a second on the parts fitted): STATUS_IO_DEVICE_ERROR after it.
    static constexpr ULONG kReadyPollMilliseconds = 5000;

    SpiFlash() = default;
    SpiFlash(const SpiFlash&) = delete;
    SpiFlash& operator=(const SpiFlash&) = delete;

    // Binds to the register window and learns from the capability register whether the 32-bit
    // data port exists. `imageLimit` bounds the usable area (the board's declared flash size).
    void Attach(RegisterAccess* access, ULONG imageLimit);
    void Detach();
    bool Attached() const { return access_ != nullptr; }
    bool WideDataPort() const { return wide_; }
    // Any thread, any level.
    void Abort();

    // The three identification bytes: manufacturer, type, capacity.
    NTSTATUS ReadIdentification(UCHAR id[3]);
    // Geometry from the identification; false when the identification is not recognised (the
    // geometry then uses the fallback size), and when not attached.
    bool GetInfo(FlashGeometry* geometry);

    // Raw access; the caller has checked the range against the flash. STATUS_INVALID_PARAMETER
    // for a missing buffer or a range past 4 GiB, STATUS_DEVICE_NOT_READY when not attached,
    // STATUS_CANCELLED after Abort, STATUS_IO_DEVICE_ERROR when the flash stays busy.
    NTSTATUS Read(ULONG offset, UCHAR* buffer, ULONG count);
    // Cut at page boundaries; a piece of only 0xFF bytes is skipped (erased flash holds 0xFF).
    NTSTATUS Program(ULONG offset, const UCHAR* data, ULONG count);
    NTSTATUS Erase(ULONG offset, ULONG length);

  private:
    NTSTATUS Usable(ULONG offset, const void* buffer, ULONG count) const;
    bool Aborted() const;
    void Select();
    void Deselect();
    void SendByte(UCHAR value);
    void SendCommand(UCHAR command, ULONG address);
    void SendData(const UCHAR* data, ULONG count);
    void ReceiveData(UCHAR* data, ULONG count);
    void SimpleCommand(UCHAR command);
    NTSTATUS WaitReady();
    NTSTATUS ProgramPiece(ULONG offset, const UCHAR* data, ULONG count);
    NTSTATUS EraseUnit(const EraseStep& step);

    RegisterBlock block_;
    RegisterAccess* access_ = nullptr;
    ULONG imageLimit_ = 0;
    bool wide_ = false;
    volatile LONG aborted_ = 0;
};
