#include "driver/input/sdi/sdi_block_receiver.h"

#include "driver/board/registers/register_blocks.h"
#include "driver/input/sdi/sdi_audio.h"
#include "driver/input/sdi/st352.h"

namespace {

constexpr SdiBlockStandard kStandards[10] = {{1920, 1080}, {1280, 720}, {2048, 1080}, {1920, 1080},
                                             {0, 0},       {0, 0},      {0, 0},       {0, 0},
                                             {720, 487},   {720, 576}};

constexpr ULONG kMaxPictureRateCode = 11;
constexpr LONG kSd525Lines = 487;

bool Has(ULONG status, ULONG bits) {
    return (status & bits) == bits;
}

LONG Sum16(ULONG word) {
    return static_cast<LONG>((word & 0xFFFF) + (word >> 16));
}

bool Is422(LONG e) {
    return e == 0 || e == 4 || e == 8;
}
bool Is444(LONG e) {
    return e == 1 || e == 2 || e == 5 || e == 6 || e == 9 || e == 10;
}

ULONG LinkModeOf(ULONG status, LONG sdiType, LONG sampling, LONG bitDepth) {
    if (Has(status, SdiBlockStatus::kSd))
        return SdiLinkMode::kSd;
    if (Has(status, SdiBlockStatus::kHd))
        return SdiLinkMode::kHd;
    if (Has(status, SdiBlockStatus::k6g))
        return SdiLinkMode::k6g;
    const bool levelB = Has(status, SdiBlockStatus::kLevelB);
    const ULONG deep = bitDepth > 1 ? 1 : 0;
    if (Is422(sampling)) {
        if (levelB)
            return sdiType == SdiType::k3gDualStream ? SdiLinkMode::kHd
                                                     : SdiLinkMode::kLevelB422 + deep;
        return SdiLinkMode::kLevelA422 + deep;
    }
    if (Is444(sampling))
        return (levelB ? SdiLinkMode::kLevelB444 : SdiLinkMode::kLevelA444) + deep;
    return SdiLinkMode::kNone;
}

}  // namespace

SdiBlockStandard SdiBlockStandardOf(ULONG code) {
    return code < 10 ? kStandards[code] : SdiBlockStandard{0, 0};
}

void SdiBlockReceiver::Attach(RegisterAccess* registers) {
    block_ = RegisterBlock(registers, BlockBase::kSdiReceiver);
}

void SdiBlockReceiver::Measure(InputStatusSet& records, LONG maxWidth, LONG maxHeight) {
    records.video.conversion1 = 1;
    const ULONG status = block_.Read(SdiBlockRegister::kStatus);
    if (!Has(status, SdiBlockStatus::kCarrier | SdiBlockStatus::kLocked) || status == 0xFFFFFFFF) {
        records.video.state = kSignalNone;
        return;
    }
    records.video.state = kSignalUnsupported;
    if (!MeasureVideo(records, status, maxWidth, maxHeight))
        return;
    MeasureSdiBlockAudio(
        block_, records,
        linkMode_ == SdiLinkMode::kLevelB422 && Has(status, SdiBlockStatus::kLevelB));
}

bool SdiBlockReceiver::MeasureVideo(InputStatusSet& records, ULONG status, LONG maxWidth,
                                    LONG maxHeight) {
    VideoSignalStatus& video = records.video;
    SdiStatusPart& sdi = records.specific.sdi;
    const ULONG standardCode = (status >> 16) & 0xF;
    const ULONG rateCode = (status >> 20) & 0xF;
    const SdiBlockStandard standard = SdiBlockStandardOf(standardCode);
    if (standard.width == 0 || rateCode > kMaxPictureRateCode || PictureRatePeriod(rateCode) == 0)
        return false;

    LONG width = static_cast<LONG>(block_.Read(SdiBlockRegister::kActiveWidth) & 0xFFFF);
    LONG lines = Sum16(block_.Read(SdiBlockRegister::kActiveLines));
    LONG totalWidth = static_cast<LONG>(block_.Read(SdiBlockRegister::kTotalWidth) & 0xFFFF);
    LONG totalLines = Sum16(block_.Read(SdiBlockRegister::kTotalLines));
    if (lines != standard.lines && !(standard.lines == 1080 && lines == 1035))
        return false;
    // Half-width samples (4:4:4 on a 4:2:2 interface) count every pixel twice.
    const bool halfWidth = Has(status, SdiBlockStatus::kHalfWidth) && width == 2 * standard.width;
    if (width != standard.width && !halfWidth)
        return false;

    const bool sd = Has(status, SdiBlockStatus::kSd);
    const bool sixG = !sd && Has(status, SdiBlockStatus::k6g);
    const bool hd = !sd && !sixG && Has(status, SdiBlockStatus::kHd);
    const bool levelB = !sd && !sixG && !hd && Has(status, SdiBlockStatus::kLevelB);
    const bool progressive = Has(status, SdiBlockStatus::kProgressive);
    sdi.sdiType = sd       ? SdiType::kSd
                  : sixG   ? SdiType::k6g
                  : hd     ? SdiType::kHd
                  : levelB ? SdiType::k3gLevelB
                           : SdiType::k3gLevelA;
    video.aspectX = sd ? 4 : 16;
    video.aspectY = sd ? 3 : 9;
    video.colourFormat = sd ? kSdiColourBt601 : kSdiColourBt709;
    sdi.bitDepth = kSdiDepth10;
    sdi.scanning = progressive ? kSdiProgressive : kSdiInterlaced;
    sdi.sampling = halfWidth ? 1 : 0;
    sdi.payloadPresent = Has(status, SdiBlockStatus::kPayloadPresent) ? 1 : 0;
    video.interlaced = progressive ? 0 : 1;
    ULONG duration = PictureRatePeriod(rateCode);
    if (halfWidth) {
        width /= 2;
        totalWidth /= 2;
    }
    if (sixG) {
        width *= 2;
        lines *= 2;
        totalWidth *= 2;
        totalLines *= 2;
    }

    if (sdi.payloadPresent != 0) {
        const St352Payload payload =
            St352Payload::FromWord(block_.Read(SdiBlockRegister::kPayload));
        const St352Fields f = StoreSt352(payload, sdi);
        if (f.valid) {
            if (f.payloadAspect) {
                video.aspectX = f.aspectX;
                video.aspectY = f.aspectY;
            }
            if (f.rgb)
                video.colourFormat = kSdiColourRgb;
            if (f.sdiType8)
                sdi.sdiType = SdiType::kType8;
            const bool simple = f.sampling == 0 && f.bitDepth < 2;
            if (halfWidth && levelB) {
                if (f.standard >= 11 && f.standard <= 13)
                    sdi.sdiType = SdiType::k3gDualStream;
                else if (f.standard == 10 && simple) {
                    duration /= 2;
                    sdi.scanning = kSdiProgressive;
                    video.interlaced = 0;
                }
            } else if (hd && f.standard == 7) {
                sdi.sdiType = SdiType::kHdDualLink1 + ((payload.Byte(4) >> 6) & 1);
                if (simple) {
                    video.interlaced = 1;
                    sdi.scanning = kSdiInterlaced;
                }
            }
        }
    }

    linkMode_ = LinkModeOf(status, sdi.sdiType, sdi.sampling, sdi.bitDepth);
    if (linkMode_ != SdiLinkMode::kNone)
        block_.Write(SdiBlockRegister::kLinkMode, linkMode_);

    video.xOffset = 0;
    video.yOffset = 0;
    if (lines == kSd525Lines) {
        lines = 480;
        video.yOffset = 4;
    }
    video.activeWidth = width;
    video.activeHeight = lines;
    video.totalWidth = totalWidth;
    video.totalHeight = totalLines;
    video.frameDuration = duration;
    if (width < 1 || lines < 1 || width > maxWidth || lines > maxHeight)
        return false;
    video.segmented = video.interlaced != 0 && sdi.scanning == kSdiSegmentedFrame ? 1 : 0;
    video.quantization = kSdiRangeLimited;
    video.saturation = kSdiRangeLimited;
    video.state = kSignalLocked;
    records.specific.valid = 1;
    return true;
}

void MeasureSdiBlockAudio(const RegisterBlock& block, InputStatusSet& records, bool halveRate) {
    const ULONG audioStatus = block.Read(SdiBlockRegister::kAudioStatus);
    const ULONG groups = audioStatus & SdiAudioStatus::kGroups;
    if (groups == 0)
        return;
    ULONG first = 4, second = 4;
    for (ULONG g = 0; g < 4; ++g) {
        if ((groups & (1u << g)) == 0)
            continue;
        if (first == 4)
            first = g;
        else if (second == 4)
            second = g;
    }
    const bool two = second != 4;
    if (!two)
        second = first;
    block.Write(SdiBlockRegister::kAudioSelect, (second & 3) << 2 | (first & 3));

    AudioSignalStatus& audio = records.audio;
    const bool channelStatus = (audioStatus & SdiAudioStatus::kChannelStatusPresent) != 0;
    if ((audioStatus & SdiAudioStatus::kChannelStatusChanged) != 0)
        block.Write(SdiBlockRegister::kAudioStatus, SdiAudioStatus::kChannelStatusChanged);
    ULONG64 measured = RateFromSamplesPerFrame(audioStatus >> SdiAudioStatus::kSamplesShift,
                                               records.video.frameDuration);
    if (halveRate)
        measured /= 2;
    const ULONG snapped = SnapSdiSampleRate(measured);
    ULONG rate = snapped;
    if (channelStatus) {
        UCHAR cs[24];
        for (ULONG w = 0; w < 6; ++w) {
            const ULONG word = block.Read(SdiBlockRegister::kChannelStatus + 4 * w);
            for (ULONG b = 0; b < 4; ++b)
                cs[4 * w + b] = static_cast<UCHAR>(word >> (8 * b));
        }
        const ChannelStatusAudio decoded = DecodeChannelStatus(cs);
        audio.channelStatusPresent = 1;
        for (ULONG i = 0; i < 24; ++i)
            audio.channelStatus[i] = cs[i];
        audio.linearPcm = decoded.linearPcm ? 1 : 0;
        audio.bitsPerSample = decoded.bitsPerSample;
        rate = ChooseSdiSampleRate(snapped, decoded.sampleRate);
    } else {
        audio.linearPcm = 1;
        audio.bitsPerSample = 24;
    }
    if (rate == 0) {
        records.audio = NoAudioStatus();
        return;
    }
    audio.sampleRate = rate;
    FinishSdiAudio(audio, two, 1);
}
