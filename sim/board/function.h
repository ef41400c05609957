// One PCI function of a board: its configuration space, its register window (served to the
// platform as an MMIO range) with the blocks at their offsets, its buses and the chips on them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kernel/host/bus.h"
#include "sim/blocks/analog_blocks.h"
#include "sim/blocks/ancillary_fifo.h"
#include "sim/blocks/channel_capture.h"
#include "sim/blocks/event_register_file.h"
#include "sim/blocks/fan.h"
#include "sim/blocks/front_end_control.h"
#include "sim/blocks/global_block.h"
#include "sim/blocks/interrupt_controller.h"
#include "sim/blocks/phy_port.h"
#include "sim/blocks/time_base.h"
#include "sim/blocks/transfer_engine.h"
#include "sim/bus/i2c_master.h"
#include "sim/bus/one_wire.h"
#include "sim/bus/serial_bus.h"
#include "sim/chips/analog_front_end.h"
#include "sim/chips/audio_video_chips.h"
#include "sim/chips/ddc_sink.h"
#include "sim/chips/receiver_chip.h"
#include "sim/chips/serial_chips.h"
#include "sim/chips/spi_nor_flash.h"
#include "sim/pci/endpoint_config.h"
#include "sim/presets/presets.h"
#include "sim/video/video_block.h"

namespace qn::sim {

class BoardModel;

struct FunctionPlacement {
    uint8_t index = 0;         // function on the board
    uint8_t channelIndex = 0;  // first channel it serves on the board
    uint8_t bus = 0, device = 0, function = 0;
    uint64_t barBase = 0;
    uint32_t vector = 0;
};

class Function : public plat::bus::MmioHandler {
  public:
    static constexpr uint32_t kWindowSize = 0x4000;
    static constexpr uint32_t kGranule = 0x40;
    // Where the loop-through monitor and the six-channel board's chips sit on the I2C bus.
    static constexpr unsigned kReceiverPort = 0, kLoopThroughPort = 1, kFirstCompositePort = 3;

    Function(BoardModel& board, const FunctionPlacement& placement, const Population& population);
    ~Function() override;

    // The platform's side of the register window (any width; the hardware expects 32-bit).
    uint32_t Read(uint64_t offset, unsigned width) override;
    void Write(uint64_t offset, unsigned width, uint32_t value) override;

    // A 32-bit access as the driver makes it: locked, traced, subject to the fault points.
    uint32_t ReadRegister(uint32_t offset);
    void WriteRegister(uint32_t offset, uint32_t value);

    // Host memory by bus address, as the function's engines reach it (see Wiring).
    bool DmaWrite(uint64_t busAddress, const void* data, size_t bytes);
    bool DmaRead(uint64_t busAddress, void* data, size_t bytes);

    const FunctionPlacement& Placement() const { return placement_; }
    const Population& Populated() const { return population_; }
    EndpointConfigSpace& Config() { return *config_; }
    const Wiring& wiring() const { return wiring_; }

    // The block that serves `offset`, or null where the window has nothing.
    RegisterBlock* BlockAt(uint32_t offset) const;
    uint32_t BlockBase(const RegisterBlock* block) const;

    GlobalBlock& Global() { return *global_; }
    InterruptController& Interrupts() { return *interrupts_; }
    TimeBase& Clock() { return *timeBase_; }
    FrontEndControl& FrontEnd() { return *frontEnd_; }
    OneWireMaster& OneWire() { return *oneWire_; }
    FlashController& FlashPort() { return *flash_; }
    I2cMaster* I2c() { return i2c_; }
    SerialBus16* Serial() { return serial_; }
    FanBlock* Fan() { return fan_; }
    EventRegisterFile& AudioEngine() { return *audioEngine_; }
    TransferEngineBlock& TransferEngine(unsigned n) { return *transfer_[n]; }
    EventRegisterFile& PatternWriter(unsigned n) { return *pattern_[n]; }
    AncillaryFifo* SdiFifo() { return sdiFifo_; }
    AncillaryFifo& AuxiliaryFifo() { return *auxFifo_; }
    ChannelCaptureBlock& Channels() { return *channels_; }
    // The channel block's engines: capture, processing outputs, upload window, board memory.
    VideoBlock& Video() { return *video_; }
    PhyRegisterPort* Phy() { return phy_; }

    // Connects a signal to channel `channel`'s input (null disconnects): the channel's capture
    // engine draws it and the HDMI receiver chip wired to the channel reports it. `hdmi` false
    // sends it as DVI; `encrypted` marks the content as encrypted. False for a channel the
    // function does not have.
    bool ConnectSource(unsigned channel, std::shared_ptr<SignalSource> source, bool hdmi = true,
                       bool encrypted = false);
    // The source on channel `channel` sends InfoFrame `packet` in receiver slot `slot` (empty:
    // stops); see ReceiverChip::SetPacket. False where no HDMI receiver serves the channel.
    bool SendPacket(unsigned channel, unsigned slot, std::vector<uint8_t> packet);
    // The HDMI receiver chip that reports channel `channel`'s input, or null.
    ReceiverChip* HdmiReceiverOf(unsigned channel);
    // Connects an analog source to its connector (VGA or component) of channel `channel`'s
    // front end (null unplugs): the front end measures it and the capture engine draws it as the
    // front end samples it. False where no analog front end serves the channel.
    bool ConnectAnalogSource(unsigned channel, const AnalogSignal* signal);
    // The analog front end and its board blocks (null where the function has none).
    AnalogFrontEndChip* AnalogFrontEnd() { return analogFrontEnd_; }
    SyncMeterBlock* SyncMeter() { return syncMeter_; }
    ActiveAreaDetectorBlock* Detector() { return detector_; }

    // Chips (null or empty where the function has none).
    const std::vector<ReceiverChip*>& Receivers() const { return receivers_; }
    LineAudioCodec* LineCodec() { return lineCodec_; }
    CompositeDecoder* Decoder(unsigned channel) {
        return channel < decoders_.size() ? decoders_[channel] : nullptr;
    }
    LineAudioCodec* ChannelCodec(unsigned channel) {
        return channel < channelCodecs_.size() ? channelCodecs_[channel] : nullptr;
    }
    DdcSink* LoopThrough() { return loopThrough_; }
    SdiDeserializer* Deserializer() { return deserializer_; }
    MicrocodeReceiver* ReceiverProcessor() { return processor_; }

  private:
    template <typename T, typename... Args>
    T* AddBlock(uint32_t base, Args&&... args);
    RegisterFile* AddFile(uint32_t base, const char* name, uint32_t size);
    template <typename T, typename... Args>
    T* AddChip(Args&&... args);
    void BuildBlocks(const BoardModel& board);
    void BuildChips(const BoardModel& board);
    void Deliver();

    BoardModel& board_;
    FunctionPlacement placement_;
    Population population_;
    Wiring wiring_;
    std::unique_ptr<EndpointConfigSpace> config_;

    struct Slot {
        RegisterBlock* block = nullptr;
        uint32_t base = 0;
    };
    std::vector<std::unique_ptr<RegisterBlock>> blocks_;
    std::array<Slot, kWindowSize / kGranule> map_{};

    GlobalBlock* global_ = nullptr;
    InterruptController* interrupts_ = nullptr;
    TimeBase* timeBase_ = nullptr;
    FrontEndControl* frontEnd_ = nullptr;
    OneWireMaster* oneWire_ = nullptr;
    FlashController* flash_ = nullptr;
    I2cMaster* i2c_ = nullptr;
    SerialBus16* serial_ = nullptr;
    FanBlock* fan_ = nullptr;
    EventRegisterFile* audioEngine_ = nullptr;
    std::array<TransferEngineBlock*, 3> transfer_{};
    std::array<EventRegisterFile*, 2> pattern_{};
    AncillaryFifo* sdiFifo_ = nullptr;
    AncillaryFifo* auxFifo_ = nullptr;
    ChannelCaptureBlock* channels_ = nullptr;
    VideoBlock* video_ = nullptr;
    PhyRegisterPort* phy_ = nullptr;
    SyncMeterBlock* syncMeter_ = nullptr;
    ActiveAreaDetectorBlock* detector_ = nullptr;
    AnalogFrontEndChip* analogFrontEnd_ = nullptr;

    std::vector<std::unique_ptr<I2cDevice>> i2cChips_;
    std::vector<std::unique_ptr<SerialDevice>> serialChips_;
    std::vector<ReceiverChip*> receivers_;
    LineAudioCodec* lineCodec_ = nullptr;
    std::vector<CompositeDecoder*> decoders_;
    std::vector<LineAudioCodec*> channelCodecs_;
    DdcSink* loopThrough_ = nullptr;
    SdiDeserializer* deserializer_ = nullptr;
    MicrocodeReceiver* processor_ = nullptr;
};

}  // namespace qn::sim
