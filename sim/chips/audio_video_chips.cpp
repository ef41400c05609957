/*
 * Specialises the generic register map device for two small I2C chips by setting defaults and
 * filtering writes before they reach the base class.
 */
#include "sim/chips/audio_video_chips.h"

namespace qn::sim {

LineAudioCodec::LineAudioCodec(uint8_t address) : RegisterMapDevice("line audio codec") {
    AddMap("codec", address);
}

bool LineAudioCodec::OnWrite(int map, uint8_t reg, uint8_t value) {
    // The codec has 32 registers; it refuses a byte for any other.
    if (reg >= 32)
        return false;
    return RegisterMapDevice::OnWrite(map, reg, value);
}

CompositeDecoder::CompositeDecoder(uint8_t address) : RegisterMapDevice("composite decoder") {
    const int map = AddMap("decoder", address);
    SetDefault(map, kIdentity, kIdentityValue);
    SetReadOnly(map, kStatus);
    SetReadOnly(map, kIdentity);
    SetReadOnly(map, kStandard);
}

bool CompositeDecoder::OnWrite(int map, uint8_t reg, uint8_t value) {
    if (reg == kControl && (value & 0x80) != 0) {
        // The write is consumed here and not passed to the base class, so it only triggers the
        // reset and is counted.
        ResetRegisters();
        ++resets_;
        return true;
    }
    return RegisterMapDevice::OnWrite(map, reg, value);
}

}  // namespace qn::sim
