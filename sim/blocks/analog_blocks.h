// The two board blocks beside the analog front end.
//
// Sync meter (0x200): times the VGA connector's separate H and V sync against a 125 MHz
// reference. +0 status (bit 0 valid, bit 2 interlaced, bit 3 H sync positive, bit 4 V sync
// positive), +4 V sync width (bits 15..0) and lines of a frame (bits 31..16), +8 the frame in
// reference ticks, +12 the reference in Hz. A source without separate sync, or on the
// component connector, reads as not valid.
//
// Active-area detector (0x2C0): finds where the picture lies in the sampled line and how sharp it
// is at the current sampling phase. +0 control (bit 0 enable, bit 1 RGB, bit 2 interlaced),
// +4 command (1 measure edges and sharpness, 2 measure edges, 4 stop), +8 search window
// (left | right << 16), +12 search lines (top | bottom << 16), +16 sync-width term, +20
// threshold, +24 status (bit 16 edges ready, bit 17 sharpness ready, write 1 to clear; bit 18
// tri-level sync), +28 edges (left | right << 16, sampled pixels), +32 levels (byte 1 the darkest
// colour-difference sample, byte 3 the brightest sample: an RGB signal carries no colour
// difference and reads 0x80 there), +36 sharpness, +40 interrupt (bit 0 pending; write 1 to
// acknowledge). A measurement is made one frame after it is asked for (enabling the detector
// asks for the edges); its results raise interrupt source 14 until acknowledged. Sharpness
// peaks at the source's best phase and falls by 20 a phase step either side of it.
#pragma once

#include <cstdint>

#include "sim/chips/analog_front_end.h"
#include "sim/core/register_block.h"

namespace qn::sim {

class SyncMeterBlock : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x200;
    static constexpr uint32_t kReferenceHz = 125000000;

    explicit SyncMeterBlock(const Wiring& wiring) : RegisterBlock("sync meter", 0x40, wiring) {}
    void Attach(const AnalogFrontEndChip* chip) { chip_ = chip; }

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t, uint32_t) override {}

  private:
    const AnalogSignal* Measured() const;

    const AnalogFrontEndChip* chip_ = nullptr;
};

class ActiveAreaDetectorBlock : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x2C0;
    static constexpr unsigned kInterruptBit = 14;
    static constexpr uint32_t kEdgesReady = 1u << 16, kSharpnessReady = 1u << 17,
                              kTriLevel = 1u << 18;

    explicit ActiveAreaDetectorBlock(const Wiring& wiring)
        : RegisterBlock("active-area detector", 0x40, wiring) {}
    ~ActiveAreaDetectorBlock() override;
    void Attach(const AnalogFrontEndChip* chip) { chip_ = chip; }

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    // Measurements made since the block was built, and those with a sharpness.
    unsigned Measurements() const { return measurements_; }
    // The phases sharpness was measured at, in order (the last 256).
    const std::vector<unsigned>& PhasesMeasured() const { return phases_; }
    uint32_t Control() const { return control_; }
    uint32_t Window() const { return window_; }

  private:
    void Request(bool sharpness);
    void MeasureNow();
    void SetInterrupt(bool pending);

    const AnalogFrontEndChip* chip_ = nullptr;
    uint32_t control_ = 0;
    uint32_t window_ = 0, lines_ = 0, syncTerm_ = 0, threshold_ = 0;
    uint32_t status_ = 0, edges_ = 0, levels_ = 0, sharpness_ = 0;
    bool interrupt_ = false;
    bool wantSharpness_ = false;
    Timeline::EventId pending_ = 0;
    unsigned measurements_ = 0;
    std::vector<unsigned> phases_;
};

}  // namespace qn::sim
