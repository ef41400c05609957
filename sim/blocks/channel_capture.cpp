/*
 * Keeps the event words in events_, apart from the plain registers that RegisterFile stores.
 * RaiseEvents and the clearing write both change one word and then call UpdateSource. That folds
 * the channels into a single level, so clearing one channel leaves the source up while another
 * still has bits.
 */
#include "sim/blocks/channel_capture.h"

namespace qn::sim {

// Channel 0 matches offset 12 and channel 1 matches 0x200 + 128 + 12 = 0x28C; -1 means a plain
// register.
int ChannelCaptureBlock::ChannelOfEventRegister(uint32_t offset) const {
    for (unsigned c = 0; c < kChannels; ++c) {
        if (offset == ChannelOffset(c, kEventStatus))
            return static_cast<int>(c);
    }
    return -1;
}

uint32_t ChannelCaptureBlock::Read(uint32_t offset) {
    const int c = ChannelOfEventRegister(offset);
    return c >= 0 ? events_[static_cast<unsigned>(c)] : RegisterFile::Read(offset);
}

void ChannelCaptureBlock::Write(uint32_t offset, uint32_t value) {
    const int c = ChannelOfEventRegister(offset);
    if (c < 0) {
        RegisterFile::Write(offset, value);
        return;
    }
    events_[static_cast<unsigned>(c)] &= ~value;
    UpdateSource();
}

void ChannelCaptureBlock::RaiseEvents(unsigned channel, uint32_t bits) {
    if (channel >= kChannels)
        return;
    events_[channel] |= bits;
    UpdateSource();
}

void ChannelCaptureBlock::UpdateSource() {
    bool any = false;
    for (uint32_t e : events_)
        any = any || e != 0;
    wiring().Signal(kInterruptBit, any);
}

}  // namespace qn::sim
