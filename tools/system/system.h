// A whole system in one line: a simulated board from a preset, the driver loaded into the
// kernel-streaming runtime, its device added for one of the board's functions and started
// through the Plug and Play manager, and a client.
//
//   auto system = qn::system::System::Create("kauri");
//   ASSERT_EQ(system->StartStatus(), STATUS_SUCCESS);
//   CaptureDevice* device = system->Device();
//   ...
//   EXPECT_EQ(system->Teardown(), "");   // removes the device; reports anything left behind
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "driver/core/device/capture_device.h"
#include "platform/kernel/host/bus.h"
#include "platform/ks/client/client.h"
#include "platform/ks/host/pnp.h"
#include "sim/board.h"

namespace qn::system {

inline constexpr std::u16string_view kServiceName = u"QNLumenvector";

struct SystemOptions {
    sim::BoardOptions board;
    size_t function = 0;  // which PCI function of the board the device is added for
    bool start = true;    // start the device at once
    plat::pci::ListVariant resources = plat::pci::ListVariant::Normal;
    plat::ks::client::Caller caller = plat::ks::client::Caller::User;
};

class System {
  public:
    // Null when the selector names no board model or the driver cannot be loaded or its device
    // added; a failed start is not a failure here (see StartStatus).
    static std::unique_ptr<System> Create(std::string_view board,
                                          const SystemOptions& options = {});
    // The same on a board model of the caller's (which must outlive the system).
    static std::unique_ptr<System> Create(const sim::Preset& preset,
                                          const SystemOptions& options = {});
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Plug and Play and power requests for the device.
    NTSTATUS Start(plat::pci::ListVariant resources = plat::pci::ListVariant::Normal);
    NTSTATUS Stop();
    NTSTATUS SetPower(DEVICE_POWER_STATE state);
    // Status of the last start (STATUS_PENDING before the first).
    NTSTATUS StartStatus() const { return startStatus_; }

    CaptureDevice* Device() const;
    KSDEVICE* KsDevice() const;
    sim::Board& board() { return *board_; }
    sim::Function& function() { return board_->function(options_.function); }
    plat::ks::client::Client& client() { return client_; }

    // Removes the device, unloads the driver and removes the board. Returns what the driver left
    // behind (pool blocks of its tags, interrupt connections, open handles), empty when nothing.
    // Called by the destructor when not called before.
    std::string Teardown();

  private:
    System(std::unique_ptr<sim::Board> board, const SystemOptions& options);
    NTSTATUS Load();

    std::unique_ptr<sim::Board> board_;
    SystemOptions options_;
    plat::ks::client::Client client_;
    plat::ks::host::DriverId driver_ = 0;
    plat::ks::host::DeviceId device_ = 0;
    NTSTATUS startStatus_ = STATUS_PENDING;
    bool tornDown_ = false;
    uint64_t driverBlocks_ = 0;
    uint64_t lookasideBlocks_ = 0;
    int interrupts_ = 0;
};

}  // namespace qn::system
