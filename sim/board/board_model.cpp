/*
 * Builds the parts of one board from a preset and the options that override it, and wires them to
 * a shared trace, timeline and lock. The constructor settles revision and population first, then
 * writes the firmware image, then creates the switch ports and functions with their places in the
 * slot.
 */
#include "sim/board/board_model.h"

#include <algorithm>
#include <cstdio>

namespace qn::sim {

BoardModel::BoardModel(const Preset& preset, const BoardOptions& options, unsigned slot)
    : preset_(preset),
      options_(options),
      slot_(std::min(slot, SlotPlacement::kSlots - 1)),
      revision_(options.revision.value_or(preset.defaultRevision)),
      firmwareVersion_(options.firmwareVersion.value_or(kDefaultFirmwareVersion)),
      subVersion_(options.firmwareSubVersion.value_or(kDefaultFirmwareSubVersion)),
      coreClockHz_(options.coreClockHz.value_or(125000000)),
      population_(PopulationOf(preset, revision_)),
      timeline_(lock_) {
    options_.boardIndex = std::min<uint8_t>(options_.boardIndex, 15);
    // Overrides must be applied before the functions are created below, since those are built from
    // population_.
    if (options.combinedI2c)
        population_.combinedI2c = *options.combinedI2c;
    if (options.flashWordPort)
        population_.flashWordPort = *options.flashWordPort;

    flash_ = std::make_unique<SpiNorFlash>(&timeline_,
                                           options.flashCapacity.value_or(preset.flashCapacity));
    FirmwareDescription firmware;
    firmware.boardId = preset.boardId;
    firmware.subVersion = subVersion_;
    firmware.firmwareVersion = firmwareVersion_;
    char name[64];
    // The version is packed with the major number from bit 16 up: 0x00010203 prints as 1.2.3.
    std::snprintf(name, sizeof name, "%s firmware %u.%u.%u", preset.name, firmwareVersion_ >> 16,
                  (firmwareVersion_ >> 8) & 0xFF, firmwareVersion_ & 0xFF);
    firmware.name = name;
    // FlashImageLimit asks flash_ for its size, so the chip has to exist by now.
    WriteFirmwareImage(*flash_, FlashImageLimit(), options.firmwareHeader, firmware);

    identity_.SetSerialNumber(SerialNumber());
    identity_.SetFitted(options.identityEepromFitted);
    switchEeprom_.SetCondition(options.switchEeprom);

    const uint8_t firstBus = SlotPlacement::FirstBus(slot_);
    const bool hasSwitch = preset.switchDeviceId != 0;
    if (hasSwitch) {
        const Wiring switchWiring{&trace_, &timeline_, nullptr, 0x80};
        // Highest bus behind the switch. In slot 0 with two functions, the upstream port is on bus
        // 1, the downstream ports on bus 2 and the functions on buses 3 and 4, so this is 4.
        const uint8_t last = static_cast<uint8_t>(firstBus + 1 + preset.functions);
        upstream_ =
            std::make_unique<UpstreamPortConfig>(lock_, switchWiring, preset.switchDeviceId,
                                                 firstBus, firstBus + 1, last, &switchEeprom_);
        for (unsigned i = 0; i < preset.functions; ++i) {
            const Wiring wiring{&trace_, &timeline_, nullptr, static_cast<uint8_t>(0x81 + i)};
            downstream_.push_back(std::make_unique<DownstreamPortConfig>(
                lock_, wiring, preset.switchDeviceId, firstBus + 1,
                static_cast<uint8_t>(firstBus + 2 + i), options.downstreamTuning));
        }
    }
    for (unsigned i = 0; i < preset.functions; ++i) {
        FunctionPlacement place;
        place.index = static_cast<uint8_t>(i);
        place.channelIndex = static_cast<uint8_t>(i * preset.channels);
        // Behind a switch each function has its own bus and is function 0 there; without one they
        // share the first bus and differ by function number.
        place.bus = hasSwitch ? static_cast<uint8_t>(firstBus + 2 + i) : firstBus;
        place.device = 0;
        place.function = hasSwitch ? 0 : static_cast<uint8_t>(i);
        // Slot 1, function 1 gets window 0xE0110000 and vector 0x49.
        place.barBase = SlotPlacement::BarBase(slot_, i);
        place.vector = SlotPlacement::Vector(slot_, i);
        functions_.push_back(std::make_unique<Function>(*this, place, population_));
    }
}

// Members are destroyed in reverse order of declaration, so the functions and flash go while the
// timeline still exists; closing it first keeps its actions away from them.
BoardModel::~BoardModel() {
    // No timed action may run against parts that are being destroyed.
    timeline_.Close();
}

// A larger chip chosen through the options does not raise the limit above the preset's capacity,
// but a smaller one lowers it.
uint32_t BoardModel::FlashImageLimit() const {
    return std::min<uint32_t>(flash_->Size(), 1u << preset_.flashCapacity);
}

std::string BoardModel::SerialNumber() const {
    if (!options_.serialNumber.empty())
        return options_.serialNumber;
    char text[32];
    // Board 0x112 with revision 0x00200000 and index 3 becomes QN112-20-000103.
    std::snprintf(text, sizeof text, "QN%03X-%02X-%06u", preset_.boardId, revision_ >> 16,
                  100u + options_.boardIndex);
    return text;
}

void BoardModel::SetTemperatureRaw(int32_t raw) {
    // The mutex is not recursive, so a caller already holding Lock() must not call this.
    std::lock_guard lk(lock_);
    for (auto& f : functions_)
        f->Global().SetTemperatureRaw(raw);
}

}  // namespace qn::sim
