// What an HDMI, DVI or DisplayPort source puts on its link beyond the picture: the link mode,
// pixel encoding and deep colour that set the TMDS clock, encryption, the InfoFrames it sends
// (with correct checksums), its audio with the clock-regeneration values and the IEC 60958
// channel status, and the 3D layout of the picture.
//
// An InfoFrame packet is kept as it crosses the link: type, version, length, checksum, then
// `length` payload bytes; all of them sum to zero modulo 256.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/signal/audio_signal.h"
#include "sim/video/signal_format.h"

namespace qn::sim {

enum class LinkKind : uint8_t { Hdmi, Dvi, DisplayPort };
// The AVI InfoFrame's Y1Y0 codes.
enum class PixelEncoding : uint8_t { Rgb = 0, Ycbcr422 = 1, Ycbcr444 = 2, Ycbcr420 = 3 };
// The HDMI 3D structures the model sends (vendor-specific InfoFrame codes).
enum class Layout3d : uint8_t { None = 0xFF, FramePacking = 0, TopAndBottom = 6, SideBySide = 8 };

// InfoFrame packet types.
namespace InfoFrameType {
inline constexpr uint8_t kVendor = 0x81, kAvi = 0x82, kSpd = 0x83, kAudio = 0x84, kMpeg = 0x85,
                         kHdr = 0x87;
}

struct LinkAudio {
    unsigned sampleRate = 0;  // 0: no audio
    unsigned channels = 2;    // 2 to 8
    unsigned bits = 16;       // 16, 20 or 24
    bool linearPcm = true;
    bool professional = false;  // channel status in the professional format
    bool channelStatus = true;  // false: the source sends no channel status
    // Audio InfoFrame sampling-frequency code (0: refer to the stream).
    uint8_t infoFrameRateCode = 0;
    // N and CTS the source sends; empty: the recommended values for the rate and clock.
    std::optional<uint32_t> n, cts;
    // What the samples carry (tones, a time code).
    AudioContent content;
};

struct HdmiLink {
    LinkKind kind = LinkKind::Hdmi;
    PixelEncoding encoding = PixelEncoding::Rgb;
    unsigned depth = 8;  // bits a component: 8, 10, 12 or 16
    bool encrypted = false;
    uint8_t vic = 0;            // the AVI InfoFrame's video code
    uint8_t pictureAspect = 0;  // M1M0: 0 none, 1 4:3, 2 16:9
    bool itContent = false;
    Layout3d layout = Layout3d::None;
    bool hdr = false;  // sends the dynamic range and mastering InfoFrame
    bool sendAvi = true;
    LinkAudio audio;

    bool Hdmi() const { return kind == LinkKind::Hdmi; }
};

// The TMDS character rate of `timing` (the pixel clock of the raster the link carries) for the
// link's encoding and depth, in Hz: 4:2:2 always runs at the 8-bit rate, 4:2:0 at half the pixel
// clock.
uint64_t TmdsCharacterRateHz(const SignalTiming& timing, const HdmiLink& link);
// HDMI 2.0 rates above 340 MHz run with the 1/40 bit-clock ratio and scrambling.
inline constexpr uint64_t kScramblingAboveHz = 340000000;

// The raster the link carries for a picture of `timing` in `layout`: frame packing doubles the
// active lines and sends the vertical blanking between the two views; the half-resolution
// layouts keep the raster.
SignalTiming LinkRaster(const SignalTiming& timing, Layout3d layout);

// Packets with their checksum set.
std::vector<uint8_t> Packet(uint8_t type, uint8_t version, std::vector<uint8_t> payload);
std::vector<uint8_t> AviInfoFrame(const HdmiLink& link, const SignalColour& colour);
std::vector<uint8_t> AudioInfoFrame(const LinkAudio& audio);
std::vector<uint8_t> SpdInfoFrame(const char* vendor, const char* product);
// The HDMI vendor-specific InfoFrame (identifier 0x000C03) with the 3D structure; empty when
// the layout is None.
std::vector<uint8_t> VendorInfoFrame(Layout3d layout);
std::vector<uint8_t> HdrInfoFrame();
// True when the packet's bytes sum to zero modulo 256.
bool ChecksumValid(const std::vector<uint8_t>& packet);

// Audio clock regeneration: N and CTS with 128 x fs = TMDS x N / CTS.
struct AcrValues {
    uint32_t n = 0;
    uint32_t cts = 0;
};
AcrValues RecommendedAcr(unsigned sampleRate, uint64_t tmdsHz);
// What the source sends for its audio (its own N and CTS when it sets them).
AcrValues LinkAcr(const LinkAudio& audio, uint64_t tmdsHz);
// The first five IEC 60958 channel-status bytes for the audio.
std::vector<uint8_t> ChannelStatusBytes(const LinkAudio& audio);

}  // namespace qn::sim
