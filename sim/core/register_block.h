// What every register block of a function shares: its place in the register window, the way it is
// read and written, and the wiring it may use (trace, timeline, interrupt sources).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "sim/core/timeline.h"
#include "sim/core/trace.h"

namespace qn::sim {

// Implemented by the interrupt controller: a source block drives its status bit's level.
class InterruptSink {
  public:
    virtual ~InterruptSink() = default;
    virtual void SetSource(unsigned bit, bool level) = 0;
};

// What a block or bus device may reach. Everything runs under the board's lock.
struct Wiring {
    Trace* trace = nullptr;
    Timeline* timeline = nullptr;
    InterruptSink* interrupts = nullptr;
    uint8_t function = 0;

    void Violation(std::string what, uint32_t address = 0, uint32_t value = 0) const {
        trace->Violation(function, std::move(what), address, value);
    }
    void Note(std::string what, uint32_t address = 0, uint32_t value = 0) const {
        trace->Note(function, std::move(what), address, value);
    }
    void Record(TraceKind kind, uint32_t address, uint32_t value, bool ack = false,
                std::string what = {}) const {
        trace->Add(kind, function, address, value, ack, std::move(what));
    }
    void Signal(unsigned bit, bool level) const {
        if (interrupts != nullptr)
            interrupts->SetSource(bit, level);
    }
    // The function's engines reaching host memory by bus address (traced). False, with nothing
    // moved and a platform DMA fault recorded, when any byte lies outside a live mapping.
    bool DmaWrite(uint64_t busAddress, const void* data, size_t bytes) const;
    bool DmaRead(uint64_t busAddress, void* data, size_t bytes) const;
};

// A block of 32-bit registers. Offsets are byte offsets inside the block, 4-byte aligned (the
// register window checks alignment before it calls a block).
class RegisterBlock {
  public:
    RegisterBlock(std::string name, uint32_t size, const Wiring& wiring)
        : name_(std::move(name)), size_(size), wiring_(wiring) {}
    virtual ~RegisterBlock() = default;
    RegisterBlock(const RegisterBlock&) = delete;
    RegisterBlock& operator=(const RegisterBlock&) = delete;

    const std::string& Name() const { return name_; }
    uint32_t Size() const { return size_; }

    virtual uint32_t Read(uint32_t offset) = 0;
    virtual void Write(uint32_t offset, uint32_t value) = 0;

  protected:
    const Wiring& wiring() const { return wiring_; }

  private:
    std::string name_;
    uint32_t size_;
    Wiring wiring_;
};

// Plain storage: a read returns the last value written, or the block's reset value. The blocks
// whose behaviour later work grows start as register files.
class RegisterFile : public RegisterBlock {
  public:
    RegisterFile(std::string name, uint32_t size, const Wiring& wiring)
        : RegisterBlock(std::move(name), size, wiring) {}

    uint32_t Read(uint32_t offset) override { return Get(offset); }
    void Write(uint32_t offset, uint32_t value) override { Set(offset, value); }

    // Direct access for the model and for tests (no trace, no side effects).
    uint32_t Get(uint32_t offset) const {
        auto it = values_.find(offset);
        return it == values_.end() ? 0 : it->second;
    }
    void Set(uint32_t offset, uint32_t value) { values_[offset] = value; }

  private:
    std::map<uint32_t, uint32_t> values_;
};

}  // namespace qn::sim
