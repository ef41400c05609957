// What the flash and the identity EEPROM say about the board: the firmware header in the flash's
// information region (and the firmware name it carries), and the serial number.
#pragma once

#include "driver/board/flash/spi_flash.h"

inline constexpr ULONG kFirmwareHeaderBytes = 157;
inline constexpr ULONG kFirmwareEntryBytes = 28;
inline constexpr ULONG kFirmwareNameCapacity = 64;  // 63 characters and the terminator
inline constexpr ULONG kSerialNumberBytes = 16;
// Where the header is looked for, from the information region's base: current boards first.
inline constexpr ULONG kFirmwareHeaderOffsets[] = {0x1000, 0};
inline constexpr char kFactoryDefaultName[] = "Factory Default";

namespace FirmwareHeaderField {
inline constexpr ULONG kMagic = 0;  // "QNFH"
inline constexpr ULONG kLength = 10;
inline constexpr ULONG kBoardId = 12;
inline constexpr ULONG kSubVersion = 15;
inline constexpr ULONG kFirmwareVersion = 16;
inline constexpr ULONG kName = 84;
inline constexpr ULONG kEntryCount = 156;
}  // namespace FirmwareHeaderField

// The running board's values a header must carry to describe its firmware.
struct FirmwareIdentity {
    USHORT boardId = 0;
    UCHAR subVersion = 0;
    ULONG firmwareVersion = 0;
};

enum class FirmwareHeaderCheck { NoMagic, Mismatch, Valid };

FirmwareHeaderCheck CheckFirmwareHeader(const UCHAR (&header)[kFirmwareHeaderBytes],
                                        const FirmwareIdentity& running);

// The firmware name from the first valid header (at most 63 characters, terminated), or
// "Factory Default" when the identification is not recognised, no header is valid for the running
// board or the flash cannot be read. True when a valid header gave the name. The caller holds the
// flash mutex.
bool ReadFirmwareName(SpiFlash& flash, const FirmwareIdentity& running,
                      char (&name)[kFirmwareNameCapacity]);

// The first 16 bytes of the identity EEPROM as the serial number: bytes 0 to 14 that are 'A' to
// 'Z' or '0' to '9' stay, any other becomes a space; byte 15 becomes 0.
void FormatSerialNumber(const UCHAR (&raw)[kSerialNumberBytes], char (&serial)[kSerialNumberBytes]);
