// A simulated VGA or component source: the raster it sends (its real H and V timing, which may
// differ from any standard), how it carries sync, its polarities, and the picture, a test
// pattern in RGB (VGA) or YPbPr (component).
//
// The front end samples each line with the H total the driver programs: SampledSource draws the
// pattern as those samples see it, so a capture window set in sampled pixels shows the
// picture where it really is. With tri-level sync the front end's line starts one sync width
// before the sync pulse (the pulse's first half), so the picture begins one sync width later in
// the sampled line than with bi-level sync.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/video/signal_source.h"

namespace qn::sim {

enum class AnalogSync : uint8_t {
    Separate,   // H and V on their own lines
    Composite,  // both on the H line
    OnGreen,    // bi-level sync on the green (or Y) channel
    TriLevel,   // tri-level sync on Y
};

enum class AnalogConnector : uint8_t { Vga, Component };

struct AnalogSignal {
    SignalTiming timing;
    AnalogSync sync = AnalogSync::Separate;
    bool hPositive = false;
    bool vPositive = false;
    AnalogConnector connector = AnalogConnector::Vga;
    // The sampling phase (0..63) at which the picture is sharpest.
    unsigned bestPhase = 37;
    // Text the picture shows (SignalSource::SetCaption).
    std::vector<std::string> caption;

    bool Embedded() const { return sync == AnalogSync::OnGreen || sync == AnalogSync::TriLevel; }
    // Lines of a frame: an interlaced analog frame carries a half line in each field.
    uint32_t LinesPerFrame() const {
        return timing.interlaced ? 2 * timing.VTotal() + 1 : timing.VTotal();
    }
    // A frame (two fields when interlaced) in 100 ns units, as the raster runs.
    double FrameUnits() const { return timing.PeriodUnits() * (timing.interlaced ? 2 : 1); }
    // RGB full range on VGA; YPbPr (BT.709 above 749 lines, else BT.601) on component.
    SignalColour Colour() const;
    // Where the picture lies in a line sampled with `hTotal` pixels (0: the source's own H
    // total): first and last sampled pixel.
    uint32_t SampledLeft(uint32_t hTotal) const;
    uint32_t SampledRight(uint32_t hTotal) const;
};

// Parses a source description: "vga:1280x1024p60", "vga:1920x1080p60,cvt-rb",
// "component:1920x1080i60", "component:720x480i59.94", with options after commas: "cvt-rb",
// "composite" or "sog" (sync on green), "hpos", "vpos", "hshift=N" (the picture N pixels later
// in the line), "phase=N" (the sharpest phase). Standard rasters come from the CTA-861 and DMT
// figures for the common sizes; others are made with CVT. Empty on an error, with `error` set.
bool ParseAnalogSource(const std::string& text, AnalogSignal* signal, std::string* error);

// What the capture engine samples: the pattern, resampled to the front end's H total, with
// components 0 and 2 as the converters deliver them: (v + 1024) / 2 for R and B, (v + 512) / 2
// for Cr and Cb, which the capture's colour-conversion words 2 and 0xFC00 or 0xFE00 undo.
class SampledSource : public SignalSource {
  public:
    // `hTotal` is read on every line: the front end's programmed H total (0: not programmed).
    SampledSource(const AnalogSignal& signal, const std::atomic<uint32_t>* hTotal);

    void DrawLine(const FieldStamp& stamp, uint32_t line, uint32_t column, uint32_t count,
                  uint32_t* out) override;

    const AnalogSignal& Signal() const { return signal_; }
    TestPatternSource& Pattern() { return pattern_; }

  private:
    AnalogSignal signal_;
    TestPatternSource pattern_;
    const std::atomic<uint32_t>* hTotal_;
    std::vector<uint32_t> line_;
};

}  // namespace qn::sim
