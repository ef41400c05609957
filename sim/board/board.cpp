/*
 * Plugs a board model into the simulated platform and takes it out again. Create claims a free
 * slot, which fixes the board's bus numbers, addresses and vectors, and the constructor builds the
 * model and registers its switch ports and functions. The platform is handed pointers to objects
 * the model owns, so the destructor unregisters everything before it destroys the model and gives
 * the slot back.
 */
#include "sim/board.h"

#include <bitset>
#include <cstdio>
#include <mutex>

namespace qn::sim {

namespace {

// Allocated once and never freed, so a board destroyed during program exit can still use it. The
// slot set below is kept the same way.
std::mutex& SlotLock() {
    static auto* m = new std::mutex;
    return *m;
}
// Touch only while holding SlotLock.
std::bitset<SlotPlacement::kSlots>& SlotsInUse() {
    static auto* s = new std::bitset<SlotPlacement::kSlots>;
    return *s;
}

// Slot and bus go into the path to tell boards of the same kind apart: slot 2 on bus 33 gives
// 051a0221. The last four digits are the bus, then device * 8 + function.
std::string InstancePathOf(uint16_t vendor, uint16_t device, uint8_t revision, unsigned slot,
                           uint8_t bus, uint8_t dev, uint8_t fn) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\4&%08x&0&%02X%02X", vendor,
                  device, device, vendor, revision, 0x51A0000u + slot * 0x100 + bus, bus,
                  dev * 8 + fn);
    return text;
}

}  // namespace

std::unique_ptr<Board> Board::Create(std::string_view selector, const BoardOptions& options) {
    const Preset* preset = FindPreset(selector);
    return preset == nullptr ? nullptr : Create(*preset, options);
}

std::unique_ptr<Board> Board::Create(const Preset& preset, const BoardOptions& options) {
    if (options.boardIndex > 15)
        return nullptr;
    unsigned slot = 0;
    {
        // Search and claim happen under one lock, so two threads cannot get the same slot. The
        // lowest free one wins.
        std::lock_guard lk(SlotLock());
        auto& used = SlotsInUse();
        while (slot < used.size() && used.test(slot))
            ++slot;
        if (slot == used.size())
            return nullptr;
        used.set(slot);
    }
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<Board>(new Board(preset, options, slot));
}

Board::Board(const Preset& preset, const BoardOptions& options, unsigned slot)
    : slot_(slot), model_(std::make_unique<BoardModel>(preset, options, slot)) {
    if (model_->HasSwitch()) {
        const uint16_t id = preset.switchDeviceId;
        upstreamPdo_ = AddPort(*model_->SwitchUpstream(), model_->UpstreamBus(), 0, id, 0);
        for (size_t i = 0; i < model_->SwitchDownstreamCount(); ++i) {
            downstreamPdos_.push_back(AddPort(*model_->SwitchDownstream(i), model_->DownstreamBus(),
                                              static_cast<uint8_t>(i), id,
                                              static_cast<unsigned>(i + 1)));
        }
    }
    for (size_t i = 0; i < model_->FunctionCount(); ++i) {
        Function& f = model_->function(i);
        const FunctionPlacement& place = f.Placement();
        // The window is mapped before the function is added, so its registers can be reached by
        // the time the device object exists.
        plat::bus::AddMmioRange(place.barBase, Function::kWindowSize, &f);
        plat::pci::FunctionDesc desc;
        desc.bus = place.bus;
        desc.device = place.device;
        desc.function = place.function;
        desc.config = &f.Config();
        desc.interrupt.present = true;
        desc.interrupt.vector = place.vector;
        desc.interrupt.level = place.vector;
        desc.interrupt.latched = false;
        desc.interrupt.shared = true;
        desc.interrupt.messageCapable = options.messageCapable;
        desc.interrupt.messageCount = options.messageCapable ? 1 : 0;
        desc.memory.push_back({place.barBase, Function::kWindowSize});
        desc.instancePath = InstancePathOf(kVendorId, preset.boardId,
                                           static_cast<uint8_t>(model_->Revision() >> 16), slot,
                                           place.bus, place.device, place.function);
        // Paths and device objects are appended together, so one function index serves both.
        paths_.push_back(desc.instancePath);
        pdos_.push_back(plat::pci::AddFunction(desc));
    }
}

// `index` only shapes the instance path; the port's function number is not set from it.
PDEVICE_OBJECT Board::AddPort(ConfigSpaceModel& config, uint8_t bus, uint8_t device,
                              uint16_t deviceId, unsigned index) {
    plat::pci::FunctionDesc desc;
    desc.bus = bus;
    desc.device = device;
    desc.config = &config;
    desc.interrupt.present = false;
    desc.instancePath = InstancePathOf(SwitchPortConfig::kVendorId, deviceId, 0xAA, slot_, bus,
                                       device, static_cast<uint8_t>(index));
    return plat::pci::AddFunction(desc);
}

plat::pci::ResourceLists Board::Resources(size_t function, plat::pci::ListVariant variant) const {
    return plat::pci::BuildResourceLists(pdos_.at(function), variant);
}

// Undoes the constructor in reverse. The slot is released last, so a new board cannot be given
// these buses and addresses while they are still registered.
Board::~Board() {
    for (size_t i = pdos_.size(); i-- > 0;) {
        plat::pci::RemoveFunction(pdos_[i]);
        plat::bus::RemoveMmioRange(model_->function(i).Placement().barBase);
    }
    for (size_t i = downstreamPdos_.size(); i-- > 0;)
        plat::pci::RemoveFunction(downstreamPdos_[i]);
    if (upstreamPdo_ != nullptr)
        plat::pci::RemoveFunction(upstreamPdo_);
    model_.reset();
    std::lock_guard lk(SlotLock());
    SlotsInUse().reset(slot_);
}

}  // namespace qn::sim
