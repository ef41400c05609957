// Globally unique identifiers: the 16-byte identifiers of property sets, formats, categories and
// interfaces. Constants are written as text and parsed at compile time.
#pragma once

#include "platform/kernel/types.h"

struct GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
};
using REFGUID = const GUID&;
using LPGUID = GUID*;
using LPCGUID = const GUID*;
static_assert(sizeof(GUID) == 16);

constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i])
            return false;
    }
    return true;
}

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}

namespace plat::ks::detail {
// Deliberately not constexpr: reaching it while parsing makes the constant expression invalid.
void MalformedGuidText();

constexpr unsigned HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    MalformedGuidText();
    return 0;
}
constexpr ULONG HexField(const char* text, int digits) {
    ULONG value = 0;
    for (int i = 0; i < digits; ++i)
        value = value << 4 | HexDigit(text[i]);
    return value;
}
}  // namespace plat::ks::detail

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (no braces). Use it only in constant expressions,
// so that a malformed text is a compile error.
consteval GUID GuidFromText(const char (&text)[37]) {
    using plat::ks::detail::HexField;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        plat::ks::detail::MalformedGuidText();
    }
    GUID g{};
    g.Data1 = HexField(text, 8);
    g.Data2 = static_cast<USHORT>(HexField(text + 9, 4));
    g.Data3 = static_cast<USHORT>(HexField(text + 14, 4));
    g.Data4[0] = static_cast<UCHAR>(HexField(text + 19, 2));
    g.Data4[1] = static_cast<UCHAR>(HexField(text + 21, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<UCHAR>(HexField(text + 24 + 2 * i, 2));
    return g;
}

inline constexpr GUID GUID_NULL{};
