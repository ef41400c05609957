/*
 * Works out the height a page reports: the host's executable path is cut to its base name,
 * compared with a short list of hosts, and a match caps the height at a percentage of the width.
 */
#include "ui/pages/framework/page_frame_rules.h"

#include <cstdint>

namespace ui {
namespace {

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    auto lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The file name without its folders and its extension.
std::u16string_view BaseName(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"\\/");
    if (slash != std::u16string_view::npos)
        path.remove_prefix(slash + 1);
    // Only the last extension goes, and a name without a dot stays whole.
    const size_t dot = path.find_last_of(u'.');
    if (dot != std::u16string_view::npos)
        path = path.substr(0, dot);
    return path;
}

}  // namespace

int PageHeightForHost(std::u16string_view executablePath, int width, int height) {
    struct Host {
        std::u16string_view name;
        int percent;
    };
    constexpr Host kHosts[] = {{u"graphedt", 107}, {u"FlashMediaLiveEncoder", 105}};
    const std::u16string_view base = BaseName(executablePath);
    for (const Host& host : kHosts) {
        if (SameIgnoringCase(base, host.name)) {
            // The product is taken in 64 bits so it cannot overflow. For graphedt a width of 400
            // gives a limit of 428: a height of 500 becomes 428, and 300 stays.
            const int64_t limit = int64_t{width} * host.percent / 100;
            return height > limit ? static_cast<int>(limit) : height;
        }
    }
    return height;
}

}  // namespace ui
