/*
 * Converts between UTF-8 and UTF-16 one code point at a time: a decoder advances a position and
 * yields a code point or nothing, and an encoder appends the result. The lenient conversions put
 * U+FFFD in place of each failed decode, while the strict ones give up at the first. Both decoders
 * consume at least one unit even on failure, which is what makes the loops end.
 */
#include "platform/kernel/host/unicode.h"

#include <cstdint>

namespace plat::unicode {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Decodes one code point at `pos`, advancing it; nothing when the sequence is ill-formed (then
// `pos` has moved past the bad byte).
std::optional<char32_t> DecodeUtf8(std::string_view s, size_t& pos) {
    const auto b0 = static_cast<uint8_t>(s[pos++]);
    if (b0 < 0x80)
        return b0;
    int extra;
    char32_t cp;
    // The smallest code point that needs this sequence length; it exposes overlong forms, such as
    // C0 80, which decodes to 0 but must be at least 0x80.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    for (int i = 0; i < extra; ++i) {
        if (pos >= s.size())
            return std::nullopt;
        const auto b = static_cast<uint8_t>(s[pos]);
        // The offending byte is not consumed, so it is decoded afresh: E2 41 gives one failure and
        // then the letter A.
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        // For C3 A9, the lead byte leaves 3, and 3 << 6 | 0x29 gives 0xE9.
        cp = cp << 6 | (b & 0x3F);
        ++pos;
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    return cp;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give
        // DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Shifts bind tighter than & and |, so the code point is shifted before the marker bits
        // are added.
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one code point of UTF-16 at `pos`; nothing for an unpaired surrogate.
std::optional<char32_t> DecodeUtf16(std::u16string_view s, size_t& pos) {
    const char16_t c = s[pos++];
    if (IsLowSurrogate(c))
        return std::nullopt;
    if (!IsHighSurrogate(c))
        return c;
    // Only the high surrogate has been consumed here, so the unit after it is decoded on its own
    // next.
    if (pos >= s.size() || !IsLowSurrogate(s[pos]))
        return std::nullopt;
    const char16_t low = s[pos++];
    return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
}

}  // namespace

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    // A byte never yields more than one UTF-16 unit (four bytes give two), so this reservation is
    // always enough.
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();)
        AppendUtf16(out, DecodeUtf8(utf8, pos).value_or(kReplacement));
    return out;
}

std::string ToUtf8(std::u16string_view utf16) {
    std::string out;
    // A lower bound only, as one unit can become three bytes.
    out.reserve(utf16.size());
    for (size_t pos = 0; pos < utf16.size();)
        AppendUtf8(out, DecodeUtf16(utf16, pos).value_or(kReplacement));
    return out;
}

// Empty input gives an empty string, which is distinct from the empty optional of a failure.
std::optional<std::u16string> ToUtf16Strict(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const auto cp = DecodeUtf8(utf8, pos);
        if (!cp)
            return std::nullopt;
        AppendUtf16(out, *cp);
    }
    return out;
}

std::optional<std::string> ToUtf8Strict(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t pos = 0; pos < utf16.size();) {
        const auto cp = DecodeUtf16(utf16, pos);
        if (!cp)
            return std::nullopt;
        AppendUtf8(out, *cp);
    }
    return out;
}

bool IsWellFormed(std::u16string_view utf16) {
    for (size_t pos = 0; pos < utf16.size();) {
        if (!DecodeUtf16(utf16, pos))
            return false;
    }
    return true;
}

}  // namespace plat::unicode
