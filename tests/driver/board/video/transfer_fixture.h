// A board model's transfer engines driven through the board layer, with host memory mapped the
// way the platform maps it: a destination buffer over scattered pages (its scatter-gather list
// from the DMA adapter) and the program in a common buffer. Every test fails when the model
// recorded a violation it did not expect.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/board/video/transfer_engine.h"
#include "driver/board/video/transfer_program.h"
#include "driver/core/support/common_buffer.h"
#include "driver/core/support/dma_buffer.h"
#include "platform/kernel/host/bus.h"
#include "platform/kernel/kernel.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/sim_register_access.h"
#include "tests/support/test_dma_function.h"

namespace qn::test {

// Bytes the engines never write in these tests: everything the tests' streams carry is below.
inline constexpr uint8_t kUntouched = 0xFF;

// A destination buffer that starts `lead` bytes into its first page.
class HostBuffer {
  public:
    HostBuffer(PDMA_ADAPTER adapter, ULONG length, ULONG lead = 0x40) : length_(length) {
        memory_.reset(static_cast<uint8_t*>(std::aligned_alloc(PAGE_SIZE, Pages() * PAGE_SIZE)));
        bytes_ = memory_.get() + lead;
        std::memset(bytes_, kUntouched, length_);
        EXPECT_EQ(buffer_.CreateFromBuffer(adapter, nullptr, bytes_, length_), STATUS_SUCCESS);
    }

    uint8_t* Bytes() { return bytes_; }
    ULONG Length() const { return length_; }
    // The adapter's elements, as the driver's own bounce buffers describe themselves.
    const SCATTER_GATHER_ELEMENT* Elements() const { return buffer_.List()->Elements; }
    ULONG ElementCount() const { return buffer_.List()->NumberOfElements; }
    // The same bytes as the stream's mapping entries: one per page piece.
    std::vector<KSMAPPING> Mappings() const {
        std::vector<KSMAPPING> mappings;
        for (ULONG i = 0; i < ElementCount(); ++i) {
            ULONGLONG address = static_cast<ULONGLONG>(Elements()[i].Address.QuadPart);
            ULONG left = Elements()[i].Length;
            while (left > 0) {
                const ULONG piece =
                    std::min<ULONG>(left, PAGE_SIZE - static_cast<ULONG>(address % PAGE_SIZE));
                KSMAPPING m{};
                m.PhysicalAddress.QuadPart = static_cast<LONGLONG>(address);
                m.ByteCount = piece;
                m.Alignment = 0xA5A5A5A5;  // not the builder's business
                mappings.push_back(m);
                address += piece;
                left -= piece;
            }
        }
        return mappings;
    }

  private:
    ULONG Pages() const { return (length_ + 0x40 + PAGE_SIZE - 1) / PAGE_SIZE + 1; }

    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    ULONG length_;
    std::unique_ptr<uint8_t, Free> memory_;
    uint8_t* bytes_ = nullptr;
    DmaBuffer buffer_;  // declared last: unmapped before the memory goes
};

class TransferTest : public qn::sim::test::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        Make("kauri");
        access_ = std::make_unique<SimRegisterAccess>(fn());
        dma_ = std::make_unique<TestDmaFunction>();
        adapter_ = dma_->Adapter();
        ASSERT_NE(adapter_, nullptr);
        ASSERT_EQ(programBuffer_.Allocate(adapter_, kTransferProgramCapacity * 16, false),
                  STATUS_SUCCESS);
        program_.descriptors = static_cast<TransferDescriptor*>(programBuffer_.Address());
        program_.busAddress = programBuffer_.LogicalAddress();
        program_.capacity = kTransferProgramCapacity;
    }
    void TearDown() override {
        for (unsigned n = 0; n < kTransferEngineCount; ++n) {
            fn().TransferEngine(n).AttachSource(nullptr);
            fn().TransferEngine(n).AttachSink(nullptr);
        }
        programBuffer_.Free();
        dma_.reset();
        adapter_ = nullptr;
        access_.reset();
        SimTest::TearDown();
    }

    qn::sim::TransferEngineBlock& engine(unsigned n = 0) { return fn().TransferEngine(n); }

    std::unique_ptr<TestDmaFunction> dma_;
    PDMA_ADAPTER adapter_ = nullptr;
    CommonBuffer programBuffer_;
    TransferProgram program_;
    std::unique_ptr<SimRegisterAccess> access_;
};

}  // namespace qn::test
