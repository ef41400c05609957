// Basic types of the kernel programming model, declared for this platform layer.
#pragma once

#include <cstddef>
#include <cstdint>

using UCHAR = uint8_t;
using USHORT = uint16_t;
using ULONG = uint32_t;
using LONG = int32_t;
using CHAR = char;
using SHORT = int16_t;
using ULONG64 = uint64_t;
using LONG64 = int64_t;
using ULONGLONG = uint64_t;
using LONGLONG = int64_t;
using ULONG_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using SIZE_T = size_t;
using BOOLEAN = uint8_t;
using WCHAR = char16_t;
using PVOID = void*;
using PUCHAR = UCHAR*;
using PUSHORT = USHORT*;
using PULONG = ULONG*;
using PLONG = LONG*;
using PWCHAR = WCHAR*;
using PCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using ACCESS_MASK = ULONG;
using KAFFINITY = ULONG_PTR;

inline constexpr BOOLEAN TRUE = 1;
inline constexpr BOOLEAN FALSE = 0;

// Opaque handle: an id issued by the platform, never an address.
using HANDLE = void*;
using PHANDLE = HANDLE*;

union LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
using PHYSICAL_ADDRESS = LARGE_INTEGER;
using PPHYSICAL_ADDRESS = PHYSICAL_ADDRESS*;

inline LARGE_INTEGER MakeLargeInteger(LONGLONG v) {
    LARGE_INTEGER li;
    li.QuadPart = v;
    return li;
}

// Counted UTF-16 string; Length and MaximumLength are in bytes.
struct UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

// Four-character pool tag, the characters in memory order ("QUEN" is stored as Q, U, E, N).
constexpr ULONG PoolTag(const char (&chars)[5]) {
    return ULONG(UCHAR(chars[0])) | ULONG(UCHAR(chars[1])) << 8 | ULONG(UCHAR(chars[2])) << 16 |
           ULONG(UCHAR(chars[3])) << 24;
}

#define CONTAINING_RECORD(address, type, field) \
    (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))

#define UNREFERENCED_PARAMETER(p) static_cast<void>(p)
