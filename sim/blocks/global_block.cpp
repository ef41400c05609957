/*
 * Answers identity and status reads by packing BoardIdentity fields into register words at the
 * time of the read. Readiness is worked out from the platform clock, so it changes without any
 * event being scheduled. The two writable registers are kept for the simulation to inspect, and
 * other writes are reported as violations.
 */
#include "sim/blocks/global_block.h"

namespace qn::sim {

GlobalBlock::GlobalBlock(const Wiring& wiring, const BoardIdentity& identity, int64_t readyAt)
    : RegisterBlock("global", 0x40, wiring), identity_(identity), readyAt_(readyAt) {}

uint32_t GlobalBlock::Read(uint32_t offset) {
    const BoardIdentity& id = identity_;
    switch (offset) {
        case kRevision:
            return id.hardwareRevision;
        case kFirmwareVersion:
            return id.firmwareVersion;
        case kBoardId:
            return id.boardId | static_cast<uint32_t>(id.firmwareSubVersion) << 16;
        case kLocation:
            // Channel 3 on board 2 reads as 0x23.
            return (id.channelIndex & 0xFu) | (id.boardIndex & 0xFu) << 4;
        case kStatus: {
            // kNeverReady is -1 and would otherwise count as a time already passed, so it is
            // tested first.
            const bool ready = readyAt_ != kNeverReady && Timeline::Now() >= readyAt_;
            return (ready ? kStatusReady : kStatusNotReady) |
                   (id.packedFrameLayout ? kStatusPackedLayout : 0);
        }
        case kPciAddress:
            return static_cast<uint32_t>(id.pciBus) << 8 | (id.pciDevice & 0x1Fu);
        case kLink:
            // Speed 2 and width 4 read as 0x204.
            return (id.linkSpeed & 0xFu) << 8 | (id.linkWidth & 0x3Fu);
        case kPayload:
            // Sizes are given in 32-bit words: 256 and 512 bytes become 64 and 128, which read as
            // 0x00400080.
            return static_cast<uint32_t>(id.maxPayloadBytes / 4) << 16 |
                   ((id.maxReadRequestBytes / 4) & 0x7FFu);
        case kTemperature:
            return static_cast<uint32_t>(temperatureRaw_);
        case kStopControl:
            // The -1 that marks "never written" stays internal; the driver reads 0.
            return stopControl_ < 0 ? 0 : static_cast<uint32_t>(stopControl_);
        case kTotalMemory:
            return id.totalMemoryBytes;
        case kFrameStores:
            return id.frameStoresPerChannel;
        case kFrameStoreBytes:
            return id.frameStoreBytes;
        case kCoreClock:
            return id.coreClockHz;
        default:
            return 0;
    }
}

void GlobalBlock::Write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kRevision:
            // Kept apart from the identity, so reading this offset still returns the hardware
            // revision.
            boardControl_ = value;
            return;
        case kStopControl:
            // An excessive value is reported but still stored and read back.
            if (value > 1000) {
                wiring().Violation("stop-control value above 1000", kBase + offset, value);
            }
            stopControl_ = value;
            return;
        default:
            wiring().Violation("write to a read-only identity register", kBase + offset, value);
    }
}

}  // namespace qn::sim
