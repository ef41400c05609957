// The standard-definition decoder of the combined analog/HDMI front end, which serves its
// composite (CVBS) and S-Video inputs: routing the connector, the status poll's reading of lock,
// standard and field rate, and the per-field-rate tuning after a change.
#pragma once

#include "driver/input/analog/front_end_chip.h"
#include "driver/input/status/input_status.h"

// The decoder's maps (8-bit bus addresses).
namespace FrontEndDecoderMap {
inline constexpr UCHAR kDecoder = 0x90;
inline constexpr UCHAR kDecoderIo = 0x94;
}  // namespace FrontEndDecoderMap

class FrontEndDecoder {
  public:
    // `chip` is the front end the decoder belongs to.
    explicit FrontEndDecoder(FrontEndChip* chip) : chip_(chip) {}

    // Routes the composite or the S-Video connector through the decoder.
    void Select(bool svideo);
    // Fills the fresh records from the decoder: nothing at the connector leaves state None; a
    // signal the decoder has not locked to is Unsupported; a locked one gets the standard's
    // geometry.
    void Measure(InputStatusSet& fresh);
    // Tunes the decoder for a 50 Hz or 60 Hz signal.
    void TuneFieldRate(bool fiftyHz);

  private:
    UCHAR Read(UCHAR reg) { return chip_->Read(FrontEndDecoderMap::kDecoder, reg); }
    void Write(UCHAR reg, UCHAR value) { chip_->Write(FrontEndDecoderMap::kDecoder, reg, value); }
    void WriteIo(UCHAR reg, UCHAR value) {
        chip_->Write(FrontEndDecoderMap::kDecoderIo, reg, value);
    }

    FrontEndChip* chip_;
};
