#include "ui/pages/framework/property_page.h"

#include "ui/pages/strings/string_ids.h"

namespace ui {

PropertyPage::~PropertyPage() {
    if (extension_ != nullptr)
        extension_->Release();
}

ext::HRESULT PropertyPage::Bind(ext::ICaptureExtension* extension) {
    if (extension == nullptr)
        return ext::E_NOINTERFACE;
    extension->AddRef();
    if (extension_ != nullptr)
        extension_->Release();
    extension_ = extension;
    switch (description_.support) {
        case SupportCheck::kNone:
            return ext::S_OK;
        case SupportCheck::kHdmi:
            return extension_->QueryHdmiSupport();
        case SupportCheck::kVideo:
            return extension_->QueryVideoSupport();
        case SupportCheck::kTiming:
            return extension_->QueryTimingSupport();
        case SupportCheck::kOsd:
            return extension_->QueryOsdSupport();
    }
    return ext::E_UNEXPECTED;
}

void PropertyPage::OnDestroy() {
    live_.Stop();
    view_ = nullptr;
}

std::u16string PropertyPage::LoadResString(unsigned id) const {
    return host_ != nullptr ? host_->String(id, host_->UserLanguage()) : std::u16string();
}

void PropertyPage::SetupList(ControlId list, int nameWidth, int valueWidth) {
    View().ListSetup(list, {LoadResString(str::kColumnName), nameWidth},
                     {LoadResString(str::kColumnValue), valueWidth});
}

void PropertyPage::InsertTab(ControlId tab, int position, unsigned captionId) {
    View().TabInsert(tab, position, LoadResString(captionId));
}

int PropertyPage::AddRow(ControlId list, unsigned nameId, std::u16string_view value) {
    return View().ListAddRow(
        list, LoadResString(nameId),
        value.empty() ? std::u16string_view(LoadResString(str::kError)) : value);
}

void PropertyPage::SetValue(ControlId list, int row, std::u16string_view value) {
    if (value.empty()) {
        View().ListSetValue(list, row, LoadResString(str::kError));
    } else {
        View().ListSetValue(list, row, value);
    }
}

void PropertyPage::SelectComboByData(ControlId combo, int64_t value) {
    const int count = View().ComboCount(combo);
    for (int i = 0; i < count; ++i) {
        if (View().ComboData(combo, i) == value) {
            View().ComboSelect(combo, i);
            return;
        }
    }
}

std::u16string FrameRateText(uint64_t duration) {
    // Hundredths of a hertz, rounded; taken in 64 bits, and 0 rather than a division by zero.
    const uint64_t rate = duration == 0 ? 0 : (duration / 2 + 1000000000) / duration;
    return FormatText(u"%d.%02d Hz", rate / 100, rate % 100);
}

std::u16string FormatHexDump(std::u16string_view prefix, const uint8_t* bytes, size_t count,
                             size_t perLine) {
    std::u16string text;
    if (perLine == 0)
        return text;
    for (size_t line = 0; line < count; line += perLine) {
        text += prefix;
        text += FormatText(u"%02X: ", line);
        for (size_t i = line; i < count && i < line + perLine; ++i)
            text += FormatText(u"%02X ", bytes[i]);
        text += u"\r\n";
    }
    return text;
}

}  // namespace ui
