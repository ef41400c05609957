// A simulated composite (CVBS) or S-Video source: its TV standard, whether it sends a colour
// burst, and the picture a standard-definition decoder makes of it.
//
// A decoder outputs 720 samples of 13.5 MHz video a line in a 525-line (858 samples a line,
// 59.94 fields a second) or 625-line (864 samples, 50 fields) raster; where the active picture
// sits in that raster is the decoder's own (TvRaster). Without a colour burst the decoder's
// colour killer leaves only the brightness: the colour-difference samples are neutral.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/video/signal_source.h"

namespace qn::sim {

enum class TvStandard : uint8_t {
    NtscM,
    Ntsc443,
    PalM,
    Pal60,
    PalN,
    PalBghid,  // PAL-B/G/H/I/D
    Secam,
    Secam60,
};

enum class TvConnector : uint8_t { Composite, SVideo };

struct TvSignal {
    TvStandard standard = TvStandard::NtscM;
    TvConnector connector = TvConnector::Composite;
    bool colourBurst = true;

    // 625 lines and 50 fields a second (PAL-B/G/H/I/D, PAL-N, SECAM); else 525 lines at 59.94.
    bool Lines625() const;
};

// "cvbs:<standard>[,noburst]" or "svideo:<standard>[,noburst]", the standards being "ntsc",
// "ntsc-443", "pal-m", "pal-60", "pal-n", "pal", "secam" and "secam-60". False on an error, with
// `error` set.
bool ParseTvSource(const std::string& text, TvSignal* signal, std::string* error);
// The standard's name as the parser takes it.
const char* TvStandardName(TvStandard standard);

// How long a standard-definition decoder takes to lock to a signal that appears at its input (or
// after it is reset or switched to another connector), in 100 ns units: a few fields.
inline constexpr int64_t kTvLockDelay = 80 * 10000;

// The signal at a decoder's input and when the decoder will have locked to it.
class TvInput {
  public:
    // A new signal (null: nothing plugged in); the lock starts again.
    void Connect(const TvSignal* signal);
    // The decoder starts its lock again (reset, another connector).
    void Relock();
    const TvSignal* Signal() const { return signal_ ? &*signal_ : nullptr; }
    // A signal is there and the decoder has locked to it.
    bool Locked() const;

  private:
    std::optional<TvSignal> signal_;
    int64_t lockAt_ = 0;
};

// Where a decoder puts the active picture in its output: the first active sample of a line and
// the first active line of each field.
struct TvPicturePlace {
    uint16_t hStart;
    uint16_t fieldStart;
};
// The decoder's output raster for a 525- or 625-line signal, the picture where `place` says.
// Both fields get the same number of lines (262 or 312), the clock makes the field rate exact.
SignalTiming TvRaster(bool lines625, const TvPicturePlace& place);

// The test pattern (BT.601, limited range) over the decoder's output raster; grey only without a
// colour burst.
class TvPictureSource : public SignalSource {
  public:
    TvPictureSource(const TvSignal& signal, const TvPicturePlace& place);

    void DrawLine(const FieldStamp& stamp, uint32_t line, uint32_t column, uint32_t count,
                  uint32_t* out) override;

    const TvSignal& Signal() const { return signal_; }

  private:
    TvSignal signal_;
    TestPatternSource pattern_;
};

}  // namespace qn::sim
