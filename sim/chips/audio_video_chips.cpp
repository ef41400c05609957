/*
 * Models two small register chips on top of RegisterMapDevice. The codec refuses writes past its
 * register range, while the decoder computes its status registers from the connected signal on
 * each read and stores everything else.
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
    // The reset write ends here, so its value is not stored over the restored defaults.
    if (reg == kControl && (value & 0x80) != 0) {
        ResetRegisters();
        ++resets_;
        input_.Relock();
        return true;
    }
    return RegisterMapDevice::OnWrite(map, reg, value);
}

uint8_t CompositeDecoder::OnRead(int map, uint8_t reg) {
    if (reg != kStatus && reg != kStandard)
        return RegisterMapDevice::OnRead(map, reg);
    if (!Locked())
        return 0;
    const TvSignal& s = *input_.Signal();
    if (reg == kStandard)
        return s.Lines625() ? 0x04 : 0x00;
    static constexpr uint8_t kCodes[] = {0, 1, 2, 3, 6, 4, 5, 7};  // by TvStandard
    // Without a burst just the line count decides: a 625-line signal gives code 4, so the status
    // reads 4 << 4 | 1 = 0x41, and any other reads 0x01.
    const uint8_t code = s.colourBurst  ? kCodes[static_cast<unsigned>(s.standard)]
                         : s.Lines625() ? 4
                                        : 0;
    return static_cast<uint8_t>(code << 4 | 0x01);
}

}  // namespace qn::sim
