// One PCI function of a board: its configuration space, its register window (served to the
// platform as an MMIO range) with the blocks at their offsets, its buses and the chips on them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/kernel/host/bus.h"
#include "sim/blocks/analog_blocks.h"
#include "sim/blocks/ancillary_fifo.h"
#include "sim/blocks/audio_capture_engine.h"
#include "sim/blocks/channel_capture.h"
#include "sim/blocks/event_register_file.h"
#include "sim/blocks/fan.h"
#include "sim/blocks/four_link_receiver.h"
#include "sim/blocks/front_end_control.h"
#include "sim/blocks/global_block.h"
#include "sim/blocks/hdmi_receiver_block.h"
#include "sim/blocks/interrupt_controller.h"
#include "sim/blocks/phy_port.h"
#include "sim/blocks/sdi_receiver.h"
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
#include "sim/signal/tv_signal.h"
#include "sim/video/caption_text.h"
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
    // Sees every register read's offset and value and answers in its place (a board that answers
    // garbage); empty removes it. Called under the board's lock.
    using ReadFilter = std::function<uint32_t(uint32_t offset, uint32_t value)>;
    void SetReadFilter(ReadFilter filter);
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
    AudioCaptureEngine& AudioEngine() { return *audioEngine_; }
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
    // Attaches a signal to channel `channel`'s capture engine only (null stops the input as a
    // stalled source would), under the board's lock. False for a channel the function lacks.
    bool AttachVideoSource(unsigned channel, std::shared_ptr<SignalSource> source);
    // Attaches what transfer engine `engine` reads from (null detaches), under the board's lock.
    void AttachTransferSource(unsigned engine, TransferSource* source);
    // The source on channel `channel` sends InfoFrame `packet` in receiver slot `slot` (empty:
    // stops); see ReceiverChip::SetPacket. False where no HDMI receiver serves the channel.
    bool SendPacket(unsigned channel, unsigned slot, std::vector<uint8_t> packet);
    // Connects an SDI source to channel `channel`'s SDI input: the capture engine draws
    // `source` and the function's SDI receiver reports `signal` (null source: disconnects).
    // False where the function has no SDI receiver for the channel.
    bool ConnectSdiSource(unsigned channel, std::shared_ptr<SignalSource> source,
                          const SdiSignal& signal);
    // The SDI source on channel `channel` sends an ancillary packet; the receiver's FIFO takes
    // it when its filters match. A packet with a bad checksum is dropped by the receiver. False
    // when the FIFO did not take it.
    bool SendAncillary(unsigned channel, uint8_t did, uint8_t sdid,
                       const std::vector<uint8_t>& userData, bool badChecksum = false);
    // The SDI source on channel 0 sends `text` as a CEA-608 pop-on caption from `delay` on, one
    // byte pair every `period`, and erases it `hold` after it is shown. False without the SDI
    // FIFO.
    bool SendCaptionText(unsigned channel, const std::string& text, int64_t delay, int64_t period,
                         int64_t hold);
    // The same for a composite source at the front end: the pairs reach its VBI decoder as
    // line-21 captions. False without the front end on the channel.
    bool SendLine21Text(unsigned channel, const std::string& text, int64_t delay, int64_t period,
                        int64_t hold);
    SdiReceiverBlock* SdiReceiver() { return sdiReceiver_; }
    FourLinkReceiverBlock* FourLinkReceiver() { return fourLink_; }
    // The HDMI receiver chip that reports channel `channel`'s input, or null.
    ReceiverChip* HdmiReceiverOf(unsigned channel);
    // Connects a digital source (null disconnects) to channel `channel`: whichever receiver the
    // function has (I2C receiver, the front end's HDMI side, both halves of a receiver pair, the
    // board-register receiver, or the DisplayPort input) sees its link, and the capture engine
    // draws its picture. False for a channel the function does not have or without a digital
    // input.
    bool ConnectHdmi(unsigned channel, std::shared_ptr<HdmiSource> source);
    // The same for a caller that holds the board's lock (a timeline action).
    bool ConnectHdmiLocked(unsigned channel, std::shared_ptr<HdmiSource> source);
    // Plays a sequence of sources on the channel: each entry replaces the last `at` after now
    // (100 ns units; null: unplugged), on the board's timeline. False as ConnectHdmi.
    struct TimedSource {
        int64_t at;
        std::shared_ptr<HdmiSource> source;
    };
    bool PlaySources(unsigned channel, std::vector<TimedSource> sources);
    // Whether channel `channel` has an HDMI, DVI or DisplayPort input.
    bool HasDigitalInput(unsigned channel) const;
    // The board-register HDMI receiver, or null.
    BoardHdmiReceiver* BoardReceiver() { return boardReceiver_.get(); }
    // Connects an analog source to its connector (VGA or component) of channel `channel`'s
    // front end (null unplugs): the front end measures it and the capture engine draws it as the
    // front end samples it. False where no analog front end serves the channel.
    bool ConnectAnalogSource(unsigned channel, const AnalogSignal* signal);
    // Connects a composite or S-Video source (null unplugs) to channel `channel`: the front end's
    // decoder, or on the six-channel board the channel's own decoder, reports it and the capture
    // engine draws what that decoder outputs. False where no decoder serves the channel or the
    // channel has no connector of the signal's kind.
    bool ConnectTvSource(unsigned channel, const TvSignal* signal);
    // What channel `channel`'s line audio input hears (empty: nothing plugged in). False where
    // the function has no line input for the channel.
    bool ConnectLineAudio(unsigned channel, std::optional<AudioSignal> signal);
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
    void AddOwned(uint32_t base, std::unique_ptr<RegisterBlock> block);
    template <typename T, typename... Args>
    T* AddChip(Args&&... args);
    void BuildBlocks(const BoardModel& board);
    void BuildChips(const BoardModel& board);
    // Sends `text` as a pop-on caption, one pair a period from `delay` on, erased `hold` after.
    void ScheduleCaption(const std::string& text, int64_t delay, int64_t period, int64_t hold,
                         std::function<void(const CaptionPair&)> send);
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
    AudioCaptureEngine* audioEngine_ = nullptr;
    std::array<TransferEngineBlock*, 3> transfer_{};
    std::array<EventRegisterFile*, 2> pattern_{};
    AncillaryFifo* sdiFifo_ = nullptr;
    SdiReceiverBlock* sdiReceiver_ = nullptr;
    FourLinkReceiverBlock* fourLink_ = nullptr;
    AncillaryFifo* auxFifo_ = nullptr;
    ChannelCaptureBlock* channels_ = nullptr;
    VideoBlock* video_ = nullptr;
    PhyRegisterPort* phy_ = nullptr;
    std::unique_ptr<BoardHdmiReceiver> boardReceiver_;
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
    ReadFilter readFilter_;
    SdiDeserializer* deserializer_ = nullptr;
    MicrocodeReceiver* processor_ = nullptr;
};

}  // namespace qn::sim
