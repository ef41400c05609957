// A register file whose block raises interrupt sources until the driver acknowledges them in the
// block. The audio and pattern-write engines are register files of this kind for now; their
// completion events and acknowledge rules are already the hardware's. The transfer engines build
// on it (transfer_engine.h).
//
//   audio capture engine 0x280   source 5 block done: write 2 to +8; source 4 stopped: 0 to +4
//   transfer engines 0x340/0x380 sources 7/8: write 2 to +8
//   transfer engine 2 0x3C0      source 10: write 2 to +8
//   pattern write 0x400/0x440    sources 11/12: write 2 to +4
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/register_block.h"

namespace qn::sim {

class EventRegisterFile : public RegisterFile {
  public:
    struct Source {
        unsigned bit;        // interrupt status bit
        uint32_t ackOffset;  // the write of `ackValue` to this register acknowledges it
        uint32_t ackValue;
    };

    EventRegisterFile(std::string name, uint32_t size, const Wiring& wiring,
                      std::vector<Source> sources);

    void Write(uint32_t offset, uint32_t value) override;

    // The engine finished something: latch the source of `bit`.
    void Signal(unsigned bit);
    bool Latched(unsigned bit) const;

  private:
    std::vector<Source> sources_;
    std::vector<bool> latched_;
};

}  // namespace qn::sim
