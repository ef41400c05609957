// The notification masks the property pages subscribe with (bits of the input status model).
#pragma once

#include <cstdint>

namespace control {

// Scan started and stopped, video and audio input changed, the three status records.
inline constexpr uint64_t kInputPageNotifications = 0x7F;
inline constexpr uint64_t kVideoPageNotifications = 0x7F;
// The video signal status and all eleven InfoFrame slots.
inline constexpr uint64_t kHdmiPageNotifications = 0x7FF00000020;
// The input-specific status and the sampling phase.
inline constexpr uint64_t kTimingPageNotifications = 0x4010;

}  // namespace control
