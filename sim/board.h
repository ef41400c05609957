// A simulated capture board plugged into the platform: the public face of the board model.
//
//   auto board = qn::sim::Board::Create("kauri");          // or "0x112", with BoardOptions
//   PDEVICE_OBJECT pdo = board->Pdo(0);                     // what Plug and Play hands the driver
//   auto lists = board->Resources(0);                       // translated and raw resources
//   board->function(0).Interrupts().SetLineDead(true);      // blocks, buses, chips for tests
//   board->trace().Violations();                            // what the driver did wrong
//
// Each PCI function gets its configuration space and physical device object in the platform's
// PCI device list, its register window as an MMIO range, and an interrupt vector; a board with a
// PCI Express switch also gets the switch's upstream and downstream ports, added before the
// functions so that a walk from a function's device object reaches them. Destroying the board
// removes all of it; the driver must have let go of the board first.
//
// Register and configuration accesses take the board's lock themselves. A test or tool that calls
// into blocks and chips directly (plugging a monitor, raising an engine's event) while a driver
// runs holds model().Lock() around the call.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/host/bus.h"
#include "sim/board/board_model.h"
#include "sim/board/options.h"
#include "sim/presets/presets.h"

namespace qn::sim {

class Board {
  public:
    // Null when the selector names no preset (see FindPreset), the board index is above 15, or
    // every slot of the machine is taken.
    static std::unique_ptr<Board> Create(std::string_view selector,
                                         const BoardOptions& options = {});
    static std::unique_ptr<Board> Create(const Preset& preset, const BoardOptions& options = {});
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    const Preset& preset() const { return model_->preset(); }
    BoardModel& model() { return *model_; }
    Trace& trace() { return model_->trace(); }

    size_t FunctionCount() const { return model_->FunctionCount(); }
    Function& function(size_t index) { return model_->function(index); }
    PDEVICE_OBJECT Pdo(size_t function) const { return pdos_.at(function); }
    plat::pci::ResourceLists Resources(
        size_t function, plat::pci::ListVariant variant = plat::pci::ListVariant::Normal) const;
    const std::string& InstancePath(size_t function) const { return paths_.at(function); }

    PDEVICE_OBJECT SwitchUpstreamPdo() const { return upstreamPdo_; }
    PDEVICE_OBJECT SwitchDownstreamPdo(size_t port) const { return downstreamPdos_.at(port); }

  private:
    Board(const Preset& preset, const BoardOptions& options, unsigned slot);
    PDEVICE_OBJECT AddPort(ConfigSpaceModel& config, uint8_t bus, uint8_t device, uint16_t deviceId,
                           unsigned index);

    unsigned slot_;
    std::unique_ptr<BoardModel> model_;
    std::vector<PDEVICE_OBJECT> pdos_;
    std::vector<std::string> paths_;
    PDEVICE_OBJECT upstreamPdo_ = nullptr;
    std::vector<PDEVICE_OBJECT> downstreamPdos_;
};

}  // namespace qn::sim
