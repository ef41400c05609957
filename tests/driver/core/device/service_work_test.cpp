// The device's service thread on a running device: mailbox commands reach channel 0's input object
// and the settings, and the settings they change are saved to the channel's key.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "driver/core/device/capture_device.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/ustring.h"
#include "tests/driver/core/device/device_fixture.h"

namespace qn::test {
namespace {

constexpr int kBoardIndex = 2;

// A DWORD of the board's channel key; empty when it is not there.
std::optional<ULONG> ChannelDword(const char16_t* name) {
    const std::u16string path =
        u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QNLumenvector\\"
        u"Lumenvector Kauri\\Board 2, Channel 0";
    HANDLE key = nullptr;
    if (plat::registry::CreateKeyPath(path, KEY_ALL_ACCESS, &key) != STATUS_SUCCESS)
        return std::nullopt;
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    UCHAR buffer[64] = {};
    ULONG length = 0;
    const NTSTATUS status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer,
                                            sizeof buffer, &length);
    ZwClose(key);
    const auto* info = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer);
    if (status != STATUS_SUCCESS || info->Type != REG_DWORD || info->DataLength != 4)
        return std::nullopt;
    ULONG value = 0;
    std::memcpy(&value, info->Data, 4);
    return value;
}

class ServiceWorkTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        qn::system::SystemOptions options;
        options.board.boardIndex = kBoardIndex;
        ASSERT_NE(Make("kauri", options), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    }
    NTSTATUS Post(ULONG code, PVOID argument = nullptr, ULONG64 length = 0, ULONG64 value = 0) {
        return device().Mailbox().PostCommand(code, argument, length, value);
    }
};

// Commands that read or take a record check the caller's buffer; a code that is not a command,
// and a timing the input does not take, are refused.
TEST_F(ServiceWorkTest, CommandsCheckTheirArguments) {
    UCHAR small[2] = {};
    TimingRecord timing{};
    struct Case {
        const char* what;
        ULONG code;
        PVOID argument;
        ULONG64 length;
        NTSTATUS expected;
    };
    const Case cases[] = {
        {"scanning without a byte", 2, nullptr, 0, STATUS_INVALID_PARAMETER},
        {"video input into two bytes", 5, small, sizeof small, STATUS_INVALID_PARAMETER},
        {"audio input without a buffer", 7, nullptr, 4, STATUS_INVALID_PARAMETER},
        {"alignment without a byte", 10, nullptr, 0, STATUS_INVALID_PARAMETER},
        {"phase without a byte", 11, nullptr, 0, STATUS_INVALID_PARAMETER},
        {"timing shorter than a record", 12, small, sizeof small, STATUS_INVALID_PARAMETER},
        {"timing the HDMI input does not take", 12, &timing, sizeof timing,
         STATUS_INVALID_PARAMETER},
        {"custom timing shorter than a record", 13, small, sizeof small, STATUS_INVALID_PARAMETER},
        {"not a command", 17, nullptr, 0, STATUS_INVALID_DEVICE_REQUEST},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Post(c.code, c.argument, c.length), c.expected) << c.what;
}

// Selecting the video input goes to the input object and into the settings, and a pass of the
// thread later the setting is in the registry; reading it back gives what the input reports.
TEST_F(ServiceWorkTest, SelectionReachesTheInputAndTheRegistry) {
    ULONG count = 0;
    const InputSourceCode* inputs = device().Input(0)->GetVideoInputs(&count);
    ASSERT_GT(count, 0u);
    const InputSourceCode chosen = inputs[count - 1];
    ASSERT_EQ(Post(4, nullptr, 0, chosen), STATUS_SUCCESS);
    ULONG current = 0;
    ASSERT_EQ(Post(5, &current, sizeof current), STATUS_SUCCESS);
    EXPECT_EQ(current, chosen);
    UCHAR scanning = 0xFF;
    ASSERT_EQ(Post(2, &scanning, 1), STATUS_SUCCESS);
    EXPECT_EQ(scanning, 0);
    Advance(100 * kMillisecond);
    EXPECT_FALSE(device().Settings().SettingsDirty());
    EXPECT_EQ(ChannelDword(u"VideoInputSource"), chosen);
    // A count of timing candidates comes back in the length: none for an HDMI input.
    TimingRecord candidates[4] = {};
    MailboxCommand command;
    command.Code = 14;
    command.Argument = candidates;
    command.Length = sizeof candidates;
    ASSERT_EQ(device().Mailbox().PostCommand(command), STATUS_SUCCESS);
    EXPECT_EQ(command.Length, 0u);
}

}  // namespace
}  // namespace qn::test
