#include "driver/board/housekeeping/fan_control.h"

#include "driver/board/housekeeping/board_temperature.h"
#include "driver/board/registers/register_blocks.h"

void FanControl::SetUp(RegisterAccess* access, ULONG coreClockHz) {
    access_ = access;
    period_ = coreClockHz / kFanPwmHz;
    const ULONG presence = access->ReadRegister(BlockBase::kFan + FanRegister::kPresence);
    present_ = presence != 0 && presence != 0xFFFFFFFFu;
    access->WriteRegister(BlockBase::kFan + FanRegister::kPeriod, period_ | kFanEnable);
}

ULONG FanControl::Update(ULONG dutySetting) {
    if (access_ == nullptr)
        return 0;
    ULONG duty =
        dutySetting != 0 ? dutySetting : FanDutyForTemperature(ReadTemperatureTenths(*access_));
    if (duty > 100)
        duty = 100;
    const ULONG64 onTime = ULONG64{duty} * period_ / 100;
    access_->WriteRegister(BlockBase::kFan + FanRegister::kCompare, static_cast<ULONG>(onTime));
    return duty;
}
