// Helpers of the filter tests: settings in a board's channel key, the interfaces a device
// published, and property requests as an application sends them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ks/client/client.h"
#include "platform/ks/media_video.h"
#include "tests/driver/core/device/device_fixture.h"

namespace qn::test {

// Writes a DWORD (or text) setting into "<model key>\Board <board>, Channel 0".
void WriteChannelSetting(const std::u16string& modelName, int board, const char16_t* name,
                         ULONG value);
void WriteChannelText(const std::u16string& modelName, int board, const char16_t* name,
                      const std::u16string& text);

// The enabled interfaces of a category, keyed by reference string.
std::vector<plat::ks::client::InterfaceEntry> Interfaces(const GUID& category);
const plat::ks::client::InterfaceEntry* FindInterface(const GUID& category,
                                                      const std::u16string& reference);

// Whether the filter answers a set (KSPROPERTY_TYPE_SETSUPPORT).
bool SupportsSet(const plat::ks::client::Client& client, plat::ks::client::Handle filter,
                 const GUID& set);

std::string Narrow(const std::u16string& text);

// A connection format built from one of the pin's ranges, with the size, height sign, frame
// interval and image size given.
std::vector<uint8_t> FormatFrom(const KS_DATARANGE_VIDEO& range, LONG width, LONG height,
                                LONGLONG interval, LONGLONG imageSizeDelta = 0,
                                ULONG extraBytes = 0);

}  // namespace qn::test
