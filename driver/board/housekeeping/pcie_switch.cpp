#include "driver/board/housekeeping/pcie_switch.h"

#include "driver/core/support/pci_config.h"

namespace {

constexpr ULONG kTuningLimit = 0x10000;
constexpr USHORT kImageSignature = 0x1516;

NTSTATUS ReadDword(PDEVICE_OBJECT device, ULONG offset, ULONG* value) {
    return PciConfigRead(device, value, offset, sizeof *value);
}

NTSTATUS WriteDword(PDEVICE_OBJECT device, ULONG offset, ULONG value) {
    return PciConfigWrite(device, &value, offset, sizeof value);
}

bool IsSwitchPort(ULONG vendorDevice) {
    return (vendorDevice & 0xFFFF) == kSwitchVendorId &&
           (vendorDevice >> 16 == kSwitchDeviceSmall || vendorDevice >> 16 == kSwitchDeviceLarge);
}

// The first switch port from `start` on whose secondary bus is `bus`; its bus-number dword too.
PDEVICE_OBJECT FindPortAbove(PDEVICE_OBJECT start, ULONG bus, ULONG* vendorDevice,
                             ULONG* busNumbers) {
    for (PDEVICE_OBJECT d = start; d != nullptr; d = d->NextDevice) {
        if (d->DeviceType != FILE_DEVICE_BUS_EXTENDER)
            continue;
        ULONG id = 0;
        ULONG numbers = 0;
        if (!NT_SUCCESS(ReadDword(d, SwitchConfig::kVendorDevice, &id)) || !IsSwitchPort(id))
            continue;
        if (!NT_SUCCESS(ReadDword(d, SwitchConfig::kBusNumbers, &numbers)))
            continue;
        if (((numbers >> 8) & 0xFF) == bus) {
            *vendorDevice = id;
            *busNumbers = numbers;
            return d;
        }
    }
    return nullptr;
}

// The image of each switch model: the signature, the vendor and the model, and no further
// register loads (the ports keep their power-on configuration).
struct SwitchImage {
    USHORT deviceId;
    USHORT words[kSwitchEepromWords];
};
constexpr SwitchImage MakeImage(USHORT deviceId) {
    SwitchImage image{deviceId, {}};
    image.words[0] = kImageSignature;
    image.words[1] = kSwitchVendorId;
    image.words[2] = deviceId;
    return image;
}
constexpr SwitchImage kImages[] = {MakeImage(kSwitchDeviceSmall), MakeImage(kSwitchDeviceLarge)};

}  // namespace

NTSTATUS DiscoverSwitch(PDEVICE_OBJECT pdo, SwitchPorts* ports) {
    *ports = SwitchPorts{};
    if (pdo == nullptr)
        return STATUS_INVALID_PARAMETER;
    ULONG bus = 0;
    ULONG length = 0;
    NTSTATUS status = IoGetDeviceProperty(pdo, DevicePropertyBusNumber, sizeof bus, &bus, &length);
    if (!NT_SUCCESS(status) || length != sizeof bus)
        return STATUS_INVALID_DEVICE_REQUEST;
    ULONG id = 0;
    ULONG numbers = 0;
    // The function itself is never a switch port.
    ports->downstream = FindPortAbove(pdo->NextDevice, bus, &id, &numbers);
    if (ports->downstream == nullptr)
        return STATUS_INVALID_DEVICE_REQUEST;
    ports->deviceId = static_cast<USHORT>(id >> 16);
    ULONG upstreamId = 0;
    ULONG upstreamNumbers = 0;
    ports->upstream = FindPortAbove(pdo->NextDevice, numbers & 0xFF, &upstreamId, &upstreamNumbers);
    return STATUS_SUCCESS;
}

NTSTATUS ApplyDownstreamFixUp(const SwitchPorts& ports) {
    if (ports.downstream == nullptr)
        return STATUS_INVALID_DEVICE_REQUEST;
    ULONG tuning = 0;
    NTSTATUS status = ReadDword(ports.downstream, SwitchConfig::kDownstreamTuning, &tuning);
    if (NT_SUCCESS(status) && tuning >= kTuningLimit)
        status = WriteDword(ports.downstream, SwitchConfig::kDownstreamTuning, 0);
    return status;
}

const USHORT* SwitchEepromImage(USHORT deviceId) {
    for (const SwitchImage& image : kImages) {
        if (image.deviceId == deviceId)
            return image.words;
    }
    return nullptr;
}

NTSTATUS SwitchEepromProgrammer::Command(ULONG command) {
    NTSTATUS status = WriteDword(ports_.upstream, SwitchConfig::kEepromCommand, command);
    delays_.SleepMilliseconds(1);
    return status;
}

NTSTATUS SwitchEepromProgrammer::ReadData(ULONG* value) {
    return ReadDword(ports_.upstream, SwitchConfig::kEepromData, value);
}

NTSTATUS SwitchEepromProgrammer::WaitWhileBusy() {
    for (ULONG waited = 0;; ++waited) {
        ULONG command = 0;
        NTSTATUS status = ReadDword(ports_.upstream, SwitchConfig::kEepromCommand, &command);
        if (!NT_SUCCESS(status))
            return status;
        if ((command & kSwitchEepromBusy) == 0)
            return STATUS_SUCCESS;
        // A part that stays busy takes no further command: programming ends here.
        if (waited == kBusyPollMilliseconds)
            return STATUS_UNSUCCESSFUL;
        delays_.SleepMilliseconds(1);
    }
}

NTSTATUS SwitchEepromProgrammer::ReadWords(USHORT (&words)[kSwitchEepromWords]) {
    for (ULONG i = 0; i < kSwitchEepromWords; ++i) {
        const ULONG address = 2 * i;
        NTSTATUS status = WriteDword(ports_.upstream, SwitchConfig::kEepromData, address);
        if (NT_SUCCESS(status))
            status = Command(SwitchEepromCommand::kReadWord);
        ULONG data = 0;
        if (NT_SUCCESS(status))
            status = ReadData(&data);
        if (!NT_SUCCESS(status))
            return status;
        words[i] = static_cast<USHORT>(data >> 16);
    }
    return STATUS_SUCCESS;
}

NTSTATUS SwitchEepromProgrammer::WriteWords(const USHORT* image) {
    for (ULONG i = 0; i < kSwitchEepromWords; ++i) {
        const ULONG address = 2 * i;
        NTSTATUS status = Command(SwitchEepromCommand::kWriteEnable);
        if (NT_SUCCESS(status)) {
            status = WriteDword(ports_.upstream, SwitchConfig::kEepromData,
                                ULONG{image[i]} << 16 | address);
        }
        if (NT_SUCCESS(status))
            status = Command(SwitchEepromCommand::kWriteWord);
        if (NT_SUCCESS(status))
            status = WaitWhileBusy();
        if (!NT_SUCCESS(status))
            return status;
        ++written_;
    }
    return Command(SwitchEepromCommand::kWriteProtect);
}

NTSTATUS SwitchEepromProgrammer::Program() {
    written_ = 0;
    const USHORT* image = SwitchEepromImage(ports_.deviceId);
    if (ports_.upstream == nullptr || image == nullptr)
        return STATUS_NOT_FOUND;
    NTSTATUS status = Command(SwitchEepromCommand::kReadStatus);
    ULONG presence = 0;
    if (NT_SUCCESS(status))
        status = ReadData(&presence);
    if (!NT_SUCCESS(status) || presence >> 16 == 0xFFFF)
        return STATUS_NOT_FOUND;

    USHORT words[kSwitchEepromWords] = {};
    auto matches = [&] {
        for (ULONG i = 0; i < kSwitchEepromWords; ++i) {
            if (words[i] != image[i])
                return false;
        }
        return true;
    };
    status = ReadWords(words);
    if (!NT_SUCCESS(status))
        return status;
    if (matches())
        return STATUS_SUCCESS;
    for (ULONG round = 0; round < kRounds; ++round) {
        status = WriteWords(image);
        if (NT_SUCCESS(status))
            status = ReadWords(words);
        if (!NT_SUCCESS(status))
            return STATUS_UNSUCCESSFUL;
        if (matches())
            return STATUS_SUCCESS;
    }
    return STATUS_UNSUCCESSFUL;
}
