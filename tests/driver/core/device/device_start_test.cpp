// Starting and stopping the device: what a start finds, and starts that fail anywhere, each of
// which must report its status, leave nothing behind and let a later start succeed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "driver/core/support/pool_tags.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/host/interrupts.h"
#include "platform/kernel/host/io_stats.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/src/kobject.h"
#include "sim/core/fault_points.h"
#include "tests/driver/core/device/device_fixture.h"

namespace qn::test {
namespace {

class DeviceStartTest : public DeviceTest {
  protected:
    // A system whose device is added and stopped. It has run once, so that the lookaside
    // caches of the device's pools (freed when the device goes) are part of the idle picture.
    void MakeIdle(std::string_view board, qn::system::SystemOptions options = {}) {
        ASSERT_NE(Make(board, options), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
        idle_ = Now();
    }

    // The start failed with `expected` and the device holds nothing; then it starts and stops.
    void ExpectCleanFailureThenStart(NTSTATUS status, NTSTATUS expected) {
        EXPECT_EQ(status, expected);
        EXPECT_EQ(device().State(), DeviceState::Stopped);
        EXPECT_FALSE(device().ServiceThreadRunning());
        EXPECT_EQ(device().Interrupts(), InterruptMode::None);
        EXPECT_EQ(KeReadStateEvent(device().DeviceStartedEvent()), 0);
        EXPECT_EQ(Now(), idle_) << Describe(Now()) << " against " << Describe(idle_) << "\n"
                                << plat::pool::LeakReport();
        plat::faults::DisarmAll();
        ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
        EXPECT_EQ(device().State(), DeviceState::Running);
        ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
        EXPECT_EQ(Now(), idle_) << Describe(Now());
    }

    Held idle_{};
};

TEST_F(DeviceStartTest, StartFindsTheBoard) {
    qn::system::SystemOptions options;
    options.board.boardIndex = 3;
    Make("kauri", options);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    const BoardInfo& board = device().Board();
    EXPECT_STREQ(board.modelName, "Lumenvector Kauri");
    EXPECT_EQ(board.boardClass, 6u);
    EXPECT_EQ(board.boardIndex, 3);
    EXPECT_EQ(device().State(), DeviceState::Running);
    EXPECT_NE(KeReadStateEvent(device().DeviceStartedEvent()), 0);
    EXPECT_TRUE(device().ServiceThreadRunning());
    EXPECT_EQ(device().Interrupts(), InterruptMode::MessageBased);
    EXPECT_FALSE(device().Polling());
    EXPECT_GE(device().TransferPathCount(), 1u);
    // The instance path is the three components before the hardware key's own.
    const std::u16string path(device().DeviceInstancePath());
    EXPECT_EQ(path.rfind(u"PCI\\", 0), 0u) << std::string(path.begin(), path.end());
    EXPECT_EQ(std::count(path.begin(), path.end(), u'\\'), 2);
    // The interrupt sources are on and the board memory beyond the frames is handed out.
    EXPECT_EQ(fn().Interrupts().Mask(), 0x1FF3u | 0xFE008u);
    EXPECT_TRUE(fn().Interrupts().Enabled());
    EXPECT_GT(device().BoardMemory().FreeBytes(), 0u);

    // A second start request of a started device changes nothing.
    EXPECT_EQ(device().Start(nullptr, nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(device().State(), DeviceState::Running);

    ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
    EXPECT_EQ(device().State(), DeviceState::Stopped);
    EXPECT_FALSE(device().ServiceThreadRunning());
    EXPECT_FALSE(fn().Interrupts().Enabled());
}

TEST_F(DeviceStartTest, RegistryKeysFollowTheModel) {
    struct Case {
        const char* board;
        const char16_t* channelKey;
    };
    // Juniper names its key by bus and device; the others by board index and channel.
    for (const Case& c : {Case{"kauri", u"Board 0, Channel 0"}, Case{"juniper", u"Bus "}}) {
        SCOPED_TRACE(c.board);
        Make(c.board);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        const std::u16string model(device().Board().modelNameWide);
        const std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" +
                                    std::u16string(qn::system::kServiceName) + u"\\" + model;
        HANDLE key = nullptr;
        ASSERT_EQ(plat::registry::CreateKeyPath(path, KEY_READ, &key), STATUS_SUCCESS);
        char buffer[512];
        ULONG length = 0;
        ASSERT_EQ(ZwEnumerateKey(key, 0, KeyBasicInformation, buffer, sizeof buffer, &length),
                  STATUS_SUCCESS);
        const auto* info = reinterpret_cast<KEY_BASIC_INFORMATION*>(buffer);
        const std::u16string name(info->Name, info->NameLength / 2);
        EXPECT_EQ(name.rfind(c.channelKey, 0), 0u) << std::string(name.begin(), name.end());
        ZwClose(key);
        Teardown();
    }
}

// Every allocation of the start fails once, in turn, until a start gets through. A failure fails
// the start with STATUS_INSUFFICIENT_RESOURCES and leaves nothing behind, except where the start
// is meant to carry on without the memory (a setting that cannot be read takes its default); such
// a start runs and stops cleanly. First on a device that never ran (its pools' lookaside caches
// are empty, so only blocks of the driver's own tag are compared), then on one that has run once
// (everything is compared).
TEST_F(DeviceStartTest, FailureAtEveryAllocation) {
    StartFailsCleanlyAtEveryAllocation("kauri");
}

TEST_F(DeviceStartTest, ResourceListsWithoutWhatTheDeviceNeeds) {
    for (auto variant : {plat::pci::ListVariant::NoInterrupt, plat::pci::ListVariant::NoMemory,
                         plat::pci::ListVariant::TwoFullLists}) {
        SCOPED_TRACE(static_cast<int>(variant));
        MakeIdle("ginkgo");
        ExpectCleanFailureThenStart(system_->Start(variant), STATUS_DEVICE_CONFIGURATION_ERROR);
        Teardown();
    }
}

// Fault points of the platform and the board, each with the status the start reports.
TEST_F(DeviceStartTest, FailureAtEveryFaultPoint) {
    struct Case {
        const char* point;
        uint64_t skip;
        NTSTATUS expected;
    };
    const Case cases[] = {
        {plat::bus::kFaultMapIoSpace, 0, STATUS_INSUFFICIENT_RESOURCES},
        {qn::sim::faults::kReadsAllOnes, 0, STATUS_INTERNAL_ERROR},        // armed for good below
        {plat::registry::kFaultOpen, 0, STATUS_INSUFFICIENT_RESOURCES},    // hardware key
        {plat::registry::kFaultQuery, 0, STATUS_INSUFFICIENT_RESOURCES},   // its name
        {plat::registry::kFaultOpen, 1, STATUS_INSUFFICIENT_RESOURCES},    // service key
        {plat::registry::kFaultCreate, 0, STATUS_INSUFFICIENT_RESOURCES},  // model key
        {plat::registry::kFaultCreate, 1, STATUS_INSUFFICIENT_RESOURCES},  // channel key
        {plat::dma::kFaultAdapter, 0, STATUS_INSUFFICIENT_RESOURCES},
        {plat::dma::kFaultCommonBuffer, 0, STATUS_INSUFFICIENT_RESOURCES},  // audio ring
        {plat::dma::kFaultCommonBuffer, 2, STATUS_INSUFFICIENT_RESOURCES},  // second program
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point << " after " << c.skip);
        MakeIdle("kauri");
        const bool forGood = std::string(c.point) == qn::sim::faults::kReadsAllOnes;
        plat::faults::Arm(c.point, c.skip, forGood ? -1 : 1);
        const NTSTATUS status = system_->Start();
        EXPECT_GT(plat::faults::Failures(c.point), 0u);
        ExpectCleanFailureThenStart(status, c.expected);
        Teardown();
    }
}

// A channel key that did not exist gets the defaults written at once; the settings are saved
// again at stop (board 12 is not used elsewhere).
TEST_F(DeviceStartTest, NewChannelKeyGetsItsDefaults) {
    qn::system::SystemOptions options;
    options.board.boardIndex = 12;
    Make("kauri", options);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    HANDLE key = nullptr;
    ASSERT_EQ(plat::registry::CreateKeyPath(u"\\Registry\\Machine\\System\\CurrentControlSet\\"
                                            u"Services\\QNLumenvector\\Lumenvector Kauri\\"
                                            u"Board 12, Channel 0",
                                            KEY_READ, &key),
              STATUS_SUCCESS);
    char buffer[256];
    ULONG length = 0;
    ASSERT_EQ(ZwQueryKey(key, KeyFullInformation, buffer, sizeof buffer, &length), STATUS_SUCCESS);
    EXPECT_GT(reinterpret_cast<KEY_FULL_INFORMATION*>(buffer)->Values, 10u);
    ZwClose(key);
    EXPECT_FALSE(device().Settings().SettingsDirty());
}

TEST_F(DeviceStartTest, BoardThatAnswersLateStillStarts) {
    MakeIdle("kauri");
    plat::faults::Arm(qn::sim::faults::kReadsAllOnes, 0, 200);  // 200 reads of all ones
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
    EXPECT_STREQ(device().Board().modelName, "Lumenvector Kauri");
}

TEST_F(DeviceStartTest, UnknownBoardId) {
    qn::sim::Preset unknown = *qn::sim::FindPreset("kauri");
    unknown.boardId = 0x101;
    qn::system::SystemOptions options;
    options.start = false;
    ASSERT_NE(Make(unknown, options), nullptr);
    idle_ = Now();
    const NTSTATUS status = system_->Start();
    EXPECT_EQ(status, STATUS_INTERNAL_ERROR);
    EXPECT_EQ(device().State(), DeviceState::Stopped);
    EXPECT_EQ(Now(), idle_) << Describe(Now());
    EXPECT_EQ(system_->Start(), STATUS_INTERNAL_ERROR);  // and again, the same way
}

TEST_F(DeviceStartTest, ReadyBitsNeverSettle) {
    qn::system::SystemOptions options;
    options.board.readyDelay = -1;
    options.start = false;
    ASSERT_NE(Make("kauri", options), nullptr);
    idle_ = Now();
    EXPECT_EQ(system_->Start(), STATUS_FAIL_CHECK);
    EXPECT_EQ(device().State(), DeviceState::Stopped);
    EXPECT_EQ(Now(), idle_) << Describe(Now());
    // Ready on the third and last reading still passes: 2 x 32 ms of retries.
    fn().Global().SetReadyAt(plat::clock::Now() + 64 * kMillisecond);
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
    ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test
