// DMA adapters: common buffers and scatter-gather lists over locked buffers.
#pragma once

#include "platform/kernel/io.h"
#include "platform/kernel/memory.h"

// A driver describes its device in a DEVICE_DESCRIPTION, gets an adapter from IoGetDmaAdapter and
// makes its further calls through the adapter's function table, passing the adapter as first
// argument. Common buffers are allocated and freed in pairs. Scatter-gather lists are built from
// an MDL, reach the driver through a callback and are given back once the transfer is over.
// PutDmaAdapter ends the use of the adapter.
inline constexpr ULONG DEVICE_DESCRIPTION_VERSION2 = 2;
enum DMA_WIDTH { Width8Bits = 0, Width16Bits = 1, Width32Bits = 2, Width64Bits = 3 };
enum DMA_SPEED { Compatible = 0 };

struct DEVICE_DESCRIPTION {
    ULONG Version;
    BOOLEAN Master;
    BOOLEAN ScatterGather;
    BOOLEAN DemandMode;
    BOOLEAN AutoInitialize;
    BOOLEAN Dma32BitAddresses;
    BOOLEAN IgnoreCount;
    BOOLEAN Reserved1;
    BOOLEAN Dma64BitAddresses;
    ULONG BusNumber;
    ULONG DmaChannel;
    INTERFACE_TYPE InterfaceType;
    DMA_WIDTH DmaWidth;
    DMA_SPEED DmaSpeed;
    ULONG MaximumLength;  // the longest transfer (and scatter-gather element) the device takes
    ULONG DmaPort;
};
using PDEVICE_DESCRIPTION = DEVICE_DESCRIPTION*;

struct SCATTER_GATHER_ELEMENT {
    PHYSICAL_ADDRESS Address;
    ULONG Length;
    ULONG_PTR Reserved;
};

// Variable length: the one declared element only marks where the array starts. With 64-bit
// pointers the fields before it take 16 bytes and each element 24, so three elements need 88
// bytes.
struct SCATTER_GATHER_LIST {
    ULONG NumberOfElements;
    ULONG_PTR Reserved;
    SCATTER_GATHER_ELEMENT Elements[1];  // NumberOfElements entries
};
using PSCATTER_GATHER_LIST = SCATTER_GATHER_LIST*;

struct DMA_ADAPTER;
using PDMA_ADAPTER = DMA_ADAPTER*;
using PDRIVER_LIST_CONTROL = void (*)(PDEVICE_OBJECT deviceObject, PIRP irp,
                                      PSCATTER_GATHER_LIST scatterGather, PVOID context);

struct DMA_OPERATIONS {
    ULONG Size;
    void (*PutDmaAdapter)(PDMA_ADAPTER adapter);
    // Returns the address the processor uses and stores the one for the device in logicalAddress.
    // Keep both, with the length and cache setting, because FreeCommonBuffer takes them all.
    PVOID (*AllocateCommonBuffer)
    (PDMA_ADAPTER adapter, ULONG length, PPHYSICAL_ADDRESS logicalAddress, BOOLEAN cacheEnabled);
    void (*FreeCommonBuffer)(PDMA_ADAPTER adapter, ULONG length, PHYSICAL_ADDRESS logicalAddress,
                             PVOID virtualAddress, BOOLEAN cacheEnabled);
    // Builds the list (in memory of the adapter's own) and calls executionRoutine with it at
    // DISPATCH_LEVEL before returning; the list lives until PutScatterGatherList.
    NTSTATUS (*GetScatterGatherList)
    (PDMA_ADAPTER adapter, PDEVICE_OBJECT deviceObject, PMDL mdl, PVOID currentVa, ULONG length,
     PDRIVER_LIST_CONTROL executionRoutine, PVOID context, BOOLEAN writeToDevice);
    void (*PutScatterGatherList)(PDMA_ADAPTER adapter, PSCATTER_GATHER_LIST scatterGather,
                                 BOOLEAN writeToDevice);
    // Gives the buffer size to provide to BuildScatterGatherList for the same MDL, address and
    // length.
    NTSTATUS (*CalculateScatterGatherList)
    (PDMA_ADAPTER adapter, PMDL mdl, PVOID currentVa, ULONG length, PULONG scatterGatherListSize,
     PULONG numberOfMapRegisters);
    // As GetScatterGatherList, in the caller's buffer (STATUS_BUFFER_TOO_SMALL when it is short).
    NTSTATUS (*BuildScatterGatherList)
    (PDMA_ADAPTER adapter, PDEVICE_OBJECT deviceObject, PMDL mdl, PVOID currentVa, ULONG length,
     PDRIVER_LIST_CONTROL executionRoutine, PVOID context, BOOLEAN writeToDevice,
     PVOID scatterGatherBuffer, ULONG scatterGatherLength);
};
using PDMA_OPERATIONS = DMA_OPERATIONS*;

struct DMA_ADAPTER {
    USHORT Version;
    USHORT Size;
    PDMA_OPERATIONS DmaOperations;
};

PDMA_ADAPTER IoGetDmaAdapter(PDEVICE_OBJECT physicalDeviceObject,
                             PDEVICE_DESCRIPTION deviceDescription, PULONG numberOfMapRegisters);
