// IDialogView: a page's dialog as the page logic sees it, its controls reached by id. The Win32
// binding implements it over real controls; tests use an in-memory one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

using ControlId = int;

class IDialogView {
  public:
    virtual ~IDialogView() = default;

    virtual void SetText(ControlId id, std::u16string_view text) = 0;
    virtual std::u16string Text(ControlId id) const = 0;
    virtual void Enable(ControlId id, bool enabled) = 0;
    virtual bool IsEnabled(ControlId id) const = 0;
    virtual void SetChecked(ControlId id, bool checked) = 0;
    virtual bool IsChecked(ControlId id) const = 0;

    // Drop-down lists: items with a text and a 64-bit item data; -1 is "no selection".
    virtual void ComboClear(ControlId id) = 0;
    virtual int ComboInsert(ControlId id, int position, std::u16string_view text,
                            int64_t data) = 0;  // position -1 appends; returns the index
    virtual void ComboDelete(ControlId id, int index) = 0;
    virtual int ComboCount(ControlId id) const = 0;
    virtual int64_t ComboData(ControlId id, int index) const = 0;
    virtual std::u16string ComboItemText(ControlId id, int index) const = 0;
    virtual void ComboSelect(ControlId id, int index) = 0;
    virtual int ComboSelection(ControlId id) const = 0;

    // Report-style list views of two columns.
    struct Column {
        std::u16string title;
        int width;  // pixels
    };
    virtual void ListSetup(ControlId id, const Column& name, const Column& value) = 0;
    virtual void ListSetRedraw(ControlId id, bool redraw) = 0;
    virtual void ListClear(ControlId id) = 0;
    virtual int ListAddRow(ControlId id, std::u16string_view name, std::u16string_view value) = 0;
    virtual void ListSetValue(ControlId id, int row, std::u16string_view value) = 0;
    virtual int ListRowCount(ControlId id) const = 0;
    virtual std::u16string ListCell(ControlId id, int row, int column) const = 0;

    // Tab controls.
    virtual void TabInsert(ControlId id, int position, std::u16string_view caption) = 0;
    virtual void TabSelect(ControlId id, int index) = 0;
    virtual int TabSelection(ControlId id) const = 0;
    virtual int TabCount(ControlId id) const = 0;

    // Scroll bars and up-down controls.
    virtual void SetScrollRange(ControlId id, int minimum, int maximum) = 0;
    virtual void SetScrollPosition(ControlId id, int position) = 0;
    virtual int ScrollPosition(ControlId id) const = 0;
    virtual void SetUpDownRange(ControlId id, int minimum, int maximum) = 0;
    virtual void SetUpDownPosition(ControlId id, int position) = 0;
    virtual int UpDownPosition(ControlId id) const = 0;
};

}  // namespace ui
