// The structure of an EDID as far as the rewrites need it: 128-byte blocks with their checksums,
// the base block's four 18-byte descriptors, and a CTA-861 extension's data block collection and
// detailed timings. Every walk stays inside its block: an offset or length that would leave it
// makes the block unreadable (the functions return false) instead of being followed.
#pragma once

#include "platform/kernel/types.h"

inline constexpr ULONG kEdidBlockBytes = 128;
inline constexpr ULONG kEdidBufferBytes = 256;  // the base block and one extension
inline constexpr ULONG kEdidDescriptorBytes = 18;
inline constexpr ULONG kEdidBaseDescriptors = 0x36;  // the first of the base block's four
inline constexpr ULONG kEdidExtensionCount = 126;
inline constexpr ULONG kEdidChecksum = 127;

// CTA-861 extension layout.
inline constexpr UCHAR kCtaExtensionTag = 0x02;
inline constexpr ULONG kCtaDtdOffset = 2;   // where the detailed timings begin
inline constexpr ULONG kCtaFlags = 3;       // underscan, basic audio, YCbCr, native count
inline constexpr ULONG kCtaFirstBlock = 4;  // the data block collection starts here
inline constexpr UCHAR kCtaBasicAudio = 0x40;

bool EdidBlockSumsToZero(const UCHAR* block);
void SetEdidBlockChecksum(UCHAR* block);

// The base block checks every rewrite makes first: the 8-byte header, the checksum, version 1
// with revision 3 or later. `length` must hold the whole block.
bool IsUsableEdidBase(const UCHAR* edid, ULONG length);

// A detailed timing's pixel clock in units of 10 kHz (0 for a display descriptor).
inline ULONG DescriptorPixelClock(const UCHAR* descriptor) {
    return descriptor[0] | static_cast<ULONG>(descriptor[1]) << 8;
}
inline void SetDescriptorPixelClock(UCHAR* descriptor, ULONG clock) {
    descriptor[0] = static_cast<UCHAR>(clock);
    descriptor[1] = static_cast<UCHAR>(clock >> 8);
}
// A display descriptor of the given tag (00 00 00 tag).
inline bool IsDisplayDescriptor(const UCHAR* descriptor, UCHAR tag) {
    return descriptor[0] == 0 && descriptor[1] == 0 && descriptor[2] == 0 && descriptor[3] == tag;
}

// What a CTA-861 extension block holds, read with every bound checked.
struct CtaLayout {
    ULONG
        blocksEnd;  // the detailed-timing offset: the data blocks end here (4 when there are none)
    ULONG dtdEnd;   // the end of the last detailed timing (== blocksEnd when there is none)
};
// Reads the layout of a checksummed extension of tag 0x02: the data blocks must end exactly at
// the detailed-timing offset and the timings must fit before the checksum. An offset of 0 (no
// data blocks and no timings) reads as blocksEnd = dtdEnd = 4. False when the block is not one
// that can be rewritten safely.
bool ReadCtaLayout(const UCHAR* extension, CtaLayout* layout);

// The data block at `offset` of a CTA extension: its tag code (bits 7..5 of the header) and the
// bytes that follow the header.
inline UCHAR CtaBlockTag(const UCHAR* extension, ULONG offset) {
    return static_cast<UCHAR>(extension[offset] >> 5);
}
inline ULONG CtaBlockPayload(const UCHAR* extension, ULONG offset) {
    return extension[offset] & 0x1Fu;
}
// A vendor-specific data block (tag 3) with the given IEEE identifier (as stored, low byte first).
bool IsCtaVendorBlock(const UCHAR* extension, ULONG offset, UCHAR id0, UCHAR id1, UCHAR id2);
// An extended-tag block (tag 7) with the given extended tag.
bool IsCtaExtendedBlock(const UCHAR* extension, ULONG offset, UCHAR extendedTag);
