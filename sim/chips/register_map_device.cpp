/*
 * Bus traffic is turned into register accesses on one of several maps. Start picks the map by
 * address and uses bit 0 to tell a write from a read, Receive and Transmit then move bytes through
 * that map's pointer, and Stop drops the selection. The virtual OnWrite and OnRead decide what an
 * access does, so a chip model overrides those and leaves the pointer handling here.
 */
#include "sim/chips/register_map_device.h"

namespace qn::sim {

int RegisterMapDevice::AddMap(std::string name, uint8_t address) {
    Map m;
    m.name = std::move(name);
    m.address = address & 0xFE;
    maps_.push_back(std::move(m));
    return static_cast<int>(maps_.size()) - 1;
}

int RegisterMapDevice::MapIndex(const std::string& name) const {
    for (size_t i = 0; i < maps_.size(); ++i) {
        if (maps_[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

void RegisterMapDevice::SetDefault(int map, uint8_t reg, uint8_t value) {
    maps_[map].defaults[reg] = value;
    maps_[map].regs[reg] = value;
}

void RegisterMapDevice::ResetRegisters() {
    for (Map& m : maps_) {
        // Map addresses are not part of the defaults, so maps that were moved stay moved until the
        // device places them again.
        m.regs = m.defaults;
        m.pointer = 0;
    }
}

bool RegisterMapDevice::Answers(uint8_t address) const {
    if (!present_)
        return false;
    for (const Map& m : maps_) {
        if (m.address != 0 && m.address == (address & 0xFE))
            return true;
    }
    return false;
}

void RegisterMapDevice::Start(uint8_t address) {
    active_ = -1;
    for (size_t i = 0; i < maps_.size(); ++i) {
        if (maps_[i].address != 0 && maps_[i].address == (address & 0xFE)) {
            active_ = static_cast<int>(i);
        }
    }
    // Address 0x98 makes the next byte a pointer; 0x99 selects the same map but keeps its pointer,
    // so a read continues where the last access left it.
    expectPointer_ = (address & 1) == 0;
}

bool RegisterMapDevice::Receive(uint8_t byte) {
    if (active_ < 0)
        return false;
    Map& m = maps_[active_];
    if (expectPointer_) {
        m.pointer = byte;
        expectPointer_ = false;
        return true;
    }
    const uint8_t reg = m.pointer++;
    // A full log drops its older half at once, so indexes into it shift.
    if (writes_.size() == kWriteLog)
        writes_.erase(writes_.begin(), writes_.begin() + kWriteLog / 2);
    writes_.push_back({active_, reg, byte});
    return OnWrite(active_, reg, byte);
}

uint8_t RegisterMapDevice::Transmit() {
    if (active_ < 0)
        return 0xFF;
    Map& m = maps_[active_];
    return OnRead(active_, m.pointer++);
}

void RegisterMapDevice::Stop() {
    active_ = -1;
    expectPointer_ = false;
}

bool RegisterMapDevice::OnWrite(int map, uint8_t reg, uint8_t value) {
    if (!maps_[map].readOnly.test(reg))
        maps_[map].regs[reg] = value;
    return true;
}

}  // namespace qn::sim
