// Firmware information: the header at either place of the information region, headers that do
// not describe the running board, and the serial number's formatting.
#include "driver/board/flash/firmware_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/chips/firmware_image.h"
#include "tests/driver/board/flash/flash_fixture.h"

namespace qn::board::test {
namespace {

constexpr char kKauriName[] = "Kauri firmware 1.0.32";

class FirmwareInfoTest : public FlashTest {
  protected:
    FirmwareIdentity Running() const {
        return {0x112, qn::sim::kDefaultFirmwareSubVersion, qn::sim::kDefaultFirmwareVersion};
    }
    std::string Name(bool* valid = nullptr) {
        char name[kFirmwareNameCapacity];
        std::memset(name, 'x', sizeof name);
        const bool found = ReadFirmwareName(flash_, Running(), name);
        if (valid != nullptr)
            *valid = found;
        return name;
    }
    qn::sim::FirmwareDescription Description() const {
        return {0x112, qn::sim::kDefaultFirmwareSubVersion, qn::sim::kDefaultFirmwareVersion,
                "Replacement"};
    }
    ULONG Region() { return board().FlashImageLimit() - 0x10000; }
};

TEST_F(FirmwareInfoTest, HeaderAtEitherPlaceNamesTheFirmware) {
    struct Case {
        qn::sim::FirmwareHeaderPlace place;
        const char* name;
    };
    const Case cases[] = {
        {qn::sim::FirmwareHeaderPlace::Current, kKauriName},
        {qn::sim::FirmwareHeaderPlace::Older, kKauriName},
        {qn::sim::FirmwareHeaderPlace::Corrupt, kFactoryDefaultName},
        {qn::sim::FirmwareHeaderPlace::OtherVersion, kFactoryDefaultName},
        {qn::sim::FirmwareHeaderPlace::Erased, kFactoryDefaultName},
    };
    for (const Case& c : cases) {
        Build("kauri", {.firmwareHeader = c.place});
        bool valid = false;
        EXPECT_EQ(Name(&valid), c.name) << int(c.place);
        EXPECT_EQ(valid, std::string(c.name) == kKauriName) << int(c.place);
    }
}

TEST_F(FirmwareInfoTest, HeaderFieldsThatDoNotFitTheBoardAreRefused) {
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    const std::pair<const char*, Edit> edits[] = {
        {"length", [](auto& h) { h[10] += 1; }},
        {"entry count", [](auto& h) { h[156] = 2; }},
        {"board id", [](auto& h) { h[12] ^= 1; }},
        {"sub-version", [](auto& h) { h[15] += 1; }},
        {"firmware version", [](auto& h) { h[19] ^= 0x80; }},
    };
    for (const auto& [what, edit] : edits) {
        qn::sim::SpiNorFlash& flash =
            Build("kauri", {.firmwareHeader = qn::sim::FirmwareHeaderPlace::Erased});
        std::vector<uint8_t> header = qn::sim::BuildFirmwareHeader(Description());
        UCHAR bytes[kFirmwareHeaderBytes];
        std::memcpy(bytes, header.data(), sizeof bytes);
        EXPECT_EQ(CheckFirmwareHeader(bytes, Running()), FirmwareHeaderCheck::Valid);
        edit(header);
        std::memcpy(bytes, header.data(), sizeof bytes);
        EXPECT_EQ(CheckFirmwareHeader(bytes, Running()), FirmwareHeaderCheck::Mismatch) << what;
        flash.Store(Region() + 0x1000, header);
        EXPECT_EQ(Name(), kFactoryDefaultName) << what;
        // A valid header at the older place still names the firmware.
        flash.Store(Region(), qn::sim::BuildFirmwareHeader(Description()));
        EXPECT_EQ(Name(), "Replacement") << what;
    }
}

TEST_F(FirmwareInfoTest, LongNameIsCutAndUnknownFlashGivesTheDefault) {
    qn::sim::SpiNorFlash& flash = Build("kauri");
    qn::sim::FirmwareDescription description = Description();
    description.name = std::string(70, 'N');
    std::vector<uint8_t> header = qn::sim::BuildFirmwareHeader(description);
    std::fill(header.begin() + 84, header.begin() + 148, 'N');  // no terminator in the field
    flash.Store(Region() + 0x1000, header);
    EXPECT_EQ(Name(), std::string(63, 'N'));

    flash.SetIdentification(0xFF, 0xFF, 0xFF);
    bool valid = true;
    EXPECT_EQ(Name(&valid), kFactoryDefaultName);
    EXPECT_FALSE(valid);
}

TEST(SerialNumberTest, KeepsUpperCaseLettersAndDigits) {
    const UCHAR raw[kSerialNumberBytes] = {'Q', 'N',  '1', '2', 'a', 'b', '-', ' ',
                                           0,   0xFF, 'Z', '9', '0', 'A', 'z', 'X'};
    char serial[kSerialNumberBytes];
    FormatSerialNumber(raw, serial);
    EXPECT_EQ(std::string(serial, sizeof serial), std::string("QN12      Z90A \0", 16));
}

}  // namespace
}  // namespace qn::board::test
