/*
 * Two serial chips are modelled as state machines that each selection restarts: Select expects an
 * address or command word, Receive and Transmit advance the state, and Deselect ends the access.
 * Words that arrive in the wrong state are reported through the wiring as violations and change no
 * register or memory. Registers and program memory are sparse maps, so a missing entry and a
 * stored 0 read alike through WordAt, and code that needs the difference has to ask the map
 * itself.
 */
#include "sim/chips/serial_chips.h"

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

uint16_t SdiDeserializer::Get(uint16_t reg) const {
    return WordAt(regs_, reg);
}

void SdiDeserializer::Select() {
    state_ = State::Address;
}

void SdiDeserializer::Deselect() {
    // Only a write can be cut short here: a read dropped before its data word changes nothing and
    // passes silently.
    if (state_ == State::WriteData) {
        wiring_.Violation("deserializer deselected before the data word of a write", 0, address_);
    }
    state_ = State::Done;
}

void SdiDeserializer::Receive(uint16_t word) {
    switch (state_) {
        case State::Address:
            // The word 0x8005 selects register 5 for reading, and 0x0005 selects it for writing.
            address_ = word & ~kReadFlag;
            state_ = (word & kReadFlag) != 0 ? State::ReadData : State::WriteData;
            return;
        case State::WriteData:
            // A write to the identity register is dropped but still ends the access normally, so
            // the identity set in the constructor survives unless Set replaces it.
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
    // LoadData and ReadData are left out because those commands have no fixed length, and
    // deselecting is how they end.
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
            // The load is logged before any data arrives, so one with a start address and no words
            // still shows up in Loads.
            loads_.push_back({word, {}});
            state_ = State::LoadData;
            return;
        case State::LoadData:
            loads_.back().words.push_back(word);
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
    // The old value has to be read before the store, because the start is triggered by the change
    // from nonzero to 0. Writing 0 over 0 neither starts nor stops the program.
    const uint16_t before = Register(reg);
    regs_[reg] = value;
    if (reg != kRunRegister)
        return;
    if (value != 0) {
        running_ = false;  // held in reset while the bit is set
    } else if (before != 0) {
        runningFrom_ = Register(kStartAddressRegister);
        // Presence in the map is tested, not the word's value, so a program whose first word is 0
        // still counts as loaded.
        running_ = memory_.count(runningFrom_) != 0;
        if (!running_)
            wiring_.Violation("receiver processor started where no program was loaded", 0,
                              runningFrom_);
    }
}

}  // namespace qn::sim
