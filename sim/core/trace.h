// The ordered record of what happened on a board: register, configuration, bus and DMA accesses,
// interrupts, and the protocol violations the model noticed. Tests inspect it; a violation is
// the model's way of saying that the driver did something the hardware would not accept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qn::sim {

enum class TraceKind : uint8_t {
    RegisterRead,
    RegisterWrite,
    ConfigRead,
    ConfigWrite,
    I2c,        // address: 8-bit device address, value: byte, ack: acknowledged, what: phase
    Serial16,   // address: chip-select mask, value: word
    OneWire,    // value: byte
    Spi,        // address: flash address where one applies, value: byte or command
    Dma,        // address: bus address (low 32 bits), value: byte count, what: "write" or "read"
    Interrupt,  // value: status bits delivered
    Violation,  // what: the rule that was broken
    Note,       // what: an event worth seeing that breaks no rule
};

const char* TraceKindName(TraceKind kind);

struct TraceEntry {
    int64_t time = 0;  // platform clock, 100 ns units
    TraceKind kind = TraceKind::Note;
    uint8_t function = 0;  // PCI function on the board; the switch's ports are 0x80 + port
                           // (0x80 the upstream port)
    uint32_t address = 0;
    uint32_t value = 0;
    bool ack = false;
    std::string what;
};

// Thread-safe. Ordinary entries live in a ring of bounded size; violations are also kept in a
// list of their own that is never trimmed, so a long run cannot lose one.
class Trace {
  public:
    static constexpr size_t kDefaultCapacity = 1 << 16;

    // Stamps the entry with the platform clock.
    void Add(TraceEntry entry);
    void Add(TraceKind kind, uint8_t function, uint32_t address, uint32_t value, bool ack = false,
             std::string what = {});
    void Violation(uint8_t function, std::string what, uint32_t address = 0, uint32_t value = 0);
    void Note(uint8_t function, std::string what, uint32_t address = 0, uint32_t value = 0);

    // Register accesses are the bulk of the trace; a long run may switch them off.
    void SetRegisterAccesses(bool on);
    bool RegisterAccesses() const;
    void SetCapacity(size_t entries);

    std::vector<TraceEntry> Entries() const;
    std::vector<TraceEntry> Entries(TraceKind kind) const;
    std::vector<TraceEntry> Select(const std::function<bool(const TraceEntry&)>& keep) const;
    std::vector<TraceEntry> Violations() const;
    size_t ViolationCount() const;
    // One line per entry, for failure messages.
    std::string Describe(const std::vector<TraceEntry>& entries) const;
    void Clear();

  private:
    mutable std::mutex lock_;
    std::deque<TraceEntry> ring_;
    std::vector<TraceEntry> violations_;
    size_t capacity_ = kDefaultCapacity;
    bool registerAccesses_ = true;
};

}  // namespace qn::sim
