// An InputHost for tests of the board classes: records notifications per channel, runs the
// input objects' timer items on a millisecond clock of its own, keeps the settings they read and
// write, and offers line-input codecs that acknowledge (or not) and record the levels applied.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "driver/input/status/input_host.h"
#include "driver/input/status/input_object.h"

namespace qn::test {

// Reads a field of a packed status record as a value: bound to a reference (as the test macros
// do) it could be unaligned.
template <class T>
T Field(T value) {
    return value;
}

struct FakeLineCodec : LineAudioCodec {
    bool Initialize() override {
        ++initializations;
        return acknowledges;
    }
    void ApplyVolumes(LONG channel0, LONG channel1) override {
        applied.emplace_back(channel0, channel1);
    }

    LineAudioWiring wiring{};
    bool acknowledges = true;
    int initializations = 0;
    bool open = true;
    std::vector<std::pair<LONG, LONG>> applied;
};

class FakeInputHost : public InputHost {
  public:
    ~FakeInputHost() override;

    void Notify(ULONG channel, ULONG64 bits) override;
    TimerEntry* AllocateTimer(PVOID owner) override;
    void FreeTimer(TimerEntry* timer) override;
    void ArmTimer(TimerEntry* timer, ULONG milliseconds) override;
    void CancelTimer(TimerEntry* timer) override;
    ULONG FrameDurationChangeThreshold(ULONG) override { return threshold; }
    ULONG InputSourceScanPeriod(ULONG) override { return scanPeriod; }
    ULONG InputSourceScanKeepDuration(ULONG) override { return scanKeep; }
    InputOverrides VideoInputOverrides(ULONG) override { return overrides; }
    LONG StoredAudioVolume(ULONG channel, ULONG index) override;
    void StoreEdid(ULONG channel, const UCHAR* bytes, ULONG length) override;
    void StoreHdcpEnable(ULONG channel, bool enable) override;
    void StoreSamplingPhase(ULONG channel, ULONG phase) override;
    LineAudioCodec* OpenLineAudioCodec(const LineAudioWiring& wiring) override;
    void CloseLineAudioCodec(LineAudioCodec* codec) override;
    RegisterAccess* Registers() override { return nullptr; }
    I2cAccess* I2c() override { return nullptr; }

    // The bits raised on a channel since the last call, cleared.
    ULONG64 TakeBits(ULONG channel = 0);
    // Moves the clock on by `milliseconds`, handing every item that comes due to `target` (the
    // channel's top-level object, as the service thread does). Returns how many came due.
    int Advance(ULONG milliseconds, InputObject* target);
    // How long until the next armed item comes due, in milliseconds; -1 when none is armed.
    LONGLONG NextDue() const;

    size_t LiveTimers() const { return timers_.size(); }
    size_t OpenCodecs() const;
    FakeLineCodec* Codec(size_t index) { return codecs_.at(index).get(); }
    size_t CodecCount() const { return codecs_.size(); }

    // Settings.
    ULONG threshold = 100;
    ULONG scanPeriod = 200;
    ULONG scanKeep = 500;
    InputOverrides overrides{};
    LONG volumes[8][8]{};
    std::vector<UCHAR> storedEdid;
    int edidStores = 0;
    int hdcpStores = 0;
    bool storedHdcp = false;
    std::vector<std::pair<ULONG, ULONG>> phaseStores;  // channel, phase
    // Codecs opened from now on acknowledge their initialisation or not.
    bool codecsAcknowledge = true;
    // Timer items handed out before allocation fails; negative: never fails.
    int timersBeforeFailure = -1;

  private:
    std::map<ULONG, ULONG64> bits_;
    std::map<TimerEntry*, LONGLONG> timers_;  // item -> due time, -1 when not armed
    LONGLONG now_ = 0;
    std::vector<std::unique_ptr<FakeLineCodec>> codecs_;
};

}  // namespace qn::test
