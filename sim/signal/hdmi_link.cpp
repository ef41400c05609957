/*
 * Turns the description of a link into what crosses it: clock rate, carried raster, InfoFrame
 * packets, N and CTS, and channel-status bytes. The functions keep no state. The InfoFrame
 * builders fill only a payload, indexed from the first byte after the checksum, and pass it to
 * Packet, which adds the header. For a frame-packed picture the order matters: LinkRaster raises
 * the pixel clock, the TMDS rate must be taken from that raster, and CTS from that rate.
 */
#include "sim/signal/hdmi_link.h"

#include <algorithm>
#include <cstring>

namespace qn::sim {

uint64_t TmdsCharacterRateHz(const SignalTiming& timing, const HdmiLink& link) {
    const uint64_t pixel = timing.pixelClockHz;
    const unsigned depth = std::clamp(link.depth, 8u, 16u);
    switch (link.encoding) {
        case PixelEncoding::Ycbcr422:
            return pixel;
        case PixelEncoding::Ycbcr420:
            // Multiplying before dividing keeps the fraction, and the 64-bit product cannot
            // overflow: 594 MHz at 10 bits gives 371.25 MHz.
            return pixel * depth / 16;
        default:
            return pixel * depth / 8;
    }
}

SignalTiming LinkRaster(const SignalTiming& timing, Layout3d layout) {
    if (layout != Layout3d::FramePacking || timing.interlaced)
        return timing;
    // Both views, with a vertical blanking's worth of active space between them.
    SignalTiming packed = timing;
    const uint32_t blank = uint32_t{timing.vFrontPorch} + timing.vSync + timing.vBackPorch;
    // With 1080 active and 45 blanking lines this gives 2205; the packed raster's own 45 blanking
    // lines follow, so 1125 total lines become 2250. The clock below scales by the same ratio,
    // 74.25 to 148.5 MHz, which keeps the frame rate.
    packed.vActive = static_cast<uint16_t>(2 * timing.vActive + blank);
    packed.pixelClockHz =
        static_cast<uint32_t>(uint64_t{timing.pixelClockHz} * packed.VTotal() / timing.VTotal());
    return packed;
}

std::vector<uint8_t> Packet(uint8_t type, uint8_t version, std::vector<uint8_t> payload) {
    std::vector<uint8_t> p(4 + payload.size(), 0);
    p[0] = type;
    p[1] = version;
    p[2] = static_cast<uint8_t>(payload.size());
    for (size_t i = 0; i < payload.size(); ++i)
        p[4 + i] = payload[i];
    uint8_t sum = 0;
    for (uint8_t b : p)
        sum = static_cast<uint8_t>(sum + b);
    // The checksum byte was still zero while summing, so this value brings the total to zero
    // modulo 256. A sum of 0 gives 0x100, which the cast turns into 0.
    p[3] = static_cast<uint8_t>(0x100 - sum);
    return p;
}

bool ChecksumValid(const std::vector<uint8_t>& packet) {
    uint8_t sum = 0;
    for (uint8_t b : packet)
        sum = static_cast<uint8_t>(sum + b);
    return sum == 0;
}

std::vector<uint8_t> AviInfoFrame(const HdmiLink& link, const SignalColour& colour) {
    std::vector<uint8_t> pb(13, 0);
    const bool rgb = link.encoding == PixelEncoding::Rgb;
    const bool full = colour.range == QuantRange::Full;
    pb[0] = static_cast<uint8_t>(static_cast<unsigned>(link.encoding) << 5);
    // Colorimetry C1C0, with the extended code for BT.2020.
    uint8_t c = 0, ec = 0;
    if (!rgb) {
        switch (colour.format) {
            case ColourFormat::Bt601:
                c = 1;
                break;
            case ColourFormat::Bt2020:
                c = 3;
                ec = 6;
                break;
            default:
                c = 2;
                break;
        }
    }
    // YCbCr in the default colorimetry at 16:9 gives 0x80 | 0x20 | 0x08 = 0xA8.
    pb[1] = static_cast<uint8_t>(c << 6 | (link.pictureAspect & 3) << 4 | 0x08);
    // RGB range in Q (01 limited, 10 full); YCbCr range in YQ (00 limited, 01 full).
    const uint8_t q = rgb ? (full ? 2 : 1) : 0;
    pb[2] = static_cast<uint8_t>((link.itContent ? 0x80 : 0) | ec << 4 | q << 2);
    pb[3] = static_cast<uint8_t>(link.vic & 0x7F);
    pb[4] = static_cast<uint8_t>(!rgb && full ? 0x40 : 0);
    return Packet(InfoFrameType::kAvi, 2, std::move(pb));
}

std::vector<uint8_t> AudioInfoFrame(const LinkAudio& audio) {
    std::vector<uint8_t> pb(10, 0);
    const unsigned channels = std::clamp(audio.channels, 2u, 8u);
    // The count is sent less one, so stereo is 1 and eight channels 7.
    pb[0] = static_cast<uint8_t>(channels - 1);
    pb[1] = static_cast<uint8_t>((audio.infoFrameRateCode & 7) << 2);
    pb[3] = channels > 2 ? 0x13 : 0x00;  // channel allocation
    return Packet(InfoFrameType::kAudio, 1, std::move(pb));
}

std::vector<uint8_t> SpdInfoFrame(const char* vendor, const char* product) {
    std::vector<uint8_t> pb(25, 0);
    // The name fields are fixed at 8 and 16 bytes: longer names are cut, shorter ones stay padded
    // with zeros, and a full field has no terminator.
    std::memcpy(pb.data(), vendor, std::min<size_t>(std::strlen(vendor), 8));
    std::memcpy(pb.data() + 8, product, std::min<size_t>(std::strlen(product), 16));
    pb[24] = 0x01;  // digital set-top box
    return Packet(InfoFrameType::kSpd, 1, std::move(pb));
}

std::vector<uint8_t> VendorInfoFrame(Layout3d layout) {
    if (layout == Layout3d::None)
        return {};
    // The identifier goes least significant byte first, and the structure code sits in the top
    // four bits: side by side, 8, becomes 0x80.
    std::vector<uint8_t> pb = {0x03, 0x0C, 0x00, 0x40,
                               static_cast<uint8_t>(static_cast<unsigned>(layout) << 4)};
    if (layout == Layout3d::SideBySide)
        pb.push_back(0x00);  // horizontal subsampling
    return Packet(InfoFrameType::kVendor, 1, std::move(pb));
}

std::vector<uint8_t> HdrInfoFrame() {
    std::vector<uint8_t> pb(26, 0);
    pb[0] = 2;  // SMPTE ST 2084
    // Mastering display: BT.2020 primaries and D65 in 0.00002 units, 1000 and 0.005 cd/m2.
    const uint16_t values[] = {35400, 14600, 8500, 39850, 6550, 2300,
                               15635, 16450, 1000, 50,    1000, 400};
    // Each value goes low byte first, so 35400 (0x8A48) is sent as 0x48, 0x8A. The twelve values
    // fill bytes 2 to 25 exactly; a longer table would run past the payload.
    for (size_t i = 0; i < std::size(values); ++i) {
        pb[2 + 2 * i] = static_cast<uint8_t>(values[i]);
        pb[3 + 2 * i] = static_cast<uint8_t>(values[i] >> 8);
    }
    return Packet(InfoFrameType::kHdr, 1, std::move(pb));
}

AcrValues RecommendedAcr(unsigned sampleRate, uint64_t tmdsHz) {
    if (sampleRate == 0 || tmdsHz == 0)
        return {};
    // The recommended N for the 32, 44.1 and 48 kHz families; 128 x fs / 1000 otherwise.
    uint32_t n = 0;
    // Each base rate is tried at one, two and four times, and N grows with it: 96 kHz matches 48
    // kHz doubled and gets 12288.
    for (const unsigned base : {32000u, 44100u, 48000u}) {
        const uint32_t baseN = base == 32000 ? 4096 : base == 44100 ? 6272 : 6144;
        for (unsigned m = 1; m <= 4; m *= 2) {
            if (sampleRate == base * m)
                n = baseN * m;
        }
    }
    if (n == 0)
        n = static_cast<uint32_t>((uint64_t{sampleRate} * 128 + 500) / 1000);
    // Adding half the divisor rounds to the nearest integer: 148.5 MHz at 48 kHz with N 6144 gives
    // 148500. The result is held at the 20-bit maximum instead of wrapping.
    const uint64_t cts = (tmdsHz * n + uint64_t{64} * sampleRate) / (uint64_t{128} * sampleRate);
    return {n, static_cast<uint32_t>(std::min<uint64_t>(cts, 0xFFFFF))};
}

AcrValues LinkAcr(const LinkAudio& audio, uint64_t tmdsHz) {
    AcrValues v = RecommendedAcr(audio.sampleRate, tmdsHz);
    if (audio.n)
        v.n = *audio.n & 0xFFFFF;
    if (audio.cts)
        v.cts = *audio.cts & 0xFFFFF;
    return v;
}

// Builds the bytes whether or not `channelStatus` is set. The two formats place the same facts
// differently, so the professional branch returns before the consumer layout is touched.
std::vector<uint8_t> ChannelStatusBytes(const LinkAudio& audio) {
    std::vector<uint8_t> cs(5, 0);
    const uint8_t lengthCode = audio.bits >= 24 ? 11 : audio.bits >= 20 ? 10 : 2;
    if (audio.professional) {
        cs[0] = 0x01;
        if (!audio.linearPcm)
            cs[0] |= 0x02;
        switch (audio.sampleRate) {
            case 44100:
                cs[0] |= 0x40;
                break;
            case 48000:
                cs[0] |= 0x80;
                break;
            case 32000:
                cs[0] |= 0xC0;
                break;
            // These rates have no code in byte 0 and go in byte 4 instead: 96 kHz gives 2 << 3 =
            // 0x10. An unlisted rate leaves both fields zero.
            default: {
                struct Code {
                    unsigned rate;
                    uint8_t code;
                };
                static constexpr Code kCodes[] = {{24000, 1}, {96000, 2}, {192000, 3},
                                                  {22050, 5}, {88200, 6}, {176400, 7}};
                for (const Code& k : kCodes) {
                    if (k.rate == audio.sampleRate)
                        cs[4] = static_cast<uint8_t>(k.code << 3);
                }
            }
        }
        cs[2] = static_cast<uint8_t>(lengthCode << 2);
        return cs;
    }
    if (!audio.linearPcm)
        cs[0] |= 0x02;
    struct Code {
        unsigned rate;
        uint8_t code;
    };
    static constexpr Code kCodes[] = {{44100, 0},   {48000, 2},  {32000, 3},  {22050, 4},
                                      {24000, 6},   {88200, 8},  {768000, 9}, {96000, 10},
                                      {176400, 12}, {192000, 14}};
    // The default must be set explicitly because code 0 means 44.1 kHz; a zero byte would announce
    // that rate for an unlisted one.
    cs[3] = 1;  // not indicated
    for (const Code& k : kCodes) {
        if (k.rate == audio.sampleRate)
            cs[3] = k.code;
    }
    cs[4] = lengthCode;
    return cs;
}

}  // namespace qn::sim
