#include "driver/input/sdi/ancillary_data.h"

namespace {

constexpr UCHAR kCaptionDid = 0x61;
constexpr UCHAR kCaption708Sdid = 0x01;
constexpr UCHAR kCaption608Sdid = 0x02;
constexpr UCHAR kTimeCodeDid = 0x60;
constexpr UCHAR kTimeCodeSdid = 0x60;
constexpr UCHAR kTimeCodeCount = 16;
constexpr UCHAR kCaption608Count = 3;
constexpr UCHAR kCaption608Marker = 0x80;

// The entry's bytes in order: DID, SDID, data count, then the user data words.
const UCHAR* EntryBytes(const AncillaryEntry& entry) {
    return reinterpret_cast<const UCHAR*>(entry.words);
}

// User data word n, counted from 1.
UCHAR UserWord(const AncillaryEntry& entry, ULONG n) {
    return EntryBytes(entry)[2 + n];
}

// Tens digits of the time code carry flags above their width: frames and hours two bits,
// seconds and minutes three.
constexpr UCHAR kTensMask[4] = {0x3, 0x7, 0x7, 0x3};

SdiTimeCode DecodeTimeCode(const AncillaryEntry& entry) {
    UCHAR values[4];
    for (ULONG i = 0; i < 4; ++i) {
        const UCHAR units = (UserWord(entry, 4 * i + 1) >> 4) & 0x0F;
        const UCHAR tens = (UserWord(entry, 4 * i + 3) >> 4) & kTensMask[i];
        values[i] = static_cast<UCHAR>(tens * 10 + units);
    }
    return {values[0], values[1], values[2], values[3]};
}

}  // namespace

bool TakeAncillaryEntry(const AncillaryEntry& entry, CaptionRings& rings, SdiTimeCode* timeCode,
                        bool* isTimeCode) {
    if (isTimeCode != nullptr)
        *isTimeCode = false;
    const ULONG header = entry.words[0];
    const UCHAR did = AncillaryDid(header), sdid = AncillarySdid(header);
    // The count is one byte of the header: at most 255 user words, 258 bytes with the header.
    const ULONG count = AncillaryDataCount(header);
    if (did == kCaptionDid && sdid == kCaption708Sdid)
        return rings.PushPacket(EntryBytes(entry), count + 3);
    if (did == kCaptionDid && sdid == kCaption608Sdid) {
        if (count != kCaption608Count || UserWord(entry, 1) != kCaption608Marker)
            return false;
        // First caption byte low, so that the pair's little-endian bytes are in order. A zero
        // pair (no byte with its parity bit: a packet cut short) is dropped: readers take 0 for
        // an empty ring and would stop at it.
        const USHORT pair =
            static_cast<USHORT>(UserWord(entry, 2) | USHORT{UserWord(entry, 3)} << 8);
        return pair != 0 && rings.PushPair(pair);
    }
    if (did == kTimeCodeDid && sdid == kTimeCodeSdid && count == kTimeCodeCount) {
        if (timeCode != nullptr)
            *timeCode = DecodeTimeCode(entry);
        if (isTimeCode != nullptr)
            *isTimeCode = true;
    }
    return false;
}

AncillaryDrainResult DrainSdiAncillary(const AncillaryFifo& fifo, CaptionRings& rings) {
    AncillaryDrainResult result{};
    AncillaryEntry entry{};
    while (result.entries < kAncillaryDrainLimit && fifo.ReadEntry(entry)) {
        ++result.entries;
        SdiTimeCode code{};
        bool isTimeCode = false;
        if (TakeAncillaryEntry(entry, rings, &code, &isTimeCode))
            result.captions = true;
        if (isTimeCode) {
            result.timeCode = true;
            result.lastTimeCode = code;
        }
    }
    return result;
}
