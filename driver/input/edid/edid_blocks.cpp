/*
 * Checks and measures EDID blocks in place for the rewrites. ReadCtaLayout() establishes the
 * bounds of an extension first; the block tests then rely on offsets taken from that walk and do
 * no bounds checks of their own.
 */
#include "driver/input/edid/edid_blocks.h"

namespace {

constexpr UCHAR kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr ULONG kVersion = 18, kRevision = 19;
constexpr UCHAR kVendorTag = 3, kExtendedTag = 7;

}  // namespace

bool EdidBlockSumsToZero(const UCHAR* block) {
    UCHAR sum = 0;
    for (ULONG i = 0; i < kEdidBlockBytes; ++i)
        sum = static_cast<UCHAR>(sum + block[i]);
    return sum == 0;
}

void SetEdidBlockChecksum(UCHAR* block) {
    UCHAR sum = 0;
    for (ULONG i = 0; i < kEdidChecksum; ++i)
        sum = static_cast<UCHAR>(sum + block[i]);
    // Makes the block sum to 0 modulo 256: a sum of 0xF0 stores 0x10, and a sum of 0 stores 0 once
    // the cast drops the ninth bit.
    block[kEdidChecksum] = static_cast<UCHAR>(0x100 - sum);
}

bool IsUsableEdidBase(const UCHAR* edid, ULONG length) {
    if (edid == nullptr || length < kEdidBlockBytes)
        return false;
    for (ULONG i = 0; i < sizeof kHeader; ++i) {
        if (edid[i] != kHeader[i])
            return false;
    }
    return EdidBlockSumsToZero(edid) && edid[kVersion] == 1 && edid[kRevision] >= 3;
}

// `extension` must hold 128 bytes; `layout` is written only on success.
bool ReadCtaLayout(const UCHAR* extension, CtaLayout* layout) {
    if (extension[0] != kCtaExtensionTag || !EdidBlockSumsToZero(extension))
        return false;
    const ULONG given = extension[kCtaDtdOffset];
    if (given == 0) {
        layout->blocksEnd = layout->dtdEnd = kCtaFirstBlock;
        return true;
    }
    // 127 is allowed: the data blocks then fill everything up to the checksum.
    if (given < kCtaFirstBlock || given > kEdidChecksum)
        return false;
    const ULONG offset = given;
    // The data blocks: each header's length must keep the block before the timings.
    ULONG at = kCtaFirstBlock;
    while (at < offset) {
        // With an offset of 10, a header 0x65 at 4 ends exactly at 10 and passes; 0x66 would end
        // at 11 and fails.
        const ULONG next = at + 1 + CtaBlockPayload(extension, at);
        if (next > offset)
            return false;
        at = next;
    }
    // The detailed timings, 18 bytes each, until a zero pixel clock or the checksum.
    ULONG end = offset;
    // The size test comes first, so the clock is never read past the block. From offset 4 at most
    // six timings fit, ending at 112.
    while (end + kEdidDescriptorBytes <= kEdidChecksum &&
           DescriptorPixelClock(extension + end) != 0)
        end += kEdidDescriptorBytes;
    layout->blocksEnd = offset;
    layout->dtdEnd = end;
    return true;
}

bool IsCtaVendorBlock(const UCHAR* extension, ULONG offset, UCHAR id0, UCHAR id1, UCHAR id2) {
    // The payload length is tested before the identifier, since a shorter block's next bytes
    // belong to its neighbour.
    return CtaBlockTag(extension, offset) == kVendorTag &&
           CtaBlockPayload(extension, offset) >= 3 && extension[offset + 1] == id0 &&
           extension[offset + 2] == id1 && extension[offset + 3] == id2;
}

bool IsCtaExtendedBlock(const UCHAR* extension, ULONG offset, UCHAR extendedTag) {
    return CtaBlockTag(extension, offset) == kExtendedTag &&
           CtaBlockPayload(extension, offset) >= 1 && extension[offset + 1] == extendedTag;
}
