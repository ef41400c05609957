// Keys: creation, enumeration, deletion with handles open, paths, limits, the hardware key.
#include <gtest/gtest.h>

#include "platform/kernel/src/physical_device.h"
#include "tests/platform/registry/state_fixture.h"

namespace {

using qn::test::DwordBytes;
using qn::test::Handle;
using qn::test::UStr;

// The parent of nearly all keys in these tests; the fixture keeps it open as software_.
constexpr std::u16string_view kSoftware = u"\\Registry\\Machine\\Software";

// Gives each test an open Software key in the state directory of the base fixture.
class RegistryKeysTest : public qn::test::StateDirectoryTest {
  protected:
    void SetUp() override {
        // The base comes first, as the key can only be made once the state directory is there.
        StateDirectoryTest::SetUp();
        software_ = MakeKey(kSoftware);
    }
    void TearDown() override {
        // The handle is closed before the base takes the state directory down, the reverse of
        // SetUp.
        software_.reset();
        StateDirectoryTest::TearDown();
    }

    // The name of the subkey at `index`, or the status.
    static std::u16string SubkeyAt(HANDLE key, ULONG index, NTSTATUS* status = nullptr) {
        // Large enough for any key name: 16 bytes of header and at most 255 characters of 2 bytes
        // come to 526.
        std::vector<uint8_t> buffer(600);
        ULONG needed = 0;
        const NTSTATUS s = ZwEnumerateKey(key, index, KeyBasicInformation, buffer.data(),
                                          static_cast<ULONG>(buffer.size()), &needed);
        if (status != nullptr)
            *status = s;
        // Without success the buffer holds no whole name, so the result is empty and the caller
        // has to look at the status.
        if (s != STATUS_SUCCESS)
            return {};
        KEY_BASIC_INFORMATION header;
        // The fixed part is 16 bytes long and the name follows directly. sizeof would be larger,
        // as the structure also counts the first character of the name and padding.
        std::memcpy(&header, buffer.data(), 16);
        return std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + 16),
                              header.NameLength / 2);
    }

    // Tests that call Reload close this first, so that no key is open across it.
    Handle software_;
};

TEST_F(RegistryKeysTest, CreateTellsWhetherTheKeyIsNewAndNeedsItsParent) {
    ULONG disposition = 0;
    Handle a;
    ASSERT_EQ(CreateKey(a, u"\\Registry\\Machine\\Software\\Model", 0, &disposition),
              STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    Handle b;
    // The same path in other letter case must open the key just made, not make a second one.
    ASSERT_EQ(CreateKey(b, u"\\registry\\machine\\software\\MODEL", 0, &disposition),
              STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // Relative to a key handle, as the channel key is made below the model key.
    Handle channel;
    // The name is relative to the handle in the last argument. Spaces and the comma are part of
    // it; only a backslash separates levels.
    ASSERT_EQ(CreateKey(channel, u"Board 0, Channel 1", 0, &disposition, a.get()), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(KeyPath(channel.get()), u"\\Registry\\Machine\\Software\\Model\\Board 0, Channel 1");
    // Keys are made one level at a time; nothing is made below \Registry itself.
    Handle c;
    // The missing parent is not made on the way, which the OpenKey after it confirms.
    EXPECT_EQ(CreateKey(c, u"\\Registry\\Machine\\Software\\Missing\\Child"),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(OpenKey(c, u"\\Registry\\Machine\\Software\\Missing"), STATUS_OBJECT_NAME_NOT_FOUND);
    // The two refusals differ: directly below \Registry the path is known but closed to new keys,
    // while a path outside \Registry is not found at all.
    EXPECT_EQ(CreateKey(c, u"\\Registry\\Hive"), STATUS_ACCESS_DENIED);
    EXPECT_EQ(CreateKey(c, u"\\Elsewhere\\Key"), STATUS_OBJECT_NAME_NOT_FOUND);
    // The new keys are in the file.
    a.reset();
    // All handles are closed before Reload, so the open that follows can only find the key through
    // the file.
    b.reset();
    channel.reset();
    software_.reset();
    ASSERT_EQ(plat::registry::Reload(), STATUS_SUCCESS);
    EXPECT_EQ(OpenKey(c, u"\\Registry\\Machine\\Software\\Model\\Board 0, Channel 1"),
              STATUS_SUCCESS);
}

// Builds a volatile and a lasting key side by side and lets Reload play the restart: only the
// lasting one may come back.
TEST_F(RegistryKeysTest, VolatileKeysLastUntilTheRestart) {
    Handle runtime;
    ASSERT_EQ(CreateKey(runtime, u"Runtime", REG_OPTION_VOLATILE, nullptr, software_.get()),
              STATUS_SUCCESS);
    ASSERT_EQ(SetValue(runtime.get(), u"Seen", REG_DWORD, DwordBytes(1)), STATUS_SUCCESS);
    Handle child;
    // A lasting key below a volatile one is refused, since after a restart its parent would be
    // gone.
    EXPECT_EQ(CreateKey(child, u"Lasting", 0, nullptr, runtime.get()),
              STATUS_CHILD_MUST_BE_VOLATILE);
    ASSERT_EQ(CreateKey(child, u"AlsoVolatile", REG_OPTION_VOLATILE, nullptr, runtime.get()),
              STATUS_SUCCESS);
    Handle lasting;
    ASSERT_EQ(CreateKey(lasting, u"Lasting", 0, nullptr, software_.get()), STATUS_SUCCESS);
    // Making the lasting key does not disturb the volatile one, whose value stays readable until
    // the restart.
    EXPECT_EQ(QueryValue(runtime.get(), u"Seen").status, STATUS_SUCCESS);
    runtime.reset();
    child.reset();
    lasting.reset();
    software_.reset();
    ASSERT_EQ(plat::registry::Reload(), STATUS_SUCCESS);
    Handle key;
    EXPECT_EQ(OpenKey(key, u"\\Registry\\Machine\\Software\\Runtime"),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(OpenKey(key, u"\\Registry\\Machine\\Software\\Lasting"), STATUS_SUCCESS);
}

TEST_F(RegistryKeysTest, EnumerationListsSubkeysInNameOrderThenEnds) {
    // Made out of order and in mixed case. Sorting by plain character codes would put "Longest
    // name" before "b"; the expected order A, b, c, Longest name ignores case.
    for (const char16_t* name : {u"b", u"A", u"c", u"Longest name"}) {
        Handle k;
        ASSERT_EQ(CreateKey(k, name, 0, nullptr, software_.get()), STATUS_SUCCESS);
    }
    // Ten bytes, so that this value and not the 4-byte dword sets MaxValueDataLen.
    ASSERT_EQ(SetValue(software_.get(), u"First", REG_BINARY, std::vector<uint8_t>(10)),
              STATUS_SUCCESS);
    ASSERT_EQ(SetValue(software_.get(), u"Second value", REG_DWORD, DwordBytes(1)), STATUS_SUCCESS);
    EXPECT_EQ(SubkeyAt(software_.get(), 0), u"A");
    EXPECT_EQ(SubkeyAt(software_.get(), 1), u"b");
    EXPECT_EQ(SubkeyAt(software_.get(), 2), u"c");
    EXPECT_EQ(SubkeyAt(software_.get(), 3), u"Longest name");
    NTSTATUS status;
    // With four subkeys the valid indexes are 0 to 3; the first one past them ends a caller's
    // loop.
    SubkeyAt(software_.get(), 4, &status);
    EXPECT_EQ(status, STATUS_NO_MORE_ENTRIES);

    KEY_FULL_INFORMATION full{};
    ULONG needed = 0;
    ASSERT_EQ(ZwQueryKey(software_.get(), KeyFullInformation, &full, sizeof full, &needed),
              STATUS_SUCCESS);
    // The fixed part of the structure: an 8-byte time and nine 4-byte fields. The key has no
    // class, so nothing is added.
    EXPECT_EQ(needed, 44u);
    EXPECT_EQ(full.SubKeys, 4u);
    // Lengths are in bytes: "Longest name" and "Second value" both have 12 characters, hence 24.
    EXPECT_EQ(full.MaxNameLen, 24u);
    EXPECT_EQ(full.Values, 2u);
    EXPECT_EQ(full.MaxValueNameLen, 24u);
    EXPECT_EQ(full.MaxValueDataLen, 10u);
    KEY_BASIC_INFORMATION basic{};
    // The structure has room for the 16-byte header but not for the 16 bytes of "Software" after
    // it. The call reports the overflow, still fills in the header and gives the full size in
    // `needed`.
    EXPECT_EQ(ZwQueryKey(software_.get(), KeyBasicInformation, &basic, sizeof basic, &needed),
              STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(needed, 16u + 16u);
    EXPECT_EQ(basic.NameLength, 16u);  // "Software": the key's own name, not its path
    EXPECT_GT(basic.LastWriteTime.QuadPart, 0);
}

TEST_F(RegistryKeysTest, DeletedKeyAnswersKeyDeletedOnEveryHandle) {
    Handle first;
    ASSERT_EQ(CreateKey(first, u"Doomed", 0, nullptr, software_.get()), STATUS_SUCCESS);
    ASSERT_EQ(SetValue(first.get(), u"Value", REG_DWORD, DwordBytes(1)), STATUS_SUCCESS);
    Handle second;
    // A second handle to the same key, opened in other letter case, shows that deletion acts on
    // the key and not on the one handle used for it.
    ASSERT_EQ(OpenKey(second, u"\\Registry\\Machine\\Software\\doomed"), STATUS_SUCCESS);
    // A key with subkeys, and the fixed keys, stay.
    EXPECT_EQ(ZwDeleteKey(software_.get()), STATUS_CANNOT_DELETE);
    // The root and its two hives cannot be deleted through any handle, however it was opened.
    for (const char16_t* fixed : {u"\\Registry", u"\\Registry\\Machine", u"\\Registry\\User"}) {
        Handle k;
        ASSERT_EQ(OpenKey(k, fixed), STATUS_SUCCESS);
        EXPECT_EQ(ZwDeleteKey(k.get()), STATUS_CANNOT_DELETE);
    }

    ASSERT_EQ(ZwDeleteKey(first.get()), STATUS_SUCCESS);
    // Both handles stay open, but each operation through them must answer that the key is deleted,
    // including a second delete and making a child.
    for (HANDLE h : {first.get(), second.get()}) {
        uint8_t buffer[64];
        ULONG needed;
        Handle child;
        EXPECT_EQ(QueryValue(h, u"Value").status, STATUS_KEY_DELETED);
        EXPECT_EQ(SetValue(h, u"Value", REG_DWORD, DwordBytes(2)), STATUS_KEY_DELETED);
        EXPECT_EQ(ZwQueryKey(h, KeyNameInformation, buffer, 64, &needed), STATUS_KEY_DELETED);
        EXPECT_EQ(ZwEnumerateKey(h, 0, KeyBasicInformation, buffer, 64, &needed),
                  STATUS_KEY_DELETED);
        EXPECT_EQ(CreateKey(child, u"Child", 0, nullptr, h), STATUS_KEY_DELETED);
        EXPECT_EQ(ZwDeleteKey(h), STATUS_KEY_DELETED);
        EXPECT_EQ(ZwFlushKey(h), STATUS_KEY_DELETED);
    }
    // A key made again under the same name is a new, empty key; the old handles stay dead.
    Handle again;
    ULONG disposition = 0;
    // The name is free again at once. The old handles do not move over to the new key, as the two
    // queries below show.
    ASSERT_EQ(CreateKey(again, u"Doomed", 0, &disposition, software_.get()), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(QueryValue(again.get(), u"Value").status, STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(QueryValue(first.get(), u"Value").status, STATUS_KEY_DELETED);
    // Deleted once more, so that after the Reload the name can only be found if a deletion failed
    // to reach the file.
    ASSERT_EQ(ZwDeleteKey(again.get()), STATUS_SUCCESS);
    first.reset();
    second.reset();
    again.reset();
    software_.reset();
    ASSERT_EQ(plat::registry::Reload(), STATUS_SUCCESS);
    EXPECT_EQ(OpenKey(again, u"\\Registry\\Machine\\Software\\Doomed"),
              STATUS_OBJECT_NAME_NOT_FOUND);
}

// A deletion that cannot be saved must be undone in memory too, or the registry and its file would
// disagree.
TEST_F(RegistryKeysTest, FailedSaveOfADeletionKeepsTheKey) {
    Handle key;
    ASSERT_EQ(CreateKey(key, u"Kept", 0, nullptr, software_.get()), STATUS_SUCCESS);
    // Armed for a single save, the one made by the deletion; the SetValue after it succeeds.
    plat::faults::Arm(plat::registry::kFaultSave, 0, 1);
    EXPECT_EQ(ZwDeleteKey(key.get()), STATUS_REGISTRY_IO_FAILED);
    // Works through the same handle, so the key has not been marked as deleted; the next check
    // finds it still listed below its parent.
    EXPECT_EQ(SetValue(key.get(), u"StillThere", REG_DWORD, DwordBytes(1)), STATUS_SUCCESS);
    EXPECT_EQ(SubkeyAt(software_.get(), 0), u"Kept");
}

// Runs a table of calls, most of them wrong in one way, and compares the status of each.
TEST_F(RegistryKeysTest, BadPathsAndHandlesGiveStatuses) {
    UStr good(u"\\Registry\\Machine\\Software");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, good.get(), OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    // Each copy of the good attributes differs in one field, so the status can only come from that
    // field.
    OBJECT_ATTRIBUTES wrongSize = attributes;
    wrongSize.Length = 4;
    // Length says 52 bytes, for 26 characters, but the buffer is declared to hold only 4.
    UNICODE_STRING pastItsBuffer{good.get()->Length, 4, good.get()->Buffer};
    OBJECT_ATTRIBUTES pastAttributes = attributes;
    pastAttributes.ObjectName = &pastItsBuffer;
    OBJECT_ATTRIBUTES noName = attributes;
    noName.ObjectName = nullptr;
    HANDLE handle = nullptr;
    Handle key;
    // The longest name allowed. The table has it next to one of 256 characters, so both sides of
    // the limit are tested.
    const std::u16string longest(255, u'k');
    struct Case {
        const char* what;
        // A function, so that the call is made in the loop and not while the table is built.
        std::function<NTSTATUS()> call;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"null handle pointer", [&] { return ZwOpenKey(nullptr, KEY_READ, &attributes); },
         STATUS_INVALID_PARAMETER},
        {"null attributes", [&] { return ZwOpenKey(&handle, KEY_READ, nullptr); },
         STATUS_INVALID_PARAMETER},
        {"attributes of the wrong size", [&] { return ZwOpenKey(&handle, KEY_READ, &wrongSize); },
         STATUS_INVALID_PARAMETER},
        {"name longer than its buffer",
         [&] { return ZwOpenKey(&handle, KEY_READ, &pastAttributes); }, STATUS_INVALID_PARAMETER},
        {"no name and no root", [&] { return ZwOpenKey(&handle, KEY_READ, &noName); },
         STATUS_OBJECT_NAME_INVALID},
        {"relative path without root", [&] { return OpenKey(key, u"Registry\\Machine"); },
         STATUS_OBJECT_PATH_SYNTAX_BAD},
        {"absolute path below a root",
         [&] { return OpenKey(key, u"\\Registry", KEY_READ, software_.get()); },
         STATUS_OBJECT_PATH_SYNTAX_BAD},
        {"doubled backslash", [&] { return OpenKey(key, u"\\Registry\\\\Machine"); },
         STATUS_OBJECT_NAME_INVALID},
        {"trailing backslash", [&] { return OpenKey(key, u"\\Registry\\Machine\\"); },
         STATUS_OBJECT_NAME_INVALID},
        {"key name of 256 characters",
         [&] { return CreateKey(key, std::u16string(256, u'k'), 0, nullptr, software_.get()); },
         STATUS_OBJECT_NAME_INVALID},
        {"key name of 255 characters",
         [&] { return CreateKey(key, longest, 0, nullptr, software_.get()); }, STATUS_SUCCESS},
        {"terminator counted into the name",
         [&] { return CreateKey(key, std::u16string(u"Name\0", 5), 0, nullptr, software_.get()); },
         STATUS_OBJECT_NAME_INVALID},
        {"unknown create option",
         [&] { return CreateKey(key, u"X", 0x100, nullptr, software_.get()); },
         STATUS_INVALID_PARAMETER},
        {"symbolic link",
         [&] { return CreateKey(key, u"X", REG_OPTION_CREATE_LINK, nullptr, software_.get()); },
         STATUS_NOT_SUPPORTED},
        {"root that is no handle",
         [&] { return OpenKey(key, u"X", KEY_READ, reinterpret_cast<HANDLE>(0x7FFF0)); },
         STATUS_INVALID_HANDLE},
        {"query key: null result length",
         [&] { return ZwQueryKey(software_.get(), KeyNameInformation, nullptr, 0, nullptr); },
         STATUS_INVALID_PARAMETER},
        {"query key: node records are not offered",
         [&] {
             // A valid place for the length, so that the refusal must come from the information
             // class.
             ULONG needed;
             return ZwQueryKey(software_.get(), KeyNodeInformation, nullptr, 0, &needed);
         },
         STATUS_INVALID_PARAMETER},
        {"enumerate keys: names are not offered",
         [&] {
             ULONG needed;
             return ZwEnumerateKey(software_.get(), 0, KeyNameInformation, nullptr, 0, &needed);
         },
         STATUS_INVALID_PARAMETER},
        {"delete: closed handle", [&] { return ZwDeleteKey(reinterpret_cast<HANDLE>(0x7FFF0)); },
         STATUS_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.status) << c.what;
        // Closes what a successful case opened, so that each case starts with an empty handle.
        key.reset();
    }
    // The failing ZwOpenKey calls in the table that were given this variable have left it null.
    EXPECT_EQ(handle, nullptr);
}

// Keys deeper than 512 levels or with paths longer than a counted string can hold would not
// load back, so they are never made. Volatile keys keep the test quick (nothing is saved).
TEST_F(RegistryKeysTest, KeysBeyondTheStoreLimitsAreRefused) {
    // Keeps every handle open, because `parent` is a bare handle that stays valid only as long as
    // its owner here.
    std::vector<Handle> chain;
    Handle machine;
    ASSERT_EQ(OpenKey(machine, u"\\Registry\\Machine"), STATUS_SUCCESS);
    HANDLE parent = machine.get();
    // Makes 511 keys, levels 2 to 512, each below the one before. The next, level 513, must be
    // refused.
    for (int depth = 2; depth <= 512; ++depth) {  // Machine is level 1
        Handle next;
        ASSERT_EQ(CreateKey(next, u"d", REG_OPTION_VOLATILE, nullptr, parent), STATUS_SUCCESS)
            << depth;
        parent = next.get();
        chain.push_back(std::move(next));
    }
    Handle tooDeep;
    EXPECT_EQ(CreateKey(tooDeep, u"d", REG_OPTION_VOLATILE, nullptr, parent),
              STATUS_OBJECT_NAME_INVALID);

    // \Registry\Machine is 17 characters; each 255-character level adds 256.
    const std::u16string name(255, u'n');
    // Starts again from Machine, so this second chain is only 128 levels deep and meets the length
    // limit, not the depth limit.
    parent = machine.get();
    // After 127 levels the path has 17 + 127 * 256 = 32529 characters. One more level would make
    // 32785, over the 32767 that fit a counted string with its 16-bit length in bytes.
    for (int level = 1; level <= 127; ++level) {
        Handle next;
        ASSERT_EQ(CreateKey(next, name, REG_OPTION_VOLATILE, nullptr, parent), STATUS_SUCCESS)
            << level;
        parent = next.get();
        chain.push_back(std::move(next));
    }
    Handle tooLong;
    EXPECT_EQ(CreateKey(tooLong, name, REG_OPTION_VOLATILE, nullptr, parent),
              STATUS_OBJECT_NAME_INVALID);
    // Also shows that a path this close to the limit can still be asked for in full.
    EXPECT_EQ(KeyPath(parent).size(), 17u + 127 * 256);
}

TEST_F(RegistryKeysTest, DeviceHardwareKeyLivesBelowTheInstancePath) {
    // The device object only points to this, so it has to outlive the calls made with the device.
    plat::detail::PhysicalDeviceInfo info;
    info.instancePath = u"PCI\\VEN_1CD7&DEV_0010&SUBSYS_00011CD7\\4&2d8a5c1&0&0008";
    DEVICE_OBJECT pdo{};
    pdo.PlatformExtra = &info;
    HANDLE handle = nullptr;
    // The test has made none of the keys on this path, so the call has to make the missing levels
    // itself, unlike ZwCreateKey.
    ASSERT_EQ(IoOpenDeviceRegistryKey(&pdo, PLUGPLAY_REGKEY_DEVICE, 0x2001F, &handle),
              STATUS_SUCCESS);
    // Takes over the bare handle and closes it at the end of the test, so `handle` can be used
    // again for the next call.
    Handle hardware(handle);
    const std::u16string path = KeyPath(hardware.get());
    EXPECT_EQ(
        path,
        u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\PCI\\VEN_1CD7&DEV_0010&SUBSYS_"
        u"00011CD7\\4&2d8a5c1&0&0008\\Device Parameters");
    // The device start derives the instance path from this name: drop the last component and
    // keep what follows the third backslash from the end.
    const std::u16string parent = path.substr(0, path.rfind(u'\\'));
    size_t cut = parent.size();
    // Each step searches to the left of the last backslash found. The instance path has two
    // backslashes of its own, so the third from the end is the one just before "PCI", and the text
    // after it is the whole instance path.
    for (int i = 0; i < 3; ++i)
        cut = parent.rfind(u'\\', cut - 1);
    EXPECT_EQ(parent.substr(cut + 1), info.instancePath);

    ASSERT_EQ(SetValue(hardware.get(), u"Seen", REG_DWORD, DwordBytes(3)), STATUS_SUCCESS);
    // A second open must reach the same key and not make a fresh one: the value written through
    // the first handle is there.
    ASSERT_EQ(IoOpenDeviceRegistryKey(&pdo, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &handle),
              STATUS_SUCCESS);
    Handle again(handle);
    EXPECT_EQ(QueryValue(again.get(), u"Seen").data, DwordBytes(3));

    // Two devices without a place in the registry: one has no extra data at all, the other has it
    // with an empty instance path. Both get the same status.
    DEVICE_OBJECT bare{};
    plat::detail::PhysicalDeviceInfo noPath;
    DEVICE_OBJECT withoutPath{};
    withoutPath.PlatformExtra = &noPath;
    EXPECT_EQ(IoOpenDeviceRegistryKey(&bare, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &handle),
              STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(IoOpenDeviceRegistryKey(&withoutPath, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &handle),
              STATUS_INVALID_DEVICE_REQUEST);
    // The driver key is a known type that is not offered, while 0x40 in the next call is not
    // accepted as a type; the statuses keep the two apart.
    EXPECT_EQ(IoOpenDeviceRegistryKey(&pdo, PLUGPLAY_REGKEY_DRIVER, KEY_READ, &handle),
              STATUS_NOT_SUPPORTED);
    EXPECT_EQ(IoOpenDeviceRegistryKey(&pdo, 0x40, KEY_READ, &handle), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(IoOpenDeviceRegistryKey(&pdo, PLUGPLAY_REGKEY_DEVICE, KEY_READ, nullptr),
              STATUS_INVALID_PARAMETER);
    // The variable still held the handle from the second open, so null here means that the refused
    // calls clear it. The key itself stays open, as `again` owns that handle.
    EXPECT_EQ(handle, nullptr);
}

}  // namespace
