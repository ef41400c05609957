/*
 * Models the board's identity EEPROM and the 1-Wire master registers that reach it. A write to the
 * mode register restarts the protocol, and data writes then move the state machine through ROM
 * command, memory command and the two address bytes. Data reads stream either the ROM or the
 * memory, depending on the state those writes left behind. With no EEPROM fitted, data bytes are
 * still traced, but they neither advance the protocol nor raise violations.
 */
#include "sim/bus/one_wire.h"

#include <algorithm>
#include <string>

namespace qn::sim {

IdentityEeprom::IdentityEeprom() {
    memory_.fill(0xFF);
    rom_ = {kFamily, 0x51, 0x4E, 0x00, 0x00, 0x00, 0x01, 0x00};
    // The last ROM byte is the CRC-8 (x^8 + x^5 + x^4 + 1) of the first seven.
    uint8_t crc = 0;
    // Bits are taken lowest first, so the polynomial 0x31 appears mirrored as 0x8C and the
    // register shifts right.
    for (size_t i = 0; i < 7; ++i) {
        uint8_t byte = rom_[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ byte) & 1) != 0;
            crc >>= 1;
            if (mix)
                crc ^= 0x8C;
            byte >>= 1;
        }
    }
    rom_[7] = crc;
}

void IdentityEeprom::SetSerialNumber(const std::string& text) {
    // All 16 bytes are rewritten, so a shorter serial leaves no tail of a longer earlier one. A
    // text of 16 or more characters fills the field with no terminating zero.
    for (size_t i = 0; i < 16; ++i)
        memory_[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
}

void IdentityEeprom::SetMemory(size_t offset, const std::vector<uint8_t>& bytes) {
    // Bytes that would land past the end are dropped: 16 bytes at offset 120 store only the first
    // 8.
    for (size_t i = 0; i < bytes.size() && offset + i < kSize; ++i)
        memory_[offset + i] = bytes[i];
}

OneWireMaster::OneWireMaster(const Wiring& wiring, IdentityEeprom* eeprom)
    : RegisterBlock("1-Wire master", 0x40, wiring), eeprom_(eeprom) {}

uint32_t OneWireMaster::Read(uint32_t offset) {
    if (offset == kMode)
        return mode_;
    if (offset != kData)
        return 0;
    uint8_t byte = 0xFF;
    if (eeprom_->Fitted()) {
        switch (state_) {
            case State::ReadRom:
                byte = eeprom_->Rom()[index_++];
                // Leaving the state after the eighth byte keeps index_ inside the ROM; a ninth
                // read is a violation and returns 0xFF.
                if (index_ == eeprom_->Rom().size())
                    state_ = State::Idle;
                break;
            case State::ReadMemory:
                // Past byte 127 the stream continues with 0xFF while the 16-bit address keeps
                // counting, and it wraps to 0 after 0xFFFF.
                byte = address_ < IdentityEeprom::kSize ? eeprom_->Memory()[address_] : 0xFF;
                ++address_;
                break;
            default:
                wiring().Violation("1-Wire read without a read command", kBase + offset);
                break;
        }
    }
    Record(byte, "read");
    return byte;
}

void OneWireMaster::Write(uint32_t offset, uint32_t value) {
    if (offset == kMode) {
        mode_ = value;
        // The written value does not matter for the reset. index_ and address_ need no clearing
        // here, because the commands that use them set them first.
        state_ = State::RomCommand;
        wiring().Record(TraceKind::OneWire, 0, 0, eeprom_->Fitted(), "reset");
        return;
    }
    if (offset != kData)
        return;
    const auto byte = static_cast<uint8_t>(value);
    Record(byte, "write");
    if (!eeprom_->Fitted())
        return;
    switch (state_) {
        case State::NoReset:
            wiring().Violation("1-Wire command without a reset", kBase + offset, byte);
            break;
        case State::RomCommand:
            if (byte == kSkipRom) {
                state_ = State::MemoryCommand;
            } else if (byte == kReadRom) {
                state_ = State::ReadRom;
                index_ = 0;
            } else if (byte == kMatchRom) {
                state_ = State::MatchRom;
                index_ = 0;
            } else {
                wiring().Violation("unknown 1-Wire ROM command", kBase + offset, byte);
                state_ = State::Idle;
            }
            break;
        case State::MatchRom:
            // The master sends all eight ROM bytes. index_ advances only on a match, and the
            // eighth match opens the memory command.
            if (byte != eeprom_->Rom()[index_]) {
                state_ = State::Idle;  // another device's ROM: this one drops off the wire
            } else if (++index_ == eeprom_->Rom().size()) {
                state_ = State::MemoryCommand;
            }
            break;
        case State::MemoryCommand:
            if (byte == kReadMemory) {
                state_ = State::AddressLow;
            } else {
                wiring().Violation("unsupported 1-Wire memory command", kBase + offset, byte);
                state_ = State::Idle;
            }
            break;
        case State::AddressLow:
            address_ = byte;
            state_ = State::AddressHigh;
            break;
        case State::AddressHigh:
            // The low byte is already in address_, so 0x10 followed by 0x00 starts the stream at
            // byte 16.
            address_ = static_cast<uint16_t>(address_ | byte << 8);
            state_ = State::ReadMemory;
            break;
        default:
            wiring().Violation("1-Wire byte written while the EEPROM is sending", kBase + offset,
                               byte);
            break;
    }
}

void OneWireMaster::Record(uint8_t byte, const char* what) {
    wiring().Record(TraceKind::OneWire, 0, byte, eeprom_->Fitted(), what);
}

}  // namespace qn::sim
