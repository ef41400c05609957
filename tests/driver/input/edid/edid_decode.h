// What edid-decode (with its conformity check) makes of an EDID, and the EDIDs the tests feed
// the rewrites and the policy with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn::test {

// edid-decode --check over the bytes; empty when edid-decode cannot be run.
std::optional<std::string> EdidDecode(const std::vector<uint8_t>& edid);
bool EdidDecodeInstalled();
// Whether edid-decode read the EDID to the end and found every block checksum right.
bool DecodedWhole(const std::string& decoded);
// The largest pixel clock edid-decode reports for a detailed timing or a range limit, in MHz.
double HighestClaimedClock(const std::string& decoded);
inline bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The 256 bytes of a default EDID kind.
std::vector<uint8_t> DefaultEdidBytes(long kind);
// Recomputes the checksum of each 128-byte block.
void FixChecksums(std::vector<uint8_t>& edid);
// The offset of the first occurrence of `pattern` at or after `from`.
size_t Find(const std::vector<uint8_t>& edid, const std::vector<uint8_t>& pattern, size_t from = 0);

}  // namespace qn::test
