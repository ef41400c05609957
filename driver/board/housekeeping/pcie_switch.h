// The PCI Express packet switch of the multi-function boards: finding its ports from a function's
// device object, the downstream-port fix-up, and the switch's configuration EEPROM, verified and
// re-programmed through two configuration registers of the upstream port. PASSIVE_LEVEL.
#pragma once

#include "driver/board/registers/register_access.h"
#include "platform/kernel/io.h"
#include "platform/kernel/status.h"

inline constexpr USHORT kSwitchVendorId = 0x12D8;
inline constexpr USHORT kSwitchDeviceSmall = 0x2308;
inline constexpr USHORT kSwitchDeviceLarge = 0x2608;
inline constexpr ULONG kSwitchEepromWords = 176;  // 352 bytes, byte addresses 0, 2, ..., 350

namespace SwitchConfig {
inline constexpr ULONG kVendorDevice = 0x00;
inline constexpr ULONG kBusNumbers = 0x18;         // 7..0 primary, 15..8 secondary
inline constexpr ULONG kDownstreamTuning = 0x224;  // cleared when 0x10000 or more
inline constexpr ULONG kEepromCommand = 0xA0;      // of the upstream port; bit 8 busy
inline constexpr ULONG kEepromData = 0xA4;         // 15..0 address, 31..16 data
}  // namespace SwitchConfig

namespace SwitchEepromCommand {
inline constexpr ULONG kWriteWord = 0x65;
inline constexpr ULONG kReadWord = 0x67;
inline constexpr ULONG kWriteProtect = 0x69;
inline constexpr ULONG kReadStatus = 0x6B;
inline constexpr ULONG kWriteEnable = 0x6D;
}  // namespace SwitchEepromCommand
inline constexpr ULONG kSwitchEepromBusy = 1u << 8;

struct SwitchPorts {
    PDEVICE_OBJECT downstream = nullptr;  // the port above the function's bus
    PDEVICE_OBJECT upstream = nullptr;    // null when it was not found
    USHORT deviceId = 0;                  // the switch model
};

// Walks the PCI device objects from `pdo` on for the switch port whose secondary bus is the
// function's bus, then for the port above that one. STATUS_INVALID_DEVICE_REQUEST when no
// downstream port is found (a board without a switch).
NTSTATUS DiscoverSwitch(PDEVICE_OBJECT pdo, SwitchPorts* ports);

// Clears the downstream port's tuning register when it holds 0x10000 or more.
NTSTATUS ApplyDownstreamFixUp(const SwitchPorts& ports);

// The EEPROM image of a switch model, or null for a model this driver has no image for.
const USHORT* SwitchEepromImage(USHORT deviceId);

class SwitchEepromProgrammer {
  public:
    static constexpr ULONG kRounds = 3;
    // How long one word write may keep the EEPROM busy (a write takes about 5 ms).
    static constexpr ULONG kBusyPollMilliseconds = 100;

    // `delays` provides the waits between commands.
    SwitchEepromProgrammer(const SwitchPorts& ports, RegisterAccess& delays)
        : ports_(ports), delays_(delays) {}

    // Verifies the EEPROM against the image of the switch model and re-programs it when it
    // differs, up to three rounds. STATUS_NOT_FOUND without an upstream port, for a switch model
    // without an image or when no EEPROM answers (nothing is then written); STATUS_UNSUCCESSFUL
    // when the words still differ after the last round or a write never finishes.
    NTSTATUS Program();
    // The number of word writes of the last Program (for the caller's report).
    ULONG WordsWritten() const { return written_; }

  private:
    NTSTATUS Command(ULONG command);
    NTSTATUS ReadData(ULONG* value);
    NTSTATUS ReadWords(USHORT (&words)[kSwitchEepromWords]);
    NTSTATUS WriteWords(const USHORT* image);
    NTSTATUS WaitWhileBusy();

    SwitchPorts ports_;
    RegisterAccess& delays_;
    ULONG written_ = 0;
};
