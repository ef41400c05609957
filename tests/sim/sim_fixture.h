// A fixture that builds one board model (without plugging it into the platform) and drives its
// register window as a driver would. Every test fails when the model recorded a protocol
// violation that the test did not expect.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/kernel/host/clock.h"
#include "sim/board/board_model.h"
#include "tests/support/kernel_fixture.h"

namespace qn::sim::test {

using plat::clock::kMicrosecond;
using plat::clock::kMillisecond;
using plat::clock::kSecond;

class SimTest : public qn::test::KernelTest {
  protected:
    void TearDown() override {
        if (board_ && !violationsExpected_) {
            EXPECT_EQ(board_->trace().ViolationCount(), 0u)
                << board_->trace().Describe(board_->trace().Violations());
        }
        board_.reset();
        KernelTest::TearDown();
    }

    BoardModel& Make(std::string_view selector, const BoardOptions& options = {}) {
        const Preset* preset = FindPreset(selector);
        EXPECT_NE(preset, nullptr) << selector;
        board_.reset();
        board_ = std::make_unique<BoardModel>(*preset, options);
        return *board_;
    }

    BoardModel& board() { return *board_; }
    Function& fn(size_t index = 0) { return board_->function(index); }

    uint32_t R(uint32_t offset, size_t function = 0) {
        return board_->function(function).ReadRegister(offset);
    }
    void W(uint32_t offset, uint32_t value, size_t function = 0) {
        board_->function(function).WriteRegister(offset, value);
    }

    static void Advance(int64_t time) { plat::clock::SleepFor(time); }

    // The test provokes violations on purpose and checks them itself.
    void ExpectViolations() { violationsExpected_ = true; }
    // Whether a violation whose text contains `what` was recorded.
    bool Violated(std::string_view what) const {
        for (const TraceEntry& e : board_->trace().Violations()) {
            if (e.what.find(what) != std::string::npos)
                return true;
        }
        return false;
    }

    std::unique_ptr<BoardModel> board_;
    bool violationsExpected_ = false;
};

}  // namespace qn::sim::test
