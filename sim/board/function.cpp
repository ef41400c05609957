#include "sim/board/function.h"

#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/interrupts.h"
#include "sim/board/board_model.h"
#include "sim/core/fault_points.h"

namespace qn::sim {

namespace {

BoardIdentity IdentityOf(const BoardModel& board, const FunctionPlacement& placement) {
    BoardIdentity id;
    id.hardwareRevision = board.Revision();
    id.firmwareVersion = board.FirmwareVersion();
    id.boardId = board.preset().boardId;
    id.firmwareSubVersion = board.FirmwareSubVersion();
    id.channelIndex = placement.channelIndex;
    id.boardIndex = board.Options().boardIndex;
    id.pciBus = placement.bus;
    id.pciDevice = placement.device;
    id.coreClockHz = board.CoreClockHz();
    const bool large = board.preset().largeFrames;
    id.linkWidth = large ? 8 : 4;
    id.totalMemoryBytes = large ? 0x20000000 : 0x10000000;
    id.frameStoresPerChannel = 4;
    // Four bytes a pixel: 4096 x 2304 or 2048 x 1536, or a 720 x 576 store on the six-channel
    // board.
    id.frameStoreBytes = large ? 0x2400000 : board.preset().channels > 1 ? 0x200000 : 0xC00000;
    return id;
}

}  // namespace

Function::Function(BoardModel& board, const FunctionPlacement& placement,
                   const Population& population)
    : board_(board), placement_(placement), population_(population) {
    wiring_.trace = &board.trace();
    wiring_.timeline = &board.timeline();
    wiring_.function = placement.index;

    EndpointIdentity id;
    id.vendorId = kVendorId;
    id.deviceId = board.preset().boardId;
    id.revisionId = static_cast<uint8_t>(board.Revision() >> 16);
    id.barBase = placement.barBase;
    id.barLength = kWindowSize;
    id.multiFunction = board.preset().functions > 1 && board.preset().switchDeviceId == 0;
    id.messageCapable = board.Options().messageCapable;
    id.linkWidth = board.preset().largeFrames ? 8 : 4;
    config_ = std::make_unique<EndpointConfigSpace>(board.Lock(), wiring_, id);

    BuildBlocks(board);
    BuildChips(board);
}

Function::~Function() = default;

template <typename T, typename... Args>
T* Function::AddBlock(uint32_t base, Args&&... args) {
    auto block = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = block.get();
    for (uint32_t at = base; at < base + raw->Size(); at += kGranule)
        map_[at / kGranule] = {raw, base};
    blocks_.push_back(std::move(block));
    return raw;
}

RegisterFile* Function::AddFile(uint32_t base, const char* name, uint32_t size) {
    return AddBlock<RegisterFile>(base, name, size, wiring_);
}

void Function::BuildBlocks(const BoardModel& board) {
    const Population& p = population_;
    const int64_t delay = board.Options().readyDelay;
    const int64_t readyAt = delay < 0 ? GlobalBlock::kNeverReady : Timeline::Now() + delay;

    // The interrupt controller comes first: the other blocks drive its sources.
    interrupts_ =
        AddBlock<InterruptController>(InterruptController::kBase, wiring_, [this] { Deliver(); });
    wiring_.interrupts = interrupts_;

    global_ =
        AddBlock<GlobalBlock>(GlobalBlock::kBase, wiring_, IdentityOf(board, placement_), readyAt);
    global_->SetTemperatureRaw(board.Options().temperatureRaw);
    oneWire_ = AddBlock<OneWireMaster>(OneWireMaster::kBase, wiring_, &board_.IdentityMemory());
    if (p.i2c) {
        i2c_ = AddBlock<I2cMaster>(I2cMaster::kBase, wiring_, board.CoreClockHz(), p.combinedI2c);
    }
    if (p.serialBus)
        serial_ = AddBlock<SerialBus16>(SerialBus16::kBase, wiring_);
    frontEnd_ = AddBlock<FrontEndControl>(FrontEndControl::kBase, wiring_);
    flash_ = AddBlock<FlashController>(FlashController::kBase, wiring_, &board_.Flash(),
                                       p.flashWordPort);
    if (p.analogBlocks) {
        syncMeter_ = AddBlock<SyncMeterBlock>(SyncMeterBlock::kBase, wiring_);
        detector_ = AddBlock<ActiveAreaDetectorBlock>(ActiveAreaDetectorBlock::kBase, wiring_);
    }
    AddFile(0x240, "audio capture control", 0x40);
    audioEngine_ =
        AddBlock<EventRegisterFile>(0x280, "audio capture engine", 0x40, wiring_,
                                    std::vector<EventRegisterFile::Source>{{5, 8, 2}, {4, 4, 0}});
    timeBase_ = AddBlock<TimeBase>(TimeBase::kBase, wiring_);
    const uint32_t transferBases[] = {0x340, 0x380, 0x3C0};
    const unsigned transferBits[] = {7, 8, 10};
    for (unsigned n = 0; n < 3; ++n) {
        // Engines 0 and 1 write pictures into host memory; engine 2 reads uploads from it.
        transfer_[n] = AddBlock<TransferEngineBlock>(
            transferBases[n], "transfer engine " + std::to_string(n), wiring_, transferBits[n],
            n < 2 ? TransferEngineBlock::Direction::ToHost
                  : TransferEngineBlock::Direction::FromHost);
    }
    for (unsigned n = 0; n < 2; ++n) {
        pattern_[n] = AddBlock<EventRegisterFile>(
            0x400 + 0x40 * n, "pattern write engine " + std::to_string(n), 0x40, wiring_,
            std::vector<EventRegisterFile::Source>{{11 + n, 4, 2}});
    }
    if (p.sdiReceiver)
        AddFile(0x480, "SDI receiver", 0x40);
    if (p.fan)
        fan_ = AddBlock<FanBlock>(FanBlock::kBase, wiring_);
    if (p.sdiFifo) {
        sdiFifo_ = AddBlock<AncillaryFifo>(AncillaryFifo::kSdiBase, "SDI ancillary-data FIFO",
                                           AncillaryFifo::kSdiBase, wiring_, -1);
    }
    auxFifo_ =
        AddBlock<AncillaryFifo>(AncillaryFifo::kAuxiliaryBase, "auxiliary ancillary-data FIFO",
                                AncillaryFifo::kAuxiliaryBase, wiring_,
                                static_cast<int>(AncillaryFifo::kAuxiliaryInterruptBit));
    if (p.hdmi4k) {
        phy_ = AddBlock<PhyRegisterPort>(PhyRegisterPort::kBase, wiring_);
        AddFile(0x840, "HDMI PHY control", 0x80);
        AddFile(0x8C0, "HDMI receiver control", 0x340);
        AddFile(0xC00, "HDMI receiver", 0x400);
    }
    if (p.displayPort) {
        AddFile(0x800, "DisplayPort control", 0x400);
        AddFile(0xC00, "DisplayPort status", 0x400);
    }
    if (p.fourLinkSdi)
        AddFile(0x1000, "four-link SDI receiver", 0x100);
    if (p.dualHdmi4k) {
        AddFile(0x1040, "HDMI PHY control", 0x40);
        AddFile(0x1080, "HDMI receiver control", 0x40);
        AddFile(0x10C0, "HDMI receiver", 0x40);
    }
    video_ = AddBlock<VideoBlock>(ChannelCaptureBlock::kBase, wiring_, global_->Identity(),
                                  unsigned{board.preset().channels}, *timeBase_, transfer_);
    channels_ = video_;
}

template <typename T, typename... Args>
T* Function::AddChip(Args&&... args) {
    auto chip = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = chip.get();
    if constexpr (std::is_base_of_v<I2cDevice, T>) {
        i2cChips_.push_back(std::move(chip));
    } else {
        serialChips_.push_back(std::move(chip));
    }
    return raw;
}

void Function::BuildChips(const BoardModel& board) {
    const Population& p = population_;
    const BoardOptions& o = board.Options();
    using Kind = ReceiverChip::Kind;
    if (p.frontEnd) {
        analogFrontEnd_ = AddChip<AnalogFrontEndChip>(0x40);
        receivers_.push_back(analogFrontEnd_);
        if (syncMeter_ != nullptr)
            syncMeter_->Attach(analogFrontEnd_);
        if (detector_ != nullptr)
            detector_->Attach(analogFrontEnd_);
    }
    if (p.hdmiReceiver) {
        receivers_.push_back(
            AddChip<ReceiverChip>(Kind::HdmiReceiver, 0x98, true, o.receiverVariant));
    }
    if (p.hdmiReceiverPair) {
        // Two chips on one segment cannot share map addresses: the second half's maps answer
        // only once the driver places them.
        receivers_.push_back(
            AddChip<ReceiverChip>(Kind::HdmiReceiver, 0x9A, true, o.receiverVariant));
        receivers_.push_back(
            AddChip<ReceiverChip>(Kind::HdmiReceiver, 0x98, false, o.receiverVariant));
    }
    for (ReceiverChip* chip : receivers_) {
        chip->SetReset(true);  // the reset line is low until the driver releases it
        i2c_->Attach(kReceiverPort, chip);
    }
    if (!receivers_.empty()) {
        frontEnd_->OnControlChange([this](uint32_t, uint32_t now) {
            for (ReceiverChip* chip : receivers_) {
                chip->SetReset((now & FrontEndControl::kReceiverReset) == 0);
                chip->SetHotPlug((now & FrontEndControl::kHotPlug) != 0);
            }
        });
    }
    if (analogFrontEnd_ != nullptr) {
        // The front end's caption interrupt (active low) drives front-end status bit 17 as the
        // HDMI receiver's interrupt does.
        constexpr uint32_t kReceiverIdle = 1u << 17;
        frontEnd_->SetStatusBits(kReceiverIdle, true);
        analogFrontEnd_->OnCaptionInterrupt([this](bool asserted) {
            frontEnd_->SetStatusBits(kReceiverIdle, !asserted);
            if (asserted)
                frontEnd_->RaiseEvent(kReceiverIdle);
        });
    }
    if (ReceiverChip* hdmi = HdmiReceiverOf(0); hdmi != nullptr) {
        // The chip's interrupt output (active low) is front-end status bit 17; asserting it
        // raises that front-end event.
        constexpr uint32_t kReceiverIdle = 1u << 17;
        frontEnd_->SetStatusBits(kReceiverIdle, true);
        hdmi->OnInterrupt([this](bool asserted) {
            frontEnd_->SetStatusBits(kReceiverIdle, !asserted);
            if (asserted)
                frontEnd_->RaiseEvent(kReceiverIdle);
        });
    }
    if (p.lineCodec) {
        lineCodec_ = AddChip<LineAudioCodec>(0x34);
        i2c_->Attach(kReceiverPort, lineCodec_);
    }
    if (p.loopThrough) {
        loopThrough_ = AddChip<DdcSink>();
        i2c_->Attach(kLoopThroughPort, loopThrough_);
        // A monitor present at power-up shows in the status; plugging one later is an event.
        loopThrough_->SetPresent(o.loopThroughConnected);
        frontEnd_->SetStatusBits(FrontEndControl::kLoopThroughHotPlug, o.loopThroughConnected);
        loopThrough_->OnHotPlug([this](bool connected) {
            frontEnd_->SetStatusBits(FrontEndControl::kLoopThroughHotPlug, connected);
            frontEnd_->RaiseEvent(FrontEndControl::kLoopThroughHotPlug);
        });
    }
    for (unsigned c = 0; c < p.compositeChannels; ++c) {
        const unsigned port = kFirstCompositePort + c % 3;
        const bool high = c < 3;
        decoders_.push_back(AddChip<CompositeDecoder>(high ? 0x42 : 0x40));
        channelCodecs_.push_back(AddChip<LineAudioCodec>(high ? 0x36 : 0x34));
        i2c_->Attach(port, decoders_.back());
        i2c_->Attach(port, channelCodecs_.back());
    }
    if (p.deserializer) {
        deserializer_ = AddChip<SdiDeserializer>(wiring_);
        serial_->Attach(0, deserializer_);
    }
    if (p.receiverProcessor) {
        processor_ = AddChip<MicrocodeReceiver>(wiring_);
        serial_->Attach(0, processor_);
    }
}

ReceiverChip* Function::HdmiReceiverOf(unsigned channel) {
    // A single HDMI receiver serves the function's one channel; the halves of a receiver pair
    // each see half a picture, which the model does not split.
    if (channel != 0 || receivers_.size() != 1 ||
        receivers_[0]->kind() != ReceiverChip::Kind::HdmiReceiver)
        return nullptr;
    return receivers_[0];
}

bool Function::ConnectSource(unsigned channel, std::shared_ptr<SignalSource> source, bool hdmi,
                             bool encrypted) {
    std::lock_guard lk(board_.Lock());
    if (channel >= video_->ChannelCount())
        return false;
    if (ReceiverChip* chip = HdmiReceiverOf(channel); chip != nullptr) {
        chip->SetLinkMode(hdmi, encrypted);
        if (source != nullptr)
            chip->ConnectSignal(&source->Timing(), &source->Colour());
        else
            chip->ConnectSignal(nullptr, nullptr);
    }
    video_->AttachSource(channel, std::move(source));
    return true;
}

bool Function::ConnectAnalogSource(unsigned channel, const AnalogSignal* signal) {
    std::lock_guard lk(board_.Lock());
    if (channel != 0 || analogFrontEnd_ == nullptr || channel >= video_->ChannelCount())
        return false;
    analogFrontEnd_->ConnectAnalog(signal);
    if (signal == nullptr) {
        video_->AttachSource(channel, nullptr);
        return true;
    }
    video_->AttachSource(
        channel, std::make_shared<SampledSource>(*signal, analogFrontEnd_->SampledHTotalCell()));
    return true;
}

bool Function::SendPacket(unsigned channel, unsigned slot, std::vector<uint8_t> packet) {
    std::lock_guard lk(board_.Lock());
    ReceiverChip* chip = HdmiReceiverOf(channel);
    if (chip == nullptr || slot >= ReceiverChip::kPacketSlots)
        return false;
    chip->SetPacket(slot, std::move(packet));
    return true;
}

// A message-capable function sends its message and asserts its line: the host receives whichever
// kind the driver connected.
void Function::Deliver() {
    const uint32_t vector = placement_.vector;
    if (board_.Options().messageCapable)
        plat::irq::SendMessage(vector, 0);
    plat::irq::RaiseLine(vector);
}

RegisterBlock* Function::BlockAt(uint32_t offset) const {
    return offset < kWindowSize ? map_[offset / kGranule].block : nullptr;
}

uint32_t Function::BlockBase(const RegisterBlock* block) const {
    for (const Slot& slot : map_) {
        if (slot.block == block)
            return slot.base;
    }
    return 0;
}

uint32_t Function::ReadRegister(uint32_t offset) {
    std::lock_guard lk(board_.Lock());
    wiring_.timeline->CatchUp();
    uint32_t value = 0;
    if (offset % 4 != 0 || offset >= kWindowSize) {
        wiring_.Violation("register read outside the window or not 32-bit aligned", offset);
        value = 0xFFFFFFFF;
    } else if (plat::faults::ShouldFail(faults::kReadsAllOnes)) {
        value = 0xFFFFFFFF;
    } else if (const Slot& slot = map_[offset / kGranule]; slot.block != nullptr) {
        value = slot.block->Read(offset - slot.base);
    } else {
        wiring_.Violation("read of a register this board does not have", offset);
    }
    if (wiring_.trace->RegisterAccesses())
        wiring_.Record(TraceKind::RegisterRead, offset, value);
    return value;
}

void Function::WriteRegister(uint32_t offset, uint32_t value) {
    std::lock_guard lk(board_.Lock());
    wiring_.timeline->CatchUp();
    if (wiring_.trace->RegisterAccesses())
        wiring_.Record(TraceKind::RegisterWrite, offset, value);
    if (offset % 4 != 0 || offset >= kWindowSize) {
        wiring_.Violation("register write outside the window or not 32-bit aligned", offset, value);
        return;
    }
    const Slot& slot = map_[offset / kGranule];
    if (slot.block == nullptr) {
        wiring_.Violation("write to a register this board does not have", offset, value);
        return;
    }
    slot.block->Write(offset - slot.base, value);
}

bool Function::DmaWrite(uint64_t busAddress, const void* data, size_t bytes) {
    return wiring_.DmaWrite(busAddress, data, bytes);
}

bool Function::DmaRead(uint64_t busAddress, void* data, size_t bytes) {
    return wiring_.DmaRead(busAddress, data, bytes);
}

uint32_t Function::Read(uint64_t offset, unsigned width) {
    if (width == 4)
        return ReadRegister(static_cast<uint32_t>(offset));
    {
        std::lock_guard lk(board_.Lock());
        wiring_.Violation("register read narrower than 32 bits", static_cast<uint32_t>(offset),
                          width);
    }
    const uint32_t aligned = static_cast<uint32_t>(offset) & ~3u;
    const uint32_t whole = ReadRegister(aligned);
    const unsigned shift = 8 * static_cast<unsigned>(offset - aligned);
    return (whole >> shift) & (width == 1 ? 0xFFu : 0xFFFFu);
}

void Function::Write(uint64_t offset, unsigned width, uint32_t value) {
    if (width == 4) {
        WriteRegister(static_cast<uint32_t>(offset), value);
        return;
    }
    std::lock_guard lk(board_.Lock());
    wiring_.Violation("register write narrower than 32 bits (dropped)",
                      static_cast<uint32_t>(offset), value);
}

}  // namespace qn::sim
