// Feeds arbitrary FIFO entries to the SDI receivers' ancillary-data handling and arbitrary link
// states to the four-link decode. A caption packet is queued only whole (its header and data
// count's bytes, within an entry), a pair only from a well-formed CEA-608 packet, and a decoded
// picture uses only links that are locked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/input/sdi/ancillary_data.h"
#include "driver/input/sdi/four_link_decode.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_sdi_ancillary: %s\n", what);
    std::abort();
}

void CheckEntry(const uint8_t* data, size_t size) {
    AncillaryEntry entry{};
    std::memcpy(entry.words, data, size < sizeof(entry) ? size : sizeof(entry));
    CaptionRings rings;
    SdiTimeCode code{};
    bool isTimeCode = false;
    const bool queued = TakeAncillaryEntry(entry, rings, &code, &isTimeCode);
    const UCHAR did = AncillaryDid(entry.words[0]), sdid = AncillarySdid(entry.words[0]);
    const ULONG count = AncillaryDataCount(entry.words[0]);
    UCHAR packet[kCaption708MaxBytes];
    ULONG length = 0;
    const bool packet708 = rings.PopPacket(packet, &length);
    const USHORT pair = rings.PopPair();
    if (packet708 && (did != 0x61 || sdid != 0x01 || length != count + 3 ||
                      std::memcmp(packet, entry.words, length) != 0))
        Fail("a caption packet that is not the entry's");
    if (pair != 0 && (did != 0x61 || sdid != 0x02 || count != 3))
        Fail("a caption pair from a malformed packet");
    const UCHAR marker = reinterpret_cast<const UCHAR*>(entry.words)[3];
    const bool wellFormedPair = did == 0x61 && sdid == 0x02 && count == 3 && marker == 0x80;
    if (!queued && (packet708 || pair != 0))
        Fail("the rings hold what was not queued");
    if (queued && !packet708 && (!wellFormedPair || pair == 0))
        Fail("queued from a malformed packet");
    // Tens digits keep only their width: frames and hours two bits, the others three.
    if (isTimeCode &&
        (code.frames > 45 || code.seconds > 85 || code.minutes > 85 || code.hours > 45))
        Fail("time code digits beyond their width");
}

void CheckLinks(const uint8_t* data, size_t size) {
    FourLinkLinkState links[4] = {};
    const size_t per = 16;
    for (ULONG n = 0; n < 4 && (n + 1) * per <= size; ++n) {
        const uint8_t* d = data + n * per;
        links[n].locked = (d[0] & 1) != 0;
        links[n].levelB = (d[0] & 2) != 0;
        links[n].interlaced = (d[0] & 4) != 0;
        links[n].rateClass = d[1] & 7;
        std::memcpy(links[n].payload.bytes, d + 2, 4);
        links[n].activeWidth = d[6] | (d[7] & 0x1F) << 8;
        links[n].totalWidth = links[n].activeWidth + d[8];
        links[n].field1Active = d[9] | (d[10] & 0x0F) << 8;
        links[n].field1Total = links[n].field1Active + d[11];
        links[n].field2Active = d[12] | (d[13] & 0x0F) << 8;
        links[n].field2Total = links[n].field2Active + d[14];
        links[n].frameDuration = 100000u + d[15] * 1000u;
    }
    ULONG status = 0;
    for (ULONG n = 0; n < 4; ++n)
        status |= links[n].locked ? 1u << n : 0;
    if (size > 64)
        status |= (data[64] & 0x7Fu) << 4;
    FourLinkPicture picture{};
    if (!DecodeFourLinkPicture(links, status, &picture))
        return;
    for (ULONG n = 0; n < 4; ++n) {
        if ((picture.mask & (1u << n)) != 0 && !links[n].locked)
            Fail("a picture from a link that is not locked");
    }
    if (picture.mask == 0 || (FourLinkConfigurationWord(picture) & 3) != 3)
        Fail("a configuration word without links");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckEntry(data, size);
    CheckLinks(data, size);
    return 0;
}
