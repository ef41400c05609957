// The parameters that follow the 24-byte property header of the items whose minimum property
// size is larger than the header. Each record starts at offset 24 of the property buffer.
// Byte-packed, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace control {

#pragma pack(push, 1)

// Ids 7 (flash offset), 20 (slot index), 42 (InfoFrame slot), 0x40000006 (register offset).
struct U32Parameter {
    uint32_t value;
};

// Ids 12 and 15 (event handle), 17, 18 (notification handle), 60, 61 (image handle).
struct HandleParameter {
    uint64_t handle;
};

// Id 15.
struct NotifyRegisterParameters {
    uint64_t event;
    uint64_t mask;
};

// Id 59.
struct OverlayImageSize {
    uint16_t width;
    uint16_t height;
};

// Id 0x40000004.
struct EepromReadParameters {
    uint16_t offset;
    uint16_t reserved;
};

// Id 0x40000005.
struct I2cAccessParameters {
    uint32_t bus;
    uint8_t device;
    uint8_t firstRegister;
};

// Id 0x40000007.
struct AuxRegisterParameters {
    uint32_t address;
    uint16_t subAddress;
};

#pragma pack(pop)

static_assert(sizeof(U32Parameter) == 4);
static_assert(sizeof(HandleParameter) == 8);
static_assert(sizeof(NotifyRegisterParameters) == 16);
static_assert(offsetof(NotifyRegisterParameters, mask) == 8);
static_assert(sizeof(OverlayImageSize) == 4);
static_assert(offsetof(OverlayImageSize, height) == 2);
static_assert(sizeof(EepromReadParameters) == 4);
static_assert(sizeof(I2cAccessParameters) == 6);
static_assert(offsetof(I2cAccessParameters, device) == 4);
static_assert(offsetof(I2cAccessParameters, firstRegister) == 5);
static_assert(sizeof(AuxRegisterParameters) == 6);
static_assert(offsetof(AuxRegisterParameters, subAddress) == 4);

}  // namespace control
