// The PCI Express switch of the multi-function boards, plugged into the platform: finding its
// ports from each function, the downstream-port fix-up, and verifying and re-programming its
// configuration EEPROM against each condition of the EEPROM model.
#include "driver/board/housekeeping/pcie_switch.h"

#include <gtest/gtest.h>

#include <memory>

#include "sim/board.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/sim_register_access.h"

namespace qn::board::test {
namespace {

class PcieSwitchTest : public qn::test::KernelTest {
  protected:
    void TearDown() override {
        for (auto& board : boards_) {
            EXPECT_EQ(board->trace().ViolationCount(), 0u)
                << board->trace().Describe(board->trace().Violations());
        }
        access_.reset();
        boards_.clear();
        KernelTest::TearDown();
    }
    qn::sim::Board& Plug(std::string_view word, const qn::sim::BoardOptions& options = {}) {
        boards_.push_back(qn::sim::Board::Create(word, options));
        qn::sim::Board& board = *boards_.back();
        if (!access_)
            access_ = std::make_unique<qn::test::SimRegisterAccess>(board.function(0));
        return board;
    }
    SwitchPorts Ports(qn::sim::Board& board, size_t function = 0) {
        SwitchPorts ports;
        EXPECT_EQ(DiscoverSwitch(board.Pdo(function), &ports), STATUS_SUCCESS);
        return ports;
    }

    std::vector<std::unique_ptr<qn::sim::Board>> boards_;
    std::unique_ptr<qn::test::SimRegisterAccess> access_;
};

TEST_F(PcieSwitchTest, EachFunctionFindsItsOwnBoardsPorts) {
    qn::sim::Board& small = Plug("elder");
    qn::sim::Board& large = Plug("hazel");
    qn::sim::Board& none = Plug("kauri");
    for (qn::sim::Board* board : {&small, &large}) {
        for (size_t f = 0; f < board->FunctionCount(); ++f) {
            const SwitchPorts ports = Ports(*board, f);
            EXPECT_EQ(ports.downstream, board->SwitchDownstreamPdo(f)) << board->preset().word;
            EXPECT_EQ(ports.upstream, board->SwitchUpstreamPdo()) << board->preset().word;
            EXPECT_EQ(ports.deviceId, board->preset().switchDeviceId) << board->preset().word;
        }
    }
    SwitchPorts ports;
    EXPECT_EQ(DiscoverSwitch(none.Pdo(0), &ports), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(ports.downstream, nullptr);
    EXPECT_EQ(ApplyDownstreamFixUp(ports), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(SwitchEepromProgrammer(ports, *access_).Program(), STATUS_NOT_FOUND);
}

TEST_F(PcieSwitchTest, FixUpClearsLargeTuningValuesOnly) {
    for (const uint32_t tuning : {0x10000u, 0x2A0000u, 0xFFFFu, 0u}) {
        qn::sim::Board& board = Plug("elder", {.downstreamTuning = tuning});
        ASSERT_EQ(ApplyDownstreamFixUp(Ports(board, 1)), STATUS_SUCCESS);
        const uint32_t expected = tuning >= 0x10000 ? 0 : tuning;
        EXPECT_EQ(board.model().SwitchDownstream(1)->Get(SwitchConfig::kDownstreamTuning), expected)
            << std::hex << tuning;
        // The other function's port is left alone.
        EXPECT_EQ(board.model().SwitchDownstream(0)->Get(SwitchConfig::kDownstreamTuning), tuning);
        boards_.clear();
        access_.reset();
    }
}

TEST_F(PcieSwitchTest, EepromIsVerifiedAndReprogrammedUnderEachCondition) {
    using Condition = qn::sim::SwitchEeprom::Condition;
    const struct {
        const char* board;
        Condition condition;
        NTSTATUS status;
        unsigned writes;
    } cases[] = {
        {"elder", Condition::Fitted, STATUS_SUCCESS, kSwitchEepromWords},
        {"hazel", Condition::Fitted, STATUS_SUCCESS, kSwitchEepromWords},
        {"elder", Condition::Absent, STATUS_NOT_FOUND, 0},
        // The first word write never finishes: nothing more is sent to the part.
        {"elder", Condition::StuckBusy, STATUS_UNSUCCESSFUL, 0},
        // A word that never takes its value: three full rounds, then failure.
        {"hazel", Condition::VerifyMismatch, STATUS_UNSUCCESSFUL, 3 * kSwitchEepromWords},
    };
    for (const auto& c : cases) {
        qn::sim::Board& board = Plug(c.board, {.switchEeprom = c.condition});
        const SwitchPorts ports = Ports(board);
        SwitchEepromProgrammer programmer(ports, *access_);
        EXPECT_EQ(programmer.Program(), c.status) << c.board << " " << int(c.condition);
        const qn::sim::SwitchEeprom& eeprom = board.model().SwitchMemory();
        EXPECT_EQ(eeprom.WordWrites(), c.writes) << c.board << " " << int(c.condition);
        if (c.status == STATUS_SUCCESS) {
            const USHORT* image = SwitchEepromImage(board.preset().switchDeviceId);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image[0], 0x1516);
            EXPECT_EQ(image[1], 0x12D8);
            EXPECT_EQ(image[2], board.preset().switchDeviceId);
            for (size_t i = 0; i < kSwitchEepromWords; ++i)
                EXPECT_EQ(eeprom.Word(i), image[i]) << i;
            // A second start finds the image in place and writes nothing.
            SwitchEepromProgrammer again(ports, *access_);
            EXPECT_EQ(again.Program(), STATUS_SUCCESS);
            EXPECT_EQ(eeprom.WordWrites(), c.writes);
        }
        boards_.clear();
        access_.reset();
    }
}

TEST_F(PcieSwitchTest, UnknownSwitchModelIsNeverWritten) {
    qn::sim::Board& board = Plug("elder");
    SwitchPorts ports = Ports(board);
    ports.deviceId = 0x2408;
    EXPECT_EQ(SwitchEepromImage(0x2408), nullptr);
    EXPECT_EQ(SwitchEepromProgrammer(ports, *access_).Program(), STATUS_NOT_FOUND);
    EXPECT_EQ(board.model().SwitchMemory().WordWrites(), 0u);
}

}  // namespace
}  // namespace qn::board::test
