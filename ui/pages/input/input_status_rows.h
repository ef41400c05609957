// The rows of the Input page's three status tabs, decoded from the driver's records: a name (a
// string id, or a fixed text where the id is 0) and the value text. An empty value is a
// formatting error, which the list shows as "Error".
#pragma once

#include <string>
#include <vector>

#include "shared/control/status_records.h"
#include "ui/pages/input/input_labels.h"

namespace ui {

struct StatusRow {
    unsigned nameId;
    std::u16string fixedName;
    std::u16string value;
};

std::vector<StatusRow> VideoSignalRows(const control::VideoSignalStatus& status,
                                       const StringLoader& strings);
std::vector<StatusRow> AudioSignalRows(const control::AudioSignalStatus& status,
                                       const StringLoader& strings);
std::vector<StatusRow> InputSpecificRows(const control::InputSpecificStatus& status,
                                         const StringLoader& strings);

}  // namespace ui
