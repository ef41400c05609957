/*
 * Drives the decoder over I2C: Program() resets it and loads a register table, and ReadStatus()
 * condenses two status registers into lock, field rate and standard.
 */
#include "driver/input/composite/composite_decoder.h"

namespace {
constexpr UCHAR kControl = 15;   // bit 7 resets every register
constexpr UCHAR kStatus = 16;    // bit 0 locked, bits 6..4 the standard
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
    // The write stands before `&& ok` so that a failure does not skip later entries. Table order
    // matters: register 14 is written twice, ending at 0.
    for (const RegisterValue& entry : kConfiguration)
        ok = Write(entry.reg, entry.value) && ok;
    ok = Write(kControl, 4) && ok;
    return ok;
}

bool CompositeDecoder::ReadStatus(Status* status) {
    if (status == nullptr)
        return false;
    *status = Status{false, false, kTvUnknown};
    UCHAR lock = 0, lines = 0;
    if (bus_ == nullptr || !bus_->ReadByte(port_, address_, kStatus, &lock))
        return false;
    // No lock is still a successful read, reported with the standard unknown.
    if ((lock & 0x01) == 0)
        return true;
    if (!bus_->ReadByte(port_, address_, kStandard, &lines))
        return false;
    status->locked = true;
    status->fiftyHz = (lines & 0x04) != 0;
    // 0x41 is locked with code 4, PAL-B/G/H/I/D; the converter masks off bit 7.
    status->standard = TvStandardFromChannelDecoder(static_cast<UCHAR>(lock >> 4));
    return true;
}
