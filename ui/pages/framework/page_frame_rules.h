// Rules of the page frame that do not depend on windows: the page height some hosts need, and
// which messages a page's dialog may take for keyboard navigation.
#pragma once

#include <string_view>

namespace ui {

// The height a page reports in a host whose executable is `executablePath`: a few hosts show
// pages in a frame with a fixed height, so the page is limited to a share of its width there
// ("graphedt": width x 107 / 100, "FlashMediaLiveEncoder": width x 105 / 100), compared by the
// base name without regard to case. Other hosts keep the template's height.
int PageHeightForHost(std::u16string_view executablePath, int width, int height);

// Keyboard messages 0x100 to 0x109 and mouse messages 0x200 to 0x20D go to the dialog's own
// navigation; every other message is the frame's.
constexpr bool IsDialogNavigationMessage(unsigned message) {
    return (message >= 0x100 && message <= 0x109) || (message >= 0x200 && message <= 0x20D);
}

}  // namespace ui
