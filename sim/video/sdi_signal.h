// What an SDI source sends besides its picture: the rate class and link arrangement, the ST 352
// payload of each link, embedded audio groups with their channel status, and the raster as the
// receivers count it. Ancillary packets (captions, time code) are sent one at a time through the
// function (Function::SendAncillary).
//
// SDI receivers deliver the active picture only, so an SDI raster puts all of its blanking after
// the active samples and lines (no sync, no back porch): the capture window starts at column and
// line 0. The 525-line raster is the exception: its 487 active lines carry the 480-line picture
// from the third line of each field on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/signal/audio_signal.h"
#include "sim/video/signal_format.h"

namespace qn::sim {

enum class SdiRate : uint8_t { Sd, Hd, G3A, G3B, G6, G12 };
enum class SdiLinks : uint8_t { Single = 1, Dual = 2, Quad = 4 };

// Each audio group carries four channels. A receiver hears the first two present groups: the
// first one's channels are channels 0 to 3 of what it hears, the second one's 4 to 7, with the
// tones (and time code) of `content` on those channels.
struct SdiAudio {
    uint8_t groups = 0;  // bit g: audio group g present (0 to 3)
    uint32_t sampleRate = 48000;
    bool channelStatus = true;  // professional channel status with the rate and 24-bit words
    AudioContent content;
};

struct SdiSignal {
    SdiRate rate = SdiRate::Hd;
    SdiLinks links = SdiLinks::Single;
    SignalTiming timing;  // the whole picture (all links together)
    bool psf = false;     // a progressive picture sent as two segments
    bool rgb444 = false;  // 4:4:4 RGB instead of 4:2:2 YCbCr
    bool deep = false;    // 12 bits instead of 10
    bool aspect43 = false;
    std::optional<std::array<uint8_t, 4>> payload;  // default: built from the fields above
    bool sendsPayload = true;
    SdiAudio audio;

    // The payload of link `link` (0 for a single link): the given one or the one the fields give.
    std::array<uint8_t, 4> PayloadOf(unsigned link) const;
    // The ST 352 picture-rate code of the picture's frame rate (0 when none fits).
    uint8_t PictureRateCode() const;
    // The frame period in 100 ns units.
    double FramePeriodUnits() const;
    // Audio samples per frame of a group.
    uint32_t SamplesPerFrame() const;
    // The 24 channel status bytes the groups carry.
    std::array<uint8_t, 24> ChannelStatusBytes() const;
    // The embedded audio a receiver hears from the first two present groups (empty without a
    // group or a rate).
    std::optional<AudioSignal> HeardAudio() const;

    // A picture as an SDI source sends it: `w` x `h` at `fps` frames a second (1000/1001 when
    // `fractional`), interlaced or not, with blanking after the active area.
    static SignalTiming Raster(uint16_t w, uint16_t h, double fps, bool interlaced);
    // Parses "1920x1080p59.94[,3g-a|3g-b|hd|sd|6g|12g][,dual|quad][,psf][,rgb][,12bit]
    // [,audio=<rate>[x<channels>]]" (rates 32000, 44100, 48000, 96000 and 192000; 4, 8, 12 or
    // 16 channels, four to a group, 4 when not given): false on anything else.
    static bool Parse(const std::string& text, SdiSignal* signal);
};

}  // namespace qn::sim
