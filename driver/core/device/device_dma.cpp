// Start step: DMA. The adapter, the audio ring, the transfer programs and scratch frames of the
// two transfer engines, and the pool of transfer paths.
#include "driver/board/registers/device_registers.h"
#include "driver/board/video/transfer_engine.h"
#include "driver/core/device/capture_device.h"

namespace {
constexpr ULONG kMaxDmaLength = 0x10000000;
constexpr ULONG kMappingTableStride = 16;
constexpr ULONG kMaxTransferRegister = 12;  // of transfer engine 0
constexpr ULONG kDualPathBit = 1u << 0;     // register 0 of the first channel capture engine
}  // namespace

NTSTATUS CaptureDevice::SetUpDma() {
    DEVICE_DESCRIPTION description{};
    description.Version = DEVICE_DESCRIPTION_VERSION2;
    description.Master = TRUE;
    description.ScatterGather = TRUE;
    description.Dma32BitAddresses = TRUE;
    description.Dma64BitAddresses = TRUE;
    description.InterfaceType = PCIBus;
    description.MaximumLength = kMaxDmaLength;
    adapter_ = IoGetDmaAdapter(ks_->PhysicalDeviceObject, &description, &mapRegisters_);
    if (adapter_ == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;

    maxTransferBytes_ = ReadRegister(TransferEngineBase(0) + kMaxTransferRegister);
    if (maxTransferBytes_ == 0 || maxTransferBytes_ == 0xFFFFFFFFu)
        maxTransferBytes_ = kDefaultMaxTransferBytes;
    KsDeviceRegisterAdapterObject(ks_, adapter_, maxTransferBytes_, kMappingTableStride);

    NTSTATUS status = audioRing_.Allocate(adapter_, kAudioRingBytes, false);
    for (ULONG engine = 0; engine < 2 && NT_SUCCESS(status); ++engine) {
        status = programBuffers_[engine].Allocate(
            adapter_, kTransferProgramCapacity * sizeof(TransferDescriptor), false);
        if (NT_SUCCESS(status)) {
            programs_[engine].descriptors =
                static_cast<TransferDescriptor*>(programBuffers_[engine].Address());
            programs_[engine].busAddress = programBuffers_[engine].LogicalAddress();
            programs_[engine].capacity = kTransferProgramCapacity;
            programs_[engine].length = 0;
            status = scratch_[engine].CreateFromNonPaged(adapter_, ks_->FunctionalDeviceObject,
                                                         kScratchFrameBytes);
        }
    }
    if (NT_SUCCESS(status)) {
        const ULONG first = ReadRegister(ChannelRegister(0, 0));
        transferPathCount_ = first != 0xFFFFFFFFu && (first & kDualPathBit) != 0 ? 2 : 1;
        status = transferPaths_.Initialize(transferPathCount_);
    }
    if (!NT_SUCCESS(status))
        ReleaseDma();
    return status;
}

void CaptureDevice::ReleaseDma() {
    transferPathCount_ = 0;
    for (ULONG engine = 0; engine < 2; ++engine) {
        scratch_[engine].Release();
        programs_[engine] = TransferProgram{};
        programBuffers_[engine].Free();
    }
    audioRing_.Free();
    if (adapter_ != nullptr) {
        adapter_->DmaOperations->PutDmaAdapter(adapter_);
        adapter_ = nullptr;
    }
    mapRegisters_ = 0;
}
