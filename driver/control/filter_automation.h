// The automation tables of a channel's filters, chosen by the board class: the property sets
// each filter carries, with the items of the control protocol's sets built from its catalogue.
#pragma once

#include "platform/ks/ks.h"
#include "shared/control/property_catalogue.h"

// Video table 1, 2 or 3 (2 adds the HDMI set, 3 the HDMI and the timing sets).
ULONG VideoAutomationTableIndex(ULONG boardClass);
control::BoardSets BoardSetsOf(ULONG boardClass);
const KSAUTOMATION_TABLE* VideoAutomationTable(ULONG boardClass);
const KSAUTOMATION_TABLE* AudioAutomationTable(ULONG boardClass);
const KSAUTOMATION_TABLE* CrossbarAutomationTable();
