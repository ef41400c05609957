#include "driver/board/flash/firmware_info.h"

namespace {

ULONG Little(const UCHAR* bytes, ULONG width) {
    ULONG value = 0;
    for (ULONG i = width; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

void CopyName(const char* from, ULONG capacity, char (&name)[kFirmwareNameCapacity]) {
    ULONG i = 0;
    for (; i + 1 < kFirmwareNameCapacity && i < capacity && from[i] != '\0'; ++i)
        name[i] = from[i];
    for (; i < kFirmwareNameCapacity; ++i)
        name[i] = '\0';
}

}  // namespace

FirmwareHeaderCheck CheckFirmwareHeader(const UCHAR (&header)[kFirmwareHeaderBytes],
                                        const FirmwareIdentity& running) {
    using namespace FirmwareHeaderField;
    if (header[kMagic] != 'Q' || header[kMagic + 1] != 'N' || header[kMagic + 2] != 'F' ||
        header[kMagic + 3] != 'H') {
        return FirmwareHeaderCheck::NoMagic;
    }
    const ULONG length = kFirmwareHeaderBytes + kFirmwareEntryBytes * header[kEntryCount];
    const bool matches = Little(header + kLength, 2) == length &&
                         Little(header + kBoardId, 2) == running.boardId &&
                         header[kSubVersion] == running.subVersion &&
                         Little(header + kFirmwareVersion, 4) == running.firmwareVersion;
    return matches ? FirmwareHeaderCheck::Valid : FirmwareHeaderCheck::Mismatch;
}

bool ReadFirmwareName(SpiFlash& flash, const FirmwareIdentity& running,
                      char (&name)[kFirmwareNameCapacity]) {
    CopyName(kFactoryDefaultName, sizeof kFactoryDefaultName, name);
    FlashGeometry geometry;
    if (!flash.GetInfo(&geometry) || geometry.usableSize < kFlashInformationBytes)
        return false;
    for (const ULONG offset : kFirmwareHeaderOffsets) {
        UCHAR header[kFirmwareHeaderBytes] = {};
        if (!NT_SUCCESS(flash.Read(geometry.informationBase + offset, header, sizeof header)))
            return false;
        if (CheckFirmwareHeader(header, running) == FirmwareHeaderCheck::Valid) {
            CopyName(reinterpret_cast<const char*>(header + FirmwareHeaderField::kName),
                     kFirmwareNameCapacity, name);
            return true;
        }
    }
    return false;
}

void FormatSerialNumber(const UCHAR (&raw)[kSerialNumberBytes],
                        char (&serial)[kSerialNumberBytes]) {
    for (ULONG i = 0; i + 1 < kSerialNumberBytes; ++i) {
        const UCHAR c = raw[i];
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        serial[i] = kept ? static_cast<char>(c) : ' ';
    }
    serial[kSerialNumberBytes - 1] = '\0';
}
