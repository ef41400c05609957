#include "tests/driver/input/edid/edid_decode.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "driver/input/edid/default_edids.h"

namespace qn::test {

bool EdidDecodeInstalled() {
    return std::system("command -v edid-decode >/dev/null 2>&1") == 0;
}

std::optional<std::string> EdidDecode(const std::vector<uint8_t>& edid) {
    char path[] = "/tmp/qn-edid-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return std::nullopt;
    const bool written = ::write(fd, edid.data(), edid.size()) == ssize_t(edid.size());
    ::close(fd);
    std::optional<std::string> output;
    if (written) {
        if (FILE* pipe =
                ::popen(("edid-decode --check " + std::string(path) + " 2>&1").c_str(), "r")) {
            output.emplace();
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
                output->append(buffer, n);
            // edid-decode exits with 0 or with its conformity failure code; 127: not there.
            if (::pclose(pipe) == 127 << 8)
                output.reset();
        }
    }
    ::unlink(path);
    return output;
}

bool DecodedWhole(const std::string& decoded) {
    return Has(decoded, "EDID conformity:") && !Has(decoded, "Invalid checksum") &&
           !Has(decoded, "(should be");
}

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
    for (size_t block = 0; block + 128 <= edid.size(); block += 128) {
        uint8_t sum = 0;
        for (size_t i = block; i < block + 127; ++i)
            sum = uint8_t(sum + edid[i]);
        edid[block + 127] = uint8_t(0x100 - sum);
    }
}

size_t Find(const std::vector<uint8_t>& edid, const std::vector<uint8_t>& pattern, size_t from) {
    const auto it =
        std::search(edid.begin() + long(from), edid.end(), pattern.begin(), pattern.end());
    return size_t(it - edid.begin());
}

}  // namespace qn::test
