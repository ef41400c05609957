// The fields a control command prints: "name: value" lines for a person, or one JSON object
// with the same names for a program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qncap {

class ControlOutput {
  public:
    explicit ControlOutput(bool json) : json_(json) {}

    void Text(const std::string& name, const std::string& value);
    void Number(const std::string& name, long long value);
    void Decimal(const std::string& name, double value, int digits);
    void Hex(const std::string& name, uint64_t value);
    // Writes the fields to standard output.
    void Print() const;

  private:
    struct Field {
        std::string name;
        std::string text;
        bool quoted;
    };
    bool json_;
    std::vector<Field> fields_;
};

// `text` as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

}  // namespace qncap
