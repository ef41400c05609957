/*
 * Builds one PCI function of a simulated board and routes its traffic. Construction fills the
 * shared wiring, then creates the register blocks, then the chips that hang on those blocks'
 * buses; the order matters because later parts take pointers to earlier ones. Register accesses
 * take the board's lock, let the timeline catch up and find the target block through a table
 * indexed by window offset. The connect methods take the same lock and hand one source to the
 * receiver hardware and the capture block, with its audio going to the audio engine where it has
 * any.
 */
#include "sim/board/function.h"

#include <array>

#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/interrupts.h"
#include "sim/board/board_model.h"
#include "sim/core/fault_points.h"
#include "sim/video/caption_text.h"

namespace qn::sim {

namespace {
// Front-end status bit 17: high while no receiver interrupt is asserted.
constexpr uint32_t kReceiverIdleBit = 1u << 17;
}  // namespace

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
    // The frame stores must fit in this total. Four large stores of 0x2400000 bytes take 0x9000000
    // of 0x20000000; six channels with four stores of 0x200000 each take 0x3000000 of 0x10000000.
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
    // The wiring is filled before anything is built, because the configuration space and the
    // blocks are all constructed with it. Its interrupts pointer follows in BuildBlocks, once
    // there is a controller to point at.
    wiring_.trace = &board.trace();
    wiring_.timeline = &board.timeline();
    wiring_.function = placement.index;

    EndpointIdentity id;
    id.vendorId = kVendorId;
    id.deviceId = board.preset().boardId;
    // The PCI revision is the low byte of the revision's upper half: 0x00020005 gives 2.
    id.revisionId = static_cast<uint8_t>(board.Revision() >> 16);
    id.barBase = placement.barBase;
    id.barLength = kWindowSize;
    // The bit tells PCI enumeration to look for further functions on the same device. It stays
    // clear on a board with a switch, even one with several functions.
    id.multiFunction = board.preset().functions > 1 && board.preset().switchDeviceId == 0;
    id.messageCapable = board.Options().messageCapable;
    id.linkWidth = board.preset().largeFrames ? 8 : 4;
    config_ = std::make_unique<EndpointConfigSpace>(board.Lock(), wiring_, id);

    // Blocks come before chips: BuildChips attaches to the bus masters and the front-end control
    // made here, and tests optional block pointers that are set here.
    BuildBlocks(board);
    BuildChips(board);
}

Function::~Function() = default;

// Creates a block, enters it in the map and keeps ownership in blocks_. The returned pointer stays
// valid because moving the unique_ptr does not move the block. The base must lie on a granule
// boundary and the block inside the window, since the lookup works by whole granules and subtracts
// the base. Where two blocks cover the same granule, the one added later answers.
template <typename T, typename... Args>
T* Function::AddBlock(uint32_t base, Args&&... args) {
    auto block = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = block.get();
    for (uint32_t at = base; at < base + raw->Size(); at += kGranule)
        map_[at / kGranule] = {raw, base};
    blocks_.push_back(std::move(block));
    return raw;
}

// Does the same for a block that already exists. The map is filled before the move, which leaves
// the parameter empty.
void Function::AddOwned(uint32_t base, std::unique_ptr<RegisterBlock> block) {
    for (uint32_t at = base; at < base + block->Size(); at += kGranule)
        map_[at / kGranule] = {block.get(), base};
    blocks_.push_back(std::move(block));
}

RegisterFile* Function::AddFile(uint32_t base, const char* name, uint32_t size) {
    return AddBlock<RegisterFile>(base, name, size, wiring_);
}

void Function::BuildBlocks(const BoardModel& board) {
    const Population& p = population_;
    const int64_t delay = board.Options().readyDelay;
    // A negative delay means the board never becomes ready; 0 makes it ready from the moment it is
    // built.
    const int64_t readyAt = delay < 0 ? GlobalBlock::kNeverReady : Timeline::Now() + delay;

    // The interrupt controller comes first: the other blocks drive its sources.
    interrupts_ =
        AddBlock<InterruptController>(InterruptController::kBase, wiring_, [this] { Deliver(); });
    // Set before the next block is added, so that each later constructor receives wiring that
    // already leads to the controller.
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
    timeBase_ = AddBlock<TimeBase>(TimeBase::kBase, wiring_);
    // The audio engine keeps no control registers at this base itself: it is given this plain
    // register file and the time base, so both have to exist before it.
    const RegisterFile* audioControl = AddFile(0x240, "audio capture control", 0x40);
    const bool wideAudio = board.preset().channels > 1;
    audioEngine_ = AddBlock<AudioCaptureEngine>(0x280, wiring_, *audioControl, *timeBase_,
                                                wideAudio, unsigned{board.preset().channels});
    const uint32_t transferBases[] = {0x340, 0x380, 0x3C0};
    // Source 9 is missing from this list because the time base's compare interrupt uses it. The
    // pattern engines below continue with 11 and 12.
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
    // A board with a deserializer gets the status-only form of the block, since the deserializer
    // chip reports the picture there.
    if (p.sdiReceiver)
        sdiReceiver_ = AddBlock<SdiReceiverBlock>(SdiReceiverBlock::kBase, wiring_, p.deserializer);
    if (p.fan)
        fan_ = AddBlock<FanBlock>(FanBlock::kBase, wiring_);
    if (p.sdiFifo) {
        // The base appears twice because AddBlock consumes the first one for the map and the
        // FIFO's constructor needs it too. The last argument is -1 where the auxiliary FIFO below
        // passes its interrupt bit.
        sdiFifo_ = AddBlock<AncillaryFifo>(AncillaryFifo::kSdiBase, "SDI ancillary-data FIFO",
                                           AncillaryFifo::kSdiBase, wiring_, -1);
    }
    auxFifo_ =
        AddBlock<AncillaryFifo>(AncillaryFifo::kAuxiliaryBase, "auxiliary ancillary-data FIFO",
                                AncillaryFifo::kAuxiliaryBase, wiring_,
                                static_cast<int>(AncillaryFifo::kAuxiliaryInterruptBit));
    if (p.hdmi4k) {
        phy_ = AddBlock<PhyRegisterPort>(PhyRegisterPort::kBase, wiring_);
    }
    if (p.hdmi4k || p.dualHdmi4k) {
        const BoardHdmiReceiver::Bases& b =
            p.hdmi4k ? BoardHdmiReceiver::kMain : BoardHdmiReceiver::kCompact;
        // The receiver object hands its three register blocks over to blocks_ but stays alive
        // itself, because ConnectHdmiLocked feeds sources to it later. If both population flags
        // were set, the main layout would win.
        boardReceiver_ = std::make_unique<BoardHdmiReceiver>(wiring_);
        AddOwned(b.phy, boardReceiver_->TakePhyBlock(b.phySize));
        AddOwned(b.control, boardReceiver_->TakeControlBlock(b.controlSize));
        AddOwned(b.receiver, boardReceiver_->TakeReceiverBlock(b.receiverSize));
    }
    if (p.displayPort) {
        AddFile(0x800, "DisplayPort control", 0x400);
        AddFile(0xC00, "DisplayPort status", 0x400);
    }
    if (p.fourLinkSdi)
        fourLink_ = AddBlock<FourLinkReceiverBlock>(FourLinkReceiverBlock::kBase, wiring_);
    // The capture block comes last because it takes the board identity, the time base and all
    // three transfer engines. It is registered once and reachable through both video_ and
    // channels_.
    video_ = AddBlock<VideoBlock>(ChannelCaptureBlock::kBase, wiring_, global_->Identity(),
                                  unsigned{board.preset().channels}, *timeBase_, transfer_);
    channels_ = video_;
}

// Creates a chip and stores it in the list that matches its base class: I2cDevice types in one,
// the rest in the serial list. This gives ownership only; the caller still has to attach the chip
// to a bus before the driver can reach it.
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

// Fits the chips the population asks for. i2c_ and serial_ are null unless the population includes
// those buses, so a population with chips on a bus must include the bus as well.
void Function::BuildChips(const BoardModel& board) {
    const Population& p = population_;
    const BoardOptions& o = board.Options();
    using Kind = ReceiverChip::Kind;
    if (p.frontEnd) {
        analogFrontEnd_ = AddChip<AnalogFrontEndChip>(0x40);
        // The analog front end joins the receiver list as well, so it shares the reset, hot-plug
        // and bus handling below.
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
        // Runs on a change of the control word and sets both lines of each receiver from the new
        // value. The reset bit is active low, so a word with only that bit set releases the reset
        // and leaves hot plug off.
        frontEnd_->OnControlChange([this](uint32_t, uint32_t now) {
            for (ReceiverChip* chip : receivers_) {
                chip->SetReset((now & FrontEndControl::kReceiverReset) == 0);
                chip->SetHotPlug((now & FrontEndControl::kHotPlug) != 0);
            }
        });
    }
    if (analogFrontEnd_ != nullptr || !receivers_.empty()) {
        // The front end's caption interrupt and the (first) HDMI chip's interrupt output, both
        // active low, drive front-end status bit 17: it is low while either is asserted, and
        // asserting either raises that front-end event.
        frontEnd_->SetStatusBits(kReceiverIdleBit, true);
        // Both callbacks need the same pair of flags after this method has returned, so the flags
        // live in a shared object that each copy of the lambda holds. They start out false.
        auto asserted = std::make_shared<std::array<bool, 2>>();
        auto drive = [this, asserted](size_t which, bool on) {
            (*asserted)[which] = on;
            // The idle bit returns only when both outputs are released: if both assert and one
            // lets go, the bit stays low. A release raises no event.
            frontEnd_->SetStatusBits(kReceiverIdleBit, !((*asserted)[0] || (*asserted)[1]));
            if (on)
                frontEnd_->RaiseEvent(kReceiverIdleBit);
        };
        if (analogFrontEnd_ != nullptr)
            analogFrontEnd_->OnCaptionInterrupt([drive](bool on) { drive(0, on); });
        if (!receivers_.empty())
            receivers_[0]->OnInterrupt([drive](bool on) { drive(1, on); });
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
        // Registered after SetPresent, so the state at power-up cannot run this callback and raise
        // an event.
        loopThrough_->OnHotPlug([this](bool connected) {
            frontEnd_->SetStatusBits(FrontEndControl::kLoopThroughHotPlug, connected);
            frontEnd_->RaiseEvent(FrontEndControl::kLoopThroughHotPlug);
        });
    }
    // Two channels share each of three ports and are told apart by address. Channels 0 to 2 use
    // 0x42 and 0x36, channels 3 to 5 use 0x40 and 0x34; channel 4, for example, sits on the second
    // port at 0x40 and 0x34. A seventh channel would land on channel 3's port and addresses, so
    // six is the limit. Pushing in order makes the list index the channel number.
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

// Null tells the callers there is no chip to feed: ConnectSource then attaches only the picture,
// and SendPacket reports failure. A lone chip of another kind also gives null.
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
    // The chip is served first, while source still holds the picture; AttachSource below moves it
    // away. A null source disconnects both.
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

bool Function::ConnectSdiSource(unsigned channel, std::shared_ptr<SignalSource> source,
                                const SdiSignal& signal) {
    std::lock_guard lk(board_.Lock());
    if (channel >= video_->ChannelCount() || channel != 0 ||
        (sdiReceiver_ == nullptr && fourLink_ == nullptr))
        return false;
    // The signal counts only when a source comes with it; without one, each part is given null and
    // the signal argument is ignored.
    if (sdiReceiver_ != nullptr)
        sdiReceiver_->Connect(source != nullptr ? &signal : nullptr);
    if (fourLink_ != nullptr)
        fourLink_->Connect(source != nullptr ? &signal : nullptr);
    if (deserializer_ != nullptr)
        deserializer_->ShowSignal(source != nullptr ? &signal : nullptr);
    // As with the picture, the input connected last is the one whose audio the engine hears.
    audioEngine_->SetEmbeddedAudio(channel, source != nullptr ? signal.HeardAudio() : std::nullopt);
    video_->AttachSource(channel, std::move(source));
    return true;
}

bool Function::AttachVideoSource(unsigned channel, std::shared_ptr<SignalSource> source) {
    std::lock_guard lk(board_.Lock());
    if (channel >= video_->ChannelCount())
        return false;
    video_->AttachSource(channel, std::move(source));
    return true;
}

bool Function::SendAncillary(unsigned channel, uint8_t did, uint8_t sdid,
                             const std::vector<uint8_t>& userData, bool badChecksum) {
    std::lock_guard lk(board_.Lock());
    // A packet with a bad checksum never reaches the FIFO, and the caller sees the same false as
    // on a board without one.
    if (channel != 0 || sdiFifo_ == nullptr || badChecksum)
        return false;
    return sdiFifo_->Push(did, sdid, userData);
}

bool Function::SendCaptionText(unsigned channel, const std::string& text, int64_t delay,
                               int64_t period, int64_t hold) {
    std::lock_guard lk(board_.Lock());
    if (channel != 0 || sdiFifo_ == nullptr || period <= 0)
        return false;
    // True from this method means the pairs are scheduled, not delivered: the result of each later
    // Push is not looked at. Each pair becomes one packet with three bytes of user data. A period
    // of 0 or less is refused above because the pairs would coincide or run backwards.
    ScheduleCaption(text, delay, period, hold, [this](const CaptionPair& pair) {
        sdiFifo_->Push(0x61, 0x02, {0x80, pair[0], pair[1]});
    });
    return true;
}

bool Function::SendLine21Text(unsigned channel, const std::string& text, int64_t delay,
                              int64_t period, int64_t hold) {
    std::lock_guard lk(board_.Lock());
    if (channel != 0 || analogFrontEnd_ == nullptr || period <= 0)
        return false;
    ScheduleCaption(text, delay, period, hold, [this](const CaptionPair& pair) {
        // The first byte of the pair goes in the low half: 0x14 and 0x2C become 0x2C14.
        analogFrontEnd_->SendCaption(static_cast<uint16_t>(pair[0] | pair[1] << 8));
    });
    return true;
}

// Queues one timeline event per byte pair, first for the text and then for its erasure. With delay
// 100, period 10, hold 50 and three text pairs, they go out at 100, 110 and 120, and the erasure
// starts at 180, because the hold counts from one period after the last pair. The events copy the
// callback and the pair, since they run after this call has ended.
void Function::ScheduleCaption(const std::string& text, int64_t delay, int64_t period, int64_t hold,
                               std::function<void(const CaptionPair&)> send) {
    int64_t at = Timeline::Now() + delay;
    for (const CaptionPair& pair : PopOnCaption(text)) {
        wiring_.timeline->At(at, [send, pair] { send(pair); });
        at += period;
    }
    at += hold;
    for (const CaptionPair& pair : EraseDisplayedCaption()) {
        wiring_.timeline->At(at, [send, pair] { send(pair); });
        at += period;
    }
}

// Takes no lock of its own, because ConnectHdmiLocked and PlaySources call it while holding the
// board's, which is not recursive.
bool Function::HasDigitalInput(unsigned channel) const {
    if (channel >= video_->ChannelCount())
        return false;
    return !receivers_.empty() || boardReceiver_ != nullptr || population_.displayPort;
}

bool Function::ConnectHdmi(unsigned channel, std::shared_ptr<HdmiSource> source) {
    std::lock_guard lk(board_.Lock());
    return ConnectHdmiLocked(channel, std::move(source));
}

bool Function::PlaySources(unsigned channel, std::vector<TimedSource> sources) {
    std::lock_guard lk(board_.Lock());
    if (!HasDigitalInput(channel))
        return false;
    // One reading of the clock serves the whole list, so the gaps between entries do not depend on
    // how long connecting takes.
    const int64_t now = Timeline::Now();
    for (TimedSource& entry : sources) {
        // Entries at or before 0 connect at once in list order, so the last of them stays
        // connected. An entry at 500 replaces it 500 time units from now.
        if (entry.at <= 0) {
            ConnectHdmiLocked(channel, std::move(entry.source));
            continue;
        }
        // The event uses the locked variant because register accesses call CatchUp with the lock
        // held; taking it again from an event run there would deadlock.
        board_.timeline().At(now + entry.at, [this, channel, source = std::move(entry.source)] {
            ConnectHdmiLocked(channel, source);
        });
    }
    return true;
}

// The caller holds the board's lock. The source goes to at most one kind of receiver hardware,
// then its picture to the capture block and its audio to the audio engine. A null source clears
// all of them, and the channel check comes first so that a refused call changes nothing.
bool Function::ConnectHdmiLocked(unsigned channel, std::shared_ptr<HdmiSource> source) {
    if (!HasDigitalInput(channel))
        return false;
    if (boardReceiver_ != nullptr) {
        boardReceiver_->ConnectSource(source);
    } else if (population_.hdmiReceiverPair && receivers_.size() == 2) {
        // Each chip of the pair sees one half of every line at half the clock.
        SignalTiming half{};
        if (source != nullptr) {
            // Only the horizontal values and the clock are halved, so the line rate stays the
            // same: 3840 active pixels at 594 MHz become 1920 at 297 MHz. The vertical timing is
            // left alone, and with no source the raster stays zero.
            half = source->Raster();
            half.hActive /= 2;
            half.hFrontPorch /= 2;
            half.hSync /= 2;
            half.hBackPorch /= 2;
            half.pixelClockHz /= 2;
        }
        for (ReceiverChip* chip : receivers_)
            chip->ConnectSource(source, half);
    } else if (!receivers_.empty()) {
        receivers_[0]->ConnectSource(source, source != nullptr ? source->Raster() : SignalTiming{});
    }
    std::shared_ptr<SignalSource> picture = source != nullptr ? source->Picture() : nullptr;
    if (picture != nullptr && population_.displayPort) {
        // The DisplayPort receiver hands the capture engine the active picture alone, with the
        // blanking after it.
        SignalTiming active = picture->Timing();
        // The front porch takes over the lead-in before the sync and back porch are zeroed, so
        // that the start positions are still right when read. With a front porch of 88 and a start
        // at 192 it becomes 280, and the line keeps its total length.
        active.hFrontPorch = static_cast<uint16_t>(active.hFrontPorch + active.HStart());
        active.vFrontPorch = static_cast<uint16_t>(active.vFrontPorch + active.VStart());
        active.hSync = active.hBackPorch = 0;
        active.vSync = active.vBackPorch = 0;
        auto activePicture = std::make_shared<TestPatternSource>(active, picture->Colour());
        // The replacement is built from timing and colour alone, so the caption has to be carried
        // over separately.
        activePicture->SetCaption(picture->Caption());
        picture = std::move(activePicture);
    }
    video_->AttachSource(channel, std::move(picture));
    std::optional<AudioSignal> audio;
    if (source != nullptr && source->SendsAudio()) {
        const LinkAudio& link = source->Link().audio;
        audio = AudioSignal{link.sampleRate, link.channels, link.bits, link.content};
    }
    // Runs even when there is no audio, so that a silent or unplugged source replaces the audio of
    // the one before it.
    audioEngine_->SetEmbeddedAudio(channel, std::move(audio));
    return true;
}

bool Function::ConnectLineAudio(unsigned channel, std::optional<AudioSignal> signal) {
    std::lock_guard lk(board_.Lock());
    // Either codec is enough: one for the whole function or one belonging to the channel. An empty
    // signal passes through and disconnects the input.
    if (LineCodec() == nullptr && ChannelCodec(channel) == nullptr)
        return false;
    audioEngine_->SetLineAudio(channel, std::move(signal));
    return true;
}

void Function::AttachTransferSource(unsigned engine, TransferSource* source) {
    std::lock_guard lk(board_.Lock());
    // The engine keeps the bare pointer, so the source must live until it is detached with null.
    // Attaching can resume a waiting program within this call.
    TransferEngine(engine).AttachSource(source);
}

bool Function::ConnectAnalogSource(unsigned channel, const AnalogSignal* signal) {
    std::lock_guard lk(board_.Lock());
    if (channel != 0 || analogFrontEnd_ == nullptr || channel >= video_->ChannelCount())
        return false;
    analogFrontEnd_->ConnectAnalog(signal);
    // The chip has already been told of the disconnection; returning here keeps the null signal
    // from being dereferenced below.
    if (signal == nullptr) {
        video_->AttachSource(channel, nullptr);
        return true;
    }
    video_->AttachSource(
        channel, std::make_shared<SampledSource>(*signal, analogFrontEnd_->SampledHTotalCell()));
    return true;
}

bool Function::ConnectTvSource(unsigned channel, const TvSignal* signal) {
    // Where each decoder puts the active picture in its output.
    static constexpr TvPicturePlace kFrontEnd625{138, 19}, kFrontEnd525{126, 15};
    static constexpr TvPicturePlace kChannel625{2, 0}, kChannel525{2, 1};
    std::lock_guard lk(board_.Lock());
    if (channel >= video_->ChannelCount())
        return false;
    const bool lines625 = signal != nullptr && signal->Lines625();
    TvPicturePlace place{};
    // A channel with its own decoder uses it, and only channel 0 can fall back to the analog front
    // end. The connector is checked before the decoder is touched, so a refused signal leaves the
    // previous one in place.
    if (CompositeDecoder* decoder = Decoder(channel); decoder != nullptr) {
        if (signal != nullptr && signal->connector != TvConnector::Composite)
            return false;  // composite connectors only
        decoder->ConnectSignal(signal);
        place = lines625 ? kChannel625 : kChannel525;
    } else if (channel == 0 && analogFrontEnd_ != nullptr) {
        analogFrontEnd_->ConnectTv(signal);
        place = lines625 ? kFrontEnd625 : kFrontEnd525;
    } else {
        return false;
    }
    video_->AttachSource(
        channel, signal != nullptr ? std::make_shared<TvPictureSource>(*signal, place) : nullptr);
    return true;
}

bool Function::SendPacket(unsigned channel, unsigned slot, std::vector<uint8_t> packet) {
    std::lock_guard lk(board_.Lock());
    ReceiverChip* chip = HdmiReceiverOf(channel);
    // Slots from kPacketSlots up are refused, as are channels without a single HDMI receiver.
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

// The first granule that matches will do, because each granule of a block stores the same base. A
// block that is not in the map gives 0.
uint32_t Function::BlockBase(const RegisterBlock* block) const {
    for (const Slot& slot : map_) {
        if (slot.block == block)
            return slot.base;
    }
    return 0;
}

uint32_t Function::ReadRegister(uint32_t offset) {
    std::lock_guard lk(board_.Lock());
    // Events that are due run before the access, so the block answers with the state it should
    // have by now.
    wiring_.timeline->CatchUp();
    uint32_t value = 0;
    // The range is tested before the map is indexed, because an offset past the window has no
    // entry there.
    if (offset % 4 != 0 || offset >= kWindowSize) {
        wiring_.Violation("register read outside the window or not 32-bit aligned", offset);
        value = 0xFFFFFFFF;
    } else if (plat::faults::ShouldFail(faults::kReadsAllOnes)) {
        // PCI reads return all ones when a device does not answer. The block is not called, so the
        // read has no side effects on it.
        value = 0xFFFFFFFF;
    } else if (const Slot& slot = map_[offset / kGranule]; slot.block != nullptr) {
        value = slot.block->Read(offset - slot.base);
    } else {
        wiring_.Violation("read of a register this board does not have", offset);
    }
    // The filter also sees values from failed and refused reads, and the trace records what it
    // returns. It runs under the board's lock, so it must not read registers through this function
    // itself.
    if (readFilter_)
        value = readFilter_(offset, value);
    if (wiring_.trace->RegisterAccesses())
        wiring_.Record(TraceKind::RegisterRead, offset, value);
    return value;
}

void Function::SetReadFilter(ReadFilter filter) {
    std::lock_guard lk(board_.Lock());
    readFilter_ = std::move(filter);
}

void Function::WriteRegister(uint32_t offset, uint32_t value) {
    std::lock_guard lk(board_.Lock());
    wiring_.timeline->CatchUp();
    // The write is traced before it is checked, so refused writes appear in the trace too.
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
    // The block sees an offset relative to its own base: 0x498 reaches a block based at 0x480 as
    // 24, which is the link mode in the SDI receiver.
    slot.block->Write(offset - slot.base, value);
}

// Unlike the register accesses, the two transfer calls take no lock themselves.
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
        // The lock is held only for the report and released before ReadRegister takes it again.
        std::lock_guard lk(board_.Lock());
        wiring_.Violation("register read narrower than 32 bits", static_cast<uint32_t>(offset),
                          width);
    }
    const uint32_t aligned = static_cast<uint32_t>(offset) & ~3u;
    const uint32_t whole = ReadRegister(aligned);
    // A one-byte read at 0x482 fetches the word at 0x480 and shifts it by 16, so 0xAABBCCDD gives
    // 0xBB. The full word is still read, with whatever side effects that has.
    const unsigned shift = 8 * static_cast<unsigned>(offset - aligned);
    return (whole >> shift) & (width == 1 ? 0xFFu : 0xFFFFu);
}

void Function::Write(uint64_t offset, unsigned width, uint32_t value) {
    if (width == 4) {
        WriteRegister(static_cast<uint32_t>(offset), value);
        return;
    }
    // Taken only on this path, since WriteRegister locks for itself. The narrow write is not
    // merged into the register; it leaves only the violation.
    std::lock_guard lk(board_.Lock());
    wiring_.Violation("register write narrower than 32 bits (dropped)",
                      static_cast<uint32_t>(offset), value);
}

}  // namespace qn::sim
