/*
 * Collects name and value pairs in the order they are added, each already turned into text, and
 * writes them only at Print, as plain lines or as one JSON object. Each adder also marks whether
 * its value is quoted in JSON; the plain form ignores that mark.
 */
#include "tools/qncap/control_output.h"

#include <cstdio>

namespace qncap {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would compare as negative and be escaped; the
        // cast lets UTF-8 text through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void ControlOutput::Text(const std::string& name, const std::string& value) {
    fields_.push_back({name, value, true});
}

void ControlOutput::Number(const std::string& name, long long value) {
    fields_.push_back({name, std::to_string(value), false});
}

void ControlOutput::Decimal(const std::string& name, double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    fields_.push_back({name, text, false});
}

void ControlOutput::Hex(const std::string& name, uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    // JSON has no hexadecimal numbers: the value is a string there.
    fields_.push_back({name, text, true});
}

void ControlOutput::Print() const {
    if (!json_) {
        for (const Field& f : fields_)
            std::printf("%s: %s\n", f.name.c_str(), f.text.c_str());
        return;
    }
    std::string line = "{";
    for (size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        // Names are escaped too; unquoted text goes in bare, as a JSON number.
        line += (i == 0 ? "" : ", ") + JsonString(f.name) + ": " +
                (f.quoted ? JsonString(f.text) : f.text);
    }
    std::printf("%s}\n", line.c_str());
}

}  // namespace qncap
