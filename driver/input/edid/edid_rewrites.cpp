#include "driver/input/edid/edid_rewrites.h"

#include <cstring>

namespace {

// 300 MHz in the units of each field.
constexpr ULONG kMaxDtdClock = 30000;    // 10 kHz
constexpr UCHAR kMaxRangeClock = 30;     // 10 MHz
constexpr UCHAR kMaxHdmiTmdsClock = 60;  // 5 MHz
constexpr ULONG kRangeClockByte = 9;     // in a range-limits descriptor
constexpr ULONG kHdmiTmdsClockByte = 7;  // in the HDMI vendor block, from its header
constexpr UCHAR kRangeLimitsTag = 0xFD;
constexpr UCHAR kSinkCapabilityTag = 0x79;  // the HDMI Forum sink capability block

// The HDMI vendor block we insert: length 5, identifier 00-0C-03, physical address 0.0.0.0.
constexpr UCHAR kHdmiVendorBlock[] = {0x65, 0x03, 0x0C, 0x00, 0x00, 0x00};

bool IsHdmiVendorBlock(const UCHAR* extension, ULONG offset) {
    return IsCtaVendorBlock(extension, offset, 0x03, 0x0C, 0x00);
}
bool IsHdmiForumBlock(const UCHAR* extension, ULONG offset) {
    return IsCtaVendorBlock(extension, offset, 0xD8, 0x5D, 0xC4) ||
           IsCtaExtendedBlock(extension, offset, kSinkCapabilityTag);
}

// The EDID's extension when it has exactly the one the buffer holds; null with `*usable` false
// when the count and the length disagree or there are more extensions.
UCHAR* OnlyExtension(UCHAR (&edid)[kEdidBufferBytes], ULONG length, bool* usable) {
    const UCHAR count = edid[kEdidExtensionCount];
    *usable = count == 0 || (count == 1 && length >= kEdidBufferBytes);
    return *usable && count == 1 ? edid + kEdidBlockBytes : nullptr;
}

// Every 18-byte slot of a block from `first` to `end`: the base block's four descriptors or an
// extension's detailed timings.
template <typename Visit>
void ForEachDescriptor(UCHAR* block, ULONG first, ULONG end, Visit visit) {
    for (ULONG at = first; at + kEdidDescriptorBytes <= end; at += kEdidDescriptorBytes)
        visit(block + at);
}

void ReduceDescriptor(UCHAR* descriptor) {
    ULONG clock = DescriptorPixelClock(descriptor);
    if (clock != 0) {
        while (clock > kMaxDtdClock)
            clock /= 2;
        SetDescriptorPixelClock(descriptor, clock);
    } else if (IsDisplayDescriptor(descriptor, kRangeLimitsTag) &&
               descriptor[kRangeClockByte] > kMaxRangeClock) {
        descriptor[kRangeClockByte] = kMaxRangeClock;
    }
}

}  // namespace

bool RewriteEdidForHdmi(UCHAR (&edid)[kEdidBufferBytes], ULONG* length) {
    if (length == nullptr || *length > kEdidBufferBytes || !IsUsableEdidBase(edid, *length))
        return false;
    bool usable = false;
    const UCHAR* given = OnlyExtension(edid, *length, &usable);
    if (!usable)
        return false;
    // The rewrite is built in a copy of the extension and committed whole.
    UCHAR extension[kEdidBlockBytes] = {};
    if (given != nullptr) {
        std::memcpy(extension, given, kEdidBlockBytes);
        if (extension[1] != 3)
            return false;
    } else {
        extension[0] = kCtaExtensionTag;
        extension[1] = 3;
        extension[kCtaDtdOffset] = kCtaFirstBlock;
        extension[kCtaFlags] = 0x01;
        SetEdidBlockChecksum(extension);
    }
    CtaLayout layout{};
    if (!ReadCtaLayout(extension, &layout))
        return false;
    bool hasVendorBlock = false;
    for (ULONG at = kCtaFirstBlock; at < layout.blocksEnd; at += 1 + CtaBlockPayload(extension, at))
        hasVendorBlock = hasVendorBlock || IsHdmiVendorBlock(extension, at);
    if (!hasVendorBlock) {
        // The block goes after the others; the detailed timings move up to make room.
        const ULONG insert = layout.blocksEnd;
        if (layout.dtdEnd + sizeof kHdmiVendorBlock > kEdidChecksum)
            return false;
        std::memmove(extension + insert + sizeof kHdmiVendorBlock, extension + insert,
                     layout.dtdEnd - insert);
        std::memcpy(extension + insert, kHdmiVendorBlock, sizeof kHdmiVendorBlock);
        extension[kCtaDtdOffset] = static_cast<UCHAR>(insert + sizeof kHdmiVendorBlock);
    }
    extension[kCtaFlags] |= kCtaBasicAudio;
    SetEdidBlockChecksum(extension);
    std::memcpy(edid + kEdidBlockBytes, extension, kEdidBlockBytes);
    edid[kEdidExtensionCount] = 1;
    SetEdidBlockChecksum(edid);
    *length = kEdidBufferBytes;
    return true;
}

bool ReduceEdidTo300Mhz(UCHAR (&edid)[kEdidBufferBytes], ULONG* length) {
    if (length == nullptr || *length > kEdidBufferBytes || !IsUsableEdidBase(edid, *length))
        return false;
    bool usable = false;
    UCHAR* given = OnlyExtension(edid, *length, &usable);
    if (!usable)
        return false;
    UCHAR extension[kEdidBlockBytes] = {};
    if (given != nullptr) {
        std::memcpy(extension, given, kEdidBlockBytes);
        CtaLayout layout{};
        if (!ReadCtaLayout(extension, &layout))
            return false;
        // The HDMI Forum blocks go; what follows them moves down and the freed end is cleared.
        ULONG at = kCtaFirstBlock;
        while (at < layout.blocksEnd) {
            const ULONG size = 1 + CtaBlockPayload(extension, at);
            if (!IsHdmiForumBlock(extension, at)) {
                if (IsHdmiVendorBlock(extension, at) && size > kHdmiTmdsClockByte &&
                    extension[at + kHdmiTmdsClockByte] > kMaxHdmiTmdsClock)
                    extension[at + kHdmiTmdsClockByte] = kMaxHdmiTmdsClock;
                at += size;
                continue;
            }
            std::memmove(extension + at, extension + at + size, kEdidChecksum - at - size);
            std::memset(extension + kEdidChecksum - size, 0, size);
            layout.blocksEnd -= size;
            layout.dtdEnd -= size;
            if (extension[kCtaDtdOffset] != 0)
                extension[kCtaDtdOffset] = static_cast<UCHAR>(layout.blocksEnd);
        }
        ForEachDescriptor(extension, layout.blocksEnd, layout.dtdEnd, ReduceDescriptor);
        SetEdidBlockChecksum(extension);
    }
    ForEachDescriptor(edid, kEdidBaseDescriptors, kEdidChecksum - 1, ReduceDescriptor);
    SetEdidBlockChecksum(edid);
    if (given != nullptr)
        std::memcpy(given, extension, kEdidBlockBytes);
    // The EDID is its blocks: bytes past them are not presented.
    *length = given != nullptr ? kEdidBufferBytes : kEdidBlockBytes;
    return true;
}

bool FitEdidToReceiver(UCHAR (&edid)[kEdidBufferBytes], ULONG* length) {
    if (length == nullptr || *length < kEdidBlockBytes || *length > kEdidBufferBytes ||
        !EdidBlockSumsToZero(edid))
        return false;
    const UCHAR present = static_cast<UCHAR>(*length / kEdidBlockBytes - 1);
    if (edid[kEdidExtensionCount] <= present)
        return false;
    edid[kEdidExtensionCount] = present;
    SetEdidBlockChecksum(edid);
    *length = (present + 1u) * kEdidBlockBytes;
    return true;
}
