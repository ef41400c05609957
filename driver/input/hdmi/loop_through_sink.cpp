/*
 * Reads the EDID of the attached monitor and keeps its TMDS configuration in step with the input.
 * Both functions work straight on the bus and hold no state, so a caller can simply repeat a
 * failed call.
 */
#include "driver/input/hdmi/loop_through_sink.h"

namespace {

constexpr ULONG kBlock = 128;

bool BlockSumsToZero(const UCHAR* block) {
    ULONG sum = 0;
    for (ULONG i = 0; i < kBlock; ++i)
        sum += block[i];
    return sum % 256 == 0;
}

}  // namespace

bool ReadSinkEdid(I2cAccess* bus, UCHAR (&edid)[256], ULONG* length) {
    if (length == nullptr)
        return false;
    *length = 0;
    if (bus == nullptr || !bus->ReadBytes(kLoopThroughPort, kSinkEdidAddress, 0, edid, kBlock) ||
        !BlockSumsToZero(edid)) {
        return false;
    }
    ULONG total = kBlock;
    // At most one extension is read, whatever count byte 126 gives, because the buffer holds two
    // blocks.
    if (edid[126] != 0) {
        if (!bus->ReadBytes(kLoopThroughPort, kSinkEdidAddress, kBlock, edid + kBlock, kBlock) ||
            !BlockSumsToZero(edid + kBlock)) {
            return false;
        }
        total = 2 * kBlock;
    }
    *length = total;
    return true;
}

bool MirrorScdc(I2cAccess* bus, bool highRatio, bool scrambling) {
    if (bus == nullptr)
        return false;
    const UCHAR wanted = static_cast<UCHAR>((highRatio ? 2 : 0) | (scrambling ? 1 : 0));
    UCHAR current = 0;
    // A matching sink is not written again; a failed read falls through to the write.
    if (bus->ReadByte(kLoopThroughPort, kSinkScdcAddress, kScdcTmdsConfig, &current) &&
        (current & 3) == wanted) {
        return true;
    }
    return bus->WriteByte(kLoopThroughPort, kSinkScdcAddress, kScdcTmdsConfig, wanted);
}
