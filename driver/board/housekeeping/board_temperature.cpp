#include "driver/board/housekeeping/board_temperature.h"

#include "driver/board/registers/register_blocks.h"

namespace {

struct DutyStep {
    LONG fromTenths;
    ULONG duty;
};
constexpr DutyStep kFanTable[] = {
    {850, 100}, {800, 90}, {750, 80}, {700, 70}, {650, 65},
    {600, 60},  {550, 55}, {500, 50}, {450, 45},
};
constexpr ULONG kCoolDuty = 40;

}  // namespace

LONG ReadTemperatureTenths(RegisterAccess& registers) {
    const ULONG raw = registers.ReadRegister(BlockBase::kGlobal + GlobalRegister::kTemperature);
    return TemperatureTenths(static_cast<LONG>(raw));
}

ULONG FanDutyForTemperature(LONG tenths) {
    for (const DutyStep& step : kFanTable) {
        if (tenths >= step.fromTenths)
            return step.duty;
    }
    return kCoolDuty;
}
