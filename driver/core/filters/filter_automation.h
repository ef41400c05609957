// The automation tables of a channel's filters, chosen by the board class, and the property
// sets they carry.
#pragma once

#include "platform/ks/ks.h"

// The control protocol's property sets, {3A45B930-...} to {3A45B935-...}.
inline constexpr GUID kCaptureSet0 = GuidFromText("3A45B930-FF5C-42AA-A5A2-43771B93EBEF");
inline constexpr GUID kCaptureSet1 = GuidFromText("3A45B931-FF5C-42AA-A5A2-43771B93EBEF");
inline constexpr GUID kCaptureSet2 = GuidFromText("3A45B932-FF5C-42AA-A5A2-43771B93EBEF");
inline constexpr GUID kCaptureSet3 = GuidFromText("3A45B933-FF5C-42AA-A5A2-43771B93EBEF");
inline constexpr GUID kCaptureSet4 = GuidFromText("3A45B934-FF5C-42AA-A5A2-43771B93EBEF");
inline constexpr GUID kCaptureSet5 = GuidFromText("3A45B935-FF5C-42AA-A5A2-43771B93EBEF");

// Video table 1, 2 or 3 (3 for the classes with analog RGB inputs, which carry the timing set).
ULONG VideoAutomationTableIndex(ULONG boardClass);
const KSAUTOMATION_TABLE* VideoAutomationTable(ULONG boardClass);
const KSAUTOMATION_TABLE* AudioAutomationTable(ULONG boardClass);
const KSAUTOMATION_TABLE* CrossbarAutomationTable();
