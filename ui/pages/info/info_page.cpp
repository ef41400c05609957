#include "ui/pages/info/info_page.h"

#include <cstring>

#include "ui/pages/strings/string_ids.h"

namespace ui {

std::u16string TemperatureText(int32_t tenths, std::u16string_view unit) {
    // Quotient and remainder of the magnitude, with the sign in front: -5 is "-0.5", not "0.-5".
    const int64_t value = tenths;
    const uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-value) : value;
    return FormatText(u"%s%d.%01d %s", value < 0 ? u"-" : u"", magnitude / 10, magnitude % 10,
                      unit);
}

std::u16string LinkGenerationText(unsigned generation, std::u16string_view unknown) {
    if (generation >= 1 && generation <= 4)
        return FormatText(u"Gen %d", generation);
    return std::u16string(unknown);
}

void InfoPage::OnInitDialog() {
    control::DeviceInfo info{};
    control::PcieInfo pcie{};
    control::DimensionLimits limits{};
    char16_t instanceId[260] = {};
    // What a failed read leaves is shown as zeros and empty texts.
    Device().GetDeviceInfo(&info);
    uint32_t idBytes = sizeof instanceId;
    if (ext::Failed(Device().GetDeviceInstanceId(instanceId, &idBytes)))
        idBytes = 0;
    uint32_t pcieBytes = sizeof pcie;
    Device().GetPcieInfo(&pcie, &pcieBytes);
    Device().GetDimensionLimits(&limits);

    SetupList(kList, 150, 500);
    const std::u16string bytesUnit = LoadResString(str::kBytes);
    const std::u16string pixels = LoadResString(str::kPixels);
    // The returned text is bounded by what the driver returned and the buffer.
    size_t idLength = 0;
    while (idLength < idBytes / 2 && idLength < std::size(instanceId) && instanceId[idLength] != 0)
        ++idLength;

    AddListRow(kList, str::kFamilyName, u"%s", FromNarrow(info.familyName, sizeof info.familyName));
    AddListRow(kList, str::kProductName, u"%s",
               FromNarrow(info.productName, sizeof info.productName));
    AddListRow(kList, str::kFirmwareName, u"%s",
               FromNarrow(info.firmwareName, sizeof info.firmwareName));
    AddListRow(kList, str::kSerialNumber, u"%s",
               FromNarrow(info.serialNumber, sizeof info.serialNumber));
    AddListRow(kList, str::kHardwareVersion, u"%c", static_cast<char16_t>(info.hardwareRevision));
    AddListRow(kList, str::kFirmwareVersion, u"%d.%d", info.firmwareVersion >> 16,
               info.firmwareVersion & 0xFFFF);
    AddListRow(kList, str::kDriverVersion, u"%d.%d.%d", info.driverVersion >> 24,
               (info.driverVersion >> 16) & 0xFF, info.driverVersion & 0xFFFF);
    AddListRow(kList, str::kBoardIndex, u"%d", info.boardIndex);
    AddListRow(kList, str::kChannelIndex, u"%d", info.channelIndex);
    AddListRow(kList, str::kDeviceInstanceId, u"%s", std::u16string_view(instanceId, idLength));
    AddListRowId(kList, str::kPcieAddress, str::kBusDeviceFormat, pcie.busNumber,
                 pcie.deviceNumber);
    AddRow(kList, str::kPcieSpeed,
           LinkGenerationText(pcie.linkGeneration, LoadResString(str::kUnknown)));
    AddListRow(kList, str::kPcieWidth, u"x%d", pcie.linkWidth);
    AddListRow(kList, str::kPcieMaxPayload, u"%d %s", pcie.maxPayloadBytes, bytesUnit);
    AddListRow(kList, str::kPcieMaxReadRequest, u"%d %s", pcie.maxReadRequestBytes, bytesUnit);
    AddListRow(kList, str::kTotalMemory, u"%u %s", pcie.totalMemoryBytes, bytesUnit);
    AddListRow(kList, str::kFreeMemory, u"%u %s", pcie.freeMemoryBytes, bytesUnit);
    AddListRow(kList, str::kMaxInputDimension, u"%dx%d %s", limits.maxInputWidth,
               limits.maxInputHeight, pixels);
    AddListRow(kList, str::kMaxOutputDimension, u"%dx%d %s", limits.maxOutputWidth,
               limits.maxOutputHeight, pixels);
    temperatureRow_ = AddRow(kList, str::kCoreTemperature, LoadResString(str::kNotAvailable));

    RefreshTemperature();
    Host().SetTimer(kPageTimerId, Description().timerMilliseconds);
}

void InfoPage::OnTimer(unsigned id) {
    if (id == kPageTimerId && Attached())
        RefreshTemperature();
}

void InfoPage::OnDestroy() {
    temperatureRow_ = -1;
    PropertyPage::OnDestroy();
}

void InfoPage::RefreshTemperature() {
    int32_t tenths = 0;
    if (ext::Failed(Device().GetCoreTemperature(&tenths))) {
        SetValue(kList, temperatureRow_, LoadResString(str::kNotAvailable));
        return;
    }
    SetValue(kList, temperatureRow_, TemperatureText(tenths, LoadResString(str::kDegreesCelsius)));
}

}  // namespace ui
