// Which of the board logic's receiver blocks a board class uses. Receivers built from the board's
// own logic address fixed blocks; the I2C and serial-bus receivers address chips instead.
#pragma once

#include "platform/kernel/types.h"

struct ReceiverBlockSet {
    bool analog = false;       // sync meter and analog capture timing; a chip on the I2C bus
    bool sdi = false;          // SDI receiver and its ancillary-data FIFO
    bool sdiLegacy = false;    // SDI receiver status word; deserializer on the serial bus, chip 1
    bool fourLinkSdi = false;  // four-link SDI receiver and the ancillary-data FIFO
    bool hdmi4k = false;       // PHY port, PHY control, receiver control, receiver
    bool dualHdmi4k = false;   // PHY control, receiver control and receiver of the pair
    bool displayPort = false;  // control and status blocks
};

// Board classes 0..17; an unknown class uses no block. `hasSdiSerialBus` picks the SDI receiver
// inside class 1.
ReceiverBlockSet ReceiverBlocksOf(ULONG boardClass, bool hasSdiSerialBus);
