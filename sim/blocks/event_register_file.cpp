/*
 * Adds latched interrupt sources to plain register storage. Signal latches a source and raises its
 * line; a matching write stores its value like any other and then drops both. The latch and the
 * line change together, so Latched tells what was last signalled for that bit.
 */
#include "sim/blocks/event_register_file.h"

namespace qn::sim {

// latched_ takes its size from the member sources_, so sources_ must stay declared before it.
EventRegisterFile::EventRegisterFile(std::string name, uint32_t size, const Wiring& wiring,
                                     std::vector<Source> sources)
    : RegisterFile(std::move(name), size, wiring),
      sources_(std::move(sources)),
      latched_(sources_.size(), false) {}

void EventRegisterFile::Write(uint32_t offset, uint32_t value) {
    RegisterFile::Write(offset, value);
    for (size_t i = 0; i < sources_.size(); ++i) {
        // The whole value must match: with ackValue 2, writing 3 is stored but acknowledges
        // nothing.
        if (latched_[i] && sources_[i].ackOffset == offset && sources_[i].ackValue == value) {
            latched_[i] = false;
            wiring().Signal(sources_[i].bit, false);
        }
    }
}

void EventRegisterFile::Signal(unsigned bit) {
    for (size_t i = 0; i < sources_.size(); ++i) {
        if (sources_[i].bit == bit) {
            latched_[i] = true;
            wiring().Signal(bit, true);
        }
    }
}

bool EventRegisterFile::Latched(unsigned bit) const {
    for (size_t i = 0; i < sources_.size(); ++i) {
        if (sources_[i].bit == bit)
            return latched_[i];
    }
    return false;
}

}  // namespace qn::sim
