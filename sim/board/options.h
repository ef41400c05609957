// Knobs of a simulated board beyond its preset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/chips/firmware_image.h"
#include "sim/pci/pcie_switch.h"

namespace qn::sim {

struct BoardOptions {
    std::optional<uint32_t> revision;         // default: the preset's
    std::optional<uint32_t> firmwareVersion;  // default: kDefaultFirmwareVersion
    std::optional<uint8_t> firmwareSubVersion;
    std::optional<uint32_t> coreClockHz;  // default 125 MHz; 0 is a legal reading
    uint8_t boardIndex = 0;               // 0..15, set on the board
    // Where the flash keeps its firmware header.
    FirmwareHeaderPlace firmwareHeader = FirmwareHeaderPlace::Current;
    std::optional<uint8_t> flashCapacity;  // identification capacity byte
    std::optional<bool> combinedI2c;       // default: the preset's
    std::optional<bool> flashWordPort;     // default: the preset's
    // The board logic reports ready this long after the board appears (-1: never).
    int64_t readyDelay = 0;
    std::string serialNumber;  // default: derived from the board
    bool identityEepromFitted = true;
    SwitchEeprom::Condition switchEeprom = SwitchEeprom::Condition::Fitted;
    // Initial value of the downstream ports' tuning register.
    uint32_t downstreamTuning = 0x10000;
    bool messageCapable = true;        // functions offer message-signalled interrupts
    uint8_t receiverVariant = 0xC1;    // identity of the HDMI receiver chips
    bool loopThroughConnected = true;  // a monitor on the loop-through output
    int32_t temperatureRaw = 2585;     // 45.0 degrees Celsius
};

inline constexpr uint32_t kDefaultFirmwareVersion = 0x10020;
inline constexpr uint8_t kDefaultFirmwareSubVersion = 1;
inline constexpr uint16_t kVendorId = 0x1CD7;

}  // namespace qn::sim
