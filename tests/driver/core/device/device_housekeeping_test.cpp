// The device's board housekeeping end to end on the simulated board: the switch EEPROM check and
// the downstream-port fix-up at start, the fan and its update on the service thread, the flash
// operations the control protocol calls (bounds, a program cut short by a stop), the audio
// capture engine's reference count, and the maximum DMA transfer size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "driver/board/registers/register_blocks.h"
#include "sim/chips/firmware_image.h"
#include "tests/driver/core/device/device_fixture.h"
#include "tests/support/system_thread.h"

namespace qn::test {
namespace {

using Condition = qn::sim::SwitchEeprom::Condition;

class DeviceHousekeepingTest : public DeviceTest {
  protected:
    qn::system::System& Build(std::string_view board, qn::sim::BoardOptions options = {},
                              bool start = true) {
        qn::system::SystemOptions system;
        system.board = options;
        system.start = start;
        EXPECT_NE(Make(board, system), nullptr);
        return *system_;
    }
    qn::sim::SpiNorFlash& Flash() { return system_->board().model().Flash(); }
};

TEST_F(DeviceHousekeepingTest, SwitchEepromAtStartReportsEachFailure) {
    // The setting is the model key's, so every start of these boards checks the EEPROM.
    StoreChannelValue(u"Lumenvector Elder", u"InitSwitchEEPROM", 1);
    StoreChannelValue(u"Lumenvector Hazel", u"InitSwitchEEPROM", 1);
    const struct {
        const char* board;
        Condition condition;
        NTSTATUS start;
    } cases[] = {
        {"elder", Condition::Fitted, STATUS_SUCCESS},
        {"hazel", Condition::Fitted, STATUS_SUCCESS},
        {"elder", Condition::Absent, STATUS_NOT_FOUND},
        {"elder", Condition::StuckBusy, STATUS_UNSUCCESSFUL},
        {"hazel", Condition::VerifyMismatch, STATUS_UNSUCCESSFUL},
    };
    for (const auto& c : cases) {
        Build(c.board, {.switchEeprom = c.condition});
        EXPECT_EQ(system_->StartStatus(), c.start) << c.board << " " << int(c.condition);
        EXPECT_EQ(device().SwitchEepromStatus(), c.start) << c.board << " " << int(c.condition);
        const qn::sim::SwitchEeprom& eeprom = system_->board().model().SwitchMemory();
        if (c.start == STATUS_SUCCESS) {
            EXPECT_EQ(device().State(), DeviceState::Running);
            EXPECT_EQ(eeprom.Word(0), 0x1516);
            EXPECT_EQ(eeprom.Word(2), system_->board().preset().switchDeviceId);
        } else {
            EXPECT_EQ(device().State(), DeviceState::Stopped);
        }
        Teardown();
    }
}

TEST_F(DeviceHousekeepingTest, SwitchEepromIsLeftAloneByDefaultAndThePortIsFixedUp) {
    Build("fir", {.downstreamTuning = 0x30000});
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    qn::sim::BoardModel& model = system_->board().model();
    EXPECT_EQ(model.SwitchMemory().WordWrites(), 0u);
    EXPECT_EQ(model.SwitchMemory().Word(0), 0xFFFF);
    // This function's downstream port is fixed up, the other function's is not.
    EXPECT_EQ(model.SwitchDownstream(0)->Get(0x224), 0u);
    EXPECT_EQ(model.SwitchDownstream(1)->Get(0x224), 0x30000u);
    // Waking the device fixes the port up again.
    model.SwitchDownstream(0)->Set(0x224, 4, 0x30000);
    ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
    ASSERT_EQ(system_->SetPower(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(device().State(), DeviceState::Running);
    EXPECT_EQ(model.SwitchDownstream(0)->Get(0x224), 0u);
}

TEST_F(DeviceHousekeepingTest, FanFollowsTheTemperatureEveryTenSeconds) {
    Build("nutmeg");
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    qn::sim::FanBlock* fan = fn().Fan();
    ASSERT_NE(fan, nullptr);
    EXPECT_TRUE(fan->Running());
    EXPECT_EQ(fan->PeriodClocks(), 5000u);
    EXPECT_EQ(fan->DutyPercent(), 45u);  // 45.0 degrees at start
    EXPECT_EQ(device().ReadTemperature(), 450);
    system_->board().model().SetTemperatureRaw(2860);  // 78.9 degrees (takes the model's lock)
    Advance(5000 * kMillisecond);
    EXPECT_EQ(fan->DutyPercent(), 45u);
    Advance(5500 * kMillisecond);
    EXPECT_EQ(fan->DutyPercent(), 80u);
    EXPECT_EQ(device().ReadTemperature(), 789);
}

TEST_F(DeviceHousekeepingTest, FanDutySettingWinsAndBoardsWithoutAFanAreLeftAlone) {
    StoreChannelValue(u"Lumenvector Rowan", u"FanDuty", 75);
    Build("rowan");
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    ASSERT_NE(fn().Fan(), nullptr);
    EXPECT_EQ(fn().Fan()->DutyPercent(), 75u);
    EXPECT_EQ(device().UpdateFan(), 75u);
    Teardown();

    Build("kauri");
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    EXPECT_EQ(device().UpdateFan(), 0u);
}

TEST_F(DeviceHousekeepingTest, FlashOperationsAreBoundedByTheFlash) {
    Build("kauri", {}, false);
    FlashGeometry geometry;
    ULONG done = 7;
    UCHAR bytes[512] = {};
    EXPECT_EQ(device().GetFlashInfo(&geometry), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(device().ReadFlash(0, bytes, 16, &done), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(done, 0u);
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);

    ASSERT_EQ(device().GetFlashInfo(&geometry), STATUS_SUCCESS);
    EXPECT_EQ(geometry.flashSize, 0x400000u);
    EXPECT_EQ(geometry.usableSize, 0x400000u);
    EXPECT_EQ(geometry.informationBase, 0x3F0000u);
    // Reads and programs are clipped to the end of the flash.
    ASSERT_EQ(device().ReadFlash(0x400000 - 16, bytes, sizeof bytes, &done), STATUS_SUCCESS);
    EXPECT_EQ(done, 16u);
    EXPECT_EQ(device().EraseFlash(0x3FF000, 0x100000), STATUS_SUCCESS);
    std::memset(bytes, 0x3C, sizeof bytes);
    ASSERT_EQ(device().ProgramFlash(0x400000 - 100, bytes, sizeof bytes, &done), STATUS_SUCCESS);
    EXPECT_EQ(done, 100u);
    EXPECT_EQ(Flash().Byte(0x3FFFFF), 0x3C);
    EXPECT_EQ(Flash().Byte(0x3FFFFF - 100), 0xFF);
    // An offset at the end touches nothing.
    const unsigned programs = Flash().Operations().pagePrograms;
    EXPECT_EQ(device().ProgramFlash(0x400000, bytes, 16, &done), STATUS_INVALID_ADDRESS);
    EXPECT_EQ(device().ReadFlash(0xFFFFFFFF, bytes, 16, &done), STATUS_INVALID_ADDRESS);
    EXPECT_EQ(device().EraseFlash(0x400000, 0x1000), STATUS_INVALID_ADDRESS);
    EXPECT_EQ(Flash().Operations().pagePrograms, programs);
    EXPECT_EQ(Flash().Operations().sectorErases, 1u);

    // A part whose identification is not recognised.
    {
        std::lock_guard lock(system_->board().model().Lock());
        Flash().SetIdentification(0x5A, 0x40, 0x30);
    }
    EXPECT_EQ(device().GetFlashInfo(&geometry), STATUS_INTERNAL_ERROR);
    EXPECT_EQ(device().EraseFlash(0, 0x1000), STATUS_INTERNAL_ERROR);
    EXPECT_EQ(device().ReadFlash(0, bytes, 16, &done), STATUS_INTERNAL_ERROR);
    char name[kFirmwareNameCapacity];
    EXPECT_FALSE(device().ReadFirmwareName(name));
    EXPECT_STREQ(name, "Factory Default");
}

TEST_F(DeviceHousekeepingTest, FirmwareNameAndSerialNumber) {
    Build("kauri", {.serialNumber = "QN4k-0042ab7Z!xy"});
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    char name[kFirmwareNameCapacity];
    EXPECT_TRUE(device().ReadFirmwareName(name));
    EXPECT_STREQ(name, "Kauri firmware 1.0.32");
    char serial[kSerialNumberBytes];
    ASSERT_EQ(device().ReadSerialNumber(serial), STATUS_SUCCESS);
    EXPECT_EQ(std::string(serial), "QN4  0042  7Z  ");
}

TEST_F(DeviceHousekeepingTest, ProgramCutShortByAStopIsReportedAndALaterStartSaysSo) {
    Build("kauri");
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    const ULONG region = 0x3F0000;
    ASSERT_EQ(device().EraseFlash(region, 0x10000), STATUS_SUCCESS);
    // A new information region: a header at the current place, behind 4 KiB of other data.
    std::vector<UCHAR> image(0x2000, 0x11);
    const std::vector<uint8_t> header = qn::sim::BuildFirmwareHeader(
        {0x112, qn::sim::kDefaultFirmwareSubVersion, qn::sim::kDefaultFirmwareVersion, "New"});
    std::copy(header.begin(), header.end(), image.begin() + 0x1000);

    std::atomic<NTSTATUS> result{STATUS_PENDING};
    std::atomic<ULONG> done{~0u};
    const unsigned before = Flash().Operations().pagePrograms;
    SystemThread writer([&] {
        ULONG written = 0;
        result = device().ProgramFlash(region, image.data(), ULONG(image.size()), &written);
        done = written;
    });
    // Let a few pages go, then stop the device.
    while (Flash().Operations().pagePrograms - before < 3)
        Advance(kMillisecond);
    ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
    writer.Join();
    EXPECT_EQ(result.load(), STATUS_CANCELLED);
    EXPECT_EQ(done.load(), 0u);
    const unsigned programmed = Flash().Operations().pagePrograms - before;
    EXPECT_LT(programmed, 16u);
    EXPECT_FALSE(Flash().Selected());
    EXPECT_FALSE(Flash().Busy());
    // Nothing runs on the stopped device.
    ULONG written = 0;
    EXPECT_EQ(device().ProgramFlash(region, image.data(), 256, &written), STATUS_DEVICE_NOT_READY);

    // The next start reads what the flash holds: no header yet, so the default name.
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
    char name[kFirmwareNameCapacity];
    EXPECT_FALSE(device().ReadFirmwareName(name));
    EXPECT_STREQ(name, "Factory Default");
    EXPECT_EQ(Flash().Byte(region + programmed * 256), 0xFF);
    // Programming the whole image now names the new firmware.
    ASSERT_EQ(device().ProgramFlash(region, image.data(), ULONG(image.size()), &written),
              STATUS_SUCCESS);
    EXPECT_EQ(written, image.size());
    EXPECT_TRUE(device().ReadFirmwareName(name));
    EXPECT_STREQ(name, "New");
}

TEST_F(DeviceHousekeepingTest, CaptureEngineRunsWhileAnyPinHoldsIt) {
    Build("kauri");
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    auto engineRuns = [&] { return fn().ReadRegister(BlockBase::kAudioEngine + 4) != 0; };
    EXPECT_FALSE(engineRuns());
    device().AcquireCaptureEngine();  // a pin that stays
    EXPECT_TRUE(engineRuns());
    {
        std::vector<std::unique_ptr<SystemThread>> pins;
        for (int p = 0; p < 6; ++p) {
            pins.push_back(std::make_unique<SystemThread>([&] {
                for (int i = 0; i < 200; ++i) {
                    device().AcquireCaptureEngine();
                    device().ReleaseCaptureEngine();
                }
            }));
        }
    }
    EXPECT_EQ(device().CaptureEngineUsers(), 1);
    EXPECT_TRUE(engineRuns());
    // Sleep stops the engine and keeps the count; wake starts it again.
    ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_FALSE(engineRuns());
    EXPECT_EQ(device().CaptureEngineUsers(), 1);
    ASSERT_EQ(system_->SetPower(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_TRUE(engineRuns());
    // The board stopping audio capture makes the service thread start it again.
    auto boardStopsAudio = [&] {
        std::lock_guard lock(system_->board().model().Lock());
        fn().AudioEngine().Signal(4);
    };
    boardStopsAudio();
    Advance(100 * kMillisecond);
    EXPECT_TRUE(engineRuns());
    device().ReleaseCaptureEngine();
    EXPECT_FALSE(engineRuns());
    EXPECT_EQ(device().AudioWriteIndex(), -1);
    boardStopsAudio();
    Advance(100 * kMillisecond);
    EXPECT_FALSE(engineRuns());
    device().ReleaseCaptureEngine();  // unbalanced: not counted below zero
    EXPECT_EQ(device().CaptureEngineUsers(), 0);
}

TEST_F(DeviceHousekeepingTest, PcieInformationNamesTheLinkAndTheSwitch) {
    for (const char* board : {"kauri", "hazel"}) {
        Build(board);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        CaptureDevice::PcieInformation info{};
        ASSERT_EQ(device().ReadPcieInformation(&info), STATUS_SUCCESS);
        const qn::sim::BoardIdentity& id = fn().Global().Identity();
        EXPECT_EQ(info.link.bus, id.pciBus) << board;
        EXPECT_EQ(info.link.device, id.pciDevice) << board;
        EXPECT_EQ(info.link.linkGeneration, id.linkSpeed) << board;
        EXPECT_EQ(info.link.linkWidth, id.linkWidth) << board;
        EXPECT_EQ(info.link.maxPayloadBytes, id.maxPayloadBytes) << board;
        EXPECT_EQ(info.link.maxReadRequestBytes, id.maxReadRequestBytes) << board;
        EXPECT_EQ(info.switchModel, system_->board().preset().switchDeviceId) << board;
        EXPECT_GT(info.totalMemoryBytes, 0u) << board;
        EXPECT_EQ(info.freeMemoryBytes, device().BoardMemory().FreeBytes()) << board;
        ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
        EXPECT_EQ(device().ReadPcieInformation(&info), STATUS_DEVICE_NOT_READY);
        Teardown();
    }
}

TEST_F(DeviceHousekeepingTest, MaxTransferSizeNeverTakesAProgramAddress) {
    constexpr ULONG kRegister = 0x340 + 12;
    Build("kauri", {}, false);
    fn().WriteRegister(kRegister, 0x400000);  // what the engine reports before any program
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
    EXPECT_EQ(device().MaxTransferBytes(), 0x400000u);
    // After a transfer the register holds the program's bus address.
    fn().WriteRegister(kRegister, 0x70566000);
    ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
    EXPECT_EQ(device().MaxTransferBytes(), 0x400000u);
    Teardown();

    // A device that finds an address there at its first start uses the default.
    Build("kauri", {}, false);
    fn().WriteRegister(kRegister, 0x70566000);
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
    EXPECT_EQ(device().MaxTransferBytes(), 0x800000u);
}

}  // namespace
}  // namespace qn::test
