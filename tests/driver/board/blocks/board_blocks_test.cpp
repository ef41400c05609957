/*
 * Drives the board layer's register blocks against a simulated board and checks both directions:
 * what a driver call leaves in the registers or the model, and what a condition raised in the
 * model makes the driver return. The fixture tests call Build first, because it creates the
 * accessor that access() hands to the block under test. After that fn() reaches the model behind
 * the same registers, and R reads a raw register where the model has no accessor for it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "driver/board/blocks/ancillary_fifo.h"
#include "driver/board/blocks/audio_capture_block.h"
#include "driver/board/blocks/front_end_block.h"
#include "driver/board/blocks/pattern_writer.h"
#include "driver/board/blocks/phy_port.h"
#include "driver/board/classes/board_bus_start.h"
#include "driver/board/registers/interrupt_block.h"
#include "platform/kernel/host/faults.h"
#include "sim/core/fault_points.h"
#include "tests/driver/board/bus/bus_fixture.h"

namespace qn::board::test {
namespace {

class BoardBlocksTest : public BusTest {};

TEST_F(BoardBlocksTest, FrontEndStartWordsPulseAndInterruptStatus) {
    Build("alder");
    BoardInfo info;
    info.inputConfigWord = 0x20001;
    ProgramFrontEndControl(info, access());
    EXPECT_EQ(fn().FrontEnd().InputConfig(), 0x20001u);
    EXPECT_EQ(R(BlockBase::kFrontEnd + FrontEndRegister::kStartValue32), 0x20000u);

    const FrontEndBlock frontEnd(access());
    frontEnd.SetBits(kFrontEndHotPlug | 0x1);
    std::vector<std::tuple<int64_t, uint32_t, uint32_t>> changes;
    // The observer is attached after SetBits, so the setup write is not recorded and the two
    // changes expected below belong to the pulse alone.
    fn().FrontEnd().OnControlChange([&](uint32_t before, uint32_t after) {
        changes.emplace_back(plat::clock::Now(), before, after);
    });
    const int64_t begin = plat::clock::Now();
    frontEnd.PulseBits(kFrontEndHotPlug);
    EXPECT_GE(plat::clock::Now() - begin, 12 * kMillisecond);
    ASSERT_EQ(changes.size(), 2u);
    // Only the pulsed bit drops. Bit 0, set alongside it, has to stay set through both writes,
    // because other users of the control register depend on their bits surviving a pulse.
    EXPECT_EQ(std::get<2>(changes[0]), 0x1u);
    EXPECT_EQ(std::get<2>(changes[1]), kFrontEndHotPlug | 0x1);
    // The bit is held low for at least 6 ms, and the whole call takes at least 12 ms, so a caller
    // may not assume that PulseBits returns quickly.
    EXPECT_GE(std::get<0>(changes[1]) - std::get<0>(changes[0]), 6 * kMillisecond);

    InterruptBlock(access()).Start();
    fn().FrontEnd().RaiseEvent(kFrontEndStatusLoopThroughHotPlug);
    EXPECT_NE(fn().Interrupts().Pending() & InterruptSource::kFrontEnd, 0u);
    // Taking the status also clears it: the second call returns zero and the front end's source is
    // no longer pending in the interrupt controller. A caller therefore has to act on the value it
    // got, as it cannot be read again.
    EXPECT_EQ(frontEnd.TakeInterruptStatus(), kFrontEndStatusLoopThroughHotPlug);
    EXPECT_EQ(frontEnd.TakeInterruptStatus(), 0u);
    EXPECT_EQ(fn().Interrupts().Pending() & InterruptSource::kFrontEnd, 0u);
}

TEST_F(BoardBlocksTest, InterruptControllerStartStopAndABoardThatIsGone) {
    Build("kauri");
    const InterruptBlock interrupts(access());
    interrupts.Start();
    EXPECT_EQ(fn().Interrupts().Mask(), kInterruptMaskAtStart);
    EXPECT_TRUE(fn().Interrupts().Enabled());
    // One read is made to return all ones, as reads from a device that has left the bus do.
    // ReadStatus has to turn that into zero; passed on as it is, it would look like every
    // interrupt source pending at once.
    plat::faults::Arm(qn::sim::faults::kReadsAllOnes, 0, 1);
    EXPECT_EQ(interrupts.ReadStatus(), 0u);
    interrupts.Stop();
    EXPECT_FALSE(fn().Interrupts().Enabled());
}

TEST_F(BoardBlocksTest, PhyRegistersAreWrittenAndReadThroughThePort) {
    Build("maple");
    const PhyPort phy(access());
    EXPECT_EQ(phy.Write(2, 0x1234, 0xBEEF), STATUS_SUCCESS);
    EXPECT_EQ(fn().Phy()->Get(2, 0x1234), 0xBEEF);
    // The value is planted in the chip model itself, so the read below cannot succeed by returning
    // something the port remembered from its own write.
    fn().Phy()->Set(1, 0x0010, 0x5555);
    USHORT value = 0;
    EXPECT_EQ(phy.Read(1, 0x0010, &value), STATUS_SUCCESS);  // right after the write
    EXPECT_EQ(value, 0x5555);
    EXPECT_EQ(phy.Read(1, 0x0010, nullptr), STATUS_INVALID_PARAMETER);
    // A port constructed without a register accessor answers with a status instead of reaching for
    // registers.
    EXPECT_EQ(PhyPort().Read(1, 0x0010, &value), STATUS_NO_SUCH_DEVICE);
}

// User data bytes of an entry: the header's top byte, then four to a word, lowest first.
std::vector<uint8_t> UserData(const AncillaryEntry& entry) {
    std::vector<uint8_t> bytes;
    const size_t count = AncillaryDataCount(entry.words[0]);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = i + 3;  // byte position counted from the header's first byte
        // For i = 0, at is 3: word 0 shifted by 24, the header's top byte. For i = 1, at is 4:
        // word 1 unshifted. The last byte of a 255-byte entry has at = 257, which is word 64
        // shifted by 8.
        bytes.push_back(static_cast<uint8_t>(entry.words[at / 4] >> (8 * (at % 4))));
    }
    return bytes;
}

TEST_F(BoardBlocksTest, AncillaryFifoFiltersAndReadsWholeEntries) {
    Build("maple");
    const AncillaryFifo fifo(access(), BlockBase::kSdiAncillaryFifo);
    fifo.ProgramSdiFilters();
    qn::sim::AncillaryFifo& model = *fn().SdiFifo();
    EXPECT_TRUE(model.Enabled());

    // 255 is the largest count that fits in one byte, so this entry exercises the longest read.
    std::vector<uint8_t> full(255);
    // Seven is odd, so the 255 values all differ modulo 256 and a skipped, repeated or swapped
    // byte shows up in the comparison.
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> payload = {0x89, 0x0A, 0x01, 0x02};
    EXPECT_FALSE(model.Push(0x41, 0x01, payload));  // no filter takes it
    EXPECT_TRUE(model.Push(0x61, 0x01, payload));
    EXPECT_TRUE(model.Push(0x60, 0x60, full));

    AncillaryEntry entry{};
    // Entries come out in the order they were pushed, and each read has to consume exactly its own
    // words. The short entry has 3 header bytes and 4 data bytes, so 2 words; the long one has 258
    // bytes, so 65 words. One word too many or too few would make the next header come from the
    // wrong place.
    ASSERT_TRUE(fifo.ReadEntry(entry));
    EXPECT_EQ(AncillaryDid(entry.words[0]), 0x61);
    EXPECT_EQ(AncillarySdid(entry.words[0]), 0x01);
    EXPECT_EQ(UserData(entry), payload);
    ASSERT_TRUE(fifo.ReadEntry(entry));
    EXPECT_EQ(AncillaryDid(entry.words[0]), 0x60);
    EXPECT_EQ(UserData(entry), full);
    EXPECT_FALSE(fifo.ReadEntry(entry));
    EXPECT_EQ(model.Depth(), 0u);
    EXPECT_EQ(fifo.SetFilter(3, 0), STATUS_INVALID_PARAMETER);
}

TEST_F(BoardBlocksTest, EmptyAuxiliaryFifoGivesARecordWithoutIdentifiers) {
    Build("kauri");
    const AncillaryFifo fifo(access(), BlockBase::kAuxiliaryAncillaryFifo);
    fifo.Enable();
    ASSERT_EQ(fifo.SetFilter(1, AncillaryFilterWord(0x05, 0x41, false, true)), STATUS_SUCCESS);
    AncillaryEntry record;
    // The record is filled with a marker so that the checks below can tell words the read wrote
    // from words it left alone.
    std::fill(std::begin(record.words), std::end(record.words), 0xCCCCCCCCu);
    fifo.ReadRecord(record);
    // With nothing queued, the low 24 bits, which hold the identifiers and the count, are cleared.
    // The top byte and the following word keep the marker, so only a zero identifier field tells
    // the caller that there was no entry.
    EXPECT_EQ(record.words[0], 0xCC000000u);
    EXPECT_EQ(record.words[1], 0xCCCCCCCCu);

    ASSERT_TRUE(fn().AuxiliaryFifo().Push(0x05, 0x41, {0x10, 0x20}));
    fifo.ReadRecord(record);
    // Lowest byte first: 0x05 is the DID, 0x41 the SDID and 0x02 the data count. The top byte is
    // masked off because it already carries the first data byte, 0x10.
    EXPECT_EQ(record.words[0] & 0xFFFFFF, 0x024105u);
    EXPECT_EQ(UserData(record), std::vector<uint8_t>({0x10, 0x20}));
    EXPECT_EQ(record.words[2], 0xCCCCCCCCu) << "words beyond the entry were touched";
}

TEST(AudioConfiguration, WordCarriesTheInterfaceAndTheEngineGeometry) {
    AudioCaptureFormat format;
    format.localClock = true;
    format.formatCode = 2;
    format.parameter1 = 1;
    format.parameter3 = 5;
    EXPECT_EQ(AudioConfigurationWord(format, false), 0x217FF057u);
    // Only the field from bit 12 up changes with the flag: it goes from 0x17FF to 0x0BFF, that is
    // from 6144 - 1 to 3072 - 1, while the low twelve bits stay 0x057.
    EXPECT_EQ(AudioConfigurationWord(format, true), 0x20BFF057u);
    format = {};
    format.parameter2 = 9;
    format.parameter3 = 0x25;  // five bits only
    // 0x25 cut to five bits is 5, so the second lowest digit is the same as above; the lowest
    // digit is parameter2, 9.
    EXPECT_EQ(AudioConfigurationWord(format, false), 0x017FF059u);
}

TEST_F(BoardBlocksTest, AudioCaptureStartsOnTheRingAndStops) {
    Build("yew");
    AudioCaptureFormat format;
    format.sampleRate = 48000;
    format.localClock = true;
    format.sourceSelector = 3;
    AudioRing ring;
    // An address above 4 GB, so that both halves of the register pair carry a value that can be
    // checked.
    ring.busAddress = 0x1'2345'6000ull;
    ASSERT_EQ(StartAudioCapture(access(), kDefaultCoreClockHz, true, ring, format), STATUS_SUCCESS);
    const auto engine = [&](ULONG offset) { return R(BlockBase::kAudioEngine + offset); };
    const auto control = [&](ULONG offset) { return R(BlockBase::kAudioControl + offset); };
    EXPECT_EQ(engine(AudioEngineRegister::kRingLow), 0x23456000u);
    EXPECT_EQ(engine(AudioEngineRegister::kRingHigh), 0x1u);
    EXPECT_EQ(engine(AudioEngineRegister::kGeometry), (6160u << 8) | 31);
    EXPECT_EQ(engine(AudioEngineRegister::kRun), 1u);
    EXPECT_EQ(control(AudioControlRegister::kSource), 3u);
    // 125 MHz / 96 kHz = 1302 + 1/12.
    EXPECT_EQ(control(AudioControlRegister::kClockInteger), 1302u);
    // The fraction is in units of 1/2^32: 2^32 / 12 = 357913941.33, cut to 357913941. The divisor,
    // 96 kHz, is twice the sample rate set above.
    EXPECT_EQ(control(AudioControlRegister::kClockFraction), 357913941u);
    EXPECT_EQ(control(AudioControlRegister::kUpperChannelMask), 0xFu);

    // A ring the engine cannot take is not programmed.
    ring.blockBytes = 6162;
    // The address changes together with the bad block size, so the old value still found in the
    // low address register shows that the ring was refused before any of it was written.
    ring.busAddress = 0;
    EXPECT_EQ(StartAudioCapture(access(), kDefaultCoreClockHz, true, ring, format),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(engine(AudioEngineRegister::kRingLow), 0x23456000u);

    fn().AudioEngine().Signal(5);
    EXPECT_TRUE(fn().AudioEngine().Latched(5));
    AcknowledgeAudioBlock(access());
    EXPECT_FALSE(fn().AudioEngine().Latched(5));
    StopAudioCapture(access());
    EXPECT_EQ(control(AudioControlRegister::kConfiguration), 0u);
    EXPECT_EQ(engine(AudioEngineRegister::kRun), 0u);
}

TEST_F(BoardBlocksTest, PatternWriteIsAcknowledgedInItsEngine) {
    Build("kauri");
    ASSERT_EQ(StartPatternWrite(access(), 1, 0x2'0000'1000ull, 0xA5A5A5A5), STATUS_SUCCESS);
    EXPECT_EQ(R(BlockBase::kPatternWriter1 + PatternWriterRegister::kPattern), 0xA5A5A5A5u);
    EXPECT_EQ(R(BlockBase::kPatternWriter1 + PatternWriterRegister::kAddressHigh), 2u);
    // The completion is raised in engine 1 only, so the acknowledge has to reach the register
    // block of the index it was given.
    fn().PatternWriter(1).Signal(12);
    EXPECT_EQ(AcknowledgePatternWrite(access(), 1), STATUS_SUCCESS);
    EXPECT_FALSE(fn().PatternWriter(1).Latched(12));
    // An index of 2 is refused by both calls, so it never selects a register block.
    EXPECT_EQ(StartPatternWrite(access(), 2, 0, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(AcknowledgePatternWrite(access(), 2), STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qn::board::test
