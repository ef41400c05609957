// A board model driven through the board layer's register accessor, with an optional interrupt
// path for the I2C master that does what the device's interrupt routine and deferred routine do
// for status bit 0.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "driver/board/bus/i2c_bus.h"
#include "driver/board/registers/register_blocks.h"
#include "platform/kernel/dpc.h"
#include "platform/kernel/interrupt.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/sim_register_access.h"

namespace qn::board::test {

using qn::sim::test::kMicrosecond;
using qn::sim::test::kMillisecond;

class BusTest : public qn::sim::test::SimTest {
  protected:
    void TearDown() override {
        Disconnect();
        access_.reset();
        SimTest::TearDown();
    }

    qn::sim::BoardModel& Build(std::string_view word, const qn::sim::BoardOptions& options = {}) {
        access_.reset();
        qn::sim::BoardModel& model = Make(word, options);
        access_ = std::make_unique<qn::test::SimRegisterAccess>(fn());
        return model;
    }
    RegisterAccess* access() { return access_.get(); }

    // Connects the function's interrupt to a routine that acknowledges the I2C master and a
    // deferred routine that signals its completion, and enables the board's interrupt.
    void ConnectI2cInterrupt(I2cBus& bus) {
        bus_ = &bus;
        KeInitializeDpc(&dpc_, &BusTest::Deferred, this);
        ASSERT_EQ(IoConnectInterrupt(&interrupt_, &BusTest::Service, this, nullptr,
                                     fn().Placement().vector, DEVICE_LEVEL, DEVICE_LEVEL,
                                     LevelSensitive, TRUE, 1, FALSE),
                  STATUS_SUCCESS);
        W(BlockBase::kInterrupts + InterruptRegister::kMask, kInterruptMaskAtStart);
        W(BlockBase::kInterrupts + InterruptRegister::kEnable, 1);
        bus.SetInterruptsDelivered(true);
    }
    void Disconnect() {
        if (interrupt_ == nullptr)
            return;
        W(BlockBase::kInterrupts + InterruptRegister::kEnable, 0);
        IoDisconnectInterrupt(interrupt_);
        KeFlushQueuedDpcs();
        interrupt_ = nullptr;
    }
    int Interrupts() const { return serviced_; }

  private:
    static BOOLEAN Service(PKINTERRUPT, PVOID context) {
        auto* self = static_cast<BusTest*>(context);
        const ULONG status =
            self->access_->ReadRegister(BlockBase::kInterrupts + InterruptRegister::kStatus);
        if (status == 0 || status == 0xFFFFFFFFu)
            return FALSE;
        if ((status & InterruptSource::kI2c) != 0) {
            self->bus_->AcknowledgeInterrupt();
            ++self->serviced_;
            KeInsertQueueDpc(&self->dpc_, nullptr, nullptr);
        }
        return TRUE;
    }
    static void Deferred(PKDPC, PVOID context, PVOID, PVOID) {
        static_cast<BusTest*>(context)->bus_->SignalCompletion();
    }

    std::unique_ptr<qn::test::SimRegisterAccess> access_;
    I2cBus* bus_ = nullptr;
    PKINTERRUPT interrupt_ = nullptr;
    KDPC dpc_{};
    std::atomic<int> serviced_{0};
};

}  // namespace qn::board::test
