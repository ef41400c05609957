#include "driver/input/sdi/four_link_receiver.h"

#include "driver/board/registers/register_blocks.h"
#include "driver/input/sdi/sdi_audio.h"

namespace {

constexpr ULONG kLinkLocked = 1u << 0;
constexpr ULONG kLinkLevelB = 1u << 1;
constexpr ULONG kLinkInterlaced = 1u << 9;
constexpr ULONG kLinkPayload = 1u << 12;

// The measured duration snapped to the first standard period within (p + 1000) x 500 / 10^6.
ULONG SnapFrameDuration(ULONG measured) {
    for (ULONG i = 0; i < kFourLinkPeriodCount; ++i) {
        const ULONG p = FourLinkStandardPeriod(i);
        const ULONG distance = measured > p ? measured - p : p - measured;
        if (ULONG64{distance} <= (ULONG64{p} + 1000) * 500 / 1000000)
            return p;
    }
    return measured;
}

}  // namespace

void FourLinkReceiver::Attach(RegisterAccess* registers) {
    block_ = RegisterBlock(registers, BlockBase::kFourLinkSdiReceiver);
}

FourLinkLinkState FourLinkReceiver::ReadLink(ULONG n) const {
    const ULONG base = FourLinkRegister::kLinks + FourLinkRegister::kLinkStride * n;
    FourLinkLinkState link{};
    const ULONG status = block_.Read(base + FourLinkRegister::kLinkStatus);
    link.locked = (status & kLinkLocked) != 0;
    if (!link.locked)
        return link;
    link.levelB = (status & kLinkLevelB) != 0;
    link.rateClass = (status >> 4) & 7;
    link.interlaced = (status & kLinkInterlaced) != 0;
    if ((status & kLinkPayload) != 0)
        link.payload = St352Payload::FromWord(block_.Read(base + FourLinkRegister::kLinkPayload));
    const ULONG widths = block_.Read(base + FourLinkRegister::kLinkWidths);
    link.totalWidth = widths & 0xFFFF;
    link.activeWidth = widths >> 16;
    const ULONG f1 = block_.Read(base + FourLinkRegister::kLinkField1);
    const ULONG f2 = block_.Read(base + FourLinkRegister::kLinkField2);
    link.field1Total = f1 & 0xFFFF;
    link.field1Active = f1 >> 16;
    link.field2Total = f2 & 0xFFFF;
    link.field2Active = f2 >> 16;
    const ULONG64 ticks = block_.Read(base + FourLinkRegister::kLinkPeriod);
    const ULONG64 duration = ticks * 10000000ull / kFourLinkReferenceClockHz;
    link.frameDuration = duration > 0xFFFFFFFFull ? 0 : static_cast<ULONG>(duration);
    return link;
}

void FourLinkReceiver::Configure(const FourLinkPicture& picture) {
    const ULONG word = FourLinkConfigurationWord(picture);
    if (configured_ && word == configuration_)
        return;
    block_.Write(FourLinkRegister::kStatus, word);
    configuration_ = word;
    configured_ = true;
}

void FourLinkReceiver::Measure(InputStatusSet& records, LONG maxWidth, LONG maxHeight) {
    records.video.conversion1 = 1;
    const ULONG status = block_.Read(FourLinkRegister::kStatus);
    if ((status & FourLinkStatus::kLinkLocked) == 0 || status == 0xFFFFFFFF) {
        records.video.state = kSignalNone;
        return;
    }
    records.video.state = kSignalUnsupported;
    FourLinkLinkState links[4];
    for (ULONG n = 0; n < 4; ++n)
        links[n] = (status & (1u << n)) != 0 ? ReadLink(n) : FourLinkLinkState{};
    FourLinkPicture picture{};
    if (!DecodeFourLinkPicture(links, status, &picture)) {
        block_.Write(FourLinkRegister::kStatus, 0);
        configured_ = false;
        configuration_ = 0;
        return;
    }
    Configure(picture);

    VideoSignalStatus& video = records.video;
    SdiStatusPart& sdi = records.specific.sdi;
    sdi.sdiType = picture.sdiType;
    sdi.scanning = picture.scanning;
    sdi.bitDepth = picture.bitDepth;
    sdi.sampling = picture.sampling;
    sdi.payloadPresent = picture.payload.Empty() ? 0 : 1;
    for (ULONG i = 0; i < 4; ++i)
        sdi.payload[i] = picture.payload.bytes[i];
    video.xOffset = 0;
    video.yOffset = picture.yOffset;
    video.activeWidth = static_cast<LONG>(picture.activeWidth);
    video.totalWidth = static_cast<LONG>(picture.totalWidth);
    video.interlaced = picture.interlaced ? 1 : 0;
    video.segmented = picture.segmented ? 1 : 0;
    video.activeHeight =
        static_cast<LONG>(picture.interlaced ? (picture.field1Active + picture.field2Active) & ~1u
                                             : picture.field1Active);
    video.totalHeight =
        static_cast<LONG>(picture.field1Total + (picture.interlaced ? picture.field2Total : 0));
    video.aspectX = picture.aspectX;
    video.aspectY = picture.aspectY;
    video.colourFormat = picture.colour;
    video.frameDuration = SnapFrameDuration(picture.frameDuration);
    video.quantization = kSdiRangeLimited;
    video.saturation = kSdiRangeLimited;
    records.specific.valid = 1;
    if (video.activeWidth < 1 || video.activeHeight < 1 || video.activeWidth > maxWidth ||
        video.activeHeight > maxHeight)
        return;
    video.state = (status & FourLinkStatus::kPictureLocked) != 0 ? kSignalLocked : kSignalLocking;
    MeasureAudio(records, picture.sdiType, video.frameDuration);
}

void FourLinkReceiver::MeasureAudio(InputStatusSet& records, LONG sdiType,
                                    ULONG frameDuration) const {
    const ULONG presence = block_.Read(FourLinkRegister::kAudio);
    ULONG first = 4, second = 4;
    for (ULONG g = 0; g < 4; ++g) {
        if (((presence >> (4 * g)) & 0xF) == 0)
            continue;
        if (first == 4)
            first = g;
        else if (second == 4)
            second = g;
    }
    if (first == 4 || frameDuration == 0)
        return;
    const bool two = second != 4;
    if (!two)
        second = first;
    const bool sd = sdiType == 0;
    const ULONG word = block_.Read(FourLinkRegister::kSampleCounts + 4 * (sd ? first : first / 2));
    const ULONG count = sd || first % 2 == 0 ? word & 0xFFFF : word >> 16;
    const ULONG rate = SnapSdiSampleRate(RateFromSamplesPerFrame(count, frameDuration));
    if (rate == 0)
        return;
    AudioSignalStatus& audio = records.audio;
    audio.linearPcm = 1;
    audio.bitsPerSample = sd ? 20 : 24;
    audio.sampleRate = rate;
    audio.channelStatusPresent = 1;
    for (UCHAR& b : audio.channelStatus)
        b = 0;
    FinishSdiAudio(audio, two, static_cast<UCHAR>(second << 4 | first << 2 | 1));
}
