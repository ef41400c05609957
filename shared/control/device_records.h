// Payloads of the board-information, frame-ring and auxiliary-message items. Byte-packed,
// little-endian; the offsets are part of the protocol.
#pragma once

#include <cstddef>
#include <cstdint>

namespace control {

inline constexpr uint32_t kDriverVersion = 0x01030F9F;
inline constexpr size_t kDeviceInfoNameBytes = 64;
inline constexpr size_t kSerialNumberBytes = 16;

#pragma pack(push, 1)

struct DeviceInfo {
    uint16_t reserved;
    uint16_t productId;
    uint8_t hardwareRevision;  // letter: revision + 64
    uint8_t boardInfoByte;     // bits 16-23 of the second board information register
    uint32_t firmwareVersion;  // high 16 bits "." low 16 bits
    uint32_t driverVersion;
    char familyName[kDeviceInfoNameBytes];
    char productName[kDeviceInfoNameBytes];
    char firmwareName[kDeviceInfoNameBytes];
    char serialNumber[kSerialNumberBytes];
    uint8_t boardIndex;
    uint8_t channelIndex;
};

struct PcieInfo {
    uint8_t busNumber;
    uint8_t deviceNumber;
    uint8_t linkGeneration;
    uint8_t linkWidth;
    uint8_t boardIndex;
    uint16_t maxPayloadBytes;
    uint16_t maxReadRequestBytes;
    uint32_t totalMemoryBytes;
    uint32_t freeMemoryBytes;
};

struct DimensionLimits {
    uint32_t reserved;
    uint16_t maxInputWidth;
    uint16_t maxInputHeight;
    uint16_t maxOutputWidth;
    uint16_t maxOutputHeight;
};

struct FlashInfo {
    uint32_t usableBytes;
    uint32_t geometry1;
    uint32_t geometry2;
    uint32_t usableBytesAfterFirst64K;
};

// The range of a flash erase.
struct FlashRange {
    uint32_t offset;
    uint32_t length;
};

// A channel's frame ring, taken in one piece. The two slot indexes are those the frame
// selectors -2 (the newest complete frame) and -1 (the frame being captured) of a capture
// request take.
struct FrameRingStatus {
    uint32_t completeFrames;  // counted since the capture engine was configured
    uint16_t selectorMinus2Slot;
    uint16_t selectorMinus1Slot;
    int32_t ringSlots;     // frame stores in the ring (0 before the engine is set up)
    uint8_t writingState;  // of the slot being captured: kSlot* below
};

inline constexpr uint8_t kSlotEmpty = 0;
inline constexpr uint8_t kSlotFirstField = 1;  // or a progressive frame
inline constexpr uint8_t kSlotSecondField = 2;
inline constexpr uint8_t kSlotComplete = 3;

inline constexpr size_t kFrameSlotInfoBytes = 64;

// Flags of FrameSlotInfo.
inline constexpr uint8_t kSlotInterlaced = 0x01;
inline constexpr uint8_t kSlotSegmented = 0x02;
inline constexpr uint8_t kSlotTimeCode = 0x04;
inline constexpr uint8_t kSlotMetadata = 0x08;

// One frame store of the ring: its state, the geometry it was captured with, its field times on
// the board clock, the lines written and the per-frame data kept with it.
struct FrameSlotInfo {
    uint8_t state;  // kSlot*
    uint8_t flags;  // kSlotInterlaced ...
    uint16_t width;
    uint16_t height;
    uint16_t totalLines;
    uint16_t fieldLines[2];
    uint16_t aspectX;
    uint16_t aspectY;
    uint64_t startTime[2];
    uint64_t endTime[2];
    uint64_t sequence;    // the input frame held, counted from 1
    uint8_t timeCode[4];  // frames, seconds, minutes, hours
    uint8_t metadata[4];
};

struct AuxCommand {
    uint8_t registerIndex;  // 0 to 2
    uint8_t flagA;
    uint8_t flagB;
    uint8_t lowByte;
    uint8_t highByte;
};

inline constexpr size_t kAuxMessageWords = 64;

struct AuxMessage {
    uint32_t header;  // byte 2: the body length in bytes
    uint32_t body[kAuxMessageWords];
};

#pragma pack(pop)

static_assert(sizeof(DeviceInfo) == 224);
static_assert(offsetof(DeviceInfo, productId) == 2);
static_assert(offsetof(DeviceInfo, hardwareRevision) == 4);
static_assert(offsetof(DeviceInfo, boardInfoByte) == 5);
static_assert(offsetof(DeviceInfo, firmwareVersion) == 6);
static_assert(offsetof(DeviceInfo, driverVersion) == 10);
static_assert(offsetof(DeviceInfo, familyName) == 14);
static_assert(offsetof(DeviceInfo, productName) == 78);
static_assert(offsetof(DeviceInfo, firmwareName) == 142);
static_assert(offsetof(DeviceInfo, serialNumber) == 206);
static_assert(offsetof(DeviceInfo, boardIndex) == 222);
static_assert(offsetof(DeviceInfo, channelIndex) == 223);

static_assert(sizeof(PcieInfo) == 17);
static_assert(offsetof(PcieInfo, deviceNumber) == 1);
static_assert(offsetof(PcieInfo, linkGeneration) == 2);
static_assert(offsetof(PcieInfo, linkWidth) == 3);
static_assert(offsetof(PcieInfo, boardIndex) == 4);
static_assert(offsetof(PcieInfo, maxPayloadBytes) == 5);
static_assert(offsetof(PcieInfo, maxReadRequestBytes) == 7);
static_assert(offsetof(PcieInfo, totalMemoryBytes) == 9);
static_assert(offsetof(PcieInfo, freeMemoryBytes) == 13);

static_assert(sizeof(DimensionLimits) == 12);
static_assert(offsetof(DimensionLimits, maxInputWidth) == 4);
static_assert(offsetof(DimensionLimits, maxInputHeight) == 6);
static_assert(offsetof(DimensionLimits, maxOutputWidth) == 8);
static_assert(offsetof(DimensionLimits, maxOutputHeight) == 10);

static_assert(sizeof(FlashInfo) == 16);
static_assert(offsetof(FlashInfo, geometry1) == 4);
static_assert(offsetof(FlashInfo, geometry2) == 8);
static_assert(offsetof(FlashInfo, usableBytesAfterFirst64K) == 12);

static_assert(sizeof(FlashRange) == 8);
static_assert(offsetof(FlashRange, length) == 4);

static_assert(sizeof(FrameRingStatus) == 13);
static_assert(offsetof(FrameRingStatus, selectorMinus2Slot) == 4);
static_assert(offsetof(FrameRingStatus, selectorMinus1Slot) == 6);
static_assert(offsetof(FrameRingStatus, ringSlots) == 8);
static_assert(offsetof(FrameRingStatus, writingState) == 12);

static_assert(sizeof(FrameSlotInfo) == kFrameSlotInfoBytes);
static_assert(offsetof(FrameSlotInfo, flags) == 1);
static_assert(offsetof(FrameSlotInfo, width) == 2);
static_assert(offsetof(FrameSlotInfo, height) == 4);
static_assert(offsetof(FrameSlotInfo, totalLines) == 6);
static_assert(offsetof(FrameSlotInfo, fieldLines) == 8);
static_assert(offsetof(FrameSlotInfo, aspectX) == 12);
static_assert(offsetof(FrameSlotInfo, aspectY) == 14);
static_assert(offsetof(FrameSlotInfo, startTime) == 16);
static_assert(offsetof(FrameSlotInfo, endTime) == 32);
static_assert(offsetof(FrameSlotInfo, sequence) == 48);
static_assert(offsetof(FrameSlotInfo, timeCode) == 56);
static_assert(offsetof(FrameSlotInfo, metadata) == 60);

static_assert(sizeof(AuxCommand) == 5);
static_assert(offsetof(AuxCommand, flagA) == 1);
static_assert(offsetof(AuxCommand, flagB) == 2);
static_assert(offsetof(AuxCommand, lowByte) == 3);
static_assert(offsetof(AuxCommand, highByte) == 4);

static_assert(sizeof(AuxMessage) == 260);
static_assert(offsetof(AuxMessage, body) == 4);

}  // namespace control
