/*
 * Drives two serial buses register by register: a 16-bit bus with chip selects, used by the SDI
 * deserializer and the receiver processor, and a 1-Wire bus holding the identity EEPROM. On the
 * first, a command is a run of words sent while one chip stays selected; on the second, it is a
 * reset followed by command and address bytes. The helpers keep that order, and the violation
 * tests break it on purpose. Results are checked against the chip models and the trace.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/sim_fixture.h"

namespace qn::sim::test {
namespace {

constexpr uint32_t kSelect = SerialBus16::kBase + SerialBus16::kChipSelect;
constexpr uint32_t kData = SerialBus16::kBase + SerialBus16::kData;
constexpr uint32_t kWireMode = OneWireMaster::kBase + OneWireMaster::kMode;
constexpr uint32_t kWireData = OneWireMaster::kBase + OneWireMaster::kData;

class SerialBusTest : public SimTest {
  protected:
    // Selects are active low, so clearing a bit selects its chip. Reading the register first
    // leaves the other chips' bits as they were.
    void Select(uint32_t mask) { W(kSelect, R(kSelect) & ~mask); }
    void Deselect(uint32_t mask) { W(kSelect, R(kSelect) | mask); }
    void Write16(uint32_t mask, uint16_t address, uint16_t data) {
        Select(mask);
        W(kData, address);
        W(kData, data);
        Deselect(mask);
    }
    uint16_t Read16(uint32_t mask, uint16_t address) {
        Select(mask);
        // Bit 15 marks a read, so register 35 is sent as 0x8023. The reply has to be fetched
        // before Deselect ends the transaction.
        W(kData, address + 0x8000u);
        const auto value = static_cast<uint16_t>(R(kData));
        Deselect(mask);
        return value;
    }
    // Sends three words to chip 0 in one selection. Led by 0x2000, the other two are a register
    // number and its value.
    void Triple(uint16_t a, uint16_t b, uint16_t c) {
        Select(1);
        for (uint16_t w : {a, b, c})
            W(kData, w);
        Deselect(1);
    }
};

TEST_F(SerialBusTest, DeserializerRegistersAnswerWordWritesAndReads) {
    Make("dogwood", {.revision = 0x10000});  // the older SDI receiver behind the serial bus
    SdiDeserializer* chip = fn().Deserializer();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(Read16(1, SdiDeserializer::kIdentity), SdiDeserializer::kIdentityValue);
    Write16(1, 34, 0x0C38);
    EXPECT_EQ(chip->Get(34), 0x0C38);
    chip->Set(35, 0x0003);
    EXPECT_EQ(Read16(1, 35), 0x0003);
    // Only chip 0 is fitted: another chip select reads nothing back.
    EXPECT_EQ(Read16(2, 35), 0xFFFF);
    const auto words = board().trace().Entries(TraceKind::Serial16);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front().value, 0x8000u + SdiDeserializer::kIdentity);
    EXPECT_EQ(words.front().address, 1u);
}

TEST_F(SerialBusTest, ReceiverProcessorRecordsAMicrocodeDownloadAndRunsIt) {
    Make("quince", {.revision = 0x10000});
    MicrocodeReceiver* chip = fn().ReceiverProcessor();
    ASSERT_NE(chip, nullptr);

    Triple(0x2000, 0x59, 0x501);
    Triple(0x2000, 0x51, 0x301);
    // The download begins with the command 0x3000 and the load address 0x6480; the program words
    // follow in the same selection.
    std::vector<uint16_t> image = {0x3000, 0x6480};
    for (uint16_t i = 0; i < 1927; ++i)
        image.push_back(static_cast<uint16_t>(i * 7 + 1));
    Select(1);
    // The chip must stay selected for the whole image, so these words can't go through Write16 or
    // Triple.
    for (uint16_t w : image)
        W(kData, w);
    Deselect(1);
    EXPECT_FALSE(chip->Running());
    // Register 0x0D gets the load address, then register 0x02 goes to 1 and back to 0, which
    // starts the program.
    Triple(0x2000, 0x0D, 0x6480);
    Triple(0x2000, 0x02, 0x0001);
    Triple(0x2000, 0x02, 0x0000);
    Triple(0x2000, 0x59, 0x0500);
    Triple(0x2000, 0x51, 0x0300);
    Select(1);
    // A read takes two command words and then two data reads. It does not count as a register
    // write, so the total below stays at seven.
    W(kData, 0xB000);
    W(kData, 0x7381);
    R(kData);
    R(kData);
    Deselect(1);

    ASSERT_EQ(chip->Loads().size(), 1u);
    EXPECT_EQ(chip->Loads()[0].start, 0x6480);
    // Skips the command and address words, which are not part of the stored program.
    EXPECT_EQ(chip->Loads()[0].words, std::vector<uint16_t>(image.begin() + 2, image.end()));
    // The last of the 1927 words lands at 0x6480 + 1926 = 0x6C06.
    EXPECT_EQ(chip->Memory(0x6480 + 1926), image.back());
    EXPECT_TRUE(chip->Running());
    EXPECT_EQ(chip->RunningFrom(), 0x6480);
    ASSERT_EQ(chip->RegisterWrites().size(), 7u);
    // Index 4 is the second write to register 0x02, the one that starts the program.
    EXPECT_EQ(chip->RegisterWrites()[4].reg, 0x02);
    EXPECT_EQ(chip->RegisterWrites()[4].value, 0x0000);
}

TEST_F(SerialBusTest, ProtocolMistakesAreViolations) {
    Make("quince", {.revision = 0x10000});
    ExpectViolations();
    W(kData, 0x2000);
    EXPECT_TRUE(Violated("no chip selected"));
    // Mask 3 pulls two select lines low at once.
    Select(3);
    W(kData, 0x2000);
    EXPECT_TRUE(Violated("several chips selected"));
    Deselect(3);
    Triple(0x2000, 0x02, 0x0001);
    Triple(0x2000, 0x02, 0x0000);  // started with nothing loaded
    EXPECT_TRUE(Violated("no program was loaded"));
    Triple(0x1234, 0, 0);
    EXPECT_TRUE(Violated("unknown receiver processor command"));
}

class OneWireTest : public SimTest {
  protected:
    std::vector<uint8_t> ReadMemory(uint16_t address, size_t count) {
        // Writing the mode register resets the bus, which has to come before the first command
        // byte.
        W(kWireMode, 0);
        // 0xCC is the 1-Wire skip-ROM command and 0xF0 is read-memory; the address follows with
        // its low byte first. Each data read then returns the next byte.
        for (uint32_t b : {0xCCu, 0xF0u, address & 0xFFu, uint32_t{address} >> 8})
            W(kWireData, b);
        std::vector<uint8_t> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back(static_cast<uint8_t>(R(kWireData)));
        return out;
    }
};

TEST_F(OneWireTest, IdentityEepromGivesTheSerialNumber) {
    Make("hazel", {.boardIndex = 3});
    const std::string serial = board().SerialNumber();
    ASSERT_EQ(serial.size(), 15u);
    std::vector<uint8_t> expected(serial.begin(), serial.end());
    // The 15 characters are stored with a terminating zero, making the 16 bytes read here.
    expected.push_back(0);
    EXPECT_EQ(ReadMemory(0, 16), expected);
    // Every function of the board reads the same EEPROM; reading on continues past the number.
    W(kWireMode, 0, 2);
    // Starts at address 14, the last character. The next reads give the terminator and then 0xFF
    // from beyond the stored text.
    for (uint32_t b : {0xCCu, 0xF0u, 14u, 0u})
        W(kWireData, b, 2);
    EXPECT_EQ(R(kWireData, 2), static_cast<uint32_t>(serial[14]));
    EXPECT_EQ(R(kWireData, 2), 0u);
    EXPECT_EQ(R(kWireData, 2), 0xFFu);

    // The ROM: family code, and a CRC-8 over the first seven bytes in the last.
    W(kWireMode, 0);
    W(kWireData, OneWireMaster::kReadRom);
    std::vector<uint8_t> rom;
    for (int i = 0; i < 8; ++i)
        rom.push_back(static_cast<uint8_t>(R(kWireData)));
    EXPECT_EQ(rom[0], IdentityEeprom::kFamily);
    EXPECT_EQ(rom, std::vector<uint8_t>(board().IdentityMemory().Rom().begin(),
                                        board().IdentityMemory().Rom().end()));
}

TEST_F(OneWireTest, SerialNumberKnobAndMissingEeprom) {
    Make("kauri", {.serialNumber = "abc-123"});
    EXPECT_EQ(ReadMemory(0, 8), std::vector<uint8_t>({'a', 'b', 'c', '-', '1', '2', '3', 0}));
    Make("kauri", {.identityEepromFitted = false});
    // With no device to pull the line low, each bit reads as 1.
    EXPECT_EQ(ReadMemory(0, 2), std::vector<uint8_t>({0xFF, 0xFF}));
    const auto wire = board().trace().Entries(TraceKind::OneWire);
    ASSERT_FALSE(wire.empty());
    EXPECT_FALSE(wire.front().ack);  // no presence after the reset
}

TEST_F(OneWireTest, OutOfOrderBytesAreViolations) {
    Make("kauri");
    ExpectViolations();
    // No reset has been sent since the board was made, so even a valid command byte is rejected.
    W(kWireData, 0xCC);
    EXPECT_TRUE(Violated("without a reset"));
    W(kWireMode, 0);
    // After a reset there is still nothing to read until a command has been sent.
    R(kWireData);
    EXPECT_TRUE(Violated("read without a read command"));
    W(kWireData, 0xCC);
    W(kWireData, 0x0F);  // write scratchpad: not what an identity read uses
    EXPECT_TRUE(Violated("unsupported 1-Wire memory command"));
}

}  // namespace
}  // namespace qn::sim::test
