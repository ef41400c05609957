/*
 * Turns the four ST 352 payload bytes into the fields the SDI receivers share, and looks up frame
 * periods by code or index. StoreSt352 keeps the raw bytes, runs DecodeSt352 and stores the
 * decoded fields only for a valid identifier. Both lookups return 0 when the argument is out of
 * range.
 */
#include "driver/input/sdi/st352.h"

namespace {

// Code 6 gives 333667, which is 33.3667 ms or 29.97 pictures a second; test for 0 before dividing
// by an entry.
constexpr ULONG kPictureRatePeriods[16] = {0,      0,      417083, 416667, 208542, 400000,
                                           333667, 333333, 208333, 200000, 166833, 166667,
                                           104167, 100000, 83417,  83333};
constexpr ULONG kFourLinkPeriods[kFourLinkPeriodCount] = {417083, 416667, 208542, 400000, 333667,
                                                          333333, 208333, 200000, 166833, 166667};

}  // namespace

ULONG PictureRatePeriod(ULONG code) {
    return code < 16 ? kPictureRatePeriods[code] : 0;
}

ULONG FourLinkStandardPeriod(ULONG index) {
    return index < kFourLinkPeriodCount ? kFourLinkPeriods[index] : 0;
}

St352Fields DecodeSt352(const St352Payload& payload) {
    St352Fields f{};
    const UCHAR b1 = payload.Byte(1), b2 = payload.Byte(2), b3 = payload.Byte(3),
                b4 = payload.Byte(4);
    f.valid = (b1 & 0x80) != 0;
    f.standard = b1 & 0x7F;
    f.pictureRate = b2 & 0x0F;
    const bool progressivePicture = (b2 & 0x40) != 0;
    const bool progressiveTransport = (b2 & 0x80) != 0;
    // For these standards the transport bit is ignored. For the others, a progressive picture on
    // an interlaced transport is a segmented frame: byte 2 of 0x40 gives segmented, 0xC0
    // progressive.
    switch (f.standard) {
        case 1:
        case 4:
        case 11:
        case 13:
            f.scanning = progressivePicture ? kSdiProgressive : kSdiInterlaced;
            break;
        default:
            f.scanning = !progressivePicture    ? kSdiInterlaced
                         : progressiveTransport ? kSdiProgressive
                                                : kSdiSegmentedFrame;
            break;
    }
    f.bitDepth = b4 & 0x03;
    f.sampling = b3 & 0x0F;
    f.payloadAspect = f.standard == 1 || f.standard == 13;
    f.aspectX = f.payloadAspect && (b3 & 0x80) == 0 ? 4 : 16;
    f.aspectY = f.payloadAspect && (b3 & 0x80) == 0 ? 3 : 9;
    f.rgb = IsRgbSampling(static_cast<ULONG>(f.sampling));
    f.sdiType8 = f.standard == 0x41;
    return f;
}

St352Fields StoreSt352(const St352Payload& payload, SdiStatusPart& sdi) {
    sdi.payloadPresent = 1;
    for (ULONG i = 0; i < 4; ++i)
        sdi.payload[i] = payload.bytes[i];
    const St352Fields f = DecodeSt352(payload);
    // An invalid identifier leaves these three fields as the caller set them, although its raw
    // bytes are already stored.
    if (f.valid) {
        sdi.scanning = f.scanning;
        sdi.bitDepth = f.bitDepth;
        sdi.sampling = f.sampling;
    }
    return f;
}
