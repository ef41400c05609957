#include "driver/input/composite/composite_decoder.h"

namespace {
constexpr UCHAR kControl = 15;   // bit 7 resets every register
constexpr UCHAR kStatus = 16;    // bit 0 locked
constexpr UCHAR kStandard = 19;  // bit 2 a 625-line standard

struct RegisterValue {
    UCHAR reg;
    UCHAR value;
};
// After the reset: the decoder's operating configuration, in this order.
constexpr RegisterValue kConfiguration[] = {
    {15, 4},   {0, 0},    {4, 196},  {49, 2}, {61, 162}, {62, 106},
    {63, 160}, {14, 128}, {85, 129}, {14, 0}, {80, 0},   {252, 0},
};
}  // namespace

bool CompositeDecoder::Program() {
    bool ok = Write(kControl, 128);
    if (delays_ != nullptr)
        delays_->SleepMilliseconds(5);
    for (const RegisterValue& entry : kConfiguration)
        ok = Write(entry.reg, entry.value) && ok;
    ok = Write(kControl, 4) && ok;
    return ok;
}

bool CompositeDecoder::StatusBit(UCHAR reg, UCHAR bit) {
    UCHAR value = 0;
    if (!bus_->ReadByte(port_, address_, reg, &value))
        return true;
    return (value & bit) != 0;
}

bool CompositeDecoder::Locked() {
    return StatusBit(kStatus, 1u << 0);
}

bool CompositeDecoder::Is625Lines() {
    return StatusBit(kStandard, 1u << 2);
}
