/*
 * Brings up a simulated board with the driver on it, then takes both down and reports what the
 * driver left allocated or connected. Create builds the board, the constructor records the current
 * counts, Load loads the driver and adds the device, and Start follows if the options ask for it.
 * Teardown undoes this in reverse and compares the counts again, so the first counts must be taken
 * before the driver loads.
 */
#include "tools/system/system.h"

#include "tools/system/driver_files.h"

#include "driver/core/device/driver_entry.h"
#include "driver/core/support/pool_tags.h"
#include "platform/kernel/host/interrupts.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/object.h"
#include "platform/kernel/registry.h"

namespace qn::system {

std::unique_ptr<System> System::Create(std::string_view board, const SystemOptions& options) {
    const sim::Preset* preset = sim::FindPreset(board);
    return preset != nullptr ? Create(*preset, options) : nullptr;
}

std::unique_ptr<System> System::Create(const sim::Preset& preset, const SystemOptions& options) {
    auto board = sim::Board::Create(preset, options.board);
    // Functions are numbered from 0, so on a board with 2 functions an index of 2 is refused.
    if (!board || options.function >= board->FunctionCount())
        return nullptr;
    // From here the destructor cleans up, so the early return after a failed Load still runs
    // Teardown.
    std::unique_ptr<System> system(new System(std::move(board), options));
    if (!NT_SUCCESS(system->Load()))
        return nullptr;
    // The result is not checked here: it stays in startStatus_, and a system whose start failed is
    // still returned.
    if (options.start)
        system->Start(options.resources);
    return system;
}

System::System(std::unique_ptr<sim::Board> board, const SystemOptions& options)
    : board_(std::move(board)), options_(options), client_(options.caller) {
    driverBlocks_ = plat::pool::LiveBlocks(kDriverPoolTag);
    lookasideBlocks_ = plat::pool::LiveBlocks(kLookasidePoolTag);
    interrupts_ = plat::irq::ConnectedCount();
}

NTSTATUS System::Load() {
    // The service key exists once the driver is installed.
    const std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" +
                                std::u16string(kServiceName);
    HANDLE key = nullptr;
    NTSTATUS status = plat::registry::CreateKeyPath(path, KEY_ALL_ACCESS, &key);
    if (!NT_SUCCESS(status))
        return status;
    // Only the key's existence matters, so the handle is closed at once.
    ZwClose(key);
    if (!InstallDriverFiles().empty())
        return STATUS_UNSUCCESSFUL;
    status = plat::ks::host::LoadDriver(&DriverEntry, kServiceName, &driver_);
    if (!NT_SUCCESS(status))
        return status;
    status = plat::ks::host::AddDevice(driver_, board_->Pdo(options_.function), &device_);
    if (!NT_SUCCESS(status)) {
        plat::ks::host::UnloadDriver(driver_);
        // Clearing the id keeps Teardown from unloading the driver a second time.
        driver_ = 0;
    }
    return status;
}

System::~System() {
    Teardown();
}

NTSTATUS System::Start(plat::pci::ListVariant resources) {
    auto lists = board_->Resources(options_.function, resources);
    // The lists are held in a local so that they last until StartDevice returns.
    startStatus_ = plat::ks::host::StartDevice(device_, lists.Translated(), lists.Raw());
    return startStatus_;
}

NTSTATUS System::Stop() {
    return plat::ks::host::StopDevice(device_);
}

NTSTATUS System::SetPower(DEVICE_POWER_STATE state) {
    return plat::ks::host::SetDevicePower(device_, state);
}

KSDEVICE* System::KsDevice() const {
    return device_ != 0 ? plat::ks::host::DeviceOf(device_) : nullptr;
}

CaptureDevice* System::Device() const {
    KSDEVICE* ks = KsDevice();
    return ks != nullptr ? static_cast<CaptureDevice*>(ks->Context) : nullptr;
}

std::string System::Teardown() {
    if (tornDown_)
        return "";
    // Set before the work starts, so the destructor's call after an explicit Teardown does
    // nothing.
    tornDown_ = true;
    if (device_ != 0)
        plat::ks::host::RemoveDevice(device_);
    device_ = 0;
    if (driver_ != 0)
        plat::ks::host::UnloadDriver(driver_);
    driver_ = 0;
    board_.reset();

    std::string report;
    // Counted only after the driver is unloaded, since blocks it frees on the way out would
    // otherwise show up as left behind.
    const uint64_t blocks = plat::pool::LiveBlocks(kDriverPoolTag);
    const uint64_t lookaside = plat::pool::LiveBlocks(kLookasidePoolTag);
    if (blocks != driverBlocks_ || lookaside != lookasideBlocks_) {
        report += "driver pool blocks left: " + std::to_string(blocks - driverBlocks_) + " QUEN, " +
                  std::to_string(lookaside - lookasideBlocks_) + " NPBP\n" +
                  plat::pool::LeakReport();
    }
    if (plat::irq::ConnectedCount() != interrupts_)
        report += "interrupt connections left: " +
                  std::to_string(plat::irq::ConnectedCount() - interrupts_) + "\n";
    return report;
}

}  // namespace qn::system
