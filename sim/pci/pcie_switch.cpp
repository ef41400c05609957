/*
 * Builds bridge configuration headers for the switch ports and runs the EEPROM command interface
 * behind the upstream port. A write to the command register goes through WriteDword to Command,
 * which checks it and schedules its completion on the timeline. Until then the busy flag is up and
 * further commands are reported and dropped. Results come back through data_, so software writes
 * the address first, starts the command, polls busy and then reads the data register.
 */
#include "sim/pci/pcie_switch.h"

#include <functional>

namespace qn::sim {

SwitchEeprom::SwitchEeprom() {
    // All ones is what an erased EEPROM reads as.
    words_.fill(0xFFFF);
}

SwitchPortConfig::SwitchPortConfig(std::mutex& boardLock, const Wiring& wiring, uint16_t deviceId,
                                   bool upstream, uint8_t primary, uint8_t secondary,
                                   uint8_t subordinate)
    : ConfigSpaceModel(boardLock, wiring) {
    Set(kVendorDevice, 2, kVendorId);
    Set(kVendorDevice + 2, 2, deviceId);
    SetWritable(kCommand, 2, 0x0547);
    Set(kCommand + 2, 2, 0x0010);
    Set(kRevisionClass, 4, 0x060400u << 8 | 0xAA);  // PCI-to-PCI bridge
    Set(kHeaderType, 1, 0x01);
    // Primary 1, secondary 2 and subordinate 5 give 0x00050201. The mask below leaves the top byte
    // read-only.
    Set(kBusNumbers, 4, static_cast<uint32_t>(subordinate) << 16 | secondary << 8 | primary);
    SetWritable(kBusNumbers, 4, 0x00FFFFFF);
    // The low four bits of each limit and base byte are read-only and stay zero.
    SetWritable(0x1C, 2, 0xF0F0);      // I/O base and limit
    SetWritable(0x20, 4, 0xFFF0FFF0);  // memory base and limit
    SetWritable(0x24, 4, 0xFFF0FFF0);  // prefetchable base and limit
    Set(kCapabilities, 1, kExpressCapability);
    AddExpressCapability(kExpressCapability, 0, upstream ? 5 : 6, 2, upstream ? 4 : 1);
}

UpstreamPortConfig::UpstreamPortConfig(std::mutex& boardLock, const Wiring& wiring,
                                       uint16_t deviceId, uint8_t primary, uint8_t secondary,
                                       uint8_t subordinate, SwitchEeprom* eeprom)
    : SwitchPortConfig(boardLock, wiring, deviceId, true, primary, secondary, subordinate),
      eeprom_(eeprom) {}

// The secondary number is also passed as the subordinate one, so a single bus lies behind this
// port.
DownstreamPortConfig::DownstreamPortConfig(std::mutex& boardLock, const Wiring& wiring,
                                           uint16_t deviceId, uint8_t primary, uint8_t secondary,
                                           uint32_t tuning)
    : SwitchPortConfig(boardLock, wiring, deviceId, false, primary, secondary, secondary) {
    Set(kPortTuning, 4, tuning);
    SetWritable(kPortTuning, 4, 0xFFFFFFFF);
}

bool UpstreamPortConfig::ReadDword(uint32_t dword, uint32_t& value) {
    if (dword == kEepromCommand) {
        // The busy bit sits above the command byte: a running word read shows as 0x167.
        value = lastCommand_ | (busy_ ? kBusy : 0);
        return true;
    }
    if (dword == kEepromData) {
        value = data_;
        return true;
    }
    return false;
}

bool UpstreamPortConfig::WriteDword(uint32_t dword, uint32_t value) {
    if (dword == kEepromData) {
        // Unlike a command sent while busy, the new data is still stored after the report.
        if (busy_)
            wiring().Violation("switch EEPROM data changed while a command runs", dword, value);
        data_ = value;
        return true;
    }
    if (dword != kEepromCommand)
        return false;
    if (busy_) {
        wiring().Violation("switch EEPROM command while the previous one runs", dword, value);
        return true;
    }
    Command(static_cast<uint8_t>(value));
    return true;
}

void UpstreamPortConfig::Command(uint8_t command) {
    // Recorded before any check, so a command refused below still reads back as the last one.
    lastCommand_ = command;
    const bool absent = eeprom_->condition_ == SwitchEeprom::Condition::Absent;
    // Address and EEPROM presence are captured now, so later changes to data_ do not redirect a
    // running command.
    const uint16_t address = static_cast<uint16_t>(data_);
    int64_t time = kCommandTime;
    std::function<void()> done;
    switch (command) {
        case kReadStatus:
            done = [this, absent] {
                const uint32_t status = absent ? 0xFFFF : (writeEnabled_ ? 0x0002 : 0x0000);
                data_ = status << 16 | (data_ & 0xFFFF);
            };
            break;
        case kReadWord:
            if (address % 2 != 0 || address / 2 >= SwitchEeprom::kWords) {
                wiring().Violation("switch EEPROM read at an odd or missing address", kEepromData,
                                   address);
            }
            done = [this, absent, address] {
                // The modulo keeps a reported bad address inside the array: 0x203 halves to 257
                // and reads word 1.
                const size_t index = (address / 2) % SwitchEeprom::kWords;
                const uint32_t word = absent ? 0xFFFF : eeprom_->words_[index];
                data_ = word << 16 | address;
            };
            break;
        case kWriteEnable:
            done = [this] { writeEnabled_ = true; };
            break;
        case kWriteProtect:
            done = [this] { writeEnabled_ = false; };
            break;
        case kWriteWord: {
            // Refused writes return before busy_ is set, so they end at once and leave the EEPROM
            // unchanged.
            if (!writeEnabled_) {
                wiring().Violation("switch EEPROM word written without the write-enable step",
                                   kEepromCommand, command);
                return;
            }
            if (address % 2 != 0 || address / 2 >= SwitchEeprom::kWords) {
                wiring().Violation("switch EEPROM write at an odd or missing address", kEepromData,
                                   address);
                return;
            }
            const auto word = static_cast<uint16_t>(data_ >> 16);
            time = kWriteTime;
            // This condition is tested for word writes alone; other commands complete normally
            // until one such write locks the interface.
            if (eeprom_->condition_ == SwitchEeprom::Condition::StuckBusy) {
                busy_ = true;  // never completes
                return;
            }
            done = [this, absent, address, word] {
                // The enable is used up by one word, even with the EEPROM absent, so the next word
                // needs a new write-enable command.
                writeEnabled_ = false;
                if (absent)
                    return;
                ++eeprom_->writes_;
                const bool mismatch =
                    eeprom_->condition_ == SwitchEeprom::Condition::VerifyMismatch;
                // A worn cell: the word at address 0x10 never takes its lowest bit.
                eeprom_->words_[address / 2] =
                    mismatch && address == 0x10 ? static_cast<uint16_t>(word ^ 1) : word;
            };
            break;
        }
        default:
            wiring().Violation("unknown switch EEPROM command", kEepromCommand, command);
            return;
    }
    busy_ = true;
    wiring().timeline->After(time, [this, done = std::move(done)] {
        // The result is stored before busy_ drops, so software that sees the bit clear finds its
        // data ready.
        done();
        busy_ = false;
    });
}

}  // namespace qn::sim
