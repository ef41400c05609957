// Decoding tables for the canonical Huffman codes of a deflate stream.
//
// A table is indexed by the next bits of the stream, least significant bit first. Each 32-bit
// entry says how many bits the code takes and what it stands for:
//   bits 0-3   the code's length in bits
//   bits 4-7   kind (literal, base with extra bits, end of block, link, invalid)
//   bits 8-15  extra bits that follow the code (for a link: the bits of its second-level index)
//   bits 16-31 value: the literal byte, the base of a length or distance, or a link's start index
// Codes longer than the first-level width continue in a second-level table that the link entry
// points at; it is indexed by the bits that follow the first-level ones, and its entries give the
// whole code's length. Looking a code up never consumes bits, so an entry found before a refill
// stays valid after it.
#pragma once

#include "platform/kernel/types.h"

namespace qn::png {

enum class HuffmanKind : ULONG {
    Literal = 0,
    Base = 1,
    EndOfBlock = 2,
    Link = 3,
    Invalid = 4,
};

constexpr ULONG EntryBits(ULONG entry) {
    return entry & 0xF;
}
constexpr ULONG EntryKind(ULONG entry) {
    return (entry >> 4) & 0xF;
}
constexpr ULONG EntryExtraBits(ULONG entry) {
    return (entry >> 8) & 0xFF;
}
constexpr ULONG EntryValue(ULONG entry) {
    return entry >> 16;
}
constexpr ULONG MakeEntry(HuffmanKind kind, ULONG value, ULONG extraBits = 0, ULONG bits = 0) {
    return bits | static_cast<ULONG>(kind) << 4 | extraBits << 8 | value << 16;
}
inline constexpr ULONG kInvalidEntry = MakeEntry(HuffmanKind::Invalid, 0);

inline constexpr ULONG kMaxCodeBits = 15;

// First-level widths. The second-level space bound counts one table of the widest size for
// every symbol that can have a long code, which no code can exceed.
inline constexpr ULONG kLitLenBits = 11;
inline constexpr ULONG kLitLenSymbols = 288;
inline constexpr ULONG kLitLenTableSize =
    (1u << kLitLenBits) + kLitLenSymbols * (1u << (kMaxCodeBits - kLitLenBits));
inline constexpr ULONG kDistanceBits = 9;
inline constexpr ULONG kDistanceSymbols = 32;
inline constexpr ULONG kDistanceTableSize =
    (1u << kDistanceBits) + kDistanceSymbols * (1u << (kMaxCodeBits - kDistanceBits));
inline constexpr ULONG kCodeLengthBits = 7;
inline constexpr ULONG kCodeLengthSymbols = 19;
inline constexpr ULONG kCodeLengthTableSize = 1u << kCodeLengthBits;

// Which incomplete codes a table accepts.
enum class CodeSet {
    CodeLengths,  // the code-length code: must be complete
    LitLen,       // complete, or a single code of one bit
    Distance,     // complete, a single code of one bit, or no code at all
};

// The entry for the code at the start of `bits`.
template <ULONG kFirstLevelBits>
inline ULONG LookUpCode(const ULONG* table, ULONG64 bits) {
    const ULONG entry = table[bits & ((1u << kFirstLevelBits) - 1)];
    if (EntryKind(entry) != static_cast<ULONG>(HuffmanKind::Link))
        return entry;
    const ULONG index =
        static_cast<ULONG>(bits >> kFirstLevelBits) & ((1u << EntryExtraBits(entry)) - 1);
    return table[EntryValue(entry) + index];
}

// Builds a table from code lengths (0 = symbol unused). `symbolEntries[s]` is the entry of
// symbol s without its bit count. Returns false for an over-subscribed set of lengths, or an
// incomplete one that `set` does not accept.
bool BuildHuffmanTable(ULONG* table, ULONG firstLevelBits, const UCHAR* lengths, ULONG count,
                       const ULONG* symbolEntries, CodeSet set);

}  // namespace qn::png
