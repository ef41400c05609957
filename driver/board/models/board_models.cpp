#include "driver/board/models/board_models.h"

#include <cstring>

namespace {

enum ModelFlag : ULONG {
    kI2c = 1u << 0,
    kWide = 1u << 1,         // 4096 pixels wide, input and output
    kMultiDevice = 1u << 2,  // several functions on one board, behind a PCI Express switch
    kNoBoardIndex = 1u << 3,
};

// The fixed part of a row; revision-dependent columns are applied in ApplyRevision.
struct ModelRow {
    USHORT boardId;
    const char* word;
    ULONG boardClass;
    ULONG flags;
    ULONG inputConfigWord;
    LONG defaultEdidSet;
    ULONG pixelAlignment;
    ULONG flashImageLimit;
};

constexpr ULONG kDefaultFlashLimit = 0x400000;

constexpr ModelRow kModels[kKnownBoardModels] = {
    {0x102, "Alder", 1, kI2c, 0x20000, 0, 1, kDefaultFlashLimit},
    {0x103, "Birch", 2, kI2c, 0x20000, 0, 1, kDefaultFlashLimit},
    {0x104, "Cedar", 3, kI2c, 0x20000, 0, 1, kDefaultFlashLimit},
    {0x105, "Dogwood", 8, 0, 0, 0, 1, kDefaultFlashLimit},
    {0x106, "Elder", 8, kMultiDevice, 0, 0, 1, kDefaultFlashLimit},
    {0x107, "Fir", 4, kMultiDevice | kI2c, 0x20000, 0, 1, kDefaultFlashLimit},
    {0x108, "Ginkgo", 6, kMultiDevice | kI2c, 0x20000, 0, 1, kDefaultFlashLimit},
    {0x109, "Hazel", 8, kMultiDevice, 0, 0, 1, kDefaultFlashLimit},
    {0x110, "Ilex", 6, kMultiDevice | kI2c, 0x20000, 0, 1, kDefaultFlashLimit},
    {0x111, "Juniper", 6, kNoBoardIndex | kI2c, 0x20000, 0, 1, kDefaultFlashLimit},
    {0x112, "Kauri", 6, kWide | kI2c, 0x20000, 1, 2, kDefaultFlashLimit},
    {0x113, "Larch", 8, kNoBoardIndex, 0, 0, 1, kDefaultFlashLimit},
    {0x114, "Maple", 10, kWide | kI2c, 0, 2, 4, 0x800000},
    {0x115, "Nutmeg", 9, kWide | kI2c, 0, 2, 4, 0x800000},
    {0x116, "Olive", 11, kWide | kI2c, 0x20000, 3, 2, kDefaultFlashLimit},
    {0x117, "Poplar", 12, kWide | kI2c, 0x20000, 1, 2, kDefaultFlashLimit},
    {0x118, "Quince", 13, kWide, 0, 0, 4, 0x1000000},
    {0x119, "Rowan", 14, kWide | kI2c, 0, 2, 4, 0x2000000},
    {0x120, "Spruce", 13, kWide, 0, 0, 4, 0x1000000},
    {0x123, "Tamarack", 15, kI2c, 0x20000, 0, 1, kDefaultFlashLimit},
    {0x124, "Walnut", 16, kWide, 0, 2, 4, 0x800000},
    {0x125, "Yew", 17, kI2c, 0, 0, 1, kDefaultFlashLimit},
};

const ModelRow* FindRow(USHORT boardId) {
    for (const ModelRow& row : kModels) {
        if (row.boardId == boardId)
            return &row;
    }
    return nullptr;
}

// The older SDI boards (Dogwood, Elder, Hazel) switch to the newer receiver class above a
// revision; the older class reaches its deserializer over the 16-bit serial bus.
void ApplyLegacySdi(BoardInfo* info, ULONG lastLegacyRevision) {
    if (info->hardwareRevision <= lastLegacyRevision) {
        info->boardClass = 5;
        info->hasSdiSerialBus = true;
        info->inputConfigWord = 1;
    } else {
        info->boardClass = 8;
    }
}

void ApplyRevision(BoardInfo* info) {
    const ULONG revision = info->hardwareRevision;
    switch (info->boardId) {
        case 0x102:
            info->hasSdiSerialBus = revision <= 0x20000;
            info->inputConfigWord = revision <= 0x20000 ? 0x20001 : 0x20000;
            break;
        case 0x105:
        case 0x106:
            info->maxInputHeight = 1080;
            ApplyLegacySdi(info, 0x10000);
            break;
        case 0x109:
            info->maxInputHeight = 1080;
            ApplyLegacySdi(info, 0x20000);
            info->hasFan = revision >= 0x30000;
            break;
        case 0x110:
            info->hasFan = revision >= 0x20000;
            break;
        case 0x113:
            info->maxInputHeight = 1080;
            break;
        case 0x115:
            info->hasFan = revision == 0x10000;
            info->inputConfigWord = revision == 0x10000 ? 0x80000 : 0;
            break;
        case 0x118:
            info->hasSdiSerialBus = true;
            info->loadsReceiverMicrocode = revision == 0x10000;
            info->hasFan = revision >= 0x40000;
            break;
        case 0x119:
        case 0x120:
            info->hasFan = true;
            break;
        case 0x123:
            info->multiDeviceBoard = true;  // one board, two functions, no switch
            break;
        case 0x125:
            info->channelCount = 6;
            info->maxInputWidth = 720;
            info->maxInputHeight = 576;
            info->multiChannelDevice = true;
            info->wideAudioEngine = true;
            break;
        default:
            break;
    }
}

void AppendName(BoardInfo* info, const char* word) {
    size_t at = std::strlen(info->modelName);
    for (size_t i = 0; word[i] != '\0' && at + 1 < kModelNameCapacity; ++i, ++at) {
        info->modelName[at] = word[i];
        info->modelNameWide[at] = static_cast<char16_t>(static_cast<unsigned char>(word[i]));
    }
    info->modelName[at] = '\0';
    info->modelNameWide[at] = u'\0';
}

// Everything but the identity read from the registers goes back to its default.
void ResetCapabilities(BoardInfo* info) {
    BoardInfo fresh;
    fresh.hardwareRevision = info->hardwareRevision;
    fresh.firmwareVersion = info->firmwareVersion;
    fresh.boardId = info->boardId;
    fresh.boardIndex = info->boardIndex;
    fresh.channelIndex = info->channelIndex;
    fresh.pcieBus = info->pcieBus;
    fresh.pcieDevice = info->pcieDevice;
    fresh.coreClockHz = info->coreClockHz;
    *info = fresh;
}

}  // namespace

void ReadBoardIdentity(const RegisterBlock& global, BoardInfo* info) {
    info->boardId = global.Read16(GlobalRegister::kBoardId);
    info->hardwareRevision = global.Read(GlobalRegister::kRevision);
    info->firmwareVersion = global.Read(GlobalRegister::kFirmwareVersion);
    const ULONG clock = global.Read(GlobalRegister::kCoreClock);
    info->coreClockHz = clock != 0 ? clock : kDefaultCoreClockHz;
    const UCHAR location = global.Read8(GlobalRegister::kPlacement);
    info->channelIndex = location & 0xF;
    info->boardIndex = static_cast<UCHAR>(location >> 4);
    info->pcieBus = static_cast<UCHAR>(global.Read16(GlobalRegister::kPciLocation) >> 8);
    info->pcieDevice = global.Read8(GlobalRegister::kPciLocation) & 0x1F;
}

NTSTATUS SelectBoardModel(BoardInfo* info) {
    ResetCapabilities(info);
    const ModelRow* row = FindRow(info->boardId);
    if (row == nullptr)
        return STATUS_INTERNAL_ERROR;
    AppendName(info, row->word);
    info->boardClass = row->boardClass;
    info->hasI2cBus = (row->flags & kI2c) != 0;
    if ((row->flags & kMultiDevice) != 0) {
        info->multiDeviceBoard = true;
        info->hasPcieSwitch = true;
    }
    info->hasBoardIndexSwitch = (row->flags & kNoBoardIndex) == 0;
    info->inputConfigWord = row->inputConfigWord;
    info->defaultEdidSet = row->defaultEdidSet;
    info->pixelAlignment = row->pixelAlignment;
    info->flashImageLimit = row->flashImageLimit;
    ApplyRevision(info);
    if ((row->flags & kWide) != 0) {
        info->maxInputWidth = 4096;
        info->maxOutputWidth = 4096;
    }
    return STATUS_SUCCESS;
}

NTSTATUS IdentifyBoard(const RegisterBlock& global, BoardInfo* info) {
    ReadBoardIdentity(global, info);
    return SelectBoardModel(info);
}
