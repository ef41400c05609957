// Requests the driver refuses: administrator-only items from an ordinary user, indexes, codes,
// sizes and lists out of their bounds. Each is refused with its status and changes nothing:
// neither the channel's settings nor the board's registers.
#include "shared/control/property_parameters.h"
#include "shared/control/timing_records.h"
#include "tests/driver/control/control_fixture.h"

namespace qn::test {
namespace {

// One row of the table of refused requests. The row's name goes into the failure trace, and the
// other fields are handed to Send as they stand.
struct Rejection {
    const char* what;
    bool admin;  // sent by an administrator
    ULONG id;
    ULONG kind;
    // Placed directly behind the KSPROPERTY header; empty for items that take no parameters.
    Bytes parameters;
    // The value for a set. For a get only the size counts, as the length of the buffer offered.
    Bytes data;
    NTSTATUS expected;
};

// Joins the parts in order without padding, so two LONG values become the eight bytes of an aspect
// record.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Builds a list as the list items expect it, the same record over and over with nothing between.
// It is used to reach a cap exactly or pass it by one.
Bytes Repeat(const Bytes& record, size_t times) {
    Bytes all;
    for (size_t i = 0; i < times; ++i)
        all.insert(all.end(), record.begin(), record.end());
    return all;
}

class ControlRejectionTest : public ControlTest {
  protected:
    // Reads through the administrator's filter, because an ordinary user is refused this item. A
    // failed read is recorded but does not end the test.
    ULONG ReadRegister(ULONG offset) {
        const Reply r = AdminGet(KSPROPERTY_CAPTURE_REGISTER, 4, BytesOf(offset));
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        return ValueOf<ULONG>(r.data);
    }
};

constexpr ULONG G = KSPROPERTY_TYPE_GET;
constexpr ULONG S = KSPROPERTY_TYPE_SET;

// Sends every row of the table and expects the row's status, no returned bytes and unchanged
// settings. Two registers are compared before and after the whole run. Requests just inside the
// bounds follow, which shows that the limits themselves cause the refusals.
TEST_F(ControlRejectionTest, RefusedRequestsChangeNothing) {
    Open("birch");
    // The valid record that the others start from; a list of 64 copies is accepted at the end.
    // Each broken copy has a single field set to zero, so only that field can be the reason for
    // its refusal.
    control::CustomTiming usable{1, 1, 1, 0, 166667, 6, 806, 4, 3, 0, 0, 1024, 768, 1344, 0};
    control::CustomTiming noDuration = usable;
    noDuration.frameDuration = 0;
    control::CustomTiming noSize = usable;
    noSize.height = 0;
    // The processing records are zero except for the one field under test. The fields are checked
    // on both paths: the bad deinterlace mode goes to the stored preset, the bad colour format to
    // the live record.
    VideoProcessingSettings badDeinterlace{};
    badDeinterlace.deinterlaceMode = 4;
    VideoProcessingSettings badColour{};
    badColour.colorFormat = 5;
    // A path of 260 characters and no terminator (the record is packed: filled as bytes).
    OsdSettings unterminated{};
    auto* path = reinterpret_cast<uint8_t*>(&unterminated) + offsetof(OsdSettings, path);
    // Writes one 16-bit character per step, low byte first, so each becomes 0x0061. The high bytes
    // are zero, but no whole character is, and so nothing ends the path.
    for (size_t i = 0; i < sizeof unterminated.path; i += 2) {
        path[i] = 'a';
        path[i + 1] = 0;
    }
    // A multiple of four, so the range and not the alignment is what refuses it.
    const ULONG window = 0x100000;  // far beyond any board's register window

    // The rows expecting STATUS_ACCESS_DENIED come from the ordinary user. Bounds of
    // administrator-only items are tested as administrator, since otherwise the access check would
    // answer first. Some values sit right at an edge: 0xFFFFFFFC is aligned, but adding its 4
    // bytes wraps to 0 in 32 bits; the EEPROM read ends at 120 + 16 = 136, while 128 bytes from
    // offset 0 can be read; lists of 65 records are one over the cap.
    const Rejection cases[] = {
        // Diagnostic and dangerous items need an administrator.
        {"flash erase",
         false,
         KSPROPERTY_CAPTURE_FLASH_ERASE,
         S,
         {},
         Bytes(8),
         STATUS_ACCESS_DENIED},
        {"flash read", false, KSPROPERTY_CAPTURE_FLASH_DATA, G, Bytes(4), Bytes(16),
         STATUS_ACCESS_DENIED},
        {"flash write", false, KSPROPERTY_CAPTURE_FLASH_DATA, S, Bytes(4), Bytes(16),
         STATUS_ACCESS_DENIED},
        {"board control",
         false,
         KSPROPERTY_CAPTURE_BOARD_CONTROL,
         S,
         {},
         BytesOf(ULONG{7}),
         STATUS_ACCESS_DENIED},
        {"stop control",
         false,
         KSPROPERTY_CAPTURE_STOP_CONTROL_VALUE,
         S,
         {},
         Bytes(4),
         STATUS_ACCESS_DENIED},
        {"clock write",
         false,
         KSPROPERTY_CAPTURE_DEVICE_CLOCK,
         S,
         {},
         BytesOf(ULONG64{5}),
         STATUS_ACCESS_DENIED},
        {"alarm write",
         false,
         KSPROPERTY_CAPTURE_CLOCK_ALARM,
         S,
         {},
         BytesOf(ULONG64{5}),
         STATUS_ACCESS_DENIED},
        {"register read", false, KSPROPERTY_CAPTURE_REGISTER, G, BytesOf(ULONG{0}), Bytes(4),
         STATUS_ACCESS_DENIED},
        {"register write", false, KSPROPERTY_CAPTURE_REGISTER, S, BytesOf(ULONG{0}), Bytes(4),
         STATUS_ACCESS_DENIED},
        {"i2c read", false, KSPROPERTY_CAPTURE_I2C_ACCESS, G, Bytes(6), Bytes(4),
         STATUS_ACCESS_DENIED},
        {"i2c write", false, KSPROPERTY_CAPTURE_I2C_ACCESS, S, Bytes(6), Bytes(4),
         STATUS_ACCESS_DENIED},
        {"eeprom read", false, KSPROPERTY_CAPTURE_EEPROM_READ, G, Bytes(4), Bytes(16),
         STATUS_ACCESS_DENIED},
        {"aux register", false, KSPROPERTY_CAPTURE_AUX_REGISTER, S, Bytes(6), Bytes(2),
         STATUS_ACCESS_DENIED},
        {"aux command",
         false,
         KSPROPERTY_CAPTURE_AUX_COMMAND,
         S,
         {},
         Bytes(5),
         STATUS_ACCESS_DENIED},
        {"aux message",
         false,
         KSPROPERTY_CAPTURE_AUX_MESSAGE,
         G,
         {},
         Bytes(260),
         STATUS_ACCESS_DENIED},
        // Register offsets inside the window and on a word.
        {"register unaligned", true, KSPROPERTY_CAPTURE_REGISTER, S, BytesOf(ULONG{2}), Bytes(4),
         STATUS_INVALID_PARAMETER},
        {"register outside", true, KSPROPERTY_CAPTURE_REGISTER, S, BytesOf(window), Bytes(4),
         STATUS_INVALID_PARAMETER},
        {"register wraps", true, KSPROPERTY_CAPTURE_REGISTER, G, BytesOf(ULONG{0xFFFFFFFC}),
         Bytes(4), STATUS_INVALID_PARAMETER},
        // Reads within the identity EEPROM, I2C on an existing bus segment.
        {"eeprom past its end", true, KSPROPERTY_CAPTURE_EEPROM_READ, G,
         BytesOf(control::EepromReadParameters{120, 0}), Bytes(16), STATUS_INVALID_PARAMETER},
        {"i2c bus 32", true, KSPROPERTY_CAPTURE_I2C_ACCESS, G,
         BytesOf(control::I2cAccessParameters{32, 0x98, 0}), Bytes(4), STATUS_INVALID_PARAMETER},
        // Indexes and codes.
        {"infoframe slot 11", false, KSPROPERTY_CAPTURE_INFOFRAME, G, BytesOf(ULONG{11}), Bytes(31),
         STATUS_INVALID_PARAMETER},
        {"infoframe slot -1", false, KSPROPERTY_CAPTURE_INFOFRAME, G, BytesOf(~ULONG{0}), Bytes(31),
         STATUS_INVALID_PARAMETER},
        {"sampling phase 64",
         false,
         KSPROPERTY_CAPTURE_SAMPLING_PHASE,
         S,
         {},
         Bytes{64},
         STATUS_INVALID_PARAMETER},
        {"colour format 5",
         false,
         KSPROPERTY_CAPTURE_VIDEO_INPUT_COLOR_FORMAT,
         S,
         {},
         BytesOf(LONG{5}),
         STATUS_INVALID_PARAMETER},
        {"quantization 3",
         false,
         KSPROPERTY_CAPTURE_VIDEO_INPUT_QUANTIZATION,
         S,
         {},
         BytesOf(LONG{3}),
         STATUS_INVALID_PARAMETER},
        {"aspect too wide",
         false,
         KSPROPERTY_CAPTURE_VIDEO_INPUT_ASPECT,
         S,
         {},
         Concat({BytesOf(LONG{4096}), BytesOf(LONG{9})}),
         STATUS_INVALID_PARAMETER},
        {"aspect negative",
         false,
         KSPROPERTY_CAPTURE_VIDEO_INPUT_ASPECT,
         S,
         {},
         Concat({BytesOf(LONG{-1}), BytesOf(LONG{9})}),
         STATUS_INVALID_PARAMETER},
        {"preset deinterlace 4",
         false,
         KSPROPERTY_CAPTURE_CAPTURE_PROCESSING_PRESET,
         S,
         {},
         BytesOf(badDeinterlace),
         STATUS_INVALID_PARAMETER},
        {"live colour 5",
         false,
         KSPROPERTY_CAPTURE_PREVIEW_PROCESSING,
         S,
         {},
         BytesOf(badColour),
         STATUS_INVALID_PARAMETER},
        {"osd path unterminated",
         false,
         KSPROPERTY_CAPTURE_CAPTURE_OSD_PRESET,
         S,
         {},
         BytesOf(unterminated),
         STATUS_INVALID_PARAMETER},
        // Lists: every record usable, at most the cap.
        {"timing without duration",
         false,
         KSPROPERTY_CAPTURE_CUSTOM_TIMINGS,
         S,
         {},
         Concat({BytesOf(usable), BytesOf(noDuration)}),
         STATUS_INVALID_PARAMETER},
        {"timing without size",
         false,
         KSPROPERTY_CAPTURE_CUSTOM_TIMINGS,
         S,
         {},
         BytesOf(noSize),
         STATUS_INVALID_PARAMETER},
        {"timings over the cap",
         false,
         KSPROPERTY_CAPTURE_CUSTOM_TIMINGS,
         S,
         {},
         Repeat(BytesOf(usable), 65),
         STATUS_INVALID_PARAMETER},
        {"resolution without width",
         false,
         KSPROPERTY_CAPTURE_CUSTOM_RESOLUTIONS,
         S,
         {},
         BytesOf(control::CustomResolution{0, 600}),
         STATUS_INVALID_PARAMETER},
        {"resolutions over the cap",
         false,
         KSPROPERTY_CAPTURE_CUSTOM_RESOLUTIONS,
         S,
         {},
         Repeat(BytesOf(control::CustomResolution{800, 600}), 65),
         STATUS_INVALID_PARAMETER},
    };

    // Taken before the first request, as the state that each refusal has to leave in place.
    const Bytes settings = SettingsBytes();
    const ULONG revision = ReadRegister(0);
    // The offset is 0x31C, a multiple of four as the register item requires.
    const ULONG clockAlarmHigh = ReadRegister(0x300 + 28);
    for (const Rejection& c : cases) {
        // Names the row in each failure below. The checks are EXPECT, so one bad row does not keep
        // the rest from running.
        SCOPED_TRACE(c.what);
        // Each caller uses the filter it opened itself, so the client and the handle have to be
        // chosen together.
        const Reply r = c.admin ? Send(admin_, adminVideo_, PROPSETID_CAPTURE_DEVICE, c.id, c.kind,
                                       c.parameters, c.data)
                                : Send(user_, video_, PROPSETID_CAPTURE_DEVICE, c.id, c.kind,
                                       c.parameters, c.data);
        EXPECT_EQ(r.status, c.expected);
        // A refused request must not report any bytes, not even for a get that offered a large
        // enough buffer.
        EXPECT_EQ(r.returned, 0u);
        // Compared after every row with the same first snapshot. Once a row changes something,
        // later rows fail as well, so the first failing row is the one to look at.
        EXPECT_EQ(SettingsBytes(), settings);
    }
    // The registers are read only once after the loop, so a difference here does not tell which
    // row made it. The comparison has to stay ahead of the accepted requests below, which do
    // change the device's state.
    EXPECT_EQ(ReadRegister(0), revision);
    EXPECT_EQ(ReadRegister(0x300 + 28), clockAlarmHigh);

    // The same lists within the bounds are taken.
    EXPECT_EQ(Set(KSPROPERTY_CAPTURE_CUSTOM_TIMINGS, Repeat(BytesOf(usable), 64)).status,
              STATUS_SUCCESS);
    // The count read back shows that the whole list was stored, not just that the request returned
    // success.
    EXPECT_EQ(ValueOf<ULONG>(Get(KSPROPERTY_CAPTURE_CUSTOM_TIMING_COUNT, 4).data), 64u);
    // One below the 64 refused in the table, so the two together pin the upper limit.
    EXPECT_EQ(Set(KSPROPERTY_CAPTURE_SAMPLING_PHASE, Bytes{63}).status, STATUS_SUCCESS);
}

// An administrator reaches the registers that a user may not.
TEST_F(ControlRejectionTest, AdministratorReadsRegisters) {
    Open("kauri");
    const Reply r = AdminGet(KSPROPERTY_CAPTURE_REGISTER, 4, BytesOf(ULONG{8}));
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.returned, 4u);
    // Only the low 16 bits are compared. They equal the productId that the device information item
    // reports for this board.
    EXPECT_EQ(ValueOf<ULONG>(r.data) & 0xFFFF, 0x112u);  // the board id
    // The identity EEPROM's first bytes are the serial number.
    const Reply eeprom =
        AdminGet(KSPROPERTY_CAPTURE_EEPROM_READ, 128, BytesOf(control::EepromReadParameters{0, 0}));
    ASSERT_EQ(eeprom.status, STATUS_SUCCESS);
    EXPECT_EQ(eeprom.returned, 128u);
    const std::string serial = system_->board().model().SerialNumber();
    // Compares the first eight characters only. The string is built from a byte range, so it does
    // not depend on a terminator in the EEPROM data.
    EXPECT_EQ(std::string(eeprom.data.begin(), eeprom.data.begin() + 8), serial.substr(0, 8));
    // The user was refused writing this clock in the table above; reading it has to work for both
    // callers.
    const Reply clock = AdminGet(KSPROPERTY_CAPTURE_DEVICE_CLOCK, 8);
    EXPECT_EQ(clock.status, STATUS_SUCCESS);
    // Reading the clock is for everyone.
    EXPECT_EQ(Get(KSPROPERTY_CAPTURE_DEVICE_CLOCK, 8).status, STATUS_SUCCESS);
}

// The stop-control value an administrator stores is written, limited to 1000, when the board
// stops.
TEST_F(ControlRejectionTest, StopControlValueIsWrittenAtStop) {
    Open("kauri");
    // A value over the limit is accepted here and not refused; the limit shows only in what is
    // written at the stop.
    ASSERT_EQ(AdminSet(KSPROPERTY_CAPTURE_STOP_CONTROL_VALUE, BytesOf(ULONG{5000})).status,
              STATUS_SUCCESS);
    // Still -1 after the successful set, which shows that storing the value does not write it to
    // the board.
    EXPECT_EQ(fn().Global().StopControl(), -1);
    // Closed before the stop, which would otherwise leave dead handles. They are zero afterwards,
    // so TearDown does not close them a second time.
    CloseFilters();
    ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
    // The stored 5000 arrives as 1000, the smaller of the value and the limit.
    EXPECT_EQ(fn().Global().StopControl(), 1000);
}

}  // namespace
}  // namespace qn::test
