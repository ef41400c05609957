/*
 * Brings up the board's buses and front end from the flags and clock in BoardInfo; a bus step
 * whose hardware the board lacks is skipped and does not hold up the rest. StartBoardBuses chains
 * the bus steps, and ProgramFrontEndControl stands apart from that chain.
 */
#include "driver/board/classes/board_bus_start.h"

void ProgramFrontEndControl(const BoardInfo& board, RegisterAccess* access) {
    FrontEndBlock(access).Program(board);
}

void StartSerialBus(const BoardInfo& board, SerialBus16& serial) {
    if (board.hasSdiSerialBus)
        serial.ProgramClock(board.coreClockHz);
}

NTSTATUS StartI2cBus(const BoardInfo& board, I2cBus& i2c) {
    if (!board.hasI2cBus)
        return STATUS_SUCCESS;
    return i2c.Initialize(board.coreClockHz, kI2cBusHz);
}

NTSTATUS StartReceiverProcessor(const BoardInfo& board, SerialBus16& serial,
                                const ReceiverMicrocode& microcode) {
    if (!board.loadsReceiverMicrocode)
        return STATUS_SUCCESS;
    return serial.DownloadMicrocode(microcode);
}

NTSTATUS StartBoardBuses(const BoardInfo& board, I2cBus& i2c, SerialBus16& serial,
                         const ReceiverMicrocode& microcode) {
    // The clock comes before the microcode download, which goes over this same serial bus.
    StartSerialBus(board, serial);
    const NTSTATUS status = StartI2cBus(board, i2c);
    if (!NT_SUCCESS(status))
        return status;
    return StartReceiverProcessor(board, serial, microcode);
}
