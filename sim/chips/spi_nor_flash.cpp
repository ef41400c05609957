/*
 * A serial NOR flash and the register block that drives it work together here. A falling
 * chip-select bit in FlashController calls Select, each data port access clocks bytes through
 * Transfer, and the rising bit calls Deselect. Transfer only collects the command, address and
 * page data; writes to the array, erases and the write-enable latch take effect in Finish, once
 * the chip is deselected. Programs and erases then leave the flash busy until a timeline event
 * clears the flag. Contents are kept by sector, and a sector that is absent from the map reads as
 * erased.
 */
#include "sim/chips/spi_nor_flash.h"

#include <cstdio>

namespace qn::sim {

// The capacity byte is a power of two: 0x18 gives 1 << 24, or 16 MiB. Values outside 16 to 26 fall
// back to 4 MiB, while the identification still reports the byte as given.
SpiNorFlash::SpiNorFlash(Timeline* timeline, uint8_t capacityByte)
    : timeline_(timeline),
      size_(capacityByte >= 16 && capacityByte <= 26 ? 1u << capacityByte : 0x400000),
      id_{kManufacturer, kType, capacityByte} {}

void SpiNorFlash::SetIdentification(uint8_t manufacturer, uint8_t type, uint8_t capacity) {
    id_ = {manufacturer, type, capacity};
}

uint8_t SpiNorFlash::Byte(uint32_t address) const {
    address %= size_;
    auto it = sectors_.find(address / kSectorSize);
    return it == sectors_.end() ? 0xFF : (*it->second)[address % kSectorSize];
}

std::vector<uint8_t> SpiNorFlash::Bytes(uint32_t address, size_t count) const {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = Byte(static_cast<uint32_t>(address + i));
    return out;
}

// Creates the sector on first use, filled with 0xFF so that the bytes around the written one still
// read as erased.
SpiNorFlash::Sector& SpiNorFlash::Writable(uint32_t address) {
    auto& slot = sectors_[(address % size_) / kSectorSize];
    if (!slot) {
        slot = std::make_unique<Sector>();
        slot->fill(0xFF);
    }
    return *slot;
}

// Sets contents directly: unlike a page program it can turn 0 bits back into 1, and it needs no
// write enable and causes no busy time. Addresses past the end wrap to the start.
void SpiNorFlash::Store(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint32_t a = static_cast<uint32_t>(address + i) % size_;
        Writable(a)[a % kSectorSize] = bytes[i];
    }
}

void SpiNorFlash::Select(const Wiring& who) {
    // The conflict is reported, but the new function still takes over the selection and the
    // command in progress is dropped without being finished.
    if (selectedBy_ != nullptr && selectedBy_ != &who) {
        who.Violation("flash selected while another function has it selected");
    }
    selectedBy_ = &who;
    state_ = State::Command;
    addressBytes_ = 0;
    dataBytes_ = 0;
    address_ = 0;
}

uint8_t SpiNorFlash::Transfer(const Wiring& who, uint8_t out) {
    switch (state_) {
        case State::Command:
            command_ = out;
            // While busy only the status read gets through. Any other command moves to Ignore,
            // which also keeps Finish from carrying it out at deselect.
            if (busy_ && out != kReadStatus) {
                who.Violation("flash command while a program or erase runs", 0, out);
                state_ = State::Ignore;
                return 0xFF;
            }
            switch (out) {
                case kWriteEnable:
                case kWriteDisable:
                    state_ = State::Done;
                    break;
                case kReadStatus:
                    state_ = State::Status;
                    break;
                case kReadId:
                    state_ = State::Identification;
                    index_ = 0;
                    break;
                case kRead:
                case kPageProgram:
                case kSectorErase:
                case kBlockErase:
                    state_ = State::Address;
                    break;
                default:
                    who.Violation("unknown flash command", 0, out);
                    state_ = State::Ignore;
                    break;
            }
            return 0xFF;
        case State::Address:
            // Address bytes arrive high byte first: 0x01, 0x02, 0x03 give 0x010203.
            address_ = (address_ << 8 | out) & 0xFFFFFF;
            if (++addressBytes_ == 3) {
                state_ = command_ == kRead || command_ == kPageProgram ? State::Data : State::Done;
                if (command_ == kPageProgram) {
                    // The marks from the previous program must go, or its leftover bytes in page_
                    // would be programmed again.
                    pageWritten_.fill(false);
                    index_ = address_ % kPageSize;
                }
            }
            return 0xFF;
        case State::Data:
            ++dataBytes_;
            if (command_ == kRead)
                return Byte(address_++);
            // Data is only buffered here. The index wraps within the page, so when more than a
            // page is sent, later bytes replace earlier ones.
            page_[index_] = out;
            pageWritten_[index_] = true;
            index_ = (index_ + 1) % kPageSize;
            return 0xFF;
        case State::Status:
            // The flags are evaluated afresh for each byte, so a driver can poll for completion
            // within one selection.
            return static_cast<uint8_t>((busy_ ? kStatusBusy : 0) |
                                        (writeEnabled_ ? kStatusWriteEnabled : 0));
        case State::Identification:
            return index_ < id_.size() ? id_[index_++] : 0x00;
        case State::Done:
            who.Violation("flash byte after the end of a command", 0, out);
            state_ = State::Ignore;
            return 0xFF;
        case State::Ignore:
            return 0xFF;
    }
    return 0xFF;
}

void SpiNorFlash::Deselect(const Wiring& who) {
    if (selectedBy_ == nullptr)
        return;
    // A selection without any byte has no command, and finishing it would repeat the one left in
    // command_.
    if (state_ != State::Command)
        Finish(who);
    selectedBy_ = nullptr;
    state_ = State::Done;
}

// The command ends with the chip select: latch, program or erase.
void SpiNorFlash::Finish(const Wiring& who) {
    if (state_ == State::Ignore)
        return;
    const bool addressComplete = addressBytes_ == 3;
    switch (command_) {
        case kWriteEnable:
        case kWriteDisable:
            writeEnabled_ = command_ == kWriteEnable;
            Record(who, command_ == kWriteEnable ? "write enable" : "write disable", 0, command_);
            return;
        case kRead:
            if (!addressComplete) {
                who.Violation("flash read ended before its address", address_, command_);
                return;
            }
            // Reading has advanced address_ by one per byte, so the count is subtracted to log
            // where the read began.
            Record(who, "read " + std::to_string(dataBytes_) + " bytes", address_ - dataBytes_,
                   command_);
            return;
        case kPageProgram:
        case kSectorErase:
        case kBlockErase: {
            if (!addressComplete) {
                who.Violation("flash command ended before its address", address_, command_);
                return;
            }
            if (!writeEnabled_) {
                who.Violation("flash program or erase without write enable", address_, command_);
                return;
            }
            if (command_ == kPageProgram) {
                // An address without data programs nothing, starts no busy time and leaves the
                // write enable set.
                if (dataBytes_ == 0)
                    return;
                // With 256-byte pages, 32 bytes sent to 0x1F0 fill 0x1F0 to 0x1FF and then 0x100
                // to 0x10F. This is noted, and the program still goes ahead.
                if (dataBytes_ > kPageSize || (address_ % kPageSize) + dataBytes_ > kPageSize) {
                    who.Note("flash page program wrapped inside its page", address_, dataBytes_);
                }
                const uint32_t base = address_ & ~(kPageSize - 1);
                for (uint32_t i = 0; i < kPageSize; ++i) {
                    if (!pageWritten_[i])
                        continue;
                    Sector& s = Writable(base + i);
                    // Programming can only clear bits: 0x3C written over 0xF0 leaves 0x30. Getting
                    // 1 bits back takes an erase.
                    s[(base + i) % kSectorSize] &= page_[i];
                }
                ++counts_.pagePrograms;
                Record(who, "page program " + std::to_string(dataBytes_) + " bytes", address_,
                       command_);
                StartBusy(timing_.pageProgram);
                return;
            }
            const uint32_t unit = command_ == kSectorErase ? kSectorSize : kBlockSize;
            const uint32_t start = address_ & ~(unit - 1);
            if (start != address_)
                who.Note("flash erase address inside its unit", address_, command_);
            // Erasing removes the sectors from the map, which makes them read 0xFF. A block erase
            // does so for each sector in the block.
            for (uint32_t s = start; s < start + unit; s += kSectorSize) {
                sectors_.erase((s % size_) / kSectorSize);
            }
            if (command_ == kSectorErase) {
                ++counts_.sectorErases;
            } else {
                ++counts_.blockErases;
            }
            Record(who, command_ == kSectorErase ? "sector erase" : "block erase", start, command_);
            StartBusy(command_ == kSectorErase ? timing_.sectorErase : timing_.blockErase);
            return;
        }
        default:
            return;
    }
}

void SpiNorFlash::StartBusy(int64_t time) {
    busy_ = true;
    // The write enable is dropped together with the busy flag, so each program or erase needs a
    // new one. The callback holds this object's pointer, so the flash must still exist when it
    // runs.
    timeline_->After(time, [this] {
        busy_ = false;
        writeEnabled_ = false;
    });
}

void SpiNorFlash::Record(const Wiring& who, const std::string& what, uint32_t address,
                         uint32_t value) {
    who.Record(TraceKind::Spi, address, value, true, what);
}

FlashController::FlashController(const Wiring& wiring, SpiNorFlash* flash, bool wordPort)
    : RegisterBlock("flash controller", 0x40, wiring), flash_(flash), wordPort_(wordPort) {}

uint32_t FlashController::Read(uint32_t offset) {
    switch (offset) {
        case kCapability:
            return wordPort_ ? 0x20000000u : 0x10000000u;
        case kClock:
            return clock_;
        case kChipSelect:
            return select_;
        case kByteData:
            if (!RequireSelected(offset, 0))
                return 0xFF;
            // Reading the port has a side effect: it clocks one byte, so two reads return
            // consecutive flash bytes.
            return flash_->Transfer(wiring(), 0xFF);
        case kWordData: {
            if (!wordPort_) {
                wiring().Violation("word data port used on a controller without one",
                                   kBase + offset);
                return 0;
            }
            if (!RequireSelected(offset, 0))
                return 0xFFFFFFFF;
            uint32_t value = 0;
            // The first byte off the flash lands in the low bits: 0x11, 0x22, 0x33, 0x44 read as
            // 0x44332211.
            for (int i = 0; i < 4; ++i)
                value |= static_cast<uint32_t>(flash_->Transfer(wiring(), 0xFF)) << (8 * i);
            return value;
        }
        default:
            return other_;
    }
}

void FlashController::Write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kClock:
            clock_ = value;
            return;
        case kChipSelect: {
            // Select is active low in bit 0. Only a change of that bit reaches the flash, so
            // rewriting the same level does not restart or end a command.
            const bool was = (select_ & 1) == 0;
            const bool now = (value & 1) == 0;
            select_ = value;
            if (!was && now)
                flash_->Select(wiring());
            if (was && !now)
                flash_->Deselect(wiring());
            return;
        }
        case kByteData:
            if (RequireSelected(offset, value))
                flash_->Transfer(wiring(), static_cast<uint8_t>(value));
            return;
        case kWordData:
            if (!wordPort_) {
                wiring().Violation("word data port used on a controller without one",
                                   kBase + offset, value);
                return;
            }
            if (!RequireSelected(offset, value))
                return;
            // The low byte goes out first, matching the order of word reads.
            for (int i = 0; i < 4; ++i)
                flash_->Transfer(wiring(), static_cast<uint8_t>(value >> (8 * i)));
            return;
        default:
            // One value backs all the remaining offsets, so a read of one returns whatever was
            // last written to another.
            other_ = value;
            return;
    }
}

bool FlashController::RequireSelected(uint32_t offset, uint32_t value) {
    if ((select_ & 1) == 0)
        return true;
    wiring().Violation("flash data moved with the chip deselected", kBase + offset, value);
    return false;
}

}  // namespace qn::sim
