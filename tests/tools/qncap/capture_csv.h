// The rows of a qncap capture CSV whose picture carried a frame code.
#pragma once

#include <string>
#include <vector>

namespace qncap::test {

struct CsvCode {
    long long counter;  // frame_counter
    long long end;      // frame_end_100ns
};

// Columns 5 and 6 of each row that has them (empty without a frame code).
std::vector<CsvCode> CsvCodes(const std::string& path);

}  // namespace qncap::test
