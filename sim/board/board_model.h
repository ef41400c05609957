// Everything one board is, apart from how it is plugged into the platform: its functions, the
// parts they share (firmware flash, identity EEPROM, PCI Express switch), the trace and the timed
// behaviour. Usable on its own in tests that reach the register window and configuration space
// directly; Board (sim/board.h) plugs it into the platform.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/board/function.h"
#include "sim/board/options.h"
#include "sim/bus/one_wire.h"
#include "sim/chips/spi_nor_flash.h"
#include "sim/core/timeline.h"
#include "sim/core/trace.h"
#include "sim/pci/pcie_switch.h"
#include "sim/presets/presets.h"

namespace qn::sim {

// Where a board sits in the machine. Each slot has its own range of bus numbers, physical
// addresses and interrupt vectors, so several boards can live side by side.
struct SlotPlacement {
    static constexpr unsigned kSlots = 15;
    static constexpr uint64_t kMmioBase = 0xE0000000;
    static constexpr uint64_t kSlotStride = 0x100000, kFunctionStride = 0x10000;
    static constexpr uint32_t kFirstVector = 0x40, kVectorsPerSlot = 8;

    static uint8_t FirstBus(unsigned slot) { return static_cast<uint8_t>(1 + 16 * slot); }
    static uint64_t BarBase(unsigned slot, unsigned function) {
        return kMmioBase + kSlotStride * slot + kFunctionStride * function;
    }
    static uint32_t Vector(unsigned slot, unsigned function) {
        return kFirstVector + kVectorsPerSlot * slot + function;
    }
};

class BoardModel {
  public:
    // `slot` < SlotPlacement::kSlots. An out-of-range board index is a programming error of the
    // caller and is clamped to 15.
    BoardModel(const Preset& preset, const BoardOptions& options, unsigned slot = 0);
    ~BoardModel();
    BoardModel(const BoardModel&) = delete;
    BoardModel& operator=(const BoardModel&) = delete;

    const Preset& preset() const { return preset_; }
    const BoardOptions& Options() const { return options_; }
    uint32_t Revision() const { return revision_; }
    uint32_t FirmwareVersion() const { return firmwareVersion_; }
    uint8_t FirmwareSubVersion() const { return subVersion_; }
    uint32_t CoreClockHz() const { return coreClockHz_; }
    unsigned Slot() const { return slot_; }
    const Population& Populated() const { return population_; }

    std::mutex& Lock() { return lock_; }
    Trace& trace() { return trace_; }
    Timeline& timeline() { return timeline_; }

    size_t FunctionCount() const { return functions_.size(); }
    Function& function(size_t index) { return *functions_.at(index); }

    SpiNorFlash& Flash() { return *flash_; }
    IdentityEeprom& IdentityMemory() { return identity_; }
    bool HasSwitch() const { return upstream_ != nullptr; }
    UpstreamPortConfig* SwitchUpstream() { return upstream_.get(); }
    DownstreamPortConfig* SwitchDownstream(size_t port) {
        return port < downstream_.size() ? downstream_[port].get() : nullptr;
    }
    size_t SwitchDownstreamCount() const { return downstream_.size(); }
    SwitchEeprom& SwitchMemory() { return switchEeprom_; }
    // Location of the switch ports: bus, device.
    uint8_t UpstreamBus() const { return SlotPlacement::FirstBus(slot_); }
    uint8_t DownstreamBus() const { return static_cast<uint8_t>(UpstreamBus() + 1); }

    // The usable part of the flash for firmware and its information region.
    uint32_t FlashImageLimit() const;
    std::string SerialNumber() const;
    // Temperature sensor of every function.
    void SetTemperatureRaw(int32_t raw);

  private:
    const Preset& preset_;
    BoardOptions options_;
    unsigned slot_;
    uint32_t revision_;
    uint32_t firmwareVersion_;
    uint8_t subVersion_;
    uint32_t coreClockHz_;
    Population population_;

    std::mutex lock_;
    Trace trace_;
    Timeline timeline_;
    std::unique_ptr<SpiNorFlash> flash_;
    IdentityEeprom identity_;
    SwitchEeprom switchEeprom_;
    std::unique_ptr<UpstreamPortConfig> upstream_;
    std::vector<std::unique_ptr<DownstreamPortConfig>> downstream_;
    std::vector<std::unique_ptr<Function>> functions_;
};

}  // namespace qn::sim
