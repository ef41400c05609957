// DMA buffers and common buffers over the platform's adapter: the scatter-gather list must cover
// exactly the buffer's bytes, whatever memory it was made from, and failures leave nothing.
#include "driver/core/support/dma_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/core/support/common_buffer.h"
#include "driver/core/support/pool_tags.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/kernel/pool.h"
#include "tests/platform/devices/fake_pci.h"
#include "tests/support/kernel_fixture.h"

namespace {

std::vector<uint8_t> Pattern(size_t bytes) {
    std::vector<uint8_t> p(bytes);
    for (size_t i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 1);
    return p;
}

class DmaBufferTest : public qn::test::KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        function_ = std::make_unique<qn::test::PciFunction>(plat::pci::FunctionDesc{});
    }
    void TearDown() override {
        plat::dma::SetAbove4G(false);
        if (adapter_ != nullptr)
            adapter_->DmaOperations->PutDmaAdapter(adapter_);
        function_.reset();
        KernelTest::TearDown();
    }
    // A bus master that splits its list elements at `maxLength` bytes.
    PDMA_ADAPTER Adapter(bool dma64, ULONG maxLength = 2048) {
        if (adapter_ != nullptr)
            adapter_->DmaOperations->PutDmaAdapter(adapter_);
        DEVICE_DESCRIPTION d{};
        d.Version = DEVICE_DESCRIPTION_VERSION2;
        d.Master = TRUE;
        d.ScatterGather = TRUE;
        d.Dma32BitAddresses = TRUE;
        d.Dma64BitAddresses = dma64;
        d.InterfaceType = PCIBus;
        d.MaximumLength = maxLength;
        ULONG registers = 0;
        adapter_ = IoGetDmaAdapter(function_->pdo, &d, &registers);
        EXPECT_NE(adapter_, nullptr);
        return adapter_;
    }

    // Writes `data` through the list as the board would, element by element, and returns how
    // many bytes the list covered.
    static size_t WriteThroughList(const SCATTER_GATHER_LIST* list,
                                   const std::vector<uint8_t>& data, bool* below4G) {
        size_t offset = 0;
        *below4G = true;
        for (ULONG i = 0; i < list->NumberOfElements; ++i) {
            const SCATTER_GATHER_ELEMENT& e = list->Elements[i];
            if (offset + e.Length > data.size())
                return SIZE_MAX;
            EXPECT_TRUE(plat::dma::DeviceWrite(static_cast<uint64_t>(e.Address.QuadPart),
                                               data.data() + offset, e.Length));
            *below4G &= static_cast<uint64_t>(e.Address.QuadPart) + e.Length <= (1ull << 32);
            offset += e.Length;
        }
        return offset;
    }

    std::unique_ptr<qn::test::PciFunction> function_;
    PDMA_ADAPTER adapter_ = nullptr;
};

TEST_F(DmaBufferTest, ListCoversTheBufferWhateverItWasMadeFrom) {
    enum class Kind { NonPaged, Buffer, LockedMdl };
    struct Case {
        const char* what;
        Kind kind;
        ULONG length;
        bool dma64;
        bool above4G;  // pages placed above 4 GiB (a 32-bit adapter then lists a second mapping)
    };
    const Case cases[] = {
        {"non-paged memory of its own", Kind::NonPaged, 3 * PAGE_SIZE + 100, true, false},
        {"non-paged memory, 32-bit adapter, pages above 4 GiB", Kind::NonPaged, 9000, false, true},
        {"a caller's non-paged buffer at an odd offset", Kind::Buffer, 2 * PAGE_SIZE + 1, true,
         false},
        {"a caller's locked MDL, mapped by the buffer", Kind::LockedMdl, 5 * PAGE_SIZE, true,
         false},
        {"a caller's locked MDL, 32-bit adapter, pages above 4 GiB", Kind::LockedMdl, 7000, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::dma::SetAbove4G(c.above4G);
        PDMA_ADAPTER adapter = Adapter(c.dma64);
        const auto pattern = Pattern(c.length);
        uint8_t* block = nullptr;
        void* host = nullptr;
        PMDL mdl = nullptr;
        DmaBuffer buffer;
        switch (c.kind) {
            case Kind::NonPaged:
                ASSERT_EQ(buffer.CreateFromNonPaged(adapter, function_->pdo, c.length),
                          STATUS_SUCCESS);
                break;
            case Kind::Buffer:
                block = static_cast<uint8_t*>(
                    ExAllocatePoolWithTag(NonPagedPoolNx, c.length + 100, kDriverPoolTag));
                ASSERT_EQ(buffer.CreateFromBuffer(adapter, function_->pdo, block + 33, c.length),
                          STATUS_SUCCESS);
                EXPECT_EQ(buffer.Address(), block + 33);
                break;
            case Kind::LockedMdl:
                host = std::aligned_alloc(PAGE_SIZE, 8 * PAGE_SIZE);
                mdl = IoAllocateMdl(static_cast<uint8_t*>(host) + 200, c.length, FALSE, FALSE,
                                    nullptr);
                ASSERT_EQ(MmProbeAndLockPagesChecked(mdl, KernelMode, IoWriteAccess),
                          STATUS_SUCCESS);
                ASSERT_EQ(buffer.CreateFromMdl(adapter, function_->pdo, mdl, c.length),
                          STATUS_SUCCESS);
                EXPECT_TRUE(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA);
                break;
        }
        ASSERT_TRUE(buffer.IsMapped());
        ASSERT_EQ(buffer.Length(), c.length);
        bool below4G = false;
        EXPECT_EQ(WriteThroughList(buffer.List(), pattern, &below4G), c.length);
        EXPECT_EQ(std::memcmp(buffer.Address(), pattern.data(), c.length), 0);
        if (!c.dma64) {
            EXPECT_TRUE(below4G) << "a 32-bit adapter got addresses it cannot reach";
        }
        buffer.Release();
        buffer.Release();
        EXPECT_FALSE(buffer.IsMapped());
        if (block != nullptr)
            ExFreePoolWithTag(block, kDriverPoolTag);
        if (mdl != nullptr) {
            // The caller's MDL is given back unmapped, still locked and still the caller's.
            EXPECT_FALSE(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA);
            EXPECT_TRUE(mdl->MdlFlags & MDL_PAGES_LOCKED);
            MmUnlockPages(mdl);
            IoFreeMdl(mdl);
        }
        std::free(host);
    }
}

TEST_F(DmaBufferTest, AllocationFailureAtEachStepLeavesNothing) {
    PDMA_ADAPTER adapter = Adapter(true);
    const uint64_t blocks = plat::pool::LiveBlocks(kDriverPoolTag);
    const size_t mdls = plat::io::LiveMdls();
    for (uint64_t skip = 0;; ++skip) {
        SCOPED_TRACE(skip);
        plat::faults::Arm(plat::pool::FaultPointForTag(kDriverPoolTag), skip, 1);
        DmaBuffer buffer;
        const NTSTATUS status = buffer.CreateFromNonPaged(adapter, function_->pdo, 10000);
        plat::faults::DisarmAll();
        if (status == STATUS_SUCCESS) {
            EXPECT_GE(skip, 2u) << "the memory and the list each need an allocation";
            break;
        }
        EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
        EXPECT_FALSE(buffer.IsMapped());
        EXPECT_EQ(plat::pool::LiveBlocks(kDriverPoolTag), blocks);
        EXPECT_EQ(plat::io::LiveMdls(), mdls);
    }
}

TEST_F(DmaBufferTest, RequestsAreChecked) {
    PDMA_ADAPTER adapter = Adapter(true);
    std::vector<uint8_t> memory(PAGE_SIZE);
    PMDL unlocked = IoAllocateMdl(memory.data(), PAGE_SIZE, FALSE, FALSE, nullptr);
    PMDL locked = IoAllocateMdl(memory.data(), 100, FALSE, FALSE, nullptr);
    ASSERT_EQ(MmProbeAndLockPagesChecked(locked, KernelMode, IoWriteAccess), STATUS_SUCCESS);
    DmaBuffer buffer;
    EXPECT_EQ(buffer.CreateFromNonPaged(nullptr, function_->pdo, 100), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(buffer.CreateFromNonPaged(adapter, function_->pdo, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(buffer.CreateFromBuffer(adapter, function_->pdo, nullptr, 10),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(buffer.CreateFromMdl(adapter, function_->pdo, unlocked, 100),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(buffer.CreateFromMdl(adapter, function_->pdo, locked, 101), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(buffer.CreateFromMdl(adapter, function_->pdo, locked, 100), STATUS_SUCCESS);
    EXPECT_EQ(buffer.CreateFromNonPaged(adapter, function_->pdo, 100), STATUS_INVALID_PARAMETER)
        << "a buffer already made";
    buffer.Release();
    MmUnlockPages(locked);
    IoFreeMdl(locked);
    IoFreeMdl(unlocked);
}

TEST_F(DmaBufferTest, CommonBufferIsWholePagesTheBoardCanReach) {
    PDMA_ADAPTER adapter = Adapter(false);
    CommonBuffer common;
    ASSERT_EQ(common.Allocate(adapter, 5000, false), STATUS_SUCCESS);
    EXPECT_EQ(common.Length(), 2 * PAGE_SIZE);
    const auto pattern = Pattern(2 * PAGE_SIZE);
    EXPECT_TRUE(plat::dma::DeviceWrite(static_cast<uint64_t>(common.LogicalAddress().QuadPart),
                                       pattern.data(), pattern.size()));
    EXPECT_EQ(std::memcmp(common.Address(), pattern.data(), pattern.size()), 0);
    EXPECT_EQ(common.Allocate(adapter, 10, true), STATUS_INVALID_PARAMETER) << "allocated already";
    common.Free();
    common.Free();
    EXPECT_FALSE(common.IsAllocated());

    EXPECT_EQ(common.Allocate(adapter, 0, false), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(common.Allocate(adapter, 0xFFFFF001, false), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(common.Allocate(nullptr, 10, false), STATUS_INVALID_PARAMETER);
    plat::faults::Arm(plat::dma::kFaultCommonBuffer, 0, 1);
    EXPECT_EQ(common.Allocate(adapter, 10, false), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_FALSE(common.IsAllocated());
}

}  // namespace
