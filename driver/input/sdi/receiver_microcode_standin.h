// The microcode image the start downloads to the receiver processor of the boards that load it.
// Until the processor maker's image can be shipped this is a generated stand-in of the same shape
// (see receiver_microcode_standin.cpp and scripts/make-receiver-microcode-standin.py).
#pragma once

#include "driver/board/bus/serial_bus16.h"

ReceiverMicrocode StandInReceiverMicrocode();
