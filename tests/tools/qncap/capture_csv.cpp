/*
 * Reads a capture CSV into memory and keeps the counter and end time of each row that has a frame
 * code, in file order.
 */
#include "tests/tools/qncap/capture_csv.h"

#include <cstdlib>
#include <sstream>

#include "tests/tools/qncap/run_program.h"

namespace qncap::test {

std::vector<CsvCode> CsvCodes(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<CsvCode> codes;
    bool header = true;
    for (std::string text; std::getline(in, text);) {
        // Skipped before the header test, so leading # lines aren't taken for the column names.
        if (text.empty() || text[0] == '#')
            continue;
        if (header) {  // the column names
            header = false;
            continue;
        }
        std::vector<std::string> cells;
        // getline yields no cell after a final comma; the extra one keeps an empty last cell: "a,"
        // gives "a" and "".
        std::istringstream row(text + ",");
        for (std::string cell; std::getline(row, cell, ',');)
            cells.push_back(cell);
        if (cells.size() >= 9 && !cells[5].empty())
            codes.push_back({std::atoll(cells[5].c_str()), std::atoll(cells[6].c_str())});
    }
    return codes;
}

}  // namespace qncap::test
