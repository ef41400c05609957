/*
 * Controls the decoder through the shared front-end chip, whose IO and analog maps route the
 * connector while the decoder's own maps set up decoding. Select() comes first, Measure() then
 * reads what arrived, and TuneFieldRate() adapts the decoder to the field rate found.
 */
#include "driver/input/composite/front_end_decoder.h"

#include "driver/input/composite/tv_standard.h"

namespace {

using FrontEndDecoderMap::kDecoderIo;
using FrontEndMap::kAnalog;
using FrontEndMap::kIo;

constexpr TvPictureOffsets kFrontEndOffsets{138, 38, 126, 30};

struct RegisterValue {
    UCHAR reg;
    UCHAR value;
};

}  // namespace

void FrontEndDecoder::Select(bool svideo) {
    chip_->Write(kIo, 0xFF, 0x08);
    chip_->Write(kIo, 0x01, 0x80);
    Write(0x12, 0x00);
    // Read back first, so that only bit 6 is set and the register's other bits survive.
    chip_->Write(kDecoderIo, 0x39, static_cast<UCHAR>(chip_->Read(kDecoderIo, 0x39) | 0x40));
    Write(0x0E, 0x21);
    chip_->Write(kAnalog, 0x01, 0x06);
    if (svideo) {
        chip_->Write(kIo, 0x00, 0x09);
        chip_->Write(kAnalog, 0x00, 0x0A);
        chip_->Write(kAnalog, 0x02, 0x86);
        chip_->Write(kAnalog, 0x03, 0xA0);
        chip_->Write(kAnalog, 0x04, 0xC0);
    } else {
        chip_->Write(kIo, 0x00, 0x01);
        chip_->Write(kAnalog, 0x00, 0x0E);
        chip_->Write(kAnalog, 0x02, 0x80);
        chip_->Write(kAnalog, 0x03, 0xB0);
    }
    WriteIo(0x29, 0x10);
    WriteIo(0x97, 0x00);
    WriteIo(0xB2, 0x60);
    // Registers 0x03 to 0x06 get the 60 Hz values of TuneFieldRate(), so a 50 Hz signal needs that
    // call again after each Select().
    static constexpr RegisterValue kDecoderSetup[] = {{0x00, 0x7F}, {0x01, 0x00}, {0x03, 0xE4},
                                                      {0x04, 0x0B}, {0x05, 0xC3}, {0x06, 0xFE},
                                                      {0xA7, 0x00}};
    for (const RegisterValue& w : kDecoderSetup)
        Write(w.reg, w.value);
    chip_->Write(kIo, 0x53, 0x01);
}

void FrontEndDecoder::Measure(InputStatusSet& fresh) {
    // A failed read is 0xFF: present, but not locked, so the state stays Unsupported.
    if ((Read(0x5A) & 0x01) == 0) {
        // Both early returns set only the state; the other fields stay as the caller prepared
        // them.
        fresh.video.state = kSignalNone;
        return;
    }
    fresh.video.state = kSignalUnsupported;
    // The sense is inverted here: a set bit 0 means not locked.
    if ((Read(0x56) & 0x01) != 0)
        return;
    const LONG standard = TvStandardFromFrontEnd(Read(0x52));
    const bool fiftyHz = (Read(0x59) & 0x08) != 0;
    FillLockedTvStatus(fresh, standard, fiftyHz, kFrontEndOffsets);
}

// Both rates write the same six registers, so switching either way leaves no value of the other
// rate behind.
void FrontEndDecoder::TuneFieldRate(bool fiftyHz) {
    Write(0x03, fiftyHz ? 0xE3 : 0xE4);
    Write(0x04, fiftyHz ? 0xE8 : 0x0B);
    Write(0x05, fiftyHz ? 0xC4 : 0xC3);
    Write(0x06, fiftyHz ? 0x11 : 0xFE);
    WriteIo(0xAA, fiftyHz ? 0x05 : 0x04);
    WriteIo(0xB0, fiftyHz ? 0xCC : 0xC0);
}
