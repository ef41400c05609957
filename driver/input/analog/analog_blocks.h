// The board's two blocks beside the analog front end: the high-precision sync meter (0x200) and
// the active-area detector (0x2C0).
//
// Sync meter:
//   +0  status: bit 0 valid, bit 2 interlaced, bit 3 H sync positive, bit 4 V sync positive
//   +4  bits 15..0 V sync width (lines), bits 31..16 total lines of a frame
//   +8  frame period in ticks of the reference clock
//   +12 reference clock, Hz
//
// Active-area detector:
//   +0  control: bit 0 enable, bit 1 RGB picture, bit 2 interlaced
//   +4  command: 1 measure edges and sharpness, 2 measure edges, 4 stop (drops a measurement
//       not yet made)
//   +8  search window: left in bits 15..0, right in bits 31..16 (pixels of the sampled line)
//   +12 search lines: top in bits 15..0, bottom in bits 31..16 (lines of a field)
//   +16 sync-width term: (term x 3 / 8) << 16 | term / 8
//   +20 threshold
//   +24 status: bit 16 edges ready, bit 17 sharpness ready (write 1 to clear), bit 18 the
//       embedded sync is tri-level
//   +28 edges: left in bits 15..0, right in bits 31..16
//   +32 levels: byte 1 the darkest, byte 3 the brightest sample of the picture's
//       colour-difference channels
//   +36 sharpness
//   +40 interrupt: bit 0 pending; write 1 to acknowledge (interrupt source 14)
//
// Enabling the detector measures the edges once, on the next frame; each command measures once
// more.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/board/registers/register_blocks.h"
#include "driver/input/timing/sync_measurement.h"
#include "driver/input/timing/timing_record.h"

namespace SyncMeterRegister {
inline constexpr ULONG kStatus = 0, kLines = 4, kPeriod = 8, kReferenceClock = 12;
}

namespace DetectorRegister {
inline constexpr ULONG kControl = 0, kCommand = 4, kWindow = 8, kLines = 12, kSyncTerm = 16,
                       kThreshold = 20, kStatus = 24, kEdges = 28, kLevels = 32, kSharpness = 36,
                       kInterrupt = 40;
}

inline constexpr ULONG kDetectorEnable = 1, kDetectorRgb = 2, kDetectorInterlaced = 4;
inline constexpr ULONG kDetectorMeasureAll = 1, kDetectorMeasureEdges = 2, kDetectorStop = 4;
inline constexpr ULONG kDetectorEdgesReady = 1u << 16, kDetectorSharpnessReady = 1u << 17,
                       kDetectorTriLevel = 1u << 18;

// The measurement of the sync meter; false (all zero) when it reports none or cannot be read.
bool ReadSyncMeter(const RegisterBlock& meter, SyncMeasurement* out);

// Where the detector looks, as the status poll arms it.
struct DetectorWindow {
    ULONG left, right, top, bottom;
    bool rgb, interlaced;
    ULONG syncTerm;
    ULONG threshold;
};

class ActiveAreaDetector {
  public:
    ActiveAreaDetector() = default;
    explicit ActiveAreaDetector(RegisterAccess* access)
        : block_(access, BlockBase::kAnalogTiming) {}

    void Disable() const { block_.Write(DetectorRegister::kControl, 0); }
    void Arm(const DetectorWindow& window) const;
    void Measure(bool sharpness) const {
        block_.Write(DetectorRegister::kCommand,
                     sharpness ? kDetectorMeasureAll : kDetectorMeasureEdges);
    }
    void Stop() const { block_.Write(DetectorRegister::kCommand, kDetectorStop); }
    // Interrupt level: drops the interrupt; the results stay until taken.
    void AcknowledgeInterrupt() const { block_.Write(DetectorRegister::kInterrupt, 1); }

    ULONG Status() const { return block_.Read(DetectorRegister::kStatus); }
    void Clear(ULONG bits) const { block_.Write(DetectorRegister::kStatus, bits); }
    ULONG Edges() const { return block_.Read(DetectorRegister::kEdges); }
    ULONG Levels() const { return block_.Read(DetectorRegister::kLevels); }
    ULONG Sharpness() const { return block_.Read(DetectorRegister::kSharpness); }

  private:
    RegisterBlock block_;
};
