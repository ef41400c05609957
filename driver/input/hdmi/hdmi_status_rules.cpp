/*
 * Turns raw InfoFrames, channel status and clock values into the status records, without touching
 * hardware. The only state that outlives a call is the caller's Vendor3dCopy: UpdateVendor3dCopy
 * refreshes it, and ApplyAviAspectAnd3d and Report3d read it, so the update belongs before them.
 * ReduceAspect supplies the aspect that the AVI rules keep or replace. For audio, the result of
 * AudioRateFromClock is meant for MatchAudioRate, and FinishHdmiAudio stores the final rate and
 * channel pairs.
 */
#include "driver/input/hdmi/hdmi_status_rules.h"

#include <cstring>

#include "driver/input/status/audio_channel_status.h"
#include "driver/input/timing/cta861_formats.h"

namespace {

// Indexed by the InfoFrame's rate code. Code 0 means the rate is not given here, and
// FinishHdmiAudio never looks it up.
constexpr ULONG kAudioInfoRates[8] = {0, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

constexpr LONG kRgb = 1, kBt601 = 2, kBt709 = 3, kBt2020 = 4, kBt2020Constant = 5;
constexpr LONG kFull = 1, kLimited = 2, kExtended = 3;

// VICs whose default colorimetry is BT.709 when the AVI InfoFrame leaves it unsaid.
constexpr UCHAR kVicsBt709[] = {0,  1,  4,  5,  16, 19, 20, 31, 32, 33,
                                34, 39, 40, 46, 47, 60, 61, 62, 63, 64};

// Halves one side of the aspect, or doubles the other when that side is odd.
void HalveAspect(LONG& halved, LONG& other) {
    // Both ways give the same ratio in whole numbers: halving the 16 of 16:9 gives 8:9, while
    // halving the odd 9 gives 32:9.
    if (halved % 2 != 0)
        other *= 2;
    else
        halved /= 2;
}

}  // namespace

void ReduceAspect(VideoSignalStatus& video) {
    ULONG a = static_cast<ULONG>(video.activeWidth);
    ULONG b = static_cast<ULONG>(video.activeHeight);
    // An empty picture keeps the aspect it had, and the division below never sees a zero.
    if (a == 0 || b == 0)
        return;
    // The loop uses up a and b, so the sizes are kept for the final division. 1920 by 1080 ends
    // with a divisor of 120, giving 16:9.
    const ULONG width = a, height = b;
    while (b != 0) {
        const ULONG r = a % b;
        a = b;
        b = r;
    }
    video.aspectX = static_cast<LONG>(width / a);
    video.aspectY = static_cast<LONG>(height / a);
}

void UpdateVendor3dCopy(Vendor3dCopy& copy, bool valid, const UCHAR (&packet)[kInfoFrameBytes]) {
    if (!valid) {
        // Clearing the top three bits is enough to make Is3d false; the other bytes stay but are
        // not reported.
        copy.bytes[0] &= 0x1F;
        return;
    }
    const ULONG length = packet[2] & 0x1F;
    ULONG sum = 0;
    // The sum covers three header bytes, the checksum and the payload, hence length + 4. A length
    // above 27 would run past the stored 31 bytes, so the second condition stops it.
    for (ULONG i = 0; i < length + 4 && i < kInfoFrameBytes; ++i)
        sum += packet[i];
    // The identifier is sent low byte first: 03, 0C, 00 reads as 0x000C03.
    const ULONG identifier = ULONG{InfoFramePayload(packet, 1)} |
                             ULONG{InfoFramePayload(packet, 2)} << 8 |
                             ULONG{InfoFramePayload(packet, 3)} << 16;
    // A bad checksum or another vendor's packet leaves the copy untouched, so one damaged packet
    // does not drop 3D.
    if (sum % 256 != 0 || identifier != 0x000C03)
        return;
    const ULONG format = InfoFramePayload(packet, 4) >> 5;
    if (format == 2) {
        for (ULONG i = 0; i < 4; ++i)
            copy.bytes[i] = InfoFramePayload(packet, 4 + i);
    } else {
        // Not a 3D packet: nothing of an earlier one may linger.
        std::memset(copy.bytes, 0, sizeof(copy.bytes));
    }
}

void ApplyAviAspectAnd3d(VideoSignalStatus& video, const UCHAR (&avi)[kInfoFrameBytes],
                         const Vendor3dCopy& vendor, const MeasuredVertical& vertical) {
    const ULONG vic = InfoFramePayload(avi, 4) & 0x7F;
    const Cta861Format* format = FindCta861Format(vic);
    // Worked on locally from the current aspect, which survives when the AVI InfoFrame gives no
    // ratio and its VIC is not in the table.
    LONG aspectX = video.aspectX;
    LONG aspectY = video.aspectY;
    switch ((InfoFramePayload(avi, 2) >> 4) & 3) {
        case 1:
            aspectX = 4;
            aspectY = 3;
            break;
        case 2:
            aspectX = 16;
            aspectY = 9;
            break;
        default:
            if (format != nullptr) {
                aspectX = format->aspect.x;
                aspectY = format->aspect.y;
            }
            break;
    }
    if (vendor.Is3d()) {
        const ULONG structure = vendor.Structure();
        // Structures from 8 up place the views side by side: 16:9 becomes 32:9.
        if (structure >= 8) {
            video.frameLayout3d = 4;
            HalveAspect(aspectY, aspectX);
        } else if (structure == 6) {
            // The views lie one above the other: 16:9 becomes 8:9.
            video.frameLayout3d = 2;
            HalveAspect(aspectX, aspectY);
        } else if (structure == 0 && video.interlaced == 0 && format != nullptr) {
            // Frame packing sends both views in one tall progressive frame, so the measured raster
            // must not be interlaced, and the height of one view comes from the VIC's format.
            // Without a known format the layout is left alone.
            video.frameLayout3d = 1;
            video.packingLinesPresent = 1;
            video.activeHeight = 2 * static_cast<LONG>(format->height);
            HalveAspect(aspectX, aspectY);
            const ULONG backAndSync = vertical.backPorch + vertical.syncWidth;
            if (format->interlaced != 0) {
                // The format itself is interlaced although the raster measured progressive, so the
                // flag is set here. With sync 5, back porch 15, front porch 2 and height 1080, the
                // offset is 40 and packingLines is 40 + 1080 + 46 = 1166.
                video.interlaced = 1;
                video.yOffset = static_cast<LONG>(2 * backAndSync);
                video.packingSplitPresent = 1;
                video.packingSplit = static_cast<LONG>(vertical.frameTotal / 2);
                video.packingLines =
                    2 * backAndSync + format->height + 2 * (backAndSync + vertical.frontPorch + 1);
            } else {
                // With sync 5, back porch 36, front porch 4 and height 1080, the offset is 41 and
                // packingLines is 72 + 1080 + 4 + 10 = 1166. That equals the offset, one view and
                // the 45 blanking lines between the views.
                video.yOffset = static_cast<LONG>(backAndSync);
                video.packingLines = 2 * vertical.backPorch + format->height + vertical.frontPorch +
                                     2 * vertical.syncWidth;
            }
        }
    }
    video.aspectX = aspectX;
    video.aspectY = aspectY;
}

void Report3d(HdmiStatusPart& hdmi, const Vendor3dCopy& vendor) {
    // Structure and extension are zeroed when there is no 3D, because the copy may still hold old
    // bytes.
    const bool is3d = vendor.Is3d();
    hdmi.has3d = is3d ? 1 : 0;
    hdmi.structure3d = is3d ? static_cast<UCHAR>(vendor.Structure()) : 0;
    hdmi.extension3d = is3d ? static_cast<UCHAR>(vendor.Extension()) : 0;
}

AviColour ColourFromAvi(const UCHAR (&avi)[kInfoFrameBytes]) {
    const ULONG encoding = (InfoFramePayload(avi, 1) >> 5) & 3;
    const ULONG vic = InfoFramePayload(avi, 4) & 0x7F;
    if (encoding == 0) {
        // Encoding 0 is RGB. An explicit range wins; with q at 0 the VIC decides, so a VIC of 0
        // gives full range and any other limited.
        const ULONG q = (InfoFramePayload(avi, 3) >> 2) & 3;
        const bool limited = q == 1 || (q == 0 && vic != 0);
        return limited ? AviColour{kRgb, kLimited, kLimited} : AviColour{kRgb, kFull, kFull};
    }
    const LONG range = (InfoFramePayload(avi, 5) >> 6) == 0 ? kLimited : kFull;
    switch (InfoFramePayload(avi, 2) >> 6) {
        case 1:
            return {kBt601, range, range};
        case 2:
            return {kBt709, range, range};
        case 3:
            // Colorimetry 3 defers to the extended field. Code 1 and the default branch are the
            // extended-gamut forms, so only their saturation is marked extended.
            switch ((InfoFramePayload(avi, 3) >> 4) & 7) {
                case 1:
                    return {kBt709, range, kExtended};
                case 5:
                    return {kBt2020Constant, range, range};
                case 6:
                    return {kBt2020, range, range};
                default:
                    return {kBt601, range, kExtended};
            }
        default:
            // No colorimetry given, so the VIC decides: 16 is listed and gives BT.709, 2 is not
            // and gives BT.601.
            for (UCHAR v : kVicsBt709) {
                if (v == vic)
                    return {kBt709, range, range};
            }
            return {kBt601, range, range};
    }
}

ChannelStatusAudio AudioFromChannelStatus(const UCHAR (&cs)[5]) {
    ChannelStatusAudio a{};
    a.linearPcm = (cs[0] & 0x02) == 0;
    // Bit 0 marks professional channel status, which keeps rate and word length in other places
    // than the consumer layout below.
    if ((cs[0] & 0x01) != 0) {
        switch (cs[0] >> 6) {
            case 1:
                a.sampleRate = 44100;
                break;
            case 2:
                a.sampleRate = 48000;
                break;
            case 3:
                a.sampleRate = 32000;
                break;
            default: {
                static constexpr ULONG kRates[8] = {48000, 24000, 96000, 192000,
                                                    48000, 22050, 88200, 176400};
                // Reached when the rate bits of byte 0 are 0; byte 4 then carries the code. Codes
                // from 8 up fall back to 48000.
                const ULONG code = (cs[4] >> 3) & 0x0F;
                a.sampleRate = code < 8 ? kRates[code] : 48000;
                break;
            }
        }
        a.bitsPerSample = BitsOfWordLength((cs[2] >> 2) & 0x0F);
        return a;
    }
    static constexpr ULONG kConsumer[16] = {44100,  44100, 48000,  32000,  22050, 44100,
                                            24000,  44100, 88200,  768000, 96000, 44100,
                                            176400, 44100, 192000, 44100};
    // The mask keeps the index inside the 16 entries; codes without a rate of their own read as
    // 44100.
    a.sampleRate = kConsumer[cs[3] & 0x0F];
    a.bitsPerSample = BitsOfWordLength(cs[4] & 0x0F);
    return a;
}

ULONGLONG AudioRateFromClock(ULONGLONG clockHz, ULONG n, ULONG cts) {
    if (clockHz == 0 || n == 0 || cts == 0)
        return 0;
    // A clock of 148500000 with N 6144 and CTS 148500 gives 48000. The product needs 64 bits, and
    // CTS is widened so that its multiplication cannot wrap.
    return clockHz * n / (ULONGLONG{cts} * 128);
}

ULONG MatchAudioRate(ULONGLONG fs, bool boardRegister) {
    if (fs == 0)
        return 0;
    for (ULONG r : kStandardAudioRates) {
        // The tolerance is 1% of the table rate, rounded: for 48000 it is 480, so 47520 to 48480
        // match.
        const ULONGLONG tolerance = boardRegister ? (ULONGLONG{r} * 10000 + 500000) / 1000000
                                                  : (ULONGLONG{r} + 50) * 10000 / 1000000;
        const ULONGLONG distance = fs > r ? fs - r : r - fs;
        if (distance <= tolerance)
            return r;
    }
    return 0;
}

void FinishHdmiAudio(AudioSignalStatus& audio, ULONG rate, bool audioInfoValid,
                     const UCHAR (&audioInfo)[kInfoFrameBytes]) {
    USHORT pairs = 1;
    if (audioInfoValid) {
        // The field holds channels minus one, so dropping its low bit gives pairs minus one. Six
        // channels (5) make 3 pairs and the mask 0x07; eight (7) make 0x0F.
        const ULONG count = ((InfoFramePayload(audioInfo, 1) >> 1) & 3) + 1;
        pairs = static_cast<USHORT>((1u << count) - 1);
        const ULONG code = (InfoFramePayload(audioInfo, 2) >> 2) & 7;
        if (code != 0)
            rate = kAudioInfoRates[code];
    }
    audio.channelPairs = pairs;
    audio.sampleRate = rate;
}
