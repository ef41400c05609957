/*
 * Models a 16-bit serial bus master with up to four attached chips. Writes to the select register
 * tell each attached chip when its line changes, and data accesses then pass one word to or from
 * the selected chip. A data access with no chip or several chips selected is reported as a
 * violation but still carried out and traced.
 */
#include "sim/bus/serial_bus.h"

namespace qn::sim {

void SerialBus16::Attach(unsigned chip, SerialDevice* device) {
    if (chip < kChips)
        devices_[chip] = device;
}

uint32_t SerialBus16::Read(uint32_t offset) {
    switch (offset) {
        case kClock:
            return clock_;
        case kChipSelect:
            return select_;
        case kData: {
            // Reading has a side effect: the device hands over its next word through Transmit.
            // With no device found, the word is 0xFFFF.
            SerialDevice* device = Selected("serial word read", 0);
            const uint16_t word = device != nullptr ? device->Transmit() : 0xFFFF;
            Record(word, "in");
            return word;
        }
        default:
            return 0;
    }
}

void SerialBus16::Write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kClock:
            clock_ = value;
            return;
        case kChipSelect: {
            const uint32_t before = select_;
            select_ = value;
            // Chips hear only about changes of their own line, in chip order: going from 0xD to
            // 0xE selects chip 0 before it deselects chip 1. select_ already holds the new value
            // during these calls.
            for (unsigned chip = 0; chip < kChips; ++chip) {
                const bool was = ((before >> chip) & 1) == 0;
                const bool now = ((value >> chip) & 1) == 0;
                if (devices_[chip] == nullptr || was == now)
                    continue;
                if (now) {
                    devices_[chip]->Select();
                } else {
                    devices_[chip]->Deselect();
                }
            }
            return;
        }
        case kData: {
            if ((value & 0xFFFF0000u) != 0) {
                // The upper bits are only reported; the device and the trace both get the low 16
                // bits.
                wiring().Violation("serial word with bits above 15", kBase + offset, value);
            }
            SerialDevice* device = Selected("serial word written", value);
            if (device != nullptr)
                device->Receive(static_cast<uint16_t>(value));
            Record(value & 0xFFFF, "out");
            return;
        }
        default:
            return;
    }
}

SerialDevice* SerialBus16::Selected(const char* what, uint32_t value) {
    SerialDevice* found = nullptr;
    unsigned count = 0;
    for (unsigned chip = 0; chip < kChips; ++chip) {
        // count covers selected lines, whether or not a device is attached, so one selected empty
        // slot returns null without a violation. With several lines low, the lowest-numbered
        // attached chip gets the word.
        if (((select_ >> chip) & 1) == 0) {
            ++count;
            if (found == nullptr)
                found = devices_[chip];
        }
    }
    if (count == 0) {
        wiring().Violation(std::string(what) + " with no chip selected", kBase + kData, value);
    } else if (count > 1) {
        wiring().Violation(std::string(what) + " with several chips selected", kBase + kData,
                           value);
    }
    return found;
}

void SerialBus16::Record(uint32_t word, const char* what) {
    // The inversion turns the active-low lines into a mask of selected chips: 0xE is traced as
    // 0x1.
    wiring().Record(TraceKind::Serial16, ~select_ & kDeselectAll, word, false, what);
}

}  // namespace qn::sim
