// Transfer engines (window offsets 0x340 and 0x380 write host memory, 0x3C0 reads it). An engine
// follows a program of 16-byte descriptors in host memory, fetched by bus address when the driver
// writes the program's length:
//
//   +0 bus address low   +4 bus address high   +8 tag   +12 control
//   tag:     bits 30..0 line tag of the group, bit 31 the program's final descriptor
//   control: bits 26..0 byte count, bit 28 interrupt after this descriptor, bit 29 first
//            descriptor of a plane line, bit 30 last descriptor of a group; bits 27, 31 zero
//
// Registers: +4 control (1 enables, 0 stops and abandons the program), +8 status (read: bit 0
// busy, bit 2 a result is latched; write 2 acknowledges the interrupt, 4 clears the result),
// +12/+16 program address, +20 descriptor count (starts the program), +24 result (the tag word of
// the last descriptor that interrupted).
//
// An engine that writes host memory carries the lines of its source to the descriptors'
// addresses, in order. It checks the program against the stream and records as a violation, once
// per program and kind: a plane line that starts inside a stream line or runs past its end, a
// group that does not end where a stream line ends, a stream that ends before the program does,
// bytes of the stream left when the final descriptor is done, a write outside mapped host memory,
// a program that cannot be fetched or lacks its final descriptor, and descriptors with reserved
// bits or no bytes. The engine that reads host memory hands the bytes of each group to its sink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/blocks/event_register_file.h"
#include "sim/blocks/transfer_stream.h"

namespace qn::sim {

class TransferEngineBlock : public EventRegisterFile {
  public:
    static constexpr uint32_t kControl = 4, kStatus = 8, kProgramLow = 12, kProgramHigh = 16,
                              kProgramLength = 20, kResult = 24;
    static constexpr uint32_t kStatusBusy = 1u << 0, kStatusResult = 1u << 2;
    static constexpr uint32_t kAcknowledge = 2, kClearResult = 4;

    static constexpr uint32_t kTagFinal = 1u << 31;
    static constexpr uint32_t kCountMask = 0x07FFFFFF;
    static constexpr uint32_t kInterrupt = 1u << 28, kFirstOfLine = 1u << 29,
                              kEndOfGroup = 1u << 30, kReservedBits = 1u << 27 | 1u << 31;

    enum class Direction { ToHost, FromHost };

    TransferEngineBlock(std::string name, const Wiring& wiring, unsigned interruptBit,
                        Direction direction);

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    // Where the bytes come from or go to; null detaches. The engine waits while it has none.
    // Attaching resumes a waiting program. The caller holds the board's lock
    // (Function::AttachTransferSource takes it).
    void AttachSource(TransferSource* source);
    void AttachSink(TransferSink* sink);
    // Carries on with the running program as far as the source allows (a producer calls it when
    // it has emitted more lines).
    void Pump();

    bool Busy() const { return busy_; }
    uint64_t ProgramsCompleted() const { return completed_; }

    // The bus throughput the engine's writes to the host are limited to, in bytes a second; 0
    // (the default) lets transfers take no time. With a rate, the bytes still land as they are
    // produced, but each interrupt a descriptor asks for comes only once the bus has carried
    // everything up to it.
    void SetBusRate(uint64_t bytesPerSecond) { busRate_ = bytesPerSecond; }

  private:
    struct Descriptor {
        uint64_t address;
        uint32_t tag;
        uint32_t control;
    };
    enum Problem : unsigned {
        kLineStart,
        kLineCross,
        kGroupEnd,
        kShort,
        kLeftOver,
        kOutside,
        kNoFinal,
        kReserved,
        kEmpty,
        kProblemCount,
    };

    void Load(uint32_t count);
    void Abandon();
    void PumpToHost();
    void PumpFromHost();
    // Ends a descriptor: interrupts and completion.
    void Finish(const Descriptor& d);
    void Complete();
    // Carrying `bytes` over the bus from now (or from when it is free).
    void Occupy(size_t bytes);
    void RaiseResult(uint32_t tag);
    void Report(Problem problem, std::string what, uint32_t value = 0);
    bool AtLineBoundary() const { return lineOffset_ == line_.size(); }

    unsigned interruptBit_;
    Direction direction_;
    TransferSource* source_ = nullptr;
    TransferSink* sink_ = nullptr;

    bool enabled_ = false;
    bool busy_ = false;
    bool resultLatched_ = false;
    uint32_t result_ = 0;
    uint64_t completed_ = 0;

    std::vector<Descriptor> program_;
    size_t next_ = 0;                // descriptor being carried out
    uint32_t done_ = 0;              // its bytes already carried
    std::span<const uint8_t> line_;  // the source's current line
    size_t lineOffset_ = 0;
    std::vector<uint8_t> group_;  // bytes read for the sink
    bool reported_[kProblemCount] = {};

    uint64_t busRate_ = 0;
    double busFree_ = 0;  // platform time when the bus has carried the bytes so far
    std::vector<Timeline::EventId> delayedResults_;
};

}  // namespace qn::sim
