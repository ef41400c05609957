// CQNCaptureInfoPage: what the driver reports about the board, the channel, the PCI Express link
// and the device limits, in one list, with the core temperature kept current every 500 ms.
#pragma once

#include "ui/pages/framework/property_page.h"

namespace ui {

class InfoPage : public PropertyPage {
  public:
    static constexpr int kDialog = 106;
    static constexpr ControlId kList = 206;

    InfoPage() : PropertyPage(kInfoPage) {}

    void OnInitDialog() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;

    int TemperatureRow() const { return temperatureRow_; }

  private:
    void RefreshTemperature();

    int temperatureRow_ = -1;
};

// "52.3 deg C" from tenths of a degree, negative values included ("-0.5 deg C").
std::u16string TemperatureText(int32_t tenths, std::u16string_view unit);
// "Gen 1" to "Gen 4", otherwise "Unknown" (`unknown`).
std::u16string LinkGenerationText(unsigned generation, std::u16string_view unknown);

}  // namespace ui
