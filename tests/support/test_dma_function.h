// A bare PCI function with a scatter-gather DMA adapter, for tests and benchmarks that need
// common buffers or scatter-gather lists without a device object.
#pragma once

#include "platform/kernel/dma.h"
#include "platform/kernel/host/bus.h"

namespace qn::test {

class TestDmaFunction {
  public:
    TestDmaFunction() {
        plat::pci::FunctionDesc desc;
        desc.config = &config_;
        pdo_ = plat::pci::AddFunction(desc);
        DEVICE_DESCRIPTION d{};
        d.Version = DEVICE_DESCRIPTION_VERSION2;
        d.Master = TRUE;
        d.ScatterGather = TRUE;
        d.Dma32BitAddresses = TRUE;
        d.Dma64BitAddresses = TRUE;
        d.MaximumLength = 0x10000000;
        ULONG mapRegisters = 0;
        adapter_ = IoGetDmaAdapter(pdo_, &d, &mapRegisters);
    }
    ~TestDmaFunction() {
        if (adapter_ != nullptr)
            adapter_->DmaOperations->PutDmaAdapter(adapter_);
        if (pdo_ != nullptr)
            plat::pci::RemoveFunction(pdo_);
    }
    TestDmaFunction(const TestDmaFunction&) = delete;
    TestDmaFunction& operator=(const TestDmaFunction&) = delete;

    PDEVICE_OBJECT Pdo() const { return pdo_; }
    PDMA_ADAPTER Adapter() const { return adapter_; }

  private:
    // Configuration space of a function that answers nothing.
    class NoConfig : public plat::pci::ConfigSpace {
      public:
        uint32_t Read(uint32_t, unsigned) override { return 0xFFFFFFFF; }
        void Write(uint32_t, unsigned, uint32_t) override {}
    };

    NoConfig config_;
    PDEVICE_OBJECT pdo_ = nullptr;
    PDMA_ADAPTER adapter_ = nullptr;
};

}  // namespace qn::test
