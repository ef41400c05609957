// A dialog kept in memory: every control the pages address by id holds its state here, so the
// page logic runs without windows (tests, and the comparison with the Win32 dialogs).
#pragma once

#include <map>
#include <vector>

#include "ui/pages/framework/dialog_view.h"

namespace ui {

class MemoryDialogView : public IDialogView {
  public:
    struct ComboItem {
        std::u16string text;
        int64_t data;
    };
    struct Control {
        std::u16string text;
        bool enabled = true;
        bool checked = false;
        std::vector<ComboItem> items;
        int selection = -1;
        Column columns[2];
        bool redraw = true;
        std::vector<std::vector<std::u16string>> rows;
        std::vector<std::u16string> tabs;
        int minimum = 0, maximum = 100, position = 0;
    };

    void SetText(ControlId id, std::u16string_view text) override;
    std::u16string Text(ControlId id) const override;
    void Enable(ControlId id, bool enabled) override;
    bool IsEnabled(ControlId id) const override;
    void SetChecked(ControlId id, bool checked) override;
    bool IsChecked(ControlId id) const override;

    void ComboClear(ControlId id) override;
    int ComboInsert(ControlId id, int position, std::u16string_view text, int64_t data) override;
    void ComboDelete(ControlId id, int index) override;
    int ComboCount(ControlId id) const override;
    int64_t ComboData(ControlId id, int index) const override;
    std::u16string ComboItemText(ControlId id, int index) const override;
    void ComboSelect(ControlId id, int index) override;
    int ComboSelection(ControlId id) const override;

    void ListSetup(ControlId id, const Column& name, const Column& value) override;
    void ListSetRedraw(ControlId id, bool redraw) override;
    void ListClear(ControlId id) override;
    int ListAddRow(ControlId id, std::u16string_view name, std::u16string_view value) override;
    void ListSetValue(ControlId id, int row, std::u16string_view value) override;
    int ListRowCount(ControlId id) const override;
    std::u16string ListCell(ControlId id, int row, int column) const override;

    void TabInsert(ControlId id, int position, std::u16string_view caption) override;
    void TabSelect(ControlId id, int index) override;
    int TabSelection(ControlId id) const override;
    int TabCount(ControlId id) const override;

    void SetScrollRange(ControlId id, int minimum, int maximum) override;
    void SetScrollPosition(ControlId id, int position) override;
    int ScrollPosition(ControlId id) const override;
    void SetUpDownRange(ControlId id, int minimum, int maximum) override;
    void SetUpDownPosition(ControlId id, int position) override;
    int UpDownPosition(ControlId id) const override;

    // A user's action: the state changes as the control would change it.
    void UserSelect(ControlId id, int index) { ComboSelect(id, index); }
    void UserToggle(ControlId id) { SetChecked(id, !IsChecked(id)); }

    const Control* Find(ControlId id) const;
    // The value (column 1) of the first row named `name`, or null.
    const std::u16string* ValueOf(ControlId list, std::u16string_view name) const;

  private:
    Control& At(ControlId id) { return controls_[id]; }
    std::map<ControlId, Control> controls_;
};

}  // namespace ui
