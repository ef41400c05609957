// The analog side of the combined analog/HDMI front-end chip on the board's I2C bus (port 0):
// its initialisation, the sync slicer, the selection of the RGB or component input, the sampling
// clock and phase, and the sync measurement of its measurement map. Every failed read counts as
// 0xFF.
#pragma once

#include "driver/board/bus/i2c_bus.h"
#include "driver/input/timing/sync_measurement.h"
#include "driver/input/timing/timing_record.h"

// The chip's maps by bus address (8-bit form).
namespace FrontEndMap {
inline constexpr UCHAR kIo = 0x40;
inline constexpr UCHAR kMeasurement = 0x44;
inline constexpr UCHAR kVbi = 0x48;
inline constexpr UCHAR kAnalog = 0x4C;
}  // namespace FrontEndMap

inline constexpr ULONG kFrontEndChipPort = 0;
inline constexpr ULONG kFrontEndInitEntries = 75;
// "VideoSyncSliceLevel" limits.
inline constexpr ULONG kSliceLevelMin = 300, kSliceLevelMax = 600;

struct FrontEndWrite {
    UCHAR address;
    UCHAR reg;
    UCHAR value;
};
// The initialisation written when the input object starts, in order.
extern const FrontEndWrite kFrontEndInitTable[];

// The analog front end's register 0x16 for a slice level (clamped to 300..600): the level in
// steps of 75/8 below 600, at least 0, with the enable bit.
UCHAR SliceLevelRegister(ULONG level);

// The sampling clock's line length: the line period in ticks of the 28.636 MHz reference.
// 0 when the line count is 0.
ULONG SamplingLineLength(ULONG frameDuration, ULONG vTotal);

class FrontEndChip {
  public:
    // `bus` null: reads fail and writes go nowhere.
    void Attach(I2cAccess* bus) { bus_ = bus; }

    UCHAR Read(UCHAR map, UCHAR reg);
    bool TryRead(UCHAR map, UCHAR reg, UCHAR* value);
    void Write(UCHAR map, UCHAR reg, UCHAR value);

    void WriteInitTable();
    void SetSliceLevel(ULONG level);
    // Routes the RGB (VGA) or the component input to the converters.
    void SelectInput(bool component);
    // Puts the chip back on its digital (HDMI) path, as the HDMI side's set-up leaves it: the
    // analog selection's input and output modes would otherwise stay in force.
    void SelectDigitalPath();
    // Nothing is written when any of the three numbers is zero.
    void ProgramSamplingClock(ULONG hTotal, ULONG vTotal, ULONG frameDuration, bool interlaced);

    void WriteSamplingPhase(ULONG phase);
    // False when the chip cannot be read.
    bool ReadSamplingPhase(ULONG* phase);
    void WriteHorizontalAlignment(UCHAR value);
    // The clamp and filter setting for the line count: short rasters (below 750 lines) and
    // long ones differ.
    void WriteLineRangeSetting(bool component, ULONG totalLines);
    // The measurement path's colour setting for an RGB or a YUV picture.
    void WriteColourSetting(bool rgb);
    bool VideoLocked();

    // The sync measurement of the measurement map; false (and all zero) when it reports none.
    bool MeasureSync(SyncMeasurement* out);

    // A line-21 caption pair the VBI decoder holds (first byte in the high half), taken and
    // acknowledged; false when there is none. The interrupt's caption status is cleared either
    // way.
    bool TakeCaption(USHORT* pair);

  private:
    I2cAccess* bus_ = nullptr;
};
