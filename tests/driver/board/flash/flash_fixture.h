// A board model whose flash the board layer's flash object drives through the register window.
#pragma once

#include <memory>
#include <string_view>

#include "driver/board/flash/spi_flash.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/sim_register_access.h"

namespace qn::board::test {

class FlashTest : public qn::sim::test::SimTest {
  protected:
    void TearDown() override {
        flash_.Detach();
        access_.reset();
        SimTest::TearDown();
    }

    qn::sim::SpiNorFlash& Build(std::string_view word, qn::sim::BoardOptions options = {}) {
        flash_.Detach();
        access_.reset();
        qn::sim::BoardModel& model = Make(word, options);
        access_ = std::make_unique<qn::test::SimRegisterAccess>(fn());
        flash_.Attach(access_.get(), model.FlashImageLimit());
        return model.Flash();
    }

    std::unique_ptr<qn::test::SimRegisterAccess> access_;
    SpiFlash flash_;
};

}  // namespace qn::board::test
