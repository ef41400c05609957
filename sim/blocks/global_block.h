// Global identity and status block (window offset 0x000): who the board is, where it sits on the
// bus, how its memory is laid out, whether its logic is ready, and the temperature sensor.
#pragma once

#include <cstdint>

#include "sim/core/register_block.h"

namespace qn::sim {

struct BoardIdentity {
    uint32_t hardwareRevision = 0x10000;  // major in bits 31..16, minor in 15..0
    uint32_t firmwareVersion = 0;
    uint16_t boardId = 0;
    uint8_t firmwareSubVersion = 0;
    uint8_t channelIndex = 0;  // channel of this function on its board, 0..15
    uint8_t boardIndex = 0;    // set on the board, 0..15
    uint8_t pciBus = 0;
    uint8_t pciDevice = 0;
    uint32_t coreClockHz = 125000000;  // 0 is a legal reading (it means 125 MHz)
    uint8_t linkSpeed = 2;             // PCI Express generation
    uint8_t linkWidth = 4;
    uint16_t maxPayloadBytes = 256;
    uint16_t maxReadRequestBytes = 512;
    uint32_t totalMemoryBytes = 0x10000000;
    uint32_t frameStoresPerChannel = 4;
    uint32_t frameStoreBytes = 0xC00000;
    bool packedFrameLayout = false;  // status bit 31: no chroma quarter reserved after the frames
};

class GlobalBlock : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x000;
    static constexpr uint32_t kRevision = 0, kFirmwareVersion = 4, kBoardId = 8, kLocation = 12,
                              kStatus = 16, kPciAddress = 20, kLink = 24, kPayload = 28,
                              kTemperature = 32, kStopControl = 36, kTotalMemory = 40,
                              kFrameStores = 44, kFrameStoreBytes = 48, kCoreClock = 60;
    static constexpr uint32_t kStatusReady = 1u << 1, kStatusNotReady = 1u << 2,
                              kStatusPackedLayout = 1u << 31;
    static constexpr int64_t kNeverReady = -1;

    // The board logic reports ready from `readyAt` on (platform time; kNeverReady: never).
    GlobalBlock(const Wiring& wiring, const BoardIdentity& identity, int64_t readyAt);

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    const BoardIdentity& Identity() const { return identity_; }
    void SetReadyAt(int64_t time) { readyAt_ = time; }
    void SetTemperatureRaw(int32_t raw) { temperatureRaw_ = raw; }
    // What the driver last wrote to the revision register (a board control value) and to the
    // stop-control register; -1 when nothing was written.
    int64_t BoardControl() const { return boardControl_; }
    int64_t StopControl() const { return stopControl_; }

  private:
    BoardIdentity identity_;
    int64_t readyAt_;
    int32_t temperatureRaw_ = 2585;  // 45.0 degrees Celsius
    int64_t boardControl_ = -1;
    int64_t stopControl_ = -1;
};

}  // namespace qn::sim
