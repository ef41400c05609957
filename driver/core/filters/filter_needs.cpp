// What channel 0's inputs ask of the channel filters. Kept apart: the input object's header and
// the settings' header both name the audio channel count.
#include "driver/core/filters/channel_filters.h"
#include "driver/input/status/input_object.h"

ChannelFilterNeeds FilterNeedsOf(InputObject* input, bool enableCrossbar) {
    ChannelFilterNeeds needs;
    if (input == nullptr)
        return needs;
    ULONG count = 0;
    const InputSourceCode* codes = input->GetVideoInputs(&count);
    if (codes == nullptr)
        count = 0;
    needs.crossbar = count >= 2 && enableCrossbar;
    for (ULONG i = 0; i < count; ++i) {
        const ULONG type = codes[i] >> 8;
        if (codes[i] < 0x2100 && (type == 0x04 || type == 0x10 || type == 0x20))
            needs.closedCaption = true;
    }
    return needs;
}
