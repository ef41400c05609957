/*
 * Runs edid-decode through the qncap helper and searches its text for verdicts and clocks, and
 * prepares EDID bytes for the tests to feed in. Bytes edited after DefaultEdidBytes need
 * FixChecksums before decoding, or DecodedWhole turns false on the checksum message.
 */
#include "tests/driver/input/edid/edid_decode.h"

#include <algorithm>
#include <regex>

#include "driver/input/edid/default_edids.h"
#include "tools/qncap/edid_reading.h"

namespace qn::test {

bool EdidDecodeInstalled() {
    return qncap::RunEdidDecode({}, false).has_value();
}

std::optional<std::string> EdidDecode(const std::vector<uint8_t>& edid) {
    return qncap::RunEdidDecode(edid, true);
}

bool DecodedWhole(const std::string& decoded) {
    return Has(decoded, "EDID conformity:") && !Has(decoded, "Invalid checksum") &&
           !Has(decoded, "(should be");
}

// Returns 0 when neither pattern matches.
double HighestClaimedClock(const std::string& decoded) {
    static const std::regex dtd(R"(DTD +\d+:.* ([0-9.]+) MHz)");
    static const std::regex range(R"(max dotclock (\d+) MHz)");
    double highest = 0;
    for (const std::regex* pattern : {&dtd, &range}) {
        for (auto it = std::sregex_iterator(decoded.begin(), decoded.end(), *pattern);
             it != std::sregex_iterator(); ++it)
            highest = std::max(highest, std::stod((*it)[1].str()));
    }
    return highest;
}

std::vector<uint8_t> DefaultEdidBytes(long kind) {
    const UCHAR* bytes = DefaultEdid(kind);
    return std::vector<uint8_t>(bytes, bytes + kDefaultEdidBytes);
}

void FixChecksums(std::vector<uint8_t>& edid) {
    // An incomplete block at the end is left untouched.
    for (size_t block = 0; block + 128 <= edid.size(); block += 128) {
        uint8_t sum = 0;
        for (size_t i = block; i < block + 127; ++i)
            sum = uint8_t(sum + edid[i]);
        // Makes the block sum to 0 modulo 256: a sum of 0x2A stores 0xD6, and a sum of 0 gives
        // 0x100, which the cast cuts to 0.
        edid[block + 127] = uint8_t(0x100 - sum);
    }
}

size_t Find(const std::vector<uint8_t>& edid, const std::vector<uint8_t>& pattern, size_t from) {
    const auto it =
        std::search(edid.begin() + long(from), edid.end(), pattern.begin(), pattern.end());
    // Equals edid.size() when the pattern is absent.
    return size_t(it - edid.begin());
}

}  // namespace qn::test
