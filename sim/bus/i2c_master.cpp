/*
 * Simulates an I2C master driven through registers. Writing a command marks the engine busy and
 * schedules its completion after the time the bytes would take on the wire; only then are the
 * attached devices addressed, the status filled in and the interrupt raised. The phase and the
 * current device persist between commands, so a transaction can span a start, several bytes and a
 * stop. Misuse by the driver is recorded as a violation, and bus events go to the trace.
 */
#include "sim/bus/i2c_master.h"

#include <cstdio>

#include "platform/kernel/host/faults.h"
#include "sim/core/fault_points.h"

namespace qn::sim {

namespace {
constexpr uint32_t kDefaultCoreClock = 125000000;
}

// A clock of 0 falls back to the default, since it would otherwise make every bus speed 0 in
// WireTime.
I2cMaster::I2cMaster(const Wiring& wiring, uint32_t coreClockHz, bool combinedCommands)
    : RegisterBlock("I2C master", 0x40, wiring),
      coreClockHz_(coreClockHz == 0 ? kDefaultCoreClock : coreClockHz),
      combined_(combinedCommands) {}

// The device is not owned and must outlive its use here. Attachment order matters: the first match
// wins in both lookups.
void I2cMaster::Attach(unsigned port, I2cDevice* device) {
    devices_.emplace_back(port, device);
}

I2cDevice* I2cMaster::Find(unsigned port, uint8_t address) const {
    for (const auto& [p, device] : devices_) {
        if (p == port && device->Answers(address))
            return device;
    }
    return nullptr;
}

uint32_t I2cMaster::Read(uint32_t offset) {
    switch (offset) {
        case kCapability:
            return combined_ ? 0x20000000u : 0x10000000u;
        case kDivider:
            return divider_;
        case kPortSelect:
            return ports_;
        case kCommand:
            return command_;
        case kStatus:
            // While a command runs, acknowledge and data are withheld, but an interrupt left
            // uncleared from the previous command still shows.
            return (interrupt_ ? kStatusInterrupt : 0) | (busy_ ? kStatusBusy : 0) |
                   (busy_ ? 0 : status_);
        default:
            return 0;
    }
}

void I2cMaster::Write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kDivider:
            divider_ = value;
            return;
        case kPortSelect:
            if (busy_) {
                wiring().Violation("I2C port changed while a command runs", kBase + offset, value);
            }
            // Writing the same port mask again leaves an open transaction alone. The stop comes
            // before the new mask is stored, so its trace entry names the old ports.
            if (value != ports_ && phase_ != Phase::Idle) {
                wiring().Note("I2C transaction abandoned by a port change", kBase + offset, value);
                StopCondition();
            }
            ports_ = value;
            return;
        case kCommand: {
            if ((value & kExecute) == 0)
                return;
            // The new command is dropped and the running one keeps its own command word.
            if (busy_) {
                wiring().Violation("I2C command written while the master is busy", kBase + offset,
                                   value);
                return;
            }
            command_ = value;
            busy_ = true;
            const unsigned opcode = (value >> 24) & 0xF;
            // A combined read puts four bytes on the wire: address, register, address with the
            // read bit, data. A combined write needs three.
            const unsigned bytes = opcode == kCombinedRead ? 4 : opcode == kCombinedWrite ? 3 : 1;
            int64_t time = busyTime_ > 0 ? busyTime_ : WireTime(bytes);
            // A stall only replaces the delay; the command still completes when that time is up.
            if (plat::faults::ShouldFail(faults::kI2cStall))
                time = stallTime_;
            wiring().timeline->After(time, [this] { Complete(); });
            return;
        }
        case kStatus:
            // Writing a one clears the interrupt and lowers its line; the other status bits cannot
            // be written.
            if ((value & kStatusInterrupt) != 0 && interrupt_) {
                interrupt_ = false;
                wiring().Signal(kInterruptBit, false);
            }
            return;
        default:
            return;
    }
}

// Result in 100 ns ticks, rounded up and at least 1. At 125 MHz with divider 624 the bus runs at
// 100000 Hz, so one byte takes 11 clocks, or 1100 ticks.
int64_t I2cMaster::WireTime(unsigned bytes) const {
    // Nine clocks a byte and one for the start and stop conditions.
    const uint64_t clocks = bytes * 9ull + 2;
    const uint64_t busHz = coreClockHz_ / (2ull * (divider_ + 1ull));
    if (busHz == 0)
        return 1;
    const uint64_t ticks = (clocks * 10000000ull + busHz - 1) / busHz;
    return static_cast<int64_t>(ticks == 0 ? 1 : ticks);
}

// Runs from the timeline. The result is stored and busy cleared before the interrupt is signalled,
// so a handler finds the final status.
void I2cMaster::Complete() {
    faultConsulted_ = false;
    const Result r = Execute(command_);
    status_ = (r.ack ? kStatusAck : 0) | r.data;
    busy_ = false;
    interrupt_ = true;
    wiring().Signal(kInterruptBit, true);
}

I2cMaster::Result I2cMaster::Execute(uint32_t command) {
    const unsigned opcode = (command >> 24) & 0xF;
    const bool last = (command & kLast) != 0;
    Result r;
    switch (opcode) {
        case kStartAddress:
            r.ack = Start(static_cast<uint8_t>(command));
            break;
        case kSendByte:
        case kSendByteStop:
            if (!RequirePhase(Phase::Writing, "byte sent", command))
                break;
            r.ack = Send(static_cast<uint8_t>(command));
            // The stop follows even if the byte was refused.
            if (opcode == kSendByteStop)
                StopCondition();
            break;
        case kReceiveAck:
        case kReceiveNackStop:
            if (!RequirePhase(Phase::Reading, "byte received", command))
                break;
            r.data = ReceiveByte();
            r.ack = true;
            if (opcode == kReceiveNackStop)
                StopCondition();
            break;
        case kCombinedRead:
        case kCombinedWrite: {
            if (!combined_) {
                wiring().Violation("combined I2C command on an engine without combined commands",
                                   kBase + kCommand, command);
                break;
            }
            // The low 24 bits hold address, register and data: 0x984105 writes 0x05 to register
            // 0x41 of device 0x98.
            const uint8_t address = static_cast<uint8_t>(command >> 16) & 0xFE;
            const uint8_t reg = static_cast<uint8_t>(command >> 8);
            // A refused address skips Send, which needs a current device.
            if (!Start(address) || !Send(reg)) {
                StopCondition();
                break;
            }
            if (opcode == kCombinedRead) {
                if (!Start(address | 1)) {
                    StopCondition();
                    break;
                }
                r.data = ReceiveByte();
                r.ack = true;
                // Without the last flag the transaction stays open in the reading phase, so plain
                // receive commands can carry on from here.
                if (last)
                    StopCondition();
            } else {
                r.ack = Send(static_cast<uint8_t>(command));
                if (last || !r.ack)
                    StopCondition();
            }
            break;
        }
        default:
            wiring().Violation("unknown I2C command", kBase + kCommand, command);
            break;
    }
    return r;
}

// Guards the byte commands. The reading and writing phases are entered only with a current device,
// which is why Send and ReceiveByte use it unchecked.
bool I2cMaster::RequirePhase(Phase wanted, const char* what, uint32_t command) {
    if (phase_ == wanted)
        return true;
    std::string why = std::string(what) + (phase_ == Phase::Idle      ? " without a start"
                                           : phase_ == Phase::Refused ? " after a no-acknowledge"
                                           : wanted == Phase::Writing ? " while reading"
                                                                      : " while writing");
    wiring().Violation("I2C " + why, kBase + kCommand, command);
    return false;
}

// The port register is a mask, so 0x0A searches ports 1 and 3 together. On a conflict the device
// attached first is used.
I2cDevice* I2cMaster::Addressed(uint8_t address) {
    if (ports_ == 0) {
        wiring().Violation("I2C start with no port selected", kBase + kPortSelect, address);
        return nullptr;
    }
    I2cDevice* found = nullptr;
    for (const auto& [port, device] : devices_) {
        if (((ports_ >> port) & 1) == 0 || !device->Answers(address))
            continue;
        if (found != nullptr) {
            wiring().Violation("two I2C devices answer the same address", kBase + kPortSelect,
                               address);
            break;
        }
        found = device;
    }
    return found;
}

// Consults the fault points at most once per command, however many bytes it sends. Both are asked
// before the results are combined, so a hit on the first does not skip the second. Clearing the
// read bit lets 0x98 and 0x99 share one fault.
bool I2cMaster::NackInjected(uint8_t address) {
    if (faultConsulted_)
        return false;
    faultConsulted_ = true;
    const bool any = plat::faults::ShouldFail(faults::kI2cNack);
    const bool device = plat::faults::ShouldFail(faults::I2cNackFor(address & 0xFE));
    return any || device;
}

bool I2cMaster::Start(uint8_t address) {
    const char* what = phase_ == Phase::Idle ? "start" : "restart";
    I2cDevice* device = Addressed(address);
    bool ack = device != nullptr;
    if (ack && NackInjected(address))
        ack = false;
    address_ = address;
    // A refused restart also ends the transaction with the previous device. The phase becomes
    // Refused rather than Idle, so a later stop is still traced.
    if (!ack) {
        if (current_ != nullptr)
            current_->Stop();
        current_ = nullptr;
        phase_ = Phase::Refused;
        Bus(what, address, address, false);
        return false;
    }
    // A restart to the same device sends it no stop, so it sees write and read as one transaction.
    if (current_ != nullptr && current_ != device)
        current_->Stop();
    current_ = device;
    device->Start(address);
    phase_ = (address & 1) != 0 ? Phase::Reading : Phase::Writing;
    Bus(what, address, address, true);
    return true;
}

bool I2cMaster::Send(uint8_t byte) {
    // An injected refusal keeps the byte from the device. The device stays current, so the closing
    // stop still reaches it.
    bool ack = !NackInjected(address_) && current_->Receive(byte);
    Bus("write", address_, byte, ack);
    if (!ack)
        phase_ = Phase::Refused;
    return ack;
}

uint8_t I2cMaster::ReceiveByte() {
    const uint8_t byte = current_->Transmit();
    Bus("read", address_, byte, true);
    return byte;
}

void I2cMaster::StopCondition() {
    // Makes a second stop harmless. After a refused start the phase is not idle but there is no
    // device to notify.
    if (phase_ == Phase::Idle)
        return;
    if (current_ != nullptr)
        current_->Stop();
    current_ = nullptr;
    phase_ = Phase::Idle;
    Bus("stop", address_, 0, true);
}

void I2cMaster::Bus(const char* what, uint8_t address, uint8_t value, bool ack) {
    char text[40];
    std::snprintf(text, sizeof text, "%s (ports %02X)", what, ports_);
    wiring().Record(TraceKind::I2c, address, value, ack, text);
}

}  // namespace qn::sim
