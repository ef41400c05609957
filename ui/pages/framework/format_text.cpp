/*
 * Builds UTF-16 text from a printf-like format and a list of typed arguments. FormatTextList scans
 * the format once: ParseSpec reads the flags, width and letter of a conversion, the next argument
 * is checked against that letter, and Digits and Pad produce the field. An error discards the text
 * built so far, so a caller gets an empty string and not a partial one. ConversionsOf uses the
 * same ParseSpec, so its reading of flags and widths agrees with the formatter's.
 */
#include "ui/pages/framework/format_text.h"

namespace ui {
namespace {

struct Spec {
    bool leftAlign = false;
    bool zeroPad = false;
    size_t width = 0;
    char16_t conversion = 0;
};

// Reads the conversion after a '%' at `pos`; false when it is malformed.
bool ParseSpec(std::u16string_view format, size_t& pos, Spec& spec) {
    // A leading zero is always taken as the flag, so "02X" gives zeroPad, width 2 and conversion
    // 'X'.
    while (pos < format.size() && (format[pos] == u'-' || format[pos] == u'0')) {
        (format[pos] == u'-' ? spec.leftAlign : spec.zeroPad) = true;
        ++pos;
    }
    while (pos < format.size() && format[pos] >= u'0' && format[pos] <= u'9') {
        spec.width = spec.width * 10 + static_cast<size_t>(format[pos] - u'0');
        // Checked after each digit, which rejects widths of 256 or more and also keeps a long run
        // of digits from overflowing the sum.
        if (spec.width >= kFormattedCharacters)
            return false;
        ++pos;
    }
    if (pos >= format.size())
        return false;
    // The letter is stored unchecked; FormatTextList rejects unknown ones in its switch.
    spec.conversion = format[pos++];
    return true;
}

std::u16string Digits(uint64_t value, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string text;
    // The body runs at least once, so zero gives "0" and not an empty text.
    do {
        text.insert(text.begin(), static_cast<char16_t>(digits[value % base]));
        value /= base;
    } while (value != 0);
    return text;
}

void Pad(std::u16string& out, std::u16string body, const Spec& spec, bool numeric) {
    if (body.size() < spec.width) {
        const size_t fill = spec.width - body.size();
        if (spec.leftAlign) {
            body.append(fill, u' ');
        } else if (spec.zeroPad && numeric) {
            // Zeros go between the sign and the digits: -42 with "%05d" has a fill of 2 and
            // becomes "-0042". With the '-' flag the zero flag has no effect.
            const size_t at = (!body.empty() && body[0] == u'-') ? 1 : 0;
            body.insert(at, fill, u'0');
        } else {
            body.insert(0, fill, u' ');
        }
    }
    out += body;
}

}  // namespace

std::u16string FormatTextList(std::u16string_view format, std::initializer_list<FormatArg> args) {
    std::u16string out;
    auto next = args.begin();
    size_t pos = 0;
    while (pos < format.size()) {
        const char16_t c = format[pos++];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (pos < format.size() && format[pos] == u'%') {
            out += u'%';
            ++pos;
            continue;
        }
        Spec spec;
        // Arguments left over at the end of the format are ignored; only a missing one is an
        // error.
        if (!ParseSpec(format, pos, spec) || next == args.end())
            return {};
        const FormatArg& arg = *next++;
        switch (spec.conversion) {
            case u'd':
                if (arg.kind != FormatArg::Kind::kInteger)
                    return {};
                if (arg.integer < 0) {
                    // Negating in unsigned arithmetic also works for the smallest int64_t, whose
                    // magnitude does not fit the signed type.
                    const uint64_t magnitude = 0 - static_cast<uint64_t>(arg.integer);
                    Pad(out, u"-" + Digits(magnitude, 10, false), spec, true);
                } else {
                    Pad(out, Digits(static_cast<uint64_t>(arg.integer), 10, false), spec, true);
                }
                break;
            case u'u':
            case u'x':
            case u'X':
                // An unsigned conversion of a negative value would print its wrapped bits.
                if (arg.kind != FormatArg::Kind::kInteger || arg.integer < 0)
                    return {};
                Pad(out,
                    Digits(static_cast<uint64_t>(arg.integer), spec.conversion == u'u' ? 10 : 16,
                           spec.conversion == u'X'),
                    spec, true);
                break;
            case u'c':
                // A NUL character would end the text, as it does for printf: an empty result.
                if (arg.kind == FormatArg::Kind::kCharacter && arg.character != 0) {
                    Pad(out, std::u16string(1, arg.character), spec, false);
                } else if (arg.kind == FormatArg::Kind::kInteger && arg.integer > 0 &&
                           arg.integer <= 0xFFFF) {
                    Pad(out, std::u16string(1, static_cast<char16_t>(arg.integer)), spec, false);
                } else {
                    return {};
                }
                break;
            case u's':
                if (arg.kind != FormatArg::Kind::kText)
                    return {};
                Pad(out, std::u16string(arg.text), spec, false);
                break;
            default:
                return {};
        }
        if (out.size() >= kFormattedCharacters) {
            // Cuts to 255 characters, leaving room for the terminator, and returns at once, so the
            // rest of the format is neither read nor checked.
            out.resize(kFormattedCharacters - 1);
            return out;
        }
    }
    if (out.size() >= kFormattedCharacters)
        out.resize(kFormattedCharacters - 1);
    return out;
}

std::u16string FromNarrow(const char* text, size_t capacity) {
    std::u16string out;
    for (size_t i = 0; i < capacity && text[i] != '\0'; ++i)
        out += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    return out;
}

// Each conversion is followed by a space: "%d of %02X%%" gives "d 02X ". One malformed conversion
// makes the whole result "!".
std::u16string ConversionsOf(std::u16string_view format) {
    std::u16string out;
    size_t pos = 0;
    while (pos < format.size()) {
        if (format[pos++] != u'%')
            continue;
        if (pos < format.size() && format[pos] == u'%') {
            ++pos;
            continue;
        }
        const size_t start = pos;
        Spec spec;
        if (!ParseSpec(format, pos, spec))
            return u"!";
        out += format.substr(start, pos - start);
        out += u' ';
    }
    return out;
}

}  // namespace ui
