/*
 * Collects trace entries in a bounded ring, with violations copied to a separate list as well.
 * Every recording call ends in Add(TraceEntry), which stamps the time and applies the register
 * filter and capacity; the query methods return copies taken under the same lock, so a result
 * stays valid while recording goes on. Describe then turns such a copy into text.
 */
#include "sim/core/trace.h"

#include <cstdio>

#include "platform/kernel/host/clock.h"

namespace qn::sim {

const char* TraceKindName(TraceKind kind) {
    switch (kind) {
        case TraceKind::RegisterRead:
            return "reg-read";
        case TraceKind::RegisterWrite:
            return "reg-write";
        case TraceKind::ConfigRead:
            return "cfg-read";
        case TraceKind::ConfigWrite:
            return "cfg-write";
        case TraceKind::I2c:
            return "i2c";
        case TraceKind::Serial16:
            return "serial16";
        case TraceKind::OneWire:
            return "1-wire";
        case TraceKind::Spi:
            return "spi";
        case TraceKind::Dma:
            return "dma";
        case TraceKind::Interrupt:
            return "interrupt";
        case TraceKind::Violation:
            return "VIOLATION";
        case TraceKind::Note:
            return "note";
    }
    // Reached only by a value that matches no enumerator.
    return "?";
}

void Trace::Add(TraceEntry entry) {
    entry.time = plat::clock::Now();
    std::lock_guard lk(lock_);
    // Copied before the filter and capacity checks, so a violation is kept even when the ring
    // holds nothing.
    if (entry.kind == TraceKind::Violation)
        violations_.push_back(entry);
    if (!registerAccesses_ &&
        (entry.kind == TraceKind::RegisterRead || entry.kind == TraceKind::RegisterWrite)) {
        return;
    }
    // Without this return, a capacity of 0 would make the loop below pop from an empty ring.
    if (capacity_ == 0)
        return;
    while (ring_.size() >= capacity_)
        ring_.pop_front();
    ring_.push_back(std::move(entry));
}

void Trace::Add(TraceKind kind, uint8_t function, uint32_t address, uint32_t value, bool ack,
                std::string what) {
    TraceEntry e;
    e.kind = kind;
    e.function = function;
    e.address = address;
    e.value = value;
    e.ack = ack;
    e.what = std::move(what);
    Add(std::move(e));
}

void Trace::Violation(uint8_t function, std::string what, uint32_t address, uint32_t value) {
    Add(TraceKind::Violation, function, address, value, false, std::move(what));
}

void Trace::Note(uint8_t function, std::string what, uint32_t address, uint32_t value) {
    Add(TraceKind::Note, function, address, value, false, std::move(what));
}

void Trace::SetRegisterAccesses(bool on) {
    std::lock_guard lk(lock_);
    registerAccesses_ = on;
}

bool Trace::RegisterAccesses() const {
    std::lock_guard lk(lock_);
    return registerAccesses_;
}

void Trace::SetCapacity(size_t entries) {
    std::lock_guard lk(lock_);
    capacity_ = entries;
    // Shrinking drops the oldest entries at once: going from 10 entries to a capacity of 4 keeps
    // the last 4.
    while (ring_.size() > capacity_)
        ring_.pop_front();
}

std::vector<TraceEntry> Trace::Entries() const {
    std::lock_guard lk(lock_);
    return {ring_.begin(), ring_.end()};
}

std::vector<TraceEntry> Trace::Entries(TraceKind kind) const {
    return Select([kind](const TraceEntry& e) { return e.kind == kind; });
}

std::vector<TraceEntry> Trace::Select(const std::function<bool(const TraceEntry&)>& keep) const {
    std::lock_guard lk(lock_);
    std::vector<TraceEntry> out;
    for (const TraceEntry& e : ring_) {
        // The predicate runs with the lock held, so it must not call back into this trace; the
        // mutex is not recursive.
        if (keep(e))
            out.push_back(e);
    }
    return out;
}

std::vector<TraceEntry> Trace::Violations() const {
    std::lock_guard lk(lock_);
    return violations_;
}

size_t Trace::ViolationCount() const {
    std::lock_guard lk(lock_);
    return violations_.size();
}

std::string Trace::Describe(const std::vector<TraceEntry>& entries) const {
    std::string out;
    char line[96];
    for (const TraceEntry& e : entries) {
        // The function prints in decimal, so port 0x80 shows as f128. The free text is appended
        // outside the buffer, so its length is not limited.
        std::snprintf(line, sizeof line, "%12lld f%u %-9s %08X %08X %s ",
                      static_cast<long long>(e.time), e.function, TraceKindName(e.kind), e.address,
                      e.value, e.ack ? "A" : "-");
        out += line;
        out += e.what;
        out += '\n';
    }
    return out;
}

// Capacity and the register access setting survive.
void Trace::Clear() {
    std::lock_guard lk(lock_);
    ring_.clear();
    violations_.clear();
}

}  // namespace qn::sim
