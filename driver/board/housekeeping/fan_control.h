// The fan's PWM block (0x4C0): a 25 kHz period in core clocks and an on-time that follows the
// FanDuty setting or, when that is 0, the board temperature.
#pragma once

#include "driver/board/registers/register_access.h"

namespace FanRegister {
inline constexpr ULONG kPresence = 0;  // neither 0 nor all ones: the PWM unit is there
inline constexpr ULONG kPeriod = 4;    // core clocks, bit 31 enables
inline constexpr ULONG kCompare = 8;   // on-time in core clocks
}  // namespace FanRegister
inline constexpr ULONG kFanEnable = 1u << 31;
inline constexpr ULONG kFanPwmHz = 25000;

class FanControl {
  public:
    // Remembers the period, notes whether the unit is there and enables the PWM.
    void SetUp(RegisterAccess* access, ULONG coreClockHz);
    void Detach() { access_ = nullptr; }
    bool Attached() const { return access_ != nullptr; }
    bool Present() const { return present_; }
    ULONG PeriodClocks() const { return period_; }

    // Writes the on-time for `dutySetting` percent (limited to 100), or for the board
    // temperature when it is 0. Returns the duty applied; nothing is written when not set up.
    ULONG Update(ULONG dutySetting);

  private:
    RegisterAccess* access_ = nullptr;
    ULONG period_ = 0;
    bool present_ = false;
};
