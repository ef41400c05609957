#include "ui/pages/headless/memory_dialog_view.h"

#include <algorithm>

namespace ui {

const MemoryDialogView::Control* MemoryDialogView::Find(ControlId id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

void MemoryDialogView::SetText(ControlId id, std::u16string_view text) {
    At(id).text = text;
}
std::u16string MemoryDialogView::Text(ControlId id) const {
    const Control* c = Find(id);
    return c != nullptr ? c->text : std::u16string();
}
void MemoryDialogView::Enable(ControlId id, bool enabled) {
    At(id).enabled = enabled;
}
bool MemoryDialogView::IsEnabled(ControlId id) const {
    const Control* c = Find(id);
    return c == nullptr || c->enabled;
}
void MemoryDialogView::SetChecked(ControlId id, bool checked) {
    At(id).checked = checked;
}
bool MemoryDialogView::IsChecked(ControlId id) const {
    const Control* c = Find(id);
    return c != nullptr && c->checked;
}

void MemoryDialogView::ComboClear(ControlId id) {
    At(id).items.clear();
    At(id).selection = -1;
}
int MemoryDialogView::ComboInsert(ControlId id, int position, std::u16string_view text,
                                  int64_t data) {
    Control& c = At(id);
    const int count = static_cast<int>(c.items.size());
    const int at = position < 0 || position > count ? count : position;
    c.items.insert(c.items.begin() + at, ComboItem{std::u16string(text), data});
    if (c.selection >= at)
        ++c.selection;
    return at;
}
void MemoryDialogView::ComboDelete(ControlId id, int index) {
    Control& c = At(id);
    if (index < 0 || index >= static_cast<int>(c.items.size()))
        return;
    c.items.erase(c.items.begin() + index);
    // As a combo box does: deleting the selected item leaves none selected.
    if (c.selection == index)
        c.selection = -1;
    else if (c.selection > index)
        --c.selection;
}
int MemoryDialogView::ComboCount(ControlId id) const {
    const Control* c = Find(id);
    return c != nullptr ? static_cast<int>(c->items.size()) : 0;
}
int64_t MemoryDialogView::ComboData(ControlId id, int index) const {
    const Control* c = Find(id);
    if (c == nullptr || index < 0 || index >= static_cast<int>(c->items.size()))
        return -1;
    return c->items[index].data;
}
std::u16string MemoryDialogView::ComboItemText(ControlId id, int index) const {
    const Control* c = Find(id);
    if (c == nullptr || index < 0 || index >= static_cast<int>(c->items.size()))
        return {};
    return c->items[index].text;
}
void MemoryDialogView::ComboSelect(ControlId id, int index) {
    Control& c = At(id);
    c.selection = index >= 0 && index < static_cast<int>(c.items.size()) ? index : -1;
}
int MemoryDialogView::ComboSelection(ControlId id) const {
    const Control* c = Find(id);
    return c != nullptr ? c->selection : -1;
}

void MemoryDialogView::ListSetup(ControlId id, const Column& name, const Column& value) {
    At(id).columns[0] = name;
    At(id).columns[1] = value;
}
void MemoryDialogView::ListSetRedraw(ControlId id, bool redraw) {
    At(id).redraw = redraw;
}
void MemoryDialogView::ListClear(ControlId id) {
    At(id).rows.clear();
}
int MemoryDialogView::ListAddRow(ControlId id, std::u16string_view name,
                                 std::u16string_view value) {
    At(id).rows.push_back({std::u16string(name), std::u16string(value)});
    return static_cast<int>(At(id).rows.size()) - 1;
}
void MemoryDialogView::ListSetValue(ControlId id, int row, std::u16string_view value) {
    Control& c = At(id);
    if (row >= 0 && row < static_cast<int>(c.rows.size()))
        c.rows[row][1] = value;
}
int MemoryDialogView::ListRowCount(ControlId id) const {
    const Control* c = Find(id);
    return c != nullptr ? static_cast<int>(c->rows.size()) : 0;
}
std::u16string MemoryDialogView::ListCell(ControlId id, int row, int column) const {
    const Control* c = Find(id);
    if (c == nullptr || row < 0 || row >= static_cast<int>(c->rows.size()) || column < 0 ||
        column > 1)
        return {};
    return c->rows[row][column];
}
const std::u16string* MemoryDialogView::ValueOf(ControlId list, std::u16string_view name) const {
    const Control* c = Find(list);
    if (c == nullptr)
        return nullptr;
    for (const auto& row : c->rows) {
        if (row[0] == name)
            return &row[1];
    }
    return nullptr;
}

void MemoryDialogView::TabInsert(ControlId id, int position, std::u16string_view caption) {
    Control& c = At(id);
    const int count = static_cast<int>(c.tabs.size());
    const int at = position < 0 || position > count ? count : position;
    c.tabs.insert(c.tabs.begin() + at, std::u16string(caption));
}
void MemoryDialogView::TabSelect(ControlId id, int index) {
    Control& c = At(id);
    c.selection = index >= 0 && index < static_cast<int>(c.tabs.size()) ? index : -1;
}
int MemoryDialogView::TabSelection(ControlId id) const {
    const Control* c = Find(id);
    return c != nullptr ? c->selection : -1;
}
int MemoryDialogView::TabCount(ControlId id) const {
    const Control* c = Find(id);
    return c != nullptr ? static_cast<int>(c->tabs.size()) : 0;
}

void MemoryDialogView::SetScrollRange(ControlId id, int minimum, int maximum) {
    At(id).minimum = minimum;
    At(id).maximum = maximum;
}
void MemoryDialogView::SetScrollPosition(ControlId id, int position) {
    Control& c = At(id);
    c.position =
        std::clamp(position, std::min(c.minimum, c.maximum), std::max(c.minimum, c.maximum));
}
int MemoryDialogView::ScrollPosition(ControlId id) const {
    const Control* c = Find(id);
    return c != nullptr ? c->position : 0;
}
void MemoryDialogView::SetUpDownRange(ControlId id, int minimum, int maximum) {
    SetScrollRange(id, minimum, maximum);
}
void MemoryDialogView::SetUpDownPosition(ControlId id, int position) {
    SetScrollPosition(id, position);
}
int MemoryDialogView::UpDownPosition(ControlId id) const {
    return ScrollPosition(id);
}

}  // namespace ui
