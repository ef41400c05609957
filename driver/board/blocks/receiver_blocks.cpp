#include "driver/board/blocks/receiver_blocks.h"

ReceiverBlockSet ReceiverBlocksOf(ULONG boardClass, bool hasSdiSerialBus) {
    ReceiverBlockSet set;
    switch (boardClass) {
        case 1:  // SDI, analog and line audio
            set.analog = true;
            (hasSdiSerialBus ? set.sdiLegacy : set.sdi) = true;
            break;
        case 2:  // DVI combo
        case 3:  // HDMI combo
        case 4:  // dual DVI
        case 7:  // analog
            set.analog = true;
            break;
        case 5:
            set.sdiLegacy = true;
            break;
        case 8:
        case 12:  // SDI and I2C HDMI
        case 15:
            set.sdi = true;
            break;
        case 9:
            set.hdmi4k = true;
            break;
        case 10:
            set.sdi = set.hdmi4k = true;
            break;
        case 13:
            set.fourLinkSdi = true;
            break;
        case 14:
            set.dualHdmi4k = true;
            break;
        case 16:
            set.displayPort = true;
            break;
        default:  // generic, I2C HDMI, DVI 4K, composite: chips only (or nothing)
            break;
    }
    return set;
}
