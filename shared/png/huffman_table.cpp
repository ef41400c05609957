/*
 * Turns code lengths into the table that LookUpCode reads. BuildHuffmanTable checks the lengths,
 * numbers the codes canonically, then writes each symbol's entry at every index its code can
 * match, adding second-level tables behind the first level as long codes need them. The caller
 * provides room for both levels and lengths of at most kMaxCodeBits.
 */
#include "shared/png/huffman_table.h"

namespace qn::png {

namespace {

// Canonical codes are numbered from their top bit, but the table index has the first stream bit
// lowest: 110 becomes 011.
ULONG ReverseBits(ULONG code, ULONG bits) {
    ULONG reversed = 0;
    for (ULONG i = 0; i < bits; ++i) {
        reversed = (reversed << 1) | (code & 1);
        code >>= 1;
    }
    return reversed;
}

void FillInvalid(ULONG* table, ULONG size) {
    for (ULONG i = 0; i < size; ++i)
        table[i] = kInvalidEntry;
}

}  // namespace

bool BuildHuffmanTable(ULONG* table, ULONG firstLevelBits, const UCHAR* lengths, ULONG count,
                       const ULONG* symbolEntries, CodeSet set) {
    ULONG lengthCount[kMaxCodeBits + 1] = {};
    for (ULONG s = 0; s < count; ++s)
        ++lengthCount[lengths[s]];
    lengthCount[0] = 0;

    // Kraft sum: codes left unassigned after each length.
    LONG left = 1;
    ULONG longest = 0;
    for (ULONG len = 1; len <= kMaxCodeBits; ++len) {
        // Lengths 1, 2, 2 give 1, then 0: complete.
        left = left * 2 - static_cast<LONG>(lengthCount[len]);
        if (left < 0)
            return false;
        if (lengthCount[len] != 0)
            longest = len;
    }
    if (left > 0) {
        // zlib's rule: only a lone one-bit code may leave the code incomplete (a stream with one
        // distance, or none); the code-length code is always complete.
        if (set == CodeSet::CodeLengths)
            return false;
        if (longest > 1)
            return false;
        if (longest == 0 && set != CodeSet::Distance)
            return false;
    }

    ULONG nextCode[kMaxCodeBits + 2] = {};
    ULONG code = 0;
    for (ULONG len = 1; len <= kMaxCodeBits; ++len) {
        // For lengths 1, 2, 2 the first codes are 0 and (0 + 1) << 1 = 10 in binary.
        code = (code + lengthCount[len - 1]) << 1;
        nextCode[len] = code;
    }

    const ULONG firstLevelSize = 1u << firstLevelBits;
    const ULONG secondLevelBits = longest > firstLevelBits ? longest - firstLevelBits : 0;
    ULONG nextSecondLevel = firstLevelSize;
    FillInvalid(table, firstLevelSize);

    for (ULONG s = 0; s < count; ++s) {
        const ULONG len = lengths[s];
        if (len == 0)
            continue;
        const ULONG reversed = ReverseBits(nextCode[len]++, len);
        if (len <= firstLevelBits) {
            const ULONG entry = symbolEntries[s] | len;
            // Higher index bits belong to whatever follows the code, so a 9-bit code in an 11-bit
            // table fills four slots, 512 apart.
            for (ULONG i = reversed; i < firstLevelSize; i += 1u << len)
                table[i] = entry;
            continue;
        }
        const ULONG prefix = reversed & (firstLevelSize - 1);
        // The first long code with this prefix opens its second-level table; later ones share it.
        if (EntryKind(table[prefix]) != static_cast<ULONG>(HuffmanKind::Link)) {
            table[prefix] =
                MakeEntry(HuffmanKind::Link, nextSecondLevel, secondLevelBits, firstLevelBits);
            FillInvalid(table + nextSecondLevel, 1u << secondLevelBits);
            nextSecondLevel += 1u << secondLevelBits;
        }
        ULONG* second = table + EntryValue(table[prefix]);
        const ULONG rest = len - firstLevelBits;
        const ULONG entry = symbolEntries[s] | len;
        for (ULONG i = reversed >> firstLevelBits; i < (1u << secondLevelBits); i += 1u << rest) {
            second[i] = entry;
        }
    }
    return true;
}

}  // namespace qn::png
