// A short reading of an EDID for `qncap edid show --decode` when edid-decode is not installed:
// the identity, the structure, the names and the extensions, and whether the checksums are
// right. Only reads inside the bytes given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qncap {

// "name: value" lines.
std::string ReadEdidBriefly(const std::vector<uint8_t>& edid);
// The bytes as "00: XX XX ..." lines of 16, as the HDMI page shows them.
std::string EdidHexDump(const std::vector<uint8_t>& edid);
// edid-decode's reading of the bytes (with its conformity check when `check`), or empty when it
// is not installed or cannot be run.
std::optional<std::string> RunEdidDecode(const std::vector<uint8_t>& edid, bool check);
// Whether the bytes begin with the EDID header.
bool HasEdidHeader(const std::vector<uint8_t>& edid);

}  // namespace qncap
