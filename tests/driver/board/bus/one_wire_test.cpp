/*
 * Reads the identity EEPROM through the one-wire bus and compares the bytes with what the board
 * model was given. Bring builds the board and attaches the bus, and has to run before Read.
 * Besides plain reads, the tests cover a board without the chip, a bus without an accessor, and
 * two threads reading at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/board/bus/one_wire_bus.h"
#include "tests/driver/board/bus/bus_fixture.h"
#include "tests/support/system_thread.h"

namespace qn::board::test {
namespace {

class OneWireTest : public BusTest {
  protected:
    void Bring(const qn::sim::BoardOptions& options = {}) {
        Build("kauri", options);
        wire_.Attach(access());
    }
    // Every read made through this helper is expected to succeed, including those on a board
    // without the chip.
    std::vector<UCHAR> Read(USHORT address, ULONG count) {
        std::vector<UCHAR> bytes(count);
        EXPECT_EQ(wire_.ReadIdentityEeprom(address, bytes.data(), count), STATUS_SUCCESS);
        return bytes;
    }
    OneWireBus wire_;
};

TEST_F(OneWireTest, ReadsTheSerialNumberAndMemoryAtAnAddress) {
    qn::sim::BoardOptions options;
    options.serialNumber = "QN25-000417";
    Bring(options);
    // The serial number has 11 characters, so the last 5 of the 16 bytes are expected to be zero.
    std::vector<UCHAR> expected(16, 0);
    std::copy(options.serialNumber.begin(), options.serialNumber.end(), expected.begin());
    EXPECT_EQ(Read(0, 16), expected);

    board().IdentityMemory().SetMemory(0x41, {0xDE, 0xAD, 0xBE});
    EXPECT_EQ(Read(0x41, 3), std::vector<UCHAR>({0xDE, 0xAD, 0xBE}));
}

TEST_F(OneWireTest, BoardWithoutTheEepromReadsAllOnes) {
    qn::sim::BoardOptions options;
    options.identityEepromFitted = false;
    Bring(options);
    // A missing chip is not an error: the read succeeds and every byte is 0xFF, so callers have to
    // judge by the data whether an EEPROM is there.
    EXPECT_EQ(Read(0, 4), std::vector<UCHAR>(4, 0xFF));
    EXPECT_EQ(wire_.ReadIdentityEeprom(0, nullptr, 4), STATUS_INVALID_PARAMETER);
    OneWireBus absent;
    UCHAR byte = 0;
    EXPECT_EQ(absent.ReadIdentityEeprom(0, &byte, 1), STATUS_NO_SUCH_DEVICE);
}

// Two readers at once: each read is a whole transaction on the wire, so neither sees the
// other's bytes.
TEST_F(OneWireTest, ConcurrentReadersDoNotInterleaveOnTheWire) {
    Bring();
    std::vector<uint8_t> low(16), high(16);
    for (size_t i = 0; i < 16; ++i) {
        // The two ranges, 0x10 to 0x1F and 0xA0 to 0xAF, share no value, so a single byte from the
        // other reader is noticed.
        low[i] = static_cast<uint8_t>(0x10 + i);
        high[i] = static_cast<uint8_t>(0xA0 + i);
    }
    board().IdentityMemory().SetMemory(0, low);
    board().IdentityMemory().SetMemory(0x60, high);
    std::atomic<int> wrong{0};
    auto reader = [&](USHORT address, const std::vector<uint8_t>& want) {
        for (int round = 0; round < 10; ++round) {
            UCHAR bytes[16] = {};
            if (!NT_SUCCESS(wire_.ReadIdentityEeprom(address, bytes, 16)) ||
                std::vector<uint8_t>(bytes, bytes + 16) != want) {
                ++wrong;
            }
        }
    };
    {
        // The inner scope ends both thread objects before the count is read.
        qn::test::SystemThread a([&] { reader(0, low); });
        qn::test::SystemThread b([&] { reader(0x60, high); });
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace qn::board::test
