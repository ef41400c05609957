// The analog side of the combined analog/HDMI front end. The chip routes its VGA (RGB) or
// component (YPbPr) connector to the converters while the analog path is selected (IO 0x00 =
// 0x07; analog-front-end 0x03 bit 6 picks the component connector) and then reports the sync
// at that connector in its measurement map:
//
//   measurement 0xB1  bit 7 lines measured, bit 6 interlaced
//   measurement 0xB3  bits 7..3 V sync width; bits 2..0 with 0xB4: lines of a progressive frame
//                     minus one, or of one field (without its half line) minus one
//   measurement 0xB5  bit 7 sync found; bits 4..3 both set: H sync positive, bits 6..5 both
//                     set: V sync positive; bits 1..0: 1 separate, 2 composite, 3 embedded
//   measurement 0xB8 bits 4..0, 0xB9: the field period in ticks of 28.636 MHz / 256
//   IO 0x42 bit 2     the sampling clock is locked to the line: IO 0x16 bits 4..0 and 0x17 hold
//                     an H total, measurement 0x8F bits 2..0 and 0x90 the line length within two
//                     ticks of 28.636 MHz of the real line, and 0xAB, 0xAC bits 7..4 the frame's
//                     lines within one
//
// The programmed H total (IO 0x16, 0x17) sets how many pixels a line is sampled with; the
// sampling phase is analog-front-end 0xC8 bits 5..0.
//
// Line-21 captions: a pair the VBI decoder caught (SendCaption) reads as VBI 0x41 (first byte),
// 0x42 (second) with 0x40 bits 1..0 = 01, until VBI 0x78 is written with 1; it sets IO 0x51
// bit 0 and IO 0x52 (pending), cleared by writing the bits to IO 0x53, and asserts the chip's
// caption interrupt output while IO 0x51 bit 0 is set. Everything else of the HDMI side is the
// receiver chip's.
//
// The standard-definition decoder (maps 0x90 and 0x94) takes the composite connector while IO
// 0x00 = 0x01 and the S-Video connector while it is 0x09, and reports the signal there:
//
//   decoder 0x5A  bit 0 a signal at the routed connector
//   decoder 0x56  bit 0 not (yet) locked: the decoder locks kTvLockDelay after the signal
//                 appears or the connector is routed
//   decoder 0x52  bits 3..0 the standard once locked: 0 NTSC-M, 2 NTSC-4.43, 3 SECAM-60, 4 PAL-M,
//                 6 PAL-60, 12 PAL-N, 14 PAL-B/G/H/I/D, 15 SECAM; 1 or 13 for a 525- or 625-line
//                 signal without a colour burst
//   decoder 0x59  bit 3 a 50 Hz signal, once locked
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "sim/chips/analog_source.h"
#include "sim/chips/receiver_chip.h"
#include "sim/signal/tv_signal.h"

namespace qn::sim {

class AnalogFrontEndChip : public ReceiverChip {
  public:
    static constexpr int kAnalogMap = 6, kVbiMap = 8, kDecoderMap = 9;

    explicit AnalogFrontEndChip(uint8_t ioAddress);

    // The source at one of the analog connectors (null unplugs it).
    void ConnectAnalog(const AnalogSignal* signal);
    const AnalogSignal* Analog() const { return connected_ ? &signal_ : nullptr; }
    // The source at the composite or S-Video connector (null unplugs it; one TV source at a time).
    void ConnectTv(const TvSignal* signal);
    // The decoder's path is selected, the routed connector has a source, and it has locked.
    bool TvLocked() const;

    // The analog path is selected and the connector it routes has a source.
    bool AnalogActive() const;
    // What the driver programmed (0: no H total yet).
    uint32_t SampledHTotal() const { return hTotal_.load(); }
    const std::atomic<uint32_t>* SampledHTotalCell() const { return &hTotal_; }
    unsigned SamplingPhase() const { return Get(kAnalogMap, 0xC8) & 0x3F; }
    bool ClockLocked() const;

    // The VBI decoder catches a caption pair (first byte in the low half).
    void SendCaption(uint16_t pair);
    // Called with the caption interrupt output's level whenever it changes.
    void OnCaptionInterrupt(std::function<void(bool)> observer) {
        captionInterrupt_ = std::move(observer);
    }

  protected:
    bool OnWrite(int map, uint8_t reg, uint8_t value) override;
    uint8_t OnRead(int map, uint8_t reg) override;

  private:
    bool RoutedComponent() const { return (Get(kAnalogMap, 0x03) & 0x40) != 0; }
    int AnalogStatus(int map, uint8_t reg) const;
    // A TV source at the connector the decoder's path routes.
    bool TvPresent() const;
    int TvStatus(int map, uint8_t reg) const;

    void SetCaptionStatus(bool pending);

    bool connected_ = false;
    AnalogSignal signal_{};
    TvInput tv_;
    bool captionHeld_ = false;    // the decoder holds a pair
    bool captionStatus_ = false;  // IO 0x51 bit 0
    uint16_t caption_ = 0;
    std::function<void(bool)> captionInterrupt_;
    std::atomic<uint32_t> hTotal_{0};
};

}  // namespace qn::sim
