/*
 * Loads one engine with a pattern and a host bus address and starts it, or acknowledges the
 * interrupt it raises when done. Neither call waits for the write to finish.
 */
#include "driver/board/blocks/pattern_writer.h"

NTSTATUS StartPatternWrite(RegisterAccess* access, ULONG path, ULONGLONG busAddress,
                           ULONG pattern) {
    if (path >= kPatternWriterCount)
        return STATUS_INVALID_PARAMETER;
    const RegisterBlock block(access, PatternWriterBase(path));
    block.Write(PatternWriterRegister::kPattern, pattern);
    // The address is split in two: 0x123456789 goes out as 0x23456789, then 0x1.
    block.Write(PatternWriterRegister::kAddressLow, static_cast<ULONG>(busAddress));
    block.Write(PatternWriterRegister::kAddressHigh, static_cast<ULONG>(busAddress >> 32));
    // Written last, once pattern and address are in place.
    block.Write(PatternWriterRegister::kStart, 1);
    return STATUS_SUCCESS;
}

NTSTATUS AcknowledgePatternWrite(RegisterAccess* access, ULONG path) {
    if (path >= kPatternWriterCount)
        return STATUS_INVALID_PARAMETER;
    RegisterBlock(access, PatternWriterBase(path)).Write(PatternWriterRegister::kAcknowledge, 2);
    return STATUS_SUCCESS;
}
