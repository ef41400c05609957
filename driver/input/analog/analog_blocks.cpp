/*
 * Reads a frame's timing from the sync meter and loads the active-area detector with its search
 * window.
 */
#include "driver/input/analog/analog_blocks.h"

bool ReadSyncMeter(const RegisterBlock& meter, SyncMeasurement* out) {
    *out = SyncMeasurement{};
    const ULONG status = meter.Read(SyncMeterRegister::kStatus);
    // All ones counts as unreadable; the test of bit 0 alone would take it for a valid status.
    if (status == 0xFFFFFFFF || (status & 1) == 0)
        return false;
    const ULONG lines = meter.Read(SyncMeterRegister::kLines);
    const ULONGLONG period = meter.Read(SyncMeterRegister::kPeriod);
    const ULONGLONG clock = meter.Read(SyncMeterRegister::kReferenceClock);
    if (clock == 0 || clock == 0xFFFFFFFF)
        return false;  // no clock to time the frame with
    SyncMeasurement m{};
    m.syncType = kSyncSeparate;
    m.interlaced = (status & 4) != 0 ? 1 : 0;
    m.hPolarity = (status & 8) != 0 ? 1 : 0;
    m.vPolarity = (status & 16) != 0 ? 1 : 0;
    m.vSyncWidth = static_cast<USHORT>(lines & 0xFFFF);
    m.totalLines = static_cast<USHORT>(lines >> 16);
    // In units of 100 ns, rounded to the nearest: 1,000,000 ticks at 60 MHz give 166667. The
    // product needs 64 bits.
    const ULONGLONG duration = (period * 10000000ull + clock / 2) / clock;
    m.frameDuration = static_cast<ULONG>(duration > 0xFFFFFFFFull ? 0xFFFFFFFFull : duration);
    *out = m;
    return true;
}

void ActiveAreaDetector::Arm(const DetectorWindow& w) const {
    // The detector is off while its window changes. The last write enables it, which starts a
    // measurement, so the other values must be in place by then.
    block_.Write(DetectorRegister::kControl, 0);
    block_.Write(DetectorRegister::kWindow, (w.left & 0xFFFF) | (w.right & 0xFFFF) << 16);
    block_.Write(DetectorRegister::kLines, (w.top & 0xFFFF) | (w.bottom & 0xFFFF) << 16);
    // A term of 80 gives 30 in the upper half and 10 in the lower.
    block_.Write(DetectorRegister::kSyncTerm, (w.syncTerm * 3 / 8) << 16 | w.syncTerm / 8);
    block_.Write(DetectorRegister::kThreshold, w.threshold);
    block_.Write(DetectorRegister::kControl, kDetectorEnable | (w.rgb ? kDetectorRgb : 0) |
                                                 (w.interlaced ? kDetectorInterlaced : 0));
}
