// DMA: locked buffers and common buffers in the bus address space, scatter-gather lists, and the
// device-side accesses that must stay inside live mappings.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/dma.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/devices/fake_pci.h"
#include "tests/support/kernel_fixture.h"

namespace {

// Plays both sides of a DMA transfer: the driver side locks memory, allocates common buffers and
// builds scatter-gather lists, and the device side then reads or writes through the bus addresses
// obtained. Accesses outside a live mapping return false and are recorded as faults, which the
// tests count and then clear so that the next count starts at zero. Buffers sit among guard bytes
// to show that nothing else was touched. Teardown order matters throughout: lists go back before
// their adapter, and pages are unlocked before their MDL is freed.
constexpr uint64_t k4G = uint64_t{1} << 32;
// Pattern data can contain this value as well, so it proves something only about bytes outside the
// written range.
constexpr uint8_t kGuard = 0xEE;

std::vector<uint8_t> Pattern(size_t bytes, unsigned seed) {
    std::vector<uint8_t> p(bytes);
    // Multiplying by 131 gives 256 different values before repeating, and the page number is added
    // so that swapped pages show up: with seed 1, byte 0 is 1 and byte 4096 is 2.
    for (size_t i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(i * 131 + seed + (i >> 12));
    return p;
}

// The offset counts from the start of the page, not of the buffer. Widening before the shift keeps
// the high bits of frames above 4 GiB: frame 0x100000 with offset 100 gives 0x100000064.
uint64_t BusAddressOf(PMDL mdl, size_t page, size_t offset) {
    return (uint64_t{MmGetMdlPfnArray(mdl)[page]} << PAGE_SHIFT) + offset;
}

// Page-aligned host memory filled with guard bytes, holding a buffer at an offset.
class HostBuffer {
  public:
    // The size is rounded up to whole pages plus one more, so at least a full guard page follows
    // the buffer. Offset 100 with length 5000 needs 5100 bytes, rounds to 8192 and allocates
    // 12288. A whole number of pages is also what aligned_alloc expects.
    HostBuffer(size_t offset, size_t length)
        : bytes_((offset + length + 2 * PAGE_SIZE - 1) & ~size_t{PAGE_SIZE - 1}),
          storage_(static_cast<uint8_t*>(std::aligned_alloc(PAGE_SIZE, bytes_))),
          offset_(offset),
          length_(length) {
        std::memset(storage_.get(), kGuard, bytes_);
    }
    uint8_t* data() { return storage_.get() + offset_; }
    size_t size() const { return length_; }
    // Returns a copy, so a later transfer does not change what was captured.
    std::vector<uint8_t> Contents() const {
        return {storage_.get() + offset_, storage_.get() + offset_ + length_};
    }
    // True when every byte outside [from, from + n) of the buffer still holds the guard.
    bool GuardsIntactOutside(size_t from, size_t n) const {
        // Scans the whole allocation, including the bytes ahead of the buffer and the page after
        // it. For offset 300 and the range 5000 + 9000, only bytes 5300 to 14299 are exempt.
        for (size_t i = 0; i < bytes_; ++i) {
            const bool inside = i >= offset_ + from && i < offset_ + from + n;
            if (!inside && storage_.get()[i] != kGuard)
                return false;
        }
        return true;
    }

  private:
    struct Free {
        // Memory from aligned_alloc must be released with free, not delete.
        void operator()(uint8_t* p) const { std::free(p); }
    };
    // Must stay declared before storage_, since members are initialized in this order and the
    // allocation uses the size.
    size_t bytes_;
    std::unique_ptr<uint8_t, Free> storage_;
    size_t offset_;
    size_t length_;
};

// What the list routine saw. The elements are copied because the list itself may be put back
// before the test looks at them; the list pointer is kept for putting it back. An irql of 0xFF
// means that the routine has not run.
struct Captured {
    int calls = 0;
    KIRQL irql = 0xFF;
    PSCATTER_GATHER_LIST list = nullptr;
    std::vector<SCATTER_GATHER_ELEMENT> elements;
};

void Capture(PDEVICE_OBJECT, PIRP, PSCATTER_GATHER_LIST list, PVOID context) {
    auto* c = static_cast<Captured*>(context);
    ++c->calls;
    c->irql = KeGetCurrentIrql();
    c->list = list;
    // Replaces the elements of an earlier run, while the call count keeps adding up.
    c->elements.assign(list->Elements, list->Elements + list->NumberOfElements);
}

class DmaTest : public qn::test::KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        function_ = std::make_unique<qn::test::PciFunction>(plat::pci::FunctionDesc{});
    }
    void TearDown() override {
        // The placement setting is global and would otherwise carry over into the next test.
        plat::dma::SetAbove4G(false);
        function_.reset();
        KernelTest::TearDown();
    }

    // A bus master with scatter-gather, as the driver describes its device.
    static DEVICE_DESCRIPTION Description(bool dma64, ULONG maxLength) {
        DEVICE_DESCRIPTION d{};
        d.Version = DEVICE_DESCRIPTION_VERSION2;
        d.Master = TRUE;
        d.ScatterGather = TRUE;
        d.Dma32BitAddresses = TRUE;
        // With this off, the adapter reaches only addresses below 4 GiB.
        d.Dma64BitAddresses = dma64;
        d.InterfaceType = PCIBus;
        d.MaximumLength = maxLength;
        return d;
    }
    // The caller owns the adapter and must put it back. The register count is handed out only when
    // asked for, but the call is given a place for it either way.
    PDMA_ADAPTER Adapter(bool dma64, ULONG maxLength, ULONG* mapRegisters = nullptr) {
        DEVICE_DESCRIPTION d = Description(dma64, maxLength);
        ULONG registers = 0;
        PDMA_ADAPTER adapter =
            IoGetDmaAdapter(function_->pdo, &d, mapRegisters ? mapRegisters : &registers);
        EXPECT_NE(adapter, nullptr);
        return adapter;
    }
    static void Put(PDMA_ADAPTER adapter) { adapter->DmaOperations->PutDmaAdapter(adapter); }

    static PMDL Lock(void* va, ULONG length) {
        PMDL mdl = IoAllocateMdl(va, length, FALSE, FALSE, nullptr);
        EXPECT_NE(mdl, nullptr);
        // Write access is requested because the device is going to store into these pages.
        EXPECT_EQ(MmProbeAndLockPagesChecked(mdl, KernelMode, IoWriteAccess), STATUS_SUCCESS);
        return mdl;
    }
    // The order is fixed: freeing an MDL whose pages are still locked is recorded as a fault.
    static void Release(PMDL mdl) {
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
    }

    // Builds a list in a buffer of the size the adapter asks for, at DISPATCH_LEVEL as drivers
    // do, and puts it back; returns its elements.
    static std::vector<SCATTER_GATHER_ELEMENT> ListOf(PDMA_ADAPTER adapter, PMDL mdl, void* va,
                                                      ULONG length) {
        DMA_OPERATIONS& ops = *adapter->DmaOperations;
        ULONG size = 0, registers = 0;
        EXPECT_EQ(ops.CalculateScatterGatherList(adapter, mdl, va, length, &size, &registers),
                  STATUS_SUCCESS);
        // Units of max_align_t give the list a suitable alignment, and the extra unit covers the
        // remainder of the division. With 32-byte units, 100 bytes become 4 units, or 128 bytes.
        std::vector<std::max_align_t> buffer(size / sizeof(std::max_align_t) + 1);
        Captured captured;
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        EXPECT_EQ(ops.BuildScatterGatherList(adapter, nullptr, mdl, va, length, Capture, &captured,
                                             FALSE, buffer.data(), size),
                  STATUS_SUCCESS);
        // The list is null if the routine did not run, and then there is nothing to put back.
        if (captured.list != nullptr)
            ops.PutScatterGatherList(adapter, captured.list, FALSE);
        KeLowerIrql(old);
        EXPECT_EQ(captured.calls, 1);
        // These are copies, so they stay valid after the list and its buffer are gone.
        return captured.elements;
    }

    std::unique_ptr<qn::test::PciFunction> function_;
};

TEST_F(DmaTest, DeviceAccessOutsideAnyMappingIsRecorded) {
    uint8_t data[16] = {};
    EXPECT_FALSE(plat::dma::DeviceWrite(0x30000000, data, sizeof(data)));
    EXPECT_FALSE(plat::dma::DeviceRead(0x30000008, data, 4));
    const auto faults = plat::dma::Faults();
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].busAddress, 0x30000000u);
    EXPECT_EQ(faults[0].bytes, 16u);
    EXPECT_TRUE(faults[0].write);
    EXPECT_NE(faults[0].reason.find("outside a live mapping"), std::string::npos);
    EXPECT_FALSE(faults[1].write);
    plat::dma::ClearFaults();
}

TEST_F(DmaTest, LockedBufferExposesExactlyItsOwnBytes) {
    HostBuffer host(100, 5000);  // page 0 from offset 100, page 1 up to offset 1004
    const size_t before = plat::dma::LiveMappings();
    PMDL mdl = Lock(host.data(), 5000);
    EXPECT_EQ(plat::dma::LiveMappings(), before + 1);
    // Neighbouring pages get separate bus frames, so a transfer that ignores page boundaries fails
    // instead of working by luck.
    EXPECT_NE(MmGetMdlPfnArray(mdl)[1], MmGetMdlPfnArray(mdl)[0] + 1)
        << "pages must not be contiguous";

    const auto pattern = Pattern(5000, 1);
    // The first page holds 4096 - 100 = 3996 bytes of the buffer and the second the other 1004, so
    // the device needs two writes.
    EXPECT_TRUE(plat::dma::DeviceWrite(BusAddressOf(mdl, 0, 100), pattern.data(), 3996));
    EXPECT_TRUE(plat::dma::DeviceWrite(BusAddressOf(mdl, 1, 0), pattern.data() + 3996, 1004));
    EXPECT_EQ(host.Contents(), pattern);
    EXPECT_TRUE(host.GuardsIntactOutside(0, 5000));
    std::vector<uint8_t> back(1004);
    EXPECT_TRUE(plat::dma::DeviceRead(BusAddressOf(mdl, 1, 0), back.data(), back.size()));
    EXPECT_EQ(back, std::vector<uint8_t>(pattern.begin() + 3996, pattern.end()));

    struct Bad {
        const char* what;
        uint64_t busAddress;
        size_t bytes;
    };
    // Each access is partly valid: 1000 + 8 passes the end at 1004, 96 starts 4 bytes early, and
    // 4090 + 16 runs 10 bytes past the page. The whole access has to be refused, not just the part
    // outside.
    const Bad bad[] = {
        {"straddles the end inside the last page", BusAddressOf(mdl, 1, 1000), 8},
        {"starts before the buffer inside the first page", BusAddressOf(mdl, 0, 96), 8},
        {"runs on past the first page", BusAddressOf(mdl, 0, 4090), 16},
    };
    const std::vector<uint8_t> zeros(16);
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        plat::dma::ClearFaults();
        EXPECT_FALSE(plat::dma::DeviceWrite(b.busAddress, zeros.data(), b.bytes));
        EXPECT_EQ(plat::dma::FaultCount(), 1u);
        EXPECT_EQ(host.Contents(), pattern) << "nothing may be transferred";
    }

    // Taken now, because the MDL that holds the frame numbers is freed on the next line.
    const uint64_t first = BusAddressOf(mdl, 0, 100);
    Release(mdl);
    EXPECT_EQ(plat::dma::LiveMappings(), before);
    plat::dma::ClearFaults();
    EXPECT_FALSE(plat::dma::DeviceWrite(first, zeros.data(), 4)) << "write after unlock";
    EXPECT_EQ(plat::dma::FaultCount(), 1u);
    EXPECT_EQ(host.Contents(), pattern);
    plat::dma::ClearFaults();
}

TEST_F(DmaTest, FreeingALockedMdlIsRecordedAndEndsTheMapping) {
    HostBuffer host(0, 8192);
    const size_t before = plat::dma::LiveMappings();
    PMDL mdl = Lock(host.data(), 8192);
    // Saved before the free for the late read below, which must find no mapping.
    const uint64_t bus = BusAddressOf(mdl, 0, 0);
    IoFreeMdl(mdl);
    EXPECT_EQ(plat::dma::LiveMappings(), before);
    ASSERT_EQ(plat::dma::FaultCount(), 1u);
    EXPECT_NE(plat::dma::Faults()[0].reason.find("freed while its pages are locked"),
              std::string::npos);
    uint8_t byte = 0;
    EXPECT_FALSE(plat::dma::DeviceRead(bus, &byte, 1));
    plat::dma::ClearFaults();
}

TEST_F(DmaTest, CommonBuffersAreContiguousAlignedAndZeroed) {
    PDMA_ADAPTER adapter = Adapter(true, 0x10000000);
    DMA_OPERATIONS& ops = *adapter->DmaOperations;
    // One byte, exactly one page, just over a page, and 48.125 pages; the last rounds up to 49
    // pages, 200704 bytes.
    for (ULONG length : {1u, 4096u, 5000u, 197120u}) {
        SCOPED_TRACE(length);
        const size_t rounded = (length + 4095) / 4096 * 4096;
        PHYSICAL_ADDRESS logical{};
        auto* va =
            static_cast<uint8_t*>(ops.AllocateCommonBuffer(adapter, length, &logical, FALSE));
        ASSERT_NE(va, nullptr);
        const auto bus = static_cast<uint64_t>(logical.QuadPart);
        EXPECT_EQ(bus % PAGE_SIZE, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(va) % PAGE_SIZE, 0u);

        // One device access across the whole rounded length works only if it is contiguous.
        std::vector<uint8_t> read(rounded, 0x55);
        EXPECT_TRUE(plat::dma::DeviceRead(bus, read.data(), rounded));
        EXPECT_EQ(read, std::vector<uint8_t>(rounded, 0));
        const auto pattern = Pattern(rounded, 7);
        EXPECT_TRUE(plat::dma::DeviceWrite(bus, pattern.data(), rounded));
        EXPECT_EQ(std::vector<uint8_t>(va, va + rounded), pattern);
        EXPECT_FALSE(plat::dma::DeviceWrite(bus + rounded, pattern.data(), 1)) << "past the end";

        ops.FreeCommonBuffer(adapter, length, logical, va, FALSE);
        EXPECT_FALSE(plat::dma::DeviceRead(bus, read.data(), 4)) << "read of a freed common buffer";
        // The write past the end and the read after the free, one fault each.
        EXPECT_EQ(plat::dma::FaultCount(), 2u);
        plat::dma::ClearFaults();
    }
    Put(adapter);
}

// One buffer and the part of it that the list describes. maxLength is the adapter's limit and
// therefore the longest element allowed.
struct ListCase {
    ULONG maxLength;
    size_t offset;  // of the buffer in its first page
    ULONG length;
    ULONG from;  // the described range within the buffer
    ULONG count;
};

class ScatterGatherTest : public DmaTest, public testing::WithParamInterface<ListCase> {};

TEST_P(ScatterGatherTest, ListCarriesExactlyTheBuffersBytesInOrder) {
    const ListCase& c = GetParam();
    HostBuffer host(c.offset, c.length);
    PDMA_ADAPTER adapter = Adapter(true, c.maxLength);
    PMDL mdl = Lock(host.data(), c.length);
    const auto elements = ListOf(adapter, mdl, host.data() + c.from, c.count);
    ASSERT_FALSE(elements.empty());

    ULONG total = 0;
    for (size_t i = 0; i < elements.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(elements[i].Length, 0u);
        EXPECT_LE(elements[i].Length, c.maxLength);
        total += elements[i].Length;
        if (i > 0) {
            const auto& prev = elements[i - 1];
            // An element continues the previous one when its bus address is exactly where that one
            // ended.
            const bool continues = static_cast<uint64_t>(prev.Address.QuadPart) + prev.Length ==
                                   static_cast<uint64_t>(elements[i].Address.QuadPart);
            // Contiguous neighbours are one element unless the first is full.
            if (continues) {
                EXPECT_EQ(prev.Length, c.maxLength);
            }
        }
    }
    EXPECT_EQ(total, c.count);

    // The device fills the list element by element; the host sees exactly the pattern.
    const auto pattern = Pattern(c.count, 3);
    size_t done = 0;
    for (const auto& e : elements) {
        EXPECT_TRUE(plat::dma::DeviceWrite(static_cast<uint64_t>(e.Address.QuadPart),
                                           pattern.data() + done, e.Length));
        done += e.Length;
    }
    const auto contents = host.Contents();
    // Only the described part is compared; the guard check then covers the rest of the buffer as
    // well as its surroundings.
    EXPECT_EQ(std::vector<uint8_t>(contents.begin() + c.from, contents.begin() + c.from + c.count),
              pattern);
    EXPECT_TRUE(host.GuardsIntactOutside(c.from, c.count));
    Release(mdl);
    Put(adapter);
}

// The limits lie above, at and below the page size. Limit 1000 at offset 77 has 4019 bytes in the
// first page, too many for one element. Offset 4095 leaves a single byte in the first page, and
// the range 5000 + 9000 starts and ends in the middle of pages.
INSTANTIATE_TEST_SUITE_P(Lists, ScatterGatherTest,
                         testing::Values(ListCase{0x10000000, 123, 50000, 0, 50000},
                                         ListCase{4096, 0, 40960, 0, 40960},
                                         ListCase{6000, 4000, 30000, 0, 30000},
                                         ListCase{1000, 77, 9000, 0, 9000},
                                         ListCase{512, 4095, 3000, 0, 3000},
                                         ListCase{0x10000000, 300, 20000, 5000, 9000},
                                         ListCase{0x10000000, 0, 1, 0, 1}));

TEST_F(DmaTest, ListOverACommonBufferMergesContiguousPages) {
    PDMA_ADAPTER adapter = Adapter(true, 16384);
    DMA_OPERATIONS& ops = *adapter->DmaOperations;
    PHYSICAL_ADDRESS logical{};
    auto* va = static_cast<uint8_t*>(ops.AllocateCommonBuffer(adapter, 65536, &logical, FALSE));
    ASSERT_NE(va, nullptr);
    const size_t before = plat::dma::LiveMappings();
    PMDL mdl = IoAllocateMdl(va + 100, 40000, FALSE, FALSE, nullptr);
    ASSERT_NE(mdl, nullptr);
    // These pages were not locked through the MDL, so it can later be freed without an unlock.
    MmBuildMdlForNonPagedPool(mdl);
    EXPECT_EQ(plat::dma::LiveMappings(), before) << "the common buffer's pages already answer";
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), va + 100);

    const auto elements = ListOf(adapter, mdl, va + 100, 40000);
    const uint64_t start = static_cast<uint64_t>(logical.QuadPart) + 100;
    // 40000 bytes at 16384 per element are two full elements and a rest of 7232, although the
    // range touches ten pages.
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(static_cast<uint64_t>(elements[0].Address.QuadPart), start);
    EXPECT_EQ(elements[0].Length, 16384u);
    EXPECT_EQ(static_cast<uint64_t>(elements[1].Address.QuadPart), start + 16384);
    EXPECT_EQ(elements[1].Length, 16384u);
    EXPECT_EQ(static_cast<uint64_t>(elements[2].Address.QuadPart), start + 32768);
    EXPECT_EQ(elements[2].Length, 40000u - 32768u);
    IoFreeMdl(mdl);
    ops.FreeCommonBuffer(adapter, 65536, logical, va, FALSE);
    Put(adapter);
}

TEST_F(DmaTest, BuildIntoAShortBufferFails) {
    HostBuffer host(10, 20000);
    PDMA_ADAPTER adapter = Adapter(true, 0x10000000);
    PMDL mdl = Lock(host.data(), 20000);
    DMA_OPERATIONS& ops = *adapter->DmaOperations;
    ULONG size = 0, registers = 0;
    ASSERT_EQ(ops.CalculateScatterGatherList(adapter, mdl, host.data(), 20000, &size, &registers),
              STATUS_SUCCESS);
    // Offset 10 plus 20000 bytes reaches into a fifth page.
    EXPECT_EQ(registers, 5u);
    std::vector<std::max_align_t> buffer(size / sizeof(std::max_align_t) + 1);
    Captured captured;
    // One byte less than the calculated size must be refused before the routine is called.
    EXPECT_EQ(ops.BuildScatterGatherList(adapter, nullptr, mdl, host.data(), 20000, Capture,
                                         &captured, FALSE, buffer.data(), size - 1),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(captured.calls, 0);
    // The buffer is large enough this time; only the range is wrong, since 19000 + 2000 ends 1000
    // bytes after the MDL does.
    EXPECT_EQ(ops.BuildScatterGatherList(adapter, nullptr, mdl, host.data() + 19000, 2000, Capture,
                                         &captured, FALSE, buffer.data(), size),
              STATUS_INVALID_PARAMETER)
        << "a range past the end of the MDL";
    Release(mdl);
    Put(adapter);
}

TEST_F(DmaTest, GetScatterGatherListRunsTheRoutineAtDispatchLevel) {
    HostBuffer host(0, 12288);
    PDMA_ADAPTER adapter = Adapter(true, 0x10000000);
    PMDL mdl = Lock(host.data(), 12288);
    DMA_OPERATIONS& ops = *adapter->DmaOperations;
    Captured captured;
    // Called at PASSIVE_LEVEL: the routine has to see DISPATCH_LEVEL, and the caller must get its
    // own level back.
    ASSERT_EQ(ops.GetScatterGatherList(adapter, nullptr, mdl, host.data(), 12288, Capture,
                                       &captured, TRUE),
              STATUS_SUCCESS);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_EQ(captured.calls, 1);
    EXPECT_EQ(captured.irql, DISPATCH_LEVEL);
    ASSERT_NE(captured.list, nullptr);
    EXPECT_EQ(captured.list->NumberOfElements, 3u);  // still there after the call
    ops.PutScatterGatherList(adapter, captured.list, TRUE);

    // An adapter put back with a list still out is the driver's fault.
    ASSERT_EQ(ops.GetScatterGatherList(adapter, nullptr, mdl, host.data(), 4096, Capture, &captured,
                                       TRUE),
              STATUS_SUCCESS);
    Put(adapter);
    ASSERT_EQ(plat::dma::FaultCount(), 1u);
    EXPECT_NE(plat::dma::Faults()[0].reason.find("outstanding"), std::string::npos);
    plat::dma::ClearFaults();
    Release(mdl);
}

// Whether the adapter takes 64-bit addresses, whether memory is placed above 4 GiB, and whether
// the adapter should therefore see high addresses, which takes both.
struct PlacementCase {
    bool dma64;
    bool above;
    bool expectHigh;
};

class PlacementTest : public DmaTest, public testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, AdaptersOnlySeeAddressesTheyReach) {
    const PlacementCase& c = GetParam();
    // Has to come before the allocations and the lock, whose placement it decides.
    plat::dma::SetAbove4G(c.above);
    PDMA_ADAPTER adapter = Adapter(c.dma64, 0x10000000);
    DMA_OPERATIONS& ops = *adapter->DmaOperations;

    PHYSICAL_ADDRESS logical{};
    void* common = ops.AllocateCommonBuffer(adapter, 8192, &logical, FALSE);
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(static_cast<uint64_t>(logical.QuadPart) >= k4G, c.expectHigh);
    ops.FreeCommonBuffer(adapter, 8192, logical, common, FALSE);

    HostBuffer host(0, 20000);
    PMDL mdl = Lock(host.data(), 20000);
    // Locked pages follow the placement setting alone, whatever the adapter can reach.
    EXPECT_EQ((uint64_t{MmGetMdlPfnArray(mdl)[0]} << PAGE_SHIFT) >= k4G, c.above);
    // Counted after the lock, so any mapping that the list adds stands out.
    const size_t locked = plat::dma::LiveMappings();
    Captured captured;
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    ASSERT_EQ(ops.GetScatterGatherList(adapter, nullptr, mdl, host.data(), 20000, Capture,
                                       &captured, FALSE),
              STATUS_SUCCESS);
    KeLowerIrql(old);
    const auto pattern = Pattern(20000, 9);
    size_t done = 0;
    for (const auto& e : captured.elements) {
        const auto address = static_cast<uint64_t>(e.Address.QuadPart);
        EXPECT_EQ(address >= k4G, c.expectHigh);
        // Checks the end as well as the start: a low element must not run across the 4 GiB line.
        EXPECT_EQ(address + e.Length > k4G, c.expectHigh);
        EXPECT_TRUE(plat::dma::DeviceWrite(address, pattern.data() + done, e.Length));
        done += e.Length;
    }
    // For a 32-bit adapter over high pages the list carries other, low addresses, and the data
    // must still arrive in the same host buffer.
    EXPECT_EQ(host.Contents(), pattern);
    ops.PutScatterGatherList(adapter, captured.list, FALSE);
    EXPECT_EQ(plat::dma::LiveMappings(), locked) << "a list's own mapping ends when it is put back";
    Release(mdl);
    Put(adapter);
}

// The third row is the demanding one: the memory lies high, but the adapter can only be given low
// addresses.
INSTANTIATE_TEST_SUITE_P(Placements, PlacementTest,
                         testing::Values(PlacementCase{true, false, false},
                                         PlacementCase{true, true, true},
                                         PlacementCase{false, true, false},
                                         PlacementCase{false, false, false}));

TEST_F(DmaTest, LockingAnInaccessibleBufferFails) {
    const size_t before = plat::dma::LiveMappings();
    // Reserved but without access rights. The case below starts at byte 10 and spans 5000 bytes,
    // so it touches both pages.
    void* none = mmap(nullptr, 2 * PAGE_SIZE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(none, MAP_FAILED);
    void* gone =
        mmap(nullptr, PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(gone, MAP_FAILED);
    // Unmapping at once leaves an address that belongs to no mapping.
    munmap(gone, PAGE_SIZE);
    HostBuffer host(0, PAGE_SIZE);

    struct Case {
        const char* what;
        void* va;
        ULONG length;
        NTSTATUS expected;
        const char* fault;
    };
    // The first three rows have bad addresses. The last has a good buffer and fails through the
    // armed fault alone, with a different status.
    const Case cases[] = {
        {"null", nullptr, 64, STATUS_ACCESS_VIOLATION, nullptr},
        {"no access", static_cast<uint8_t*>(none) + 10, 5000, STATUS_ACCESS_VIOLATION, nullptr},
        {"unmapped", gone, 100, STATUS_ACCESS_VIOLATION, nullptr},
        {"injected", host.data(), PAGE_SIZE, STATUS_INSUFFICIENT_RESOURCES, plat::dma::kFaultLock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault != nullptr)
            plat::faults::Arm(c.fault, 0);
        // Describing a bad address succeeds, even a null one; it is the lock that checks the
        // memory.
        PMDL mdl = IoAllocateMdl(c.va, c.length, FALSE, FALSE, nullptr);
        ASSERT_NE(mdl, nullptr);
        EXPECT_EQ(MmProbeAndLockPagesChecked(mdl, KernelMode, IoWriteAccess), c.expected);
        EXPECT_FALSE(mdl->MdlFlags & MDL_PAGES_LOCKED);
        EXPECT_EQ(plat::dma::LiveMappings(), before);
        // Freed without an unlock, because the failed lock left no pages locked.
        IoFreeMdl(mdl);
    }
    munmap(none, 2 * PAGE_SIZE);
}

TEST_F(DmaTest, AdapterRequestsAreChecked) {
    DEVICE_DESCRIPTION good = Description(true, 0x10000);
    ULONG registers = 0;

    PDMA_ADAPTER adapter = IoGetDmaAdapter(function_->pdo, &good, &registers);
    ASSERT_NE(adapter, nullptr);
    // 0x10000 bytes are 16 pages, and a buffer that starts inside a page touches one more.
    EXPECT_EQ(registers, 17u);
    Put(adapter);

    DRIVER_OBJECT driver{};
    PDEVICE_OBJECT notPhysical = nullptr;
    ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &notPhysical),
              STATUS_SUCCESS);
    // Each copy differs from the accepted description in one field, so each refusal has a single
    // cause.
    DEVICE_DESCRIPTION noLimit = good, notMaster = good, newer = good;
    noLimit.MaximumLength = 0;
    notMaster.Master = FALSE;
    newer.Version = 3;
    EXPECT_EQ(IoGetDmaAdapter(notPhysical, &good, &registers), nullptr);
    EXPECT_EQ(IoGetDmaAdapter(function_->pdo, &noLimit, &registers), nullptr);
    EXPECT_EQ(IoGetDmaAdapter(function_->pdo, &notMaster, &registers), nullptr);
    EXPECT_EQ(IoGetDmaAdapter(function_->pdo, &newer, &registers), nullptr);
    // The arguments are the accepted ones again, so the null result comes from the armed fault.
    plat::faults::Arm(plat::dma::kFaultAdapter, 0);
    EXPECT_EQ(IoGetDmaAdapter(function_->pdo, &good, &registers), nullptr);
    IoDeleteDevice(notPhysical);

    // The adapter holds its device: removing the function leaves the object until it is put.
    const size_t devices = plat::io::LiveDeviceObjects();
    adapter = IoGetDmaAdapter(function_->pdo, &good, &registers);
    ASSERT_NE(adapter, nullptr);
    plat::faults::Arm(plat::dma::kFaultCommonBuffer, 0);
    PHYSICAL_ADDRESS logical{};
    EXPECT_EQ(adapter->DmaOperations->AllocateCommonBuffer(adapter, 4096, &logical, FALSE),
              nullptr);
    // The later reset in TearDown finds an empty pointer and does nothing.
    function_.reset();
    EXPECT_EQ(plat::io::LiveDeviceObjects(), devices);
    Put(adapter);
    EXPECT_EQ(plat::io::LiveDeviceObjects(), devices - 1);
}

TEST_F(DmaTest, SystemAddressOfALockedMdlIsTheBuffer) {
    HostBuffer host(64, 1000);
    PMDL mdl = Lock(host.data(), 1000);
    // The system address is the host pointer itself, offset included, with no second view of the
    // pages.
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), host.data());
    EXPECT_TRUE(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA);
    // Undoes the system mapping but not the lock, so the MDL still has to be released afterwards.
    MmUnmapLockedPages(host.data(), mdl);
    EXPECT_FALSE(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA);
    Release(mdl);
}

}  // namespace
