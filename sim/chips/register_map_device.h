// An I2C device made of 256-byte register maps, each answering its own address. After a start
// for writing, the first byte sets the map's register pointer; further bytes are stored from the
// pointer on. Reads return bytes from the pointer on. The pointer wraps at the end of the map.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/bus/i2c_device.h"

namespace qn::sim {

class RegisterMapDevice : public I2cDevice {
  public:
    struct Write {
        int map;
        uint8_t reg;
        uint8_t value;
    };

    explicit RegisterMapDevice(std::string name) : name_(std::move(name)) {}

    std::string Name() const override { return name_; }
    bool Answers(uint8_t address) const override;
    void Start(uint8_t address) override;
    bool Receive(uint8_t byte) override;
    uint8_t Transmit() override;
    void Stop() override;

    int MapCount() const { return static_cast<int>(maps_.size()); }
    // Index of the map with this name, or -1.
    int MapIndex(const std::string& name) const;
    const std::string& MapName(int map) const { return maps_[map].name; }
    uint8_t MapAddress(int map) const { return maps_[map].address; }
    // Address 0 takes the map off the bus.
    void SetMapAddress(int map, uint8_t address) { maps_[map].address = address & 0xFE; }

    // Register contents as the device holds them, without side effects.
    uint8_t Get(int map, uint8_t reg) const { return maps_[map].regs[reg]; }
    void Set(int map, uint8_t reg, uint8_t value) { maps_[map].regs[reg] = value; }
    uint8_t Get(const std::string& map, uint8_t reg) const { return Get(MapIndex(map), reg); }
    void Set(const std::string& map, uint8_t reg, uint8_t value) { Set(MapIndex(map), reg, value); }

    // Writes that reached the device over the bus, oldest first (the last 4096 are kept).
    const std::vector<Write>& Writes() const { return writes_; }
    void ClearWrites() { writes_.clear(); }

    // A device that is held in reset or unplugged answers no address.
    void SetPresent(bool present) { present_ = present; }
    bool Present() const { return present_; }
    // Restores the reset values of every map.
    void ResetRegisters();

  protected:
    int AddMap(std::string name, uint8_t address);
    // Reset value and read-only registers of a map; set up by the device's constructor.
    void SetDefault(int map, uint8_t reg, uint8_t value);
    void SetReadOnly(int map, uint8_t reg) { maps_[map].readOnly.set(reg); }

    // Behaviour behind a bus write; returns the acknowledge. The default stores the value unless
    // the register is read only (and acknowledges either way).
    virtual bool OnWrite(int map, uint8_t reg, uint8_t value);
    virtual uint8_t OnRead(int map, uint8_t reg) { return maps_[map].regs[reg]; }

  private:
    struct Map {
        std::string name;
        uint8_t address = 0;
        std::array<uint8_t, 256> regs{};
        std::array<uint8_t, 256> defaults{};
        std::bitset<256> readOnly;
        uint8_t pointer = 0;
    };
    static constexpr size_t kWriteLog = 4096;

    std::string name_;
    std::vector<Map> maps_;
    bool present_ = true;
    int active_ = -1;
    bool expectPointer_ = false;
    std::vector<Write> writes_;
};

}  // namespace qn::sim
