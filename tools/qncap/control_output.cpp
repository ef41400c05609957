#include "tools/qncap/control_output.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace qncap {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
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
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const Field& f : fields_) {
        // Numbers were formatted by Number and Decimal; they parse back as the same values.
        nlohmann::ordered_json value = f.quoted
                                           ? nlohmann::ordered_json(f.text)
                                           : nlohmann::ordered_json::parse(f.text, nullptr, false);
        object[f.name] = value.is_discarded() ? nullptr : std::move(value);
    }
    std::printf("%s\n", object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

}  // namespace qncap
