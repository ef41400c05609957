/*
 * Brings up a simulated PCI function with the test driver on it and takes it down again. `Start`
 * hands each step's result to the next through the members. A failing step returns without undoing
 * the earlier ones, so `Remove`, which the destructor also calls, clears whatever exists in
 * reverse order.
 */
#include "tests/platform/ks/test_system.h"

#include "tests/platform/ks/test_minidriver.h"

namespace qn::test::ks {

// Shifts the wanted bytes out of the aligned dword: offset 2, width 2 gives 0x01121CD7 >> 16 =
// 0x0112. Width 4 skips the mask, whose 32-bit shift would be undefined.
uint32_t FakeConfigSpace::Read(uint32_t offset, unsigned width) {
    uint32_t value = 0;
    std::memcpy(&value, bytes_ + (offset & 0xFFC), 4);
    value >>= 8 * (offset & 3);
    return width >= 4 ? value : value & ((1u << (8 * width)) - 1);
}

NTSTATUS TestSystem::Start(const std::string& instancePath) {
    plat::pci::FunctionDesc desc;
    desc.bus = 3;
    desc.config = &config;
    desc.interrupt.vector = 0x71;
    desc.memory.push_back({0xF7000000, 0x10000});
    desc.instancePath = instancePath;
    pdo = plat::pci::AddFunction(desc);
    if (pdo == nullptr)
        return STATUS_NO_SUCH_DEVICE;
    NTSTATUS status = plat::ks::host::LoadDriver(TestDriverEntry, u"QnKsTest", &driver);
    if (NT_SUCCESS(status))
        status = plat::ks::host::AddDevice(driver, pdo, &device);
    if (!NT_SUCCESS(status))
        return status;
    lists = plat::pci::BuildResourceLists(pdo);
    return plat::ks::host::StartDevice(device, lists.Translated(), lists.Raw());
}

NTSTATUS TestSystem::Remove() {
    NTSTATUS status = STATUS_SUCCESS;
    if (device != 0)
        status = plat::ks::host::RemoveDevice(device);
    device = 0;
    if (driver != 0 && NT_SUCCESS(status))
        status = plat::ks::host::UnloadDriver(driver);
    driver = 0;
    if (pdo != nullptr)
        plat::pci::RemoveFunction(pdo);
    pdo = nullptr;
    return status;
}

}  // namespace qn::test::ks
