#include "ui/pages/input/input_page.h"

#include <vector>

#include "ui/pages/input/input_labels.h"
#include "ui/pages/input/input_status_rows.h"
#include "ui/pages/strings/string_ids.h"

namespace ui {
namespace {

// More inputs than any board has; the driver returns how many it filled.
constexpr uint32_t kMaxInputs = 64;

}  // namespace

void InputPage::OnInitDialog() {
    if (!LiveUpdate().Start(Device(), Host(), Description().notifications))
        return;
    Host().SetTimer(kPageTimerId, Description().timerMilliseconds);

    FillInputs(kVideoList, true);
    FillInputs(kAudioList, false);
    RefreshVideoSelection();
    RefreshAudioSelection();

    ext::Flag scan = 0;
    ext::Flag link = 0;
    if (ext::Failed(Device().GetInputSourceScan(&scan)))
        scan = 0;
    if (ext::Failed(Device().GetAvInputSourceLink(&link)))
        link = 0;
    View().SetChecked(kAutoScan, scan != 0);
    View().SetChecked(kLinkWithVideo, link != 0);
    View().Enable(kVideoList, scan == 0);
    View().Enable(kAudioList, link == 0);

    SetupList(kStatusList, 150, 300);
    InsertTab(kTabs, kTabVideo, str::kTabVideoSignal);
    InsertTab(kTabs, kTabAudio, str::kTabAudioSignal);
    InsertTab(kTabs, kTabInputSpecific, str::kTabInputSpecific);
    View().TabSelect(kTabs, kTabVideo);
    FillTab(kTabVideo);
}

void InputPage::FillInputs(ControlId combo, bool video) {
    View().ComboClear(combo);
    uint32_t count = 0;
    const ext::HRESULT counted =
        video ? Device().GetVideoInputCount(&count) : Device().GetAudioInputCount(&count);
    if (ext::Failed(counted) || count == 0)
        return;
    if (count > kMaxInputs)
        count = kMaxInputs;
    std::vector<uint32_t> codes(count);
    uint32_t returned = count;
    const ext::HRESULT listed = video ? Device().GetVideoInputs(codes.data(), &returned)
                                      : Device().GetAudioInputs(codes.data(), &returned);
    if (ext::Failed(listed))
        return;
    const StringLoader strings = [this](unsigned id) { return LoadResString(id); };
    for (uint32_t i = 0; i < returned && i < count; ++i) {
        View().ComboInsert(
            combo, -1,
            video ? VideoInputLabel(codes[i], strings) : AudioInputLabel(codes[i], strings),
            codes[i]);
    }
}

void InputPage::ShowSelection(ControlId combo, bool scanning, bool haveCode, uint32_t code) {
    const bool hasScanningItem = View().ComboCount(combo) > 0 && View().ComboData(combo, 0) == 0;
    if (scanning) {
        if (!hasScanningItem)
            View().ComboInsert(combo, 0, LoadResString(str::kScanning), 0);
        View().ComboSelect(combo, 0);
        return;
    }
    if (hasScanningItem)
        View().ComboDelete(combo, 0);
    if (haveCode)
        SelectComboByData(combo, code);
}

void InputPage::RefreshVideoSelection() {
    ext::Flag scanning = 0;
    if (ext::Failed(Device().GetInputSourceScanning(&scanning)))
        scanning = 0;
    uint32_t code = 0;
    const bool haveCode = scanning == 0 && ext::Succeeded(Device().GetVideoInputSource(&code));
    ShowSelection(kVideoList, scanning != 0, haveCode, code);
}

void InputPage::RefreshAudioSelection() {
    ext::Flag scanning = 0;
    ext::Flag link = 0;
    if (ext::Failed(Device().GetInputSourceScanning(&scanning)))
        scanning = 0;
    if (ext::Failed(Device().GetAvInputSourceLink(&link)))
        link = 0;
    const bool scanningLinked = scanning != 0 && link != 0;
    uint32_t code = 0;
    const bool haveCode = !scanningLinked && ext::Succeeded(Device().GetAudioInputSource(&code));
    ShowSelection(kAudioList, scanningLinked, haveCode, code);
}

void InputPage::OnCommand(ControlId id, Command command) {
    if (!Attached())
        return;
    if (command == Command::kSelectionChanged && (id == kVideoList || id == kAudioList)) {
        const int selected = View().ComboSelection(id);
        if (selected < 0)
            return;
        const int64_t data = View().ComboData(id, selected);
        // The "Scanning" item stands for no input.
        if (data <= 0 || data > UINT32_MAX)
            return;
        if (id == kVideoList) {
            Device().SetVideoInputSource(static_cast<uint32_t>(data));
        } else {
            Device().SetAudioInputSource(static_cast<uint32_t>(data));
        }
        return;
    }
    if (command != Command::kClicked)
        return;
    if (id == kAutoScan) {
        const bool on = View().IsChecked(kAutoScan);
        Device().SetInputSourceScan(on ? 1 : 0);
        View().Enable(kVideoList, !on);
    } else if (id == kLinkWithVideo) {
        const bool on = View().IsChecked(kLinkWithVideo);
        Device().SetAvInputSourceLink(on ? 1 : 0);
        View().Enable(kAudioList, !on);
        RefreshAudioSelection();
    }
}

void InputPage::OnNotify(ControlId id, Notify notify) {
    if (Attached() && id == kTabs && notify == Notify::kTabSelectionChanged)
        FillTab(View().TabSelection(kTabs));
}

void InputPage::OnTimer(unsigned id) {
    if (id != kPageTimerId || !Attached())
        return;
    const uint64_t bits = LiveUpdate().TakeBits();
    if (bits == 0)
        return;
    if (bits & 0x3) {
        RefreshVideoSelection();
        RefreshAudioSelection();
    }
    if (bits & 0x4)
        RefreshVideoSelection();
    if (bits & 0x8)
        RefreshAudioSelection();
    const int tab = View().TabSelection(kTabs);
    if ((bits & 0x20) && tab == kTabVideo)
        FillTab(kTabVideo);
    if ((bits & 0x40) && tab == kTabAudio)
        FillTab(kTabAudio);
    if ((bits & 0x10) && tab == kTabInputSpecific)
        FillTab(kTabInputSpecific);
}

void InputPage::FillTab(int tab) {
    const StringLoader strings = [this](unsigned id) { return LoadResString(id); };
    std::vector<StatusRow> rows;
    // A failed read leaves the list as it was.
    switch (tab) {
        case kTabVideo: {
            control::VideoSignalStatus status{};
            if (ext::Failed(Device().GetVideoSignalStatus(&status)))
                return;
            rows = VideoSignalRows(status, strings);
            break;
        }
        case kTabAudio: {
            control::AudioSignalStatus status{};
            if (ext::Failed(Device().GetAudioSignalStatus(&status)))
                return;
            rows = AudioSignalRows(status, strings);
            break;
        }
        case kTabInputSpecific: {
            control::InputSpecificStatus status{};
            if (ext::Failed(Device().GetInputSpecificStatus(&status)))
                return;
            rows = InputSpecificRows(status, strings);
            break;
        }
        default:
            return;
    }
    View().ListSetRedraw(kStatusList, false);
    View().ListClear(kStatusList);
    for (const StatusRow& row : rows) {
        if (row.nameId == 0) {
            View().ListAddRow(kStatusList, row.fixedName,
                              row.value.empty() ? LoadResString(str::kError) : row.value);
        } else {
            AddRow(kStatusList, row.nameId, row.value);
        }
    }
    View().ListSetRedraw(kStatusList, true);
}

}  // namespace ui
