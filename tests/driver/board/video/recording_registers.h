// A register accessor for the engine tests where the board model has no behaviour to offer: a
// plain register file that logs every write, and lets a test react to a write (as hardware that
// finishes at once would).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "driver/board/registers/register_access.h"

namespace qn::test {

class RecordingRegisters : public RegisterAccess {
  public:
    struct Write {
        ULONG offset;
        ULONG value;
        bool operator==(const Write&) const = default;
    };

    ULONG ReadRegister(ULONG offset) override {
        auto it = values_.find(offset);
        return it == values_.end() ? 0 : it->second;
    }
    void WriteRegister(ULONG offset, ULONG value) override {
        values_[offset] = value;
        writes_.push_back({offset, value});
        if (onWrite_)
            onWrite_(offset, value);
    }
    void SleepMilliseconds(ULONG) override {}
    void WaitMicroseconds(ULONG) override {}
    void DelayMicroseconds(ULONG) override {}

    void Set(ULONG offset, ULONG value) { values_[offset] = value; }
    ULONG Get(ULONG offset) const {
        auto it = values_.find(offset);
        return it == values_.end() ? 0 : it->second;
    }
    bool Written(ULONG offset) const {
        for (const Write& w : writes_)
            if (w.offset == offset)
                return true;
        return false;
    }
    // Values written to one register, in order.
    std::vector<ULONG> WritesTo(ULONG offset) const {
        std::vector<ULONG> v;
        for (const Write& w : writes_)
            if (w.offset == offset)
                v.push_back(w.value);
        return v;
    }
    // Position of the first write of `value` to `offset` in the log, or -1.
    long IndexOf(ULONG offset, ULONG value) const {
        for (size_t i = 0; i < writes_.size(); ++i)
            if (writes_[i].offset == offset && writes_[i].value == value)
                return static_cast<long>(i);
        return -1;
    }
    const std::vector<Write>& Writes() const { return writes_; }
    void ClearLog() { writes_.clear(); }
    void OnWrite(std::function<void(ULONG, ULONG)> f) { onWrite_ = std::move(f); }

  private:
    std::map<ULONG, ULONG> values_;
    std::vector<Write> writes_;
    std::function<void(ULONG, ULONG)> onWrite_;
};

}  // namespace qn::test
