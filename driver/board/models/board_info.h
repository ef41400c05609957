// What the start sequence learns about the board: its identity registers and the capabilities
// its row of the model table gives. Part of the device object; written only while the device
// starts.
#pragma once

#include "platform/kernel/types.h"

inline constexpr ULONG kDefaultCoreClockHz = 125000000;
inline constexpr size_t kModelNameCapacity = 64;

struct BoardInfo {
    ULONG hardwareRevision = 0;  // major in bits 31..16, minor in 15..0
    ULONG firmwareVersion = 0;
    USHORT boardId = 0;
    UCHAR boardIndex = 0;
    UCHAR channelIndex = 0;
    UCHAR pcieBus = 0;
    UCHAR pcieDevice = 0;
    ULONG coreClockHz = kDefaultCoreClockHz;

    char modelName[kModelNameCapacity] = "Lumenvector ";
    char16_t modelNameWide[kModelNameCapacity] = u"Lumenvector ";

    ULONG boardClass = 0;  // 0..17
    LONG channelCount = 1;
    LONG maxInputWidth = 2048;
    LONG maxInputHeight = 2880;
    LONG maxOutputWidth = 2048;
    LONG maxOutputHeight = 2880;

    bool hasI2cBus = false;
    bool hasSdiSerialBus = false;
    bool hasPcieSwitch = false;
    bool hasBoardIndexSwitch = true;
    bool loadsReceiverMicrocode = false;
    bool hasFan = false;
    bool multiDeviceBoard = false;
    bool multiChannelDevice = false;
    LONG defaultEdidSet = 0;  // 0..3
    ULONG inputConfigWord = 0;
    ULONG pixelAlignment = 1;  // 1, 2 or 4
    ULONG flashImageLimit = 0x400000;
    bool wideAudioEngine = false;
};
