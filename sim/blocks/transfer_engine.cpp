/*
 * Carries out descriptor programs that move bytes between host memory and a line source or sink.
 * Writing the program length makes Load fetch and decode the descriptors, then Pump works through
 * them. When the source has nothing more, the pump returns and a later Pump resumes from next_,
 * done_, line_ and lineOffset_. Finish closes each descriptor and Complete the program, at once
 * or, with a bus rate set, from timed actions. Clearing the enable bit abandons whatever is still
 * running.
 */
#include "sim/blocks/transfer_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace qn::sim {

namespace {
// Stride between descriptors; it has to match the four 32-bit words Load copies out of each.
constexpr size_t kDescriptorBytes = 16;
}

TransferEngineBlock::TransferEngineBlock(std::string name, const Wiring& wiring,
                                         unsigned interruptBit, Direction direction)
    : EventRegisterFile(std::move(name), 0x40, wiring,
                        std::vector<Source>{{interruptBit, kStatus, kAcknowledge}}),
      interruptBit_(interruptBit),
      direction_(direction) {}

uint32_t TransferEngineBlock::Read(uint32_t offset) {
    switch (offset) {
        case kStatus:
            // Status is built from live state, so the busy bit stays set while a program waits for
            // its source or for the bus.
            return (busy_ ? kStatusBusy : 0) | (resultLatched_ ? kStatusResult : 0);
        case kResult:
            return result_;
        default:
            return EventRegisterFile::Read(offset);
    }
}

void TransferEngineBlock::Write(uint32_t offset, uint32_t value) {
    // The base class sees every write first. It was given the acknowledge value in the
    // constructor, which is why the switch has no case for it.
    EventRegisterFile::Write(offset, value);
    switch (offset) {
        case kControl:
            enabled_ = (value & 1) != 0;
            if (!enabled_ && busy_)
                Abandon();
            return;
        case kStatus:
            // An exact comparison: 4 clears the result, while 6 matches nothing here.
            if (value == kClearResult) {
                resultLatched_ = false;
                result_ = 0;
            }
            return;
        case kProgramLength:
            Load(value);
            return;
        default:
            return;
    }
}

void TransferEngineBlock::AttachSource(TransferSource* source) {
    source_ = source;
    // The span points into the previous source's storage, so the rest of that line is dropped. An
    // empty span at offset 0 counts as a line boundary, which makes the next pump ask the new
    // source for a line.
    line_ = {};
    lineOffset_ = 0;
    Pump();
}

void TransferEngineBlock::AttachSink(TransferSink* sink) {
    sink_ = sink;
    Pump();
}

void TransferEngineBlock::Report(Problem problem, std::string what, uint32_t value) {
    // One flag per kind limits a bad program to one record of each; Load clears the flags. The
    // recorded position is next_, which from Complete is already one past the descriptor that
    // ended the program.
    if (reported_[problem])
        return;
    reported_[problem] = true;
    wiring().Violation(Name() + ": " + what, static_cast<uint32_t>(next_), value);
}

// Refused loads go straight to the trace, not through Report, so each one is recorded. Nothing of
// the engine's state changes until the fetch has succeeded.
void TransferEngineBlock::Load(uint32_t count) {
    if (!enabled_) {
        wiring().Violation(Name() + ": program loaded while the engine is stopped", 0, count);
        return;
    }
    if (busy_) {
        wiring().Violation(Name() + ": program loaded while the engine is busy", 0, count);
        return;
    }
    if (count == 0) {
        wiring().Violation(Name() + ": program of no descriptors", 0, count);
        return;
    }
    // For example, high 0x1 and low 0x20000000 give bus address 0x120000000.
    const uint64_t address = uint64_t{Get(kProgramHigh)} << 32 | Get(kProgramLow);
    std::vector<uint8_t> raw(size_t{count} * kDescriptorBytes);
    if (!wiring().DmaRead(address, raw.data(), raw.size())) {
        wiring().Violation(Name() + ": program fetch outside mapped host memory",
                           static_cast<uint32_t>(address), count);
        return;
    }
    program_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t words[4];
        std::memcpy(words, raw.data() + i * kDescriptorBytes, sizeof words);
        program_[i] = {uint64_t{words[1]} << 32 | words[0], words[2], words[3]};
    }
    std::fill(std::begin(reported_), std::end(reported_), false);
    next_ = 0;
    done_ = 0;
    group_.clear();
    busy_ = true;
    Pump();
}

void TransferEngineBlock::Abandon() {
    // Interrupts still on their way over the bus are lost with the program.
    if (wiring().timeline != nullptr) {
        // Left in place, these actions would raise a result or complete a program that is no
        // longer the running one.
        for (Timeline::EventId id : delayedResults_)
            wiring().timeline->Cancel(id);
    }
    delayedResults_.clear();
    // A program whose descriptors are all carried and that only waits for the bus leaves no note.
    if (next_ < program_.size()) {
        wiring().Note(Name() + ": stopped with descriptors left", static_cast<uint32_t>(next_),
                      static_cast<uint32_t>(program_.size()));
    }
    busy_ = false;
    program_.clear();
    line_ = {};
    lineOffset_ = 0;
    group_.clear();
}

// Does nothing when idle, so a producer may call it whether or not a program is running.
void TransferEngineBlock::Pump() {
    if (!busy_)
        return;
    if (direction_ == Direction::ToHost)
        PumpToHost();
    else
        PumpFromHost();
}

void TransferEngineBlock::PumpToHost() {
    while (busy_ && next_ < program_.size()) {
        const Descriptor& d = program_[next_];
        const uint32_t count = d.control & kCountMask;
        // A descriptor that waited before its first byte passes here again on resuming; Report
        // keeps the repeats out of the trace.
        if (done_ == 0) {
            if ((d.control & kReservedBits) != 0)
                Report(kReserved, "descriptor with reserved control bits set", d.control);
            if (count == 0)
                Report(kEmpty, "descriptor of no bytes", d.control);
            if ((d.control & kFirstOfLine) != 0 && !AtLineBoundary())
                Report(kLineStart, "plane line starts inside a line of the stream", d.tag);
        }
        // With stream lines of 100 bytes and two descriptors of 60, the second carries 40, reaches
        // the boundary with done_ at 40, reports the crossing and takes its last 20 bytes from the
        // next line.
        while (done_ < count) {
            if (AtLineBoundary()) {
                if (source_ == nullptr)
                    return;
                // A stream line is taken only by the first descriptor of a plane line: anything
                // else means the program's line is longer than the stream's.
                if (done_ != 0 || (d.control & kFirstOfLine) == 0)
                    Report(kLineCross, "plane line runs past the end of a line of the stream",
                           d.tag);
                std::span<const uint8_t> line;
                const TransferSource::Next next = source_->NextLine(&line);
                if (next == TransferSource::Next::Wait)
                    return;
                if (next == TransferSource::Next::End) {
                    Report(kShort, "stream ended before the program", d.tag);
                    return;  // stays busy until stopped, as the hardware would
                }
                line_ = line;
                lineOffset_ = 0;
                // Back to the boundary test, so a line of no bytes is passed over instead of
                // giving an empty piece.
                continue;
            }
            const size_t piece = std::min<size_t>(count - done_, line_.size() - lineOffset_);
            // Bytes that could not be written still count as carried, which keeps stream and
            // program in step for the later checks.
            if (!wiring().DmaWrite(d.address + done_, line_.data() + lineOffset_, piece))
                Report(kOutside, "write outside mapped host memory",
                       static_cast<uint32_t>(d.address + done_));
            Occupy(piece);
            done_ += static_cast<uint32_t>(piece);
            lineOffset_ += piece;
        }
        if ((d.control & kEndOfGroup) != 0 && !AtLineBoundary())
            Report(kGroupEnd, "group does not end at a line boundary of the stream", d.tag);
        Finish(d);
    }
}

// Only a missing sink makes this direction wait; otherwise the whole program runs in one call.
void TransferEngineBlock::PumpFromHost() {
    if (sink_ == nullptr)
        return;
    while (busy_ && next_ < program_.size()) {
        const Descriptor& d = program_[next_];
        const uint32_t count = d.control & kCountMask;
        if ((d.control & kReservedBits) != 0)
            Report(kReserved, "descriptor with reserved control bits set", d.control);
        if (count == 0)
            Report(kEmpty, "descriptor of no bytes", d.control);
        // Descriptors append to the open group: 1920 bytes and then 960 with the end bit reach the
        // sink as one run of 2880.
        const size_t at = group_.size();
        group_.resize(at + count);
        if (!wiring().DmaRead(d.address, group_.data() + at, count))
            Report(kOutside, "read outside mapped host memory", static_cast<uint32_t>(d.address));
        if ((d.control & kEndOfGroup) != 0) {
            sink_->Line(group_);
            // The sink's span views this buffer, so its contents hold only during the Line call.
            group_.clear();
        }
        Finish(d);
    }
}

// `d` refers into program_, which Complete empties, so everything needed from it is read before
// that.
void TransferEngineBlock::Finish(const Descriptor& d) {
    const bool lastInProgram = next_ + 1 == program_.size();
    const bool final = (d.tag & kTagFinal) != 0;
    if (final && !lastInProgram)
        Report(kNoFinal, "final descriptor before the end of the program", d.tag);
    if (!final && lastInProgram)
        Report(kNoFinal, "program ends without a final descriptor", d.tag);
    done_ = 0;
    ++next_;
    // While the bus still carries earlier bytes, the interrupt and the end of the program wait
    // for it (the engine stays busy until then).
    const bool later = busRate_ != 0 && busFree_ > static_cast<double>(Timeline::Now()) &&
                       wiring().timeline != nullptr;
    // Rounded up so the action never comes before the bus is free: 1000.25 becomes 1001.
    const auto at = static_cast<int64_t>(std::ceil(busFree_));
    auto whenCarried = [&](std::function<void()> action) {
        delayedResults_.push_back(wiring().timeline->At(at, [this, action] {
            // Removing the front entry relies on actions running in the order they were scheduled.
            // busFree_ never decreases, so their times do not either.
            delayedResults_.erase(delayedResults_.begin());
            action();
        }));
    };
    if ((d.control & kInterrupt) != 0) {
        // Copied because a delayed action can run after the descriptor is gone.
        const uint32_t tag = d.tag;
        if (later)
            whenCarried([this, tag] { RaiseResult(tag); });
        else
            RaiseResult(tag);
    }
    if (final || lastInProgram) {
        if (later)
            whenCarried([this] { Complete(); });
        else
            Complete();
    }
}

void TransferEngineBlock::RaiseResult(uint32_t tag) {
    // The tag is in place before the interrupt is signalled. A result not yet read is overwritten.
    result_ = tag;
    resultLatched_ = true;
    Signal(interruptBit_);
}

void TransferEngineBlock::Occupy(size_t bytes) {
    if (busRate_ == 0)
        return;
    constexpr double kUnitsPerSecond = 1e7;
    // Times are in units of 100 ns: 1,000,000 bytes at 250,000,000 bytes a second add 40,000.
    // Starting from the later of now and busFree_ queues transfers behind each other without
    // counting idle time.
    busFree_ = std::max(busFree_, static_cast<double>(Timeline::Now())) +
               static_cast<double>(bytes) * kUnitsPerSecond / static_cast<double>(busRate_);
}

void TransferEngineBlock::Complete() {
    if (direction_ == Direction::ToHost && source_ != nullptr) {
        std::span<const uint8_t> line;
        // Asking for a line is how leftovers are found, and it takes that line from the source.
        // Wait and End both pass as nothing left.
        if (!AtLineBoundary() || source_->NextLine(&line) == TransferSource::Next::Line)
            Report(kLeftOver, "stream has bytes left after the final descriptor");
    }
    busy_ = false;
    ++completed_;
    program_.clear();
    line_ = {};
    lineOffset_ = 0;
    group_.clear();
}

}  // namespace qn::sim
