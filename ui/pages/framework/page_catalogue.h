// The seven pages of the module: dialog, title, the feature the filter must carry, the
// notifications a live page subscribes to, and its timer.
#pragma once

#include <cstdint>

#include "shared/control/notification_masks.h"
#include "ui/pages/strings/string_ids.h"

namespace ui {

// The feature a page depends on. Info and Input ask for none, while HDMI, Video, Timing and OSD
// each name their own.
enum class SupportCheck { kNone, kHdmi, kVideo, kTiming, kOsd };

// The constants below fill this by position, so adding or moving a field means changing each of
// them.
struct PageDescription {
    const char* className;
    int dialog;
    // An id and not a text, because IPageHost::String looks strings up by id and language.
    unsigned titleId;
    SupportCheck support;
    uint64_t notifications;      // 0: the page does not use PageLiveUpdate
    unsigned timerMilliseconds;  // 0: no timer
};

// No notification mask, but a 500 ms timer: two ticks a second, against ten for the pages set to
// 100.
inline constexpr PageDescription kInfoPage{"CQNCaptureInfoPage", 106, str::kTitleInfo,
                                           SupportCheck::kNone,  0,   500};
// IPageHost reports an event only when TestEvent is called, so a page with a mask needs a regular
// occasion to ask; its 100 ms timer provides one.
inline constexpr PageDescription kInputPage{"CQNCaptureInputPage",
                                            111,
                                            str::kTitleInput,
                                            SupportCheck::kNone,
                                            control::kInputPageNotifications,
                                            100};
inline constexpr PageDescription kHdmiPage{"CQNCaptureHDMIPage",
                                           116,
                                           str::kTitleHdmi,
                                           SupportCheck::kHdmi,
                                           control::kHdmiPageNotifications,
                                           100};
inline constexpr PageDescription kVideoPage{"CQNCaptureVideoPage",
                                            121,
                                            str::kTitleVideo,
                                            SupportCheck::kVideo,
                                            control::kVideoPageNotifications,
                                            100};
inline constexpr PageDescription kTimingPage{"CQNCaptureTimingPage",
                                             137,
                                             str::kTitleTiming,
                                             SupportCheck::kTiming,
                                             control::kTimingPageNotifications,
                                             100};
// Zero in both last fields: this page has neither a notification subscription nor periodic ticks.
inline constexpr PageDescription kOsdPage{"CQNCaptureOSDPage", 136, str::kTitleOsd,
                                          SupportCheck::kOsd,  0,   0};

// The window timer every page uses.
inline constexpr unsigned kPageTimerId = 0;

}  // namespace ui
