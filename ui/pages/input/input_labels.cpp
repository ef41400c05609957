#include "ui/pages/input/input_labels.h"

#include "ui/pages/framework/format_text.h"
#include "ui/pages/strings/string_ids.h"

namespace ui {

std::u16string VideoInputLabel(uint32_t code, const StringLoader& strings) {
    unsigned format = str::kVideoNone;
    if (code >= 0x100 && code <= 0x20FF) {
        switch (code >> 8) {
            case 1:
                format = str::kVideoHdmi;
                break;
            case 2:
                format = str::kVideoVga;
                break;
            case 4:
                format = str::kVideoSdi;
                break;
            case 8:
                format = str::kVideoComponent;
                break;
            case 16:
                format = str::kVideoComposite;
                break;
            case 32:
                format = str::kVideoSVideo;
                break;
            default:
                break;
        }
    }
    if (format == str::kVideoNone)
        return strings(str::kVideoNone);
    return FormatText(strings(format), code & 0xFF);
}

std::u16string AudioInputLabel(uint32_t code, const StringLoader& strings) {
    unsigned format = str::kAudioNone;
    switch (code >> 8) {
        case 1:
            format = str::kAudioHdmi;
            break;
        case 2:
            format = str::kAudioSdi;
            break;
        case 4:
            format = str::kAudioLine;
            break;
        case 8:
            format = str::kAudioMicrophone;
            break;
        default:
            break;
    }
    if (format == str::kAudioNone)
        return strings(str::kAudioNone);
    return FormatText(strings(format), code & 0xFF);
}

}  // namespace ui
