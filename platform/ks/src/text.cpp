/*
 * Formats GUIDs and compares and converts strings one code unit at a time, without any locale;
 * EqualNoCase rests on FoldCase, and the other functions stand alone.
 */
#include "platform/ks/src/text.h"

namespace plat::ks::rt {

std::u16string GuidText(const GUID& g) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string s;
    auto put = [&s](unsigned long long value, int digits) {
        // Takes the highest hex digit first and keeps leading zeros: put(0x1F, 4) appends 001F.
        for (int i = digits - 1; i >= 0; --i)
            s += char16_t(kHex[(value >> (4 * i)) & 0xF]);
    };
    s += u'{';
    put(g.Data1, 8);
    s += u'-';
    put(g.Data2, 4);
    s += u'-';
    put(g.Data3, 4);
    s += u'-';
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    s += u'-';
    for (int i = 2; i < 8; ++i)
        put(g.Data4[i], 2);
    s += u'}';
    return s;
}

char16_t FoldCase(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}

std::u16string ToU16(std::string_view ascii) {
    std::u16string s;
    s.reserve(ascii.size());
    // Goes through unsigned char because plain char may be signed: byte 0xE9 becomes 0x00E9, not
    // 0xFFE9.
    for (char c : ascii)
        s += char16_t(static_cast<unsigned char>(c));
    return s;
}

std::string ToNarrow(std::u16string_view text) {
    std::string s;
    s.reserve(text.size());
    // Works per code unit, so a surrogate pair yields two question marks.
    for (char16_t c : text)
        s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

}  // namespace plat::ks::rt
