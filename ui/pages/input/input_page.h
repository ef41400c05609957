// CQNCaptureInputPage: chooses the channel's video and audio inputs, switches automatic scanning
// and audio-follows-video, and shows the selected input's three status records in tabs. A live
// page: the driver's notifications decide what each timer tick refreshes.
#pragma once

#include "ui/pages/framework/property_page.h"

namespace ui {

class InputPage : public PropertyPage {
  public:
    static constexpr int kDialog = 111;
    static constexpr ControlId kVideoList = 202;
    static constexpr ControlId kAutoScan = 203;
    static constexpr ControlId kAudioList = 204;
    static constexpr ControlId kLinkWithVideo = 205;
    static constexpr ControlId kStatusList = 206;
    static constexpr ControlId kTabs = 207;
    enum Tab { kTabVideo = 0, kTabAudio = 1, kTabInputSpecific = 2 };

    InputPage() : PropertyPage(kInputPage) {}

    void OnInitDialog() override;
    void OnTimer(unsigned id) override;
    void OnCommand(ControlId id, Command command) override;
    void OnNotify(ControlId id, Notify notify) override;

  private:
    void FillInputs(ControlId combo, bool video);
    void RefreshVideoSelection();
    void RefreshAudioSelection();
    // The extra "Scanning" item (data 0) in front while `scanning`, else the input `code`.
    void ShowSelection(ControlId combo, bool scanning, bool haveCode, uint32_t code);
    void FillTab(int tab);
};

}  // namespace ui
