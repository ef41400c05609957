// The frame every page shares: binding to the filter's ICaptureExtension (with the page's
// support check), the dialog and host it works in while active, the dialog's messages, and the
// display helpers of the pages (strings by id, two-column list rows, tabs, combo selection).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/extension/capture_extension.h"
#include "ui/pages/framework/dialog_view.h"
#include "ui/pages/framework/format_text.h"
#include "ui/pages/framework/page_catalogue.h"
#include "ui/pages/framework/page_host.h"
#include "ui/pages/framework/page_live_update.h"

namespace ui {

// Notification codes of the controls that the pages handle.
enum class Command { kSelectionChanged, kClicked };
enum class Notify { kTabSelectionChanged };

class PropertyPage {
  public:
    explicit PropertyPage(const PageDescription& description) : description_(description) {}
    virtual ~PropertyPage();
    PropertyPage(const PropertyPage&) = delete;
    PropertyPage& operator=(const PropertyPage&) = delete;

    const PageDescription& Description() const { return description_; }

    // Takes the extension interface of the filter (one reference held; a previous one is
    // released), then runs the page's support check and returns its result. Null: E_NOINTERFACE.
    ext::HRESULT Bind(ext::ICaptureExtension* extension);
    ext::ICaptureExtension* Extension() const { return extension_; }

    // The dialog's messages. Attach comes before OnInitDialog; OnDestroy detaches.
    void Attach(IDialogView& view, IPageHost& host) {
        view_ = &view;
        host_ = &host;
    }
    virtual void OnInitDialog() = 0;
    virtual void OnTimer(unsigned id) = 0;
    virtual void OnCommand(ControlId, Command) {}
    virtual void OnNotify(ControlId, Notify) {}
    virtual void OnDestroy();

    // The string `id` in the user's language; empty when absent.
    std::u16string LoadResString(unsigned id) const;

  protected:
    IDialogView& View() const { return *view_; }
    IPageHost& Host() const { return *host_; }
    bool Attached() const { return view_ != nullptr; }
    ext::ICaptureExtension& Device() const { return *extension_; }
    PageLiveUpdate& LiveUpdate() { return live_; }

    // A list view as the pages set them up: columns "Name" and "Value" of these widths.
    void SetupList(ControlId list, int nameWidth, int valueWidth);
    void InsertTab(ControlId tab, int position, unsigned captionId);
    // Appends a row: the name from the table, the value given (or "Error" when it is empty, as
    // a formatting error leaves it).
    int AddRow(ControlId list, unsigned nameId, std::u16string_view value);
    void SetValue(ControlId list, int row, std::u16string_view value);
    // Arguments are taken by value: fields of the byte-packed records cannot be bound to
    // references.
    template <typename... Args>
    int AddListRow(ControlId list, unsigned nameId, std::u16string_view format,
                   Args... args) {
        return AddRow(list, nameId, FormatText(format, args...));
    }
    // The value's format from the table.
    template <typename... Args>
    int AddListRowId(ControlId list, unsigned nameId, unsigned formatId, Args... args) {
        return AddRow(list, nameId, FormatText(LoadResString(formatId), args...));
    }
    template <typename... Args>
    void SetListValue(ControlId list, int row, std::u16string_view format, Args... args) {
        SetValue(list, row, FormatText(format, args...));
    }

    // Selects the first item whose data is `value`; nothing changes when none is.
    void SelectComboByData(ControlId combo, int64_t value);

  private:
    const PageDescription& description_;
    ext::ICaptureExtension* extension_ = nullptr;
    IDialogView* view_ = nullptr;
    IPageHost* host_ = nullptr;
    PageLiveUpdate live_;
};

// A frame rate from a duration in 100 ns units, "%d.%02d Hz" (0.00 Hz for a zero duration).
std::u16string FrameRateText(uint64_t duration);

// One line per `perLine` bytes: the prefix, the first byte's offset as "%02X: ", each byte as
// "%02X " and "\r\n".
std::u16string FormatHexDump(std::u16string_view prefix, const uint8_t* bytes, size_t count,
                             size_t perLine);

}  // namespace ui
