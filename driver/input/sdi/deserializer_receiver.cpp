/*
 * Builds the video and SDI status of one poll from two sources: the deserializer's registers give
 * lock, geometry and rate class, and the board's receiver block gives carrier, payload and audio.
 * Measure moves the state from none to unsupported to locked as its checks pass, so an early
 * return leaves the last state reached. The payload refines what the registers measured, and its
 * hold carries over from one poll to the next.
 */
#include "driver/input/sdi/deserializer_receiver.h"

#include "driver/board/registers/register_blocks.h"
#include "driver/input/sdi/sdi_block_receiver.h"

namespace {

enum class Rate { kHd, k3gA, k3gB, kSd };

// Frame duration from the totals and the line rate (the totals as the chip counts them).
ULONG DurationFromTotals(Rate rate, ULONG64 totalWidth, ULONG64 totalLines, bool fractional) {
    // The result is in 100 ns units: at 74.25 MHz a count of samples lasts samples * 1000 / 7425,
    // and the added half divisor rounds it. An HD raster of 2200 x 1125 gives 333333.
    const ULONG64 c = fractional ? 1001 : 1000;
    const ULONG64 samples = totalWidth * totalLines * c;
    switch (rate) {
        case Rate::kHd:
            return static_cast<ULONG>((samples + 3713) / 7425);
        case Rate::kSd:
            return static_cast<ULONG>((samples + 1350) / 2700);
        default:
            return static_cast<ULONG>((samples + 7425) / 14850);
    }
}

}  // namespace

void DeserializerReceiver::Attach(RegisterAccess* registers, SerialBus16* bus) {
    block_ = RegisterBlock(registers, BlockBase::kSdiReceiver);
    // Without registers the bus is dropped too; Chip then returns 0xFFFF, which Measure takes as
    // no signal.
    bus_ = registers != nullptr ? bus : nullptr;
}

bool DeserializerReceiver::CurrentPayload(ULONG status, ULONG64 now, St352Payload* payload) {
    if ((status & DeserializerStatus::kNewPayload) != 0) {
        payload_ = St352Payload::FromWord(block_.Read(SdiBlockRegister::kPayload));
        // A new report restarts the hold: a payload last reported at 1000 ms is still returned at
        // 1499 and dropped at 1500.
        payloadAt_ = now;
        held_ = true;
    } else if (held_ && now - payloadAt_ >= kPayloadHoldMilliseconds) {
        held_ = false;
    }
    if (held_)
        *payload = payload_;
    return held_;
}

void DeserializerReceiver::Measure(InputStatusSet& records, LONG maxWidth, LONG maxHeight,
                                   ULONG64 now) {
    VideoSignalStatus& video = records.video;
    SdiStatusPart& sdi = records.specific.sdi;
    video.conversion1 = 1;
    const ULONG status = block_.Read(SdiBlockRegister::kStatus);
    const USHORT lock = Chip(DeserializerRegister::kLock);
    // A value of all ones would pass the carrier and lock bit tests, so it has to be ruled out by
    // itself.
    if (status == 0xFFFFFFFF || (status & DeserializerStatus::kCarrier) == 0 || lock == 0xFFFF ||
        (lock & 3) != 3) {
        video.state = kSignalNone;
        // Forgetting the payload here keeps it from describing another signal that locks within
        // the hold time.
        held_ = false;
        return;
    }
    video.state = kSignalUnsupported;

    const ULONG activeWidth = Chip(DeserializerRegister::kActiveWidth) & 0x3FFF;
    const ULONG totalWidth = Chip(DeserializerRegister::kTotalWidth) & 0x3FFF;
    const ULONG totalLines = Chip(DeserializerRegister::kTotalLines) & 0x7FF;
    const USHORT lines = Chip(DeserializerRegister::kLines);
    const bool interlaced = (lines & (1u << 11)) != 0;
    const bool fractional = (lines & (1u << 13)) != 0;
    ULONG activeLines = (lines & 0x7FF) * (interlaced ? 2 : 1);
    Rate rate = Rate::kSd;
    switch (lines >> 14) {
        case 0:
            rate = Rate::kHd;
            break;
        case 2:
            rate = (Chip(DeserializerRegister::kLevel) & 0xF) == 0xF ? Rate::k3gA : Rate::k3gB;
            break;
        default:
            rate = Rate::kSd;
            break;
    }
    const bool threeG = rate == Rate::k3gA || rate == Rate::k3gB;
    // For SD, 1440 active of 1716 total samples become 720 of 858 pixels.
    const bool doubled = rate == Rate::kSd || (threeG && activeWidth > 2048);
    const ULONG width = doubled ? activeWidth / 2 : activeWidth;
    const ULONG total = doubled ? totalWidth / 2 : totalWidth;
    if (width < 640 || activeLines < 480 || total < width || totalLines < activeLines)
        return;

    video.interlaced = interlaced ? 1 : 0;
    sdi.sdiType = rate == Rate::kSd ? 0 : rate == Rate::kHd ? 1 : rate == Rate::k3gA ? 2 : 3;
    sdi.bitDepth = kSdiDepth10;
    sdi.scanning = interlaced ? kSdiInterlaced : kSdiProgressive;
    video.aspectX = rate == Rate::kSd ? 4 : 16;
    video.aspectY = rate == Rate::kSd ? 3 : 9;
    video.colourFormat = rate == Rate::kSd ? kSdiColourBt601 : kSdiColourBt709;
    // The duration counts the samples the chip counts: the totals before any halving.
    video.frameDuration = DurationFromTotals(rate, totalWidth, totalLines, fractional);

    St352Payload payload{};
    if (CurrentPayload(status, now, &payload)) {
        const St352Fields f = StoreSt352(payload, sdi);
        if (f.valid) {
            if (PictureRatePeriod(f.pictureRate) != 0)
                video.frameDuration = PictureRatePeriod(f.pictureRate);
            if (rate == Rate::kHd) {
                // Codes 2, 6 and 10 are RGB; 0, 1, 5 and 9 keep the colour set above; other codes
                // leave the picture unsupported.
                const LONG e = f.sampling;
                if (e == 2 || e == 6 || e == 10)
                    video.colourFormat = kSdiColourRgb;
                else if (e != 0 && e != 1 && e != 5 && e != 9)
                    return;
                if (f.standard == 7) {
                    sdi.sdiType = 5 + ((payload.Byte(4) >> 6) & 1);
                    // Such a picture is reported as interlaced with twice the period, so 166667
                    // becomes 333334.
                    if (e == 0 && f.bitDepth == kSdiDepth10) {
                        video.interlaced = 1;
                        sdi.scanning = kSdiInterlaced;
                        video.frameDuration *= 2;
                    }
                }
            } else if (threeG && f.sampling == 0) {
                if (f.standard == 12) {
                    sdi.sdiType = 4;
                    video.interlaced = f.scanning == kSdiProgressive ? 0 : 1;
                } else if (f.standard == 11) {
                    sdi.sdiType = 4;
                    video.interlaced = 0;
                    sdi.scanning = kSdiProgressive;
                }
            }
        }
    }

    video.xOffset = 0;
    video.yOffset = 0;
    // The crop is even: of 488 lines, 4 are skipped above and 4 below the 480 kept.
    if (activeLines == 488) {
        activeLines = 480;
        video.yOffset = 4;
    }
    video.activeWidth = static_cast<LONG>(width);
    video.activeHeight = static_cast<LONG>(activeLines);
    video.totalWidth = static_cast<LONG>(total);
    video.totalHeight = static_cast<LONG>(totalLines);
    // The geometry is stored before this test, so an oversized picture still shows its size while
    // its state stays unsupported.
    if (video.activeWidth > maxWidth || video.activeHeight > maxHeight)
        return;
    video.segmented = video.interlaced != 0 && sdi.scanning == kSdiSegmentedFrame ? 1 : 0;
    video.quantization = kSdiRangeLimited;
    video.saturation = kSdiRangeLimited;
    video.state = kSignalLocked;
    records.specific.valid = 1;
    MeasureSdiBlockAudio(block_, records, false);
}
