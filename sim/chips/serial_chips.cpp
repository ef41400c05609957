/*
 * Models two chips on the 16-bit serial bus as state machines that take one word at a time. Select
 * rearms a machine, Receive and Transmit move it along, and Deselect parks it in Done, so a word
 * outside a selection or past the end of an access is reported as a violation instead of acted on.
 * Registers and program memory are sparse maps. ShowSignal sets the deserializer's picture
 * registers from outside the bus.
 */
#include "sim/chips/serial_chips.h"

#include <cmath>

namespace qn::sim {

namespace {
// A register or memory word that was never written reads 0.
uint16_t WordAt(const std::map<uint16_t, uint16_t>& words, uint16_t key) {
    auto it = words.find(key);
    return it == words.end() ? 0 : it->second;
}
}  // namespace

SdiDeserializer::SdiDeserializer(const Wiring& wiring) : wiring_(wiring) {
    regs_[kIdentity] = kIdentityValue;
}

void SdiDeserializer::ShowSignal(const SdiSignal* signal) {
    // Clearing these first makes them read 0 without a signal; the other registers keep their
    // values.
    for (uint16_t reg : {7, 31, 32, 33, 34, 35})
        regs_.erase(reg);
    if (signal == nullptr)
        return;
    const SignalTiming& t = signal->timing;
    const bool sd = signal->rate == SdiRate::Sd;
    const bool threeG = signal->rate == SdiRate::G3A || signal->rate == SdiRate::G3B;
    const uint32_t scale = sd || (threeG && t.hActive > 2048) ? 2 : 1;
    const bool sd525 = sd && t.FrameHeight() == 480;
    const uint32_t fieldLines = sd525 ? 244 : t.vActive;
    const uint32_t rate = sd ? 1 : threeG ? 2 : 0;
    const double fps = 1e7 / signal->FramePeriodUnits();
    // The tolerance absorbs rounding of the period: 166667 units give 59.99988 and count as 60,
    // while 166833 give about 59.940 and are fractional.
    const bool fractional = std::fabs(fps - std::round(fps)) > 0.001;
    regs_[7] = signal->rate == SdiRate::G3B ? 0 : 0xF;
    regs_[31] = static_cast<uint16_t>(t.hActive * scale);
    regs_[32] = static_cast<uint16_t>(t.HTotal() * scale);
    // An interlaced VTotal() of 562 is shown as 1125.
    regs_[33] = static_cast<uint16_t>(t.VTotal() * (t.interlaced ? 2 : 1) + (t.interlaced ? 1 : 0));
    // An interlaced HD signal with vActive 540 at 29.97 frames per second gives 540 | 0x800 |
    // 0x2000 = 0x2A1C.
    regs_[34] = static_cast<uint16_t>(fieldLines | (t.interlaced ? 1u << 11 : 0) |
                                      (fractional && !sd ? 1u << 13 : 0) | rate << 14);
    regs_[35] = 3;
}

uint16_t SdiDeserializer::Get(uint16_t reg) const {
    return WordAt(regs_, reg);
}

void SdiDeserializer::Select() {
    state_ = State::Address;
}

void SdiDeserializer::Deselect() {
    if (state_ == State::WriteData) {
        wiring_.Violation("deserializer deselected before the data word of a write", 0, address_);
    }
    state_ = State::Done;
}

void SdiDeserializer::Receive(uint16_t word) {
    switch (state_) {
        case State::Address:
            address_ = word & ~kReadFlag;
            state_ = (word & kReadFlag) != 0 ? State::ReadData : State::WriteData;
            return;
        case State::WriteData:
            // A write to the identity register is dropped without a violation but still uses up
            // the data word.
            if (address_ != kIdentity)
                regs_[address_] = word;
            state_ = State::Done;
            return;
        default:
            wiring_.Violation("deserializer word outside a register access", 0, word);
            return;
    }
}

uint16_t SdiDeserializer::Transmit() {
    if (state_ != State::ReadData) {
        wiring_.Violation("deserializer read without a read address", 0, address_);
        return 0xFFFF;
    }
    state_ = State::Done;
    return Get(address_);
}

MicrocodeReceiver::MicrocodeReceiver(const Wiring& wiring) : wiring_(wiring) {}

uint16_t MicrocodeReceiver::Register(uint16_t reg) const {
    return WordAt(regs_, reg);
}

uint16_t MicrocodeReceiver::Memory(uint16_t address) const {
    return WordAt(memory_, address);
}

void MicrocodeReceiver::Select() {
    state_ = State::Command;
}

void MicrocodeReceiver::Deselect() {
    // Loads and memory reads have no fixed length, so deselecting in LoadData or ReadData is their
    // normal end.
    if (state_ == State::RegisterNumber || state_ == State::RegisterValue ||
        state_ == State::LoadStart || state_ == State::ReadStart) {
        wiring_.Violation("receiver processor deselected in the middle of a command", 0, reg_);
    }
    state_ = State::Done;
}

void MicrocodeReceiver::Receive(uint16_t word) {
    switch (state_) {
        case State::Command:
            if (word == kWriteRegister) {
                state_ = State::RegisterNumber;
            } else if (word == kLoad) {
                state_ = State::LoadStart;
            } else if (word == kReadMemory) {
                state_ = State::ReadStart;
            } else {
                wiring_.Violation("unknown receiver processor command", 0, word);
                state_ = State::Done;
            }
            return;
        case State::RegisterNumber:
            reg_ = word;
            state_ = State::RegisterValue;
            return;
        case State::RegisterValue:
            WriteRegister(reg_, word);
            state_ = State::Done;
            return;
        case State::LoadStart:
            address_ = word;
            // Logged before any data arrives, so LoadData can append to the last entry and a load
            // without words still shows in Loads().
            loads_.push_back({word, {}});
            state_ = State::LoadData;
            return;
        case State::LoadData:
            loads_.back().words.push_back(word);
            // The 16-bit address wraps from 0xFFFF to 0.
            memory_[address_++] = word;
            return;
        case State::ReadStart:
            address_ = word;
            state_ = State::ReadData;
            return;
        default:
            wiring_.Violation("receiver processor word after the end of a command", 0, word);
            return;
    }
}

uint16_t MicrocodeReceiver::Transmit() {
    if (state_ != State::ReadData) {
        wiring_.Violation("receiver processor read outside a memory read", 0, 0);
        return 0xFFFF;
    }
    return Memory(address_++);
}

void MicrocodeReceiver::WriteRegister(uint16_t reg, uint16_t value) {
    registerWrites_.push_back({reg, value});
    // Must be read before the store below: only a change from nonzero to 0 starts the program, and
    // writing 0 over 0 leaves the running state alone.
    const uint16_t before = Register(reg);
    regs_[reg] = value;
    if (reg != kRunRegister)
        return;
    if (value != 0) {
        running_ = false;  // held in reset while the bit is set
    } else if (before != 0) {
        runningFrom_ = Register(kStartAddressRegister);
        // Checks that a word is stored, not its value, so a program beginning with 0 counts as
        // loaded. The start address is taken at this moment; changing its register later does not
        // move a running program.
        running_ = memory_.count(runningFrom_) != 0;
        if (!running_)
            wiring_.Violation("receiver processor started where no program was loaded", 0,
                              runningFrom_);
    }
}

}  // namespace qn::sim
