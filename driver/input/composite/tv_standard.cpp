/*
 * Two converters map each decoder's own standard code to the shared TvStandardCode, and
 * FillLockedTvStatus() then turns the standard and field rate into a complete locked record.
 */
#include "driver/input/composite/tv_standard.h"

namespace {

constexpr LONG kColourBt601 = 2;
constexpr LONG kRangeLimited = 2;
// In units of 100 ns: 400000 is 40 ms, or 25 interlaced frames a second; 333667 is about 29.97.
constexpr ULONG kFrameDuration50 = 400000;
constexpr ULONG kFrameDuration60 = 333667;

}  // namespace

LONG TvStandardFromFrontEnd(UCHAR bits) {
    // Codes without a case, such as 1 or 5, are unknown. All ones would read as SECAM, so lock
    // must be checked before this value is used.
    switch (bits & 0x0F) {
        case 0:
            return kTvNtscM;
        case 2:
            return kTvNtsc443;
        case 3:
            return kTvSecam60;
        case 4:
            return kTvPalM;
        case 6:
            return kTvPal60;
        case 12:
            return kTvPalN;
        case 14:
            return kTvPalBghid;
        case 15:
            return kTvSecam;
        default:
            return kTvUnknown;
    }
}

LONG TvStandardFromChannelDecoder(UCHAR bits) {
    // Indexed by the code itself, so the order is fixed. All eight codes name a standard: this
    // never returns unknown, even for an unlocked decoder.
    static constexpr LONG kByCode[8] = {kTvNtscM,    kTvNtsc443, kTvPalM, kTvPal60,
                                        kTvPalBghid, kTvSecam,   kTvPalN, kTvSecam60};
    return kByCode[bits & 7];
}

// The geometry follows `fiftyHz` alone, so an unknown standard still gets a full picture size.
void FillLockedTvStatus(InputStatusSet& records, LONG standard, bool fiftyHz,
                        const TvPictureOffsets& offsets) {
    records.specific.valid = 1;
    records.specific.tv.standard = standard;
    records.specific.tv.fieldRate50 = fiftyHz ? 1 : 0;
    VideoSignalStatus& video = records.video;
    video.state = kSignalLocked;
    video.xOffset = fiftyHz ? offsets.x50 : offsets.x60;
    video.yOffset = fiftyHz ? offsets.y50 : offsets.y60;
    video.activeWidth = 720;
    video.activeHeight = fiftyHz ? 576 : 480;
    video.totalWidth = fiftyHz ? 864 : 858;
    video.totalHeight = fiftyHz ? 625 : 525;
    video.interlaced = 1;
    video.frameDuration = fiftyHz ? kFrameDuration50 : kFrameDuration60;
    video.aspectX = 4;
    video.aspectY = 3;
    video.segmented = 0;
    video.colourFormat = kColourBt601;
    video.quantization = kRangeLimited;
    video.saturation = kRangeLimited;
}
