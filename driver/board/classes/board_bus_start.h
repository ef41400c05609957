// The start's steps for the board's buses and front end, in the order the start runs them.
#pragma once

#include "driver/board/blocks/front_end_block.h"
#include "driver/board/bus/i2c_bus.h"
#include "driver/board/bus/serial_bus16.h"
#include "driver/board/models/board_info.h"
#include "platform/kernel/status.h"

// The front end's fixed start words and the board's input configuration word.
void ProgramFrontEndControl(const BoardInfo& board, RegisterAccess* access);

// On boards with the 16-bit serial bus: its clock, for 12.5 MHz from the core clock.
void StartSerialBus(const BoardInfo& board, SerialBus16& serial);
// On boards with the I2C master: a 100 kHz bus from the core clock.
NTSTATUS StartI2cBus(const BoardInfo& board, I2cBus& i2c);
// On boards whose receiver processor runs on downloaded microcode: the download (a board without
// it succeeds at once).
NTSTATUS StartReceiverProcessor(const BoardInfo& board, SerialBus16& serial,
                                const ReceiverMicrocode& microcode);

// The three above, for the buses the board has; stops at the first failure.
NTSTATUS StartBoardBuses(const BoardInfo& board, I2cBus& i2c, SerialBus16& serial,
                         const ReceiverMicrocode& microcode);
