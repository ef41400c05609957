// Values: typed data through a restart, query buffer rules, names, enumeration, bad input.
#include <gtest/gtest.h>

#include "platform/kernel/host/faults.h"
#include "tests/platform/registry/state_fixture.h"

namespace {

using qn::test::Bytes;
using qn::test::DwordBytes;
using qn::test::Handle;
using qn::test::SzBytes;
using qn::test::UStr;

// Most tests share this key path. MakeKey on it also works when the key already exists, and leaves
// the values it holds in place, which the group test relies on after its reload.
constexpr std::u16string_view kService =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QNLumenvector";

class RegistryValuesTest : public qn::test::StateDirectoryTest {};

// The type is a plain ULONG and the data plain bytes, so an entry can pair a type with data that
// does not fit it, or use a number that has no REG_ name.
struct TypedValue {
    std::u16string name;
    ULONG type;
    std::vector<uint8_t> data;
};

// The order of this list is part of the test: position i here must be enumeration index i after
// the reload. No two names may differ only in case, because the second would replace the first and
// shift every index after it.
std::vector<TypedValue> EveryKindOfValue() {
    // One byte of each value from 0 to 255. The counter is an int because a uint8_t would wrap to
    // 0 before it reached 256.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    // 1 << 20 is 1,048,576 bytes, exactly the largest size accepted. BadValueArgumentsGiveStatuses
    // shows that one byte more is refused.
    std::vector<uint8_t> largest(1 << 20);
    // The pattern starts 3, 10, 17 and wraps modulo 256: i = 36 gives 255 and i = 37 gives 6. As 7
    // is odd, all 256 byte values occur before it repeats, so data shifted by fewer than 256 bytes
    // would not compare equal.
    for (size_t i = 0; i < largest.size(); ++i)
        largest[i] = static_cast<uint8_t>(i * 7 + 3);
    // Many entries break what their type suggests: a two-byte REG_DWORD, strings with no
    // terminator, an odd length or no bytes at all, a NUL in the middle, and a surrogate without
    // its partner, which has no valid UTF-8 form. Several names and strings contain quotes,
    // backslashes, brackets, line breaks or a leading semicolon, so they must not be taken for
    // structure when the store is read back.
    return {
        {u"FanDuty", REG_DWORD, DwordBytes(0xDEADBEEF)},
        {u"ShortDword", REG_DWORD, Bytes({1, 2})},
        {u"VideoFilterName", REG_SZ, SzBytes(u"Video %c (%b %n)")},
        {u"JustTheTerminator", REG_SZ, SzBytes(u"")},
        {u"EmptySz", REG_SZ, {}},
        {u"Unterminated", REG_SZ, Bytes({'a', 0, 'b', 0})},
        {u"OddLengthSz", REG_SZ, Bytes({'a', 0, 'b'})},
        {u"InnerNul", REG_SZ, SzBytes(std::u16string(u"a\0b", 3))},
        {u"LineBreak", REG_SZ, SzBytes(u"one\r\ntwo")},
        {u"LoneSurrogate", REG_SZ, SzBytes(std::u16string(1, char16_t(0xD800)))},
        {u"Path", REG_SZ, SzBytes(u"C:\\Osd\\\"quoted\" \\")},
        {u"Wide text", REG_SZ, SzBytes(u"Größe \u5024 \U0001D11E")},
        {u"EDIDData", REG_BINARY, all},
        {u"EmptyBinary", REG_BINARY, {}},
        {u"OddBinary", REG_BINARY, Bytes({0xAB, 0xCD, 0xEF})},
        {u"Expand", REG_EXPAND_SZ, SzBytes(u"%SystemRoot%\\x")},
        {u"Multi", REG_MULTI_SZ, Bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})},
        {u"Qword", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {u"None", REG_NONE, {}},
        {u"Raw type", 0xFFFFFFFF, Bytes({9})},
        {u"", REG_SZ, SzBytes(u"the default value")},
        {u"Quote\"and\\backslash]=@", REG_DWORD, DwordBytes(7)},
        {u"\u00c4rger \u00fcber \U0001F600", REG_BINARY, Bytes({1})},
        {u"[\\Registry\\Machine\\Fake]", REG_DWORD, DwordBytes(1)},
        {u"; end of store", REG_DWORD, DwordBytes(2)},
        // Last, so that only one save carries the megabyte.
        {u"Largest", REG_BINARY, largest},
    };
}

// Writes the whole list, reloads the registry and then checks each value twice: by name for its
// type and data, and by index for its position and spelling.
TEST_F(RegistryValuesTest, EveryTypeOfValueSurvivesARestartExactly) {
    const auto values = EveryKindOfValue();
    {
        // This handle lives only in the inner block. Reload returns STATUS_INVALID_DEVICE_STATE
        // while a handle is open, so it has to be closed first.
        Handle key = MakeKey(kService);
        for (const auto& v : values) {
            ASSERT_EQ(SetValue(key.get(), v.name, v.type, v.data), STATUS_SUCCESS)
                << plat::unicode::ToUtf8(v.name);
        }
    }
    ASSERT_EQ(plat::registry::Reload(), STATUS_SUCCESS);
    // A successful status is not enough here: the load must not have been marked corrupt either.
    // The recorded problems are printed if it was.
    EXPECT_FALSE(plat::registry::LastLoad().corrupt)
        << ::testing::PrintToString(plat::registry::LastLoad().problems);
    Handle key;
    ASSERT_EQ(OpenKey(key, kService), STATUS_SUCCESS);
    for (size_t i = 0; i < values.size(); ++i) {
        const auto& v = values[i];
        SCOPED_TRACE(plat::unicode::ToUtf8(v.name));
        const Read read = QueryValue(key.get(), v.name);
        ASSERT_EQ(read.status, STATUS_SUCCESS);
        EXPECT_EQ(read.type, v.type);
        EXPECT_TRUE(read.data == v.data);
        // Values come back in the order they were added, with their names as written.
        std::vector<uint8_t> buffer(64 * 1024);
        ULONG needed = 0;
        // The basic record holds the name but not the data, so 64 KiB is ample even for the
        // megabyte value.
        ASSERT_EQ(ZwEnumerateValueKey(key.get(), static_cast<ULONG>(i), KeyValueBasicInformation,
                                      buffer.data(), static_cast<ULONG>(buffer.size()), &needed),
                  STATUS_SUCCESS);
        KEY_VALUE_BASIC_INFORMATION header;
        // Only the three leading ULONGs are copied: title index, type and name length, 12 bytes
        // together. The structure itself is larger because it ends in a one-character name array,
        // so its sizeof would be the wrong count.
        std::memcpy(&header, buffer.data(), 12);
        // The name follows the fixed part without a terminator, so its length must come from the
        // header. NameLength counts bytes, and halving it gives UTF-16 units.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + 12),
                                 header.NameLength / 2),
                  v.name);
    }
}

// Every record kind, asked with buffers of every interesting size: the size needed is always
// reported, a buffer that misses the fixed part is too small, one that holds the fixed part
// but not the rest overflows with only the fixed part written.
TEST_F(RegistryValuesTest, QueryBuffersFollowTheFixedPartRule) {
    Handle key = MakeKey(kService);
    ASSERT_EQ(SetValue(key.get(), u"Value", REG_BINARY, Bytes({1, 2, 3, 4, 5, 6, 7, 8})),
              STATUS_SUCCESS);
    // Name "Value" is 10 bytes; full records put the data at 20 + 10 rounded up to 4 = 32.
    struct Case {
        KEY_VALUE_INFORMATION_CLASS kind;
        ULONG length;
        NTSTATUS status;
    };
    // The lengths sit at the edges of each record. The partial record is 12 + 8 data bytes = 20,
    // the basic one 12 + 10 name bytes = 22, and the full one 32 + 8 = 40. Length 100 checks that
    // spare room changes nothing.
    const Case cases[] = {
        {KeyValuePartialInformation, 0, STATUS_BUFFER_TOO_SMALL},
        {KeyValuePartialInformation, 11, STATUS_BUFFER_TOO_SMALL},
        {KeyValuePartialInformation, 12, STATUS_BUFFER_OVERFLOW},
        {KeyValuePartialInformation, 19, STATUS_BUFFER_OVERFLOW},
        {KeyValuePartialInformation, 20, STATUS_SUCCESS},
        {KeyValuePartialInformation, 100, STATUS_SUCCESS},
        {KeyValueBasicInformation, 11, STATUS_BUFFER_TOO_SMALL},
        {KeyValueBasicInformation, 12, STATUS_BUFFER_OVERFLOW},
        {KeyValueBasicInformation, 22, STATUS_SUCCESS},
        {KeyValueFullInformation, 19, STATUS_BUFFER_TOO_SMALL},
        {KeyValueFullInformation, 20, STATUS_BUFFER_OVERFLOW},
        {KeyValueFullInformation, 39, STATUS_BUFFER_OVERFLOW},
        {KeyValueFullInformation, 40, STATUS_SUCCESS},
    };
    // Total bytes for this value in each record kind. Every case expects this figure in needed,
    // even when the buffer has length 0.
    const std::map<KEY_VALUE_INFORMATION_CLASS, ULONG> sizes = {{KeyValuePartialInformation, 20},
                                                                {KeyValueBasicInformation, 22},
                                                                {KeyValueFullInformation, 40}};
    // Size of the part before the variable data: three ULONGs for the partial and basic records,
    // five for the full one.
    const std::map<KEY_VALUE_INFORMATION_CLASS, size_t> fixed = {{KeyValuePartialInformation, 12},
                                                                 {KeyValueBasicInformation, 12},
                                                                 {KeyValueFullInformation, 20}};
    UStr name(u"Value");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "class " << c.kind << ", length " << c.length);
        // The buffer is 128 bytes while the longest length passed is 100, so a write beyond the
        // stated length still lands inside the vector, where the 0xCC check can see it.
        std::vector<uint8_t> buffer(128, 0xCC);
        ULONG needed = 0;
        EXPECT_EQ(ZwQueryValueKey(key.get(), name.get(), c.kind, buffer.data(), c.length, &needed),
                  c.status);
        EXPECT_EQ(needed, sizes.at(c.kind));
        // Works out how many leading bytes the call may have touched. A partial query with length
        // 19 overflows, so only bytes 0 to 11 may change although seven data bytes would have
        // fitted. With length 100 it succeeds, and bytes 20 onwards must still be 0xCC.
        const size_t written = c.status == STATUS_SUCCESS           ? needed
                               : c.status == STATUS_BUFFER_OVERFLOW ? fixed.at(c.kind)
                                                                    : 0;
        for (size_t i = written; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xCC) << i;
        // Nothing was written in this case, so there are no fields to read.
        if (c.status == STATUS_BUFFER_TOO_SMALL)
            continue;
        ULONG type;
        // The type is the second ULONG in all three record kinds, so one offset serves them all.
        std::memcpy(&type, buffer.data() + 4, 4);
        EXPECT_EQ(type, REG_BINARY);
        if (c.kind == KeyValuePartialInformation) {
            KEY_VALUE_PARTIAL_INFORMATION partial;
            std::memcpy(&partial, buffer.data(), 12);
            // The length describes the whole value even on overflow, when none of the data was
            // copied.
            EXPECT_EQ(partial.DataLength, 8u);
            if (c.status == STATUS_SUCCESS) {
                // Data starts at offset 12, so this is its eighth and last byte.
                EXPECT_EQ(buffer[12 + 7], 8);
            }
        } else if (c.kind == KeyValueFullInformation) {
            KEY_VALUE_FULL_INFORMATION full;
            std::memcpy(&full, buffer.data(), 20);
            // The offset is filled in on overflow too, though the data it points to is then
            // absent.
            EXPECT_EQ(full.DataOffset, 32u);
            EXPECT_EQ(full.DataLength, 8u);
            EXPECT_EQ(full.NameLength, 10u);
            if (c.status == STATUS_SUCCESS) {
                EXPECT_EQ(buffer[32], 1);
                // The name starts right after the 20 fixed bytes. 'V' is the low byte of its first
                // UTF-16 unit, which is stored first.
                EXPECT_EQ(buffer[20], 'V');
            }
        } else {
            ULONG nameLength;
            // In the basic record the name length is the third ULONG, at offset 8, and gives the
            // full 10 bytes even when the name was not copied.
            std::memcpy(&nameLength, buffer.data() + 8, 4);
            EXPECT_EQ(nameLength, 10u);
        }
    }
}

TEST_F(RegistryValuesTest, NamesMatchWithoutRegardToCaseAndKeepTheirCase) {
    Handle created = MakeKey(u"\\Registry\\Machine\\Software\\Gr\u00f6\u00dfeKey");
    ASSERT_EQ(SetValue(created.get(), u"FanDuty", REG_DWORD, DwordBytes(1)), STATUS_SUCCESS);
    Handle key;
    // The path differs from the created one in ASCII letters and in ö against Ö, so matching has
    // to fold more than ASCII. The ß is the same in both.
    ASSERT_EQ(OpenKey(key, u"\\REGISTRY\\machine\\SOFTWARE\\GR\u00d6\u00dfekey"), STATUS_SUCCESS);
    EXPECT_EQ(QueryValue(key.get(), u"FANDUTY").data, DwordBytes(1));
    // Writing under another case replaces the value and keeps its first spelling.
    ASSERT_EQ(SetValue(key.get(), u"fanduty", REG_DWORD, DwordBytes(2)), STATUS_SUCCESS);
    // Read through the other handle: both handles refer to one key, so the write made under a
    // different spelling shows here as well.
    EXPECT_EQ(QueryValue(created.get(), u"FanDuty").data, DwordBytes(2));
    std::vector<uint8_t> buffer(256);
    ULONG needed;
    ASSERT_EQ(
        ZwEnumerateValueKey(key.get(), 0, KeyValueBasicInformation, buffer.data(), 256, &needed),
        STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + 12), 7), u"FanDuty");
    // Index 1 must be past the end. A second entry would mean that "fanduty" had been added beside
    // "FanDuty" rather than replacing its data.
    EXPECT_EQ(
        ZwEnumerateValueKey(key.get(), 1, KeyValueBasicInformation, buffer.data(), 256, &needed),
        STATUS_NO_MORE_ENTRIES);
    // The path comes back as the key was created, not as this handle's caller spelled it.
    EXPECT_EQ(KeyPath(key.get()), u"\\Registry\\Machine\\Software\\Gr\u00f6\u00dfeKey");
}

TEST_F(RegistryValuesTest, DeletedValuesAreGoneAfterARestart) {
    {
        Handle key = MakeKey(kService);
        ASSERT_EQ(SetValue(key.get(), u"Keep", REG_DWORD, DwordBytes(1)), STATUS_SUCCESS);
        ASSERT_EQ(SetValue(key.get(), u"Drop", REG_DWORD, DwordBytes(2)), STATUS_SUCCESS);
        UStr drop(u"DROP");
        ASSERT_EQ(ZwDeleteValueKey(key.get(), drop.get()), STATUS_SUCCESS);
        // A single delete of a missing value is an error, unlike a delete entry in a group passed
        // to QnSetValuesKey, which is accepted.
        EXPECT_EQ(ZwDeleteValueKey(key.get(), drop.get()), STATUS_OBJECT_NAME_NOT_FOUND);
    }
    ASSERT_EQ(plat::registry::Reload(), STATUS_SUCCESS);
    Handle key;
    ASSERT_EQ(OpenKey(key, kService), STATUS_SUCCESS);
    EXPECT_EQ(QueryValue(key.get(), u"Keep").status, STATUS_SUCCESS);
    // Checked after the reload, so the deletion must have reached the store and not just the state
    // in memory.
    EXPECT_EQ(QueryValue(key.get(), u"Drop").status, STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(RegistryValuesTest, BadValueArgumentsGiveStatuses) {
    Handle key = MakeKey(kService);
    // The stored 5 is the control value: every refused call must leave it as it is.
    ASSERT_EQ(SetValue(key.get(), u"Present", REG_DWORD, DwordBytes(5)), STATUS_SUCCESS);
    UStr present(u"Present");
    // These bytes are zero, so a call that wrongly wrote them to "Present" would turn the 5 into 0
    // and fail the last check.
    uint8_t data[4] = {};
    ULONG needed = 0;
    uint8_t buffer[64];
    // A name whose length runs past its buffer's size, an odd length, and no buffer at all.
    UNICODE_STRING pastItsBuffer{20, 10, present.get()->Buffer};
    // The fields are length, maximum length and buffer, both sizes in bytes. Three bytes make one
    // and a half UTF-16 units.
    UNICODE_STRING oddLength{3, 14, present.get()->Buffer};
    UNICODE_STRING noBuffer{4, 4, nullptr};
    // The terminator counted into the name, a common slip.
    const char16_t withNul[] = u"Present";
    // "Present" is 7 units or 14 bytes, so a length of 16 takes in the terminator.
    UNICODE_STRING nulInName{16, 16, const_cast<char16_t*>(withNul)};
    // One unit over the limit that the next line meets exactly. In bytes they are 32768 and 32766,
    // and both fit the 16-bit length field, so the refusal has to come from a check on the name's
    // length.
    UStr tooLong(std::u16string(16384, u'n'));
    UStr longest(std::u16string(16383, u'n'));
    std::vector<uint8_t> tooMuch((1 << 20) + 1);

    struct Case {
        const char* what;
        // The calls are stored here and run later in the loop. They capture locals by reference,
        // so everything they use must be declared before the table and outlive it.
        std::function<NTSTATUS()> call;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"set: null name", [&] { return ZwSetValueKey(key.get(), nullptr, 0, REG_DWORD, data, 4); },
         STATUS_INVALID_PARAMETER},
        {"set: length past buffer",
         [&] { return ZwSetValueKey(key.get(), &pastItsBuffer, 0, REG_DWORD, data, 4); },
         STATUS_INVALID_PARAMETER},
        {"set: odd length",
         [&] { return ZwSetValueKey(key.get(), &oddLength, 0, REG_DWORD, data, 4); },
         STATUS_INVALID_PARAMETER},
        {"set: no name buffer",
         [&] { return ZwSetValueKey(key.get(), &noBuffer, 0, REG_DWORD, data, 4); },
         STATUS_INVALID_PARAMETER},
        {"set: NUL in name",
         [&] { return ZwSetValueKey(key.get(), &nulInName, 0, REG_DWORD, data, 4); },
         STATUS_INVALID_PARAMETER},
        {"set: name too long",
         [&] { return ZwSetValueKey(key.get(), tooLong.get(), 0, REG_DWORD, data, 4); },
         STATUS_INVALID_PARAMETER},
        {"set: longest name",
         [&] { return ZwSetValueKey(key.get(), longest.get(), 0, REG_DWORD, data, 4); },
         STATUS_SUCCESS},
        {"set: null data with a size",
         [&] { return ZwSetValueKey(key.get(), present.get(), 0, REG_DWORD, nullptr, 4); },
         STATUS_INVALID_PARAMETER},
        {"set: more than 1 MiB",
         [&] {
             // The size is 1,048,577 bytes. It is refused with a resource status, not as a bad
             // parameter.
             return ZwSetValueKey(key.get(), present.get(), 0, REG_BINARY, tooMuch.data(),
                                  static_cast<ULONG>(tooMuch.size()));
         },
         STATUS_INSUFFICIENT_RESOURCES},
        {"set: closed handle",
         [&] {
             return ZwSetValueKey(reinterpret_cast<HANDLE>(0x7FFF0), present.get(), 0, 4, data, 4);
         },
         STATUS_INVALID_HANDLE},
        {"query: null result length",
         [&] {
             // The result length pointer is required even though the buffer is large enough for
             // the record.
             return ZwQueryValueKey(key.get(), present.get(), KeyValuePartialInformation, buffer,
                                    sizeof buffer, nullptr);
         },
         STATUS_INVALID_PARAMETER},
        {"query: null buffer with a length",
         [&] {
             return ZwQueryValueKey(key.get(), present.get(), KeyValuePartialInformation, nullptr,
                                    64, &needed);
         },
         STATUS_INVALID_PARAMETER},
        {"query: unknown record kind",
         [&] {
             return ZwQueryValueKey(key.get(), present.get(),
                                    static_cast<KEY_VALUE_INFORMATION_CLASS>(9), buffer,
                                    sizeof buffer, &needed);
         },
         STATUS_INVALID_PARAMETER},
        {"query: length past buffer",
         [&] {
             return ZwQueryValueKey(key.get(), &pastItsBuffer, KeyValuePartialInformation, buffer,
                                    sizeof buffer, &needed);
         },
         STATUS_INVALID_PARAMETER},
        {"query: name with NUL is no name",
         [&] {
             // Setting a value with this same name is an invalid parameter, but a query only
             // reports that no such value exists.
             return ZwQueryValueKey(key.get(), &nulInName, KeyValuePartialInformation, buffer,
                                    sizeof buffer, &needed);
         },
         STATUS_OBJECT_NAME_NOT_FOUND},
        {"delete: null name", [&] { return ZwDeleteValueKey(key.get(), nullptr); },
         STATUS_INVALID_PARAMETER},
        {"enumerate: null result length",
         [&] {
             return ZwEnumerateValueKey(key.get(), 0, KeyValueBasicInformation, buffer,
                                        sizeof buffer, nullptr);
         },
         STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.status) << c.what;
    // Nothing that was refused changed the value.
    EXPECT_EQ(QueryValue(key.get(), u"Present").data, DwordBytes(5));
}

TEST_F(RegistryValuesTest, HandlesCarryTheAccessTheyWereOpenedWith) {
    // The returned handle is not kept. The key remains, and each handle below is opened with its
    // own access.
    MakeKey(kService);
    Handle reader;
    ASSERT_EQ(OpenKey(reader, kService, KEY_READ), STATUS_SUCCESS);
    EXPECT_EQ(SetValue(reader.get(), u"X", REG_DWORD, DwordBytes(1)), STATUS_ACCESS_DENIED);
    EXPECT_EQ(ZwDeleteKey(reader.get()), STATUS_ACCESS_DENIED);
    // This shows two things: KEY_READ allows queries, and the refused write above did not create
    // the value.
    EXPECT_EQ(QueryValue(reader.get(), u"X").status, STATUS_OBJECT_NAME_NOT_FOUND);
    Handle writer;
    ASSERT_EQ(OpenKey(writer, kService, KEY_SET_VALUE), STATUS_SUCCESS);
    EXPECT_EQ(SetValue(writer.get(), u"X", REG_DWORD, DwordBytes(1)), STATUS_SUCCESS);
    // The right to set values does not include reading them, not even the one this handle has just
    // written.
    EXPECT_EQ(QueryValue(writer.get(), u"X").status, STATUS_ACCESS_DENIED);
    uint8_t buffer[64];
    ULONG needed;
    EXPECT_EQ(ZwEnumerateKey(writer.get(), 0, KeyBasicInformation, buffer, 64, &needed),
              STATUS_ACCESS_DENIED);
    // The name of a key needs no access at all; GENERIC_READ maps to KEY_READ.
    Handle bare;
    ASSERT_EQ(OpenKey(bare, kService, 0), STATUS_SUCCESS);
    EXPECT_EQ(KeyPath(bare.get()), kService);
    Handle generic;
    ASSERT_EQ(OpenKey(generic, kService, GENERIC_READ), STATUS_SUCCESS);
    // X exists by now because the writer handle set it, so success here shows that the generic
    // right gave query access.
    EXPECT_EQ(QueryValue(generic.get(), u"X").status, STATUS_SUCCESS);
}

// Sets "Value" and "Other" to 2 in one change.
NTSTATUS SetGroup(HANDLE key) {
    UStr value(u"Value"), other(u"Other");
    ULONG two = 2;
    // Each entry gives name, type, data, data size and a delete flag. Both point at the same
    // local, which lives until the call returns.
    const QN_KEY_VALUE_ENTRY entries[] = {{value.get(), REG_DWORD, &two, 4, FALSE},
                                          {other.get(), REG_DWORD, &two, 4, FALSE}};
    return QnSetValuesKey(key, entries, 2);
}

// A group of values is one change: one save, every entry applied, deletions of values that are
// not there are no error, and entries that could not all be applied change nothing.
TEST_F(RegistryValuesTest, AGroupOfValuesIsOneChange) {
    Handle key = MakeKey(kService);
    ASSERT_EQ(SetValue(key.get(), u"Gone", REG_DWORD, DwordBytes(7)), STATUS_SUCCESS);
    int saves = 0;
    // The hook is called with a stage, so counting a single stage counts each save once. It refers
    // to the local counter and is removed below once the counting is done.
    plat::registry::SetSaveHook([&](plat::registry::SaveStage stage) {
        if (stage == plat::registry::SaveStage::DirectoryFlushed)
            ++saves;
    });
    UStr a(u"A"), b(u"B"), gone(u"Gone"), never(u"Never"), upperA(u"a");
    ULONG one = 1;
    const uint8_t blob[3] = {1, 2, 3};
    // The group mixes two writes, the deletion of a value that exists and the deletion of one that
    // never did. Delete entries carry no data.
    const QN_KEY_VALUE_ENTRY group[] = {{a.get(), REG_DWORD, &one, 4, FALSE},
                                        {b.get(), REG_BINARY, const_cast<uint8_t*>(blob), 3, FALSE},
                                        {gone.get(), REG_NONE, nullptr, 0, TRUE},
                                        {never.get(), REG_NONE, nullptr, 0, TRUE}};
    ASSERT_EQ(QnSetValuesKey(key.get(), group, 4), STATUS_SUCCESS);
    EXPECT_EQ(saves, 1);
    // The same group again changes nothing and saves nothing.
    ASSERT_EQ(QnSetValuesKey(key.get(), group, 4), STATUS_SUCCESS);
    EXPECT_EQ(saves, 1);
    plat::registry::SetSaveHook({});
    ASSERT_EQ(plat::registry::Reload(), STATUS_INVALID_DEVICE_STATE) << "a handle is open";
    // Closing the only open handle is what lets the next Reload succeed.
    key.reset();
    ASSERT_EQ(plat::registry::Reload(), STATUS_SUCCESS);
    key = MakeKey(kService);
    EXPECT_EQ(QueryValue(key.get(), u"A").data, DwordBytes(1));
    EXPECT_EQ(QueryValue(key.get(), u"B").data, Bytes({1, 2, 3}));
    EXPECT_EQ(QueryValue(key.get(), u"Gone").status, STATUS_OBJECT_NAME_NOT_FOUND);

    // Malformed groups are refused before anything changes.
    const QN_KEY_VALUE_ENTRY twice[] = {{a.get(), REG_DWORD, &one, 4, FALSE},
                                        {upperA.get(), REG_DWORD, &one, 4, FALSE}};
    // The names "A" and "a" are equal without regard to case, so the group would set one value
    // twice and is refused.
    EXPECT_EQ(QnSetValuesKey(key.get(), twice, 2), STATUS_INVALID_PARAMETER);
    const QN_KEY_VALUE_ENTRY noData[] = {{b.get(), REG_BINARY, nullptr, 3, FALSE}};
    EXPECT_EQ(QnSetValuesKey(key.get(), noData, 1), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(QnSetValuesKey(key.get(), nullptr, 1), STATUS_INVALID_PARAMETER);
    // B was the target of the entry with a size but no data, and it still has its earlier bytes.
    EXPECT_EQ(QueryValue(key.get(), u"B").data, Bytes({1, 2, 3}));
}

// Each case makes one named fault point fail during one call, then checks the status, the values
// in memory and the absence of a new key. The store file is compared once, after all the cases.
TEST_F(RegistryValuesTest, InjectedFaultsFailTheCallAndChangeNothing) {
    Handle key = MakeKey(kService);
    ASSERT_EQ(SetValue(key.get(), u"Value", REG_DWORD, DwordBytes(1)), STATUS_SUCCESS);
    UStr name(u"Value");
    uint8_t buffer[64];
    ULONG needed;
    // Shared by the cases that open or create a key. It must still be null after each one, because
    // a failed call may not hand out a handle.
    Handle opened;
    struct Case {
        const char* point;
        std::function<NTSTATUS()> call;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"registry.open", [&] { return OpenKey(opened, kService); }, STATUS_INSUFFICIENT_RESOURCES},
        {"registry.create", [&] { return CreateKey(opened, std::u16string(kService) + u"\\New"); },
         STATUS_INSUFFICIENT_RESOURCES},
        {"registry.query",
         [&] {
             return ZwQueryValueKey(key.get(), name.get(), KeyValuePartialInformation, buffer, 64,
                                    &needed);
         },
         STATUS_INSUFFICIENT_RESOURCES},
        {"registry.query",
         [&] { return ZwQueryKey(key.get(), KeyNameInformation, buffer, 64, &needed); },
         STATUS_INSUFFICIENT_RESOURCES},
        {"registry.set", [&] { return SetValue(key.get(), u"Value", REG_DWORD, DwordBytes(2)); },
         STATUS_INSUFFICIENT_RESOURCES},
        {"registry.delete", [&] { return ZwDeleteValueKey(key.get(), name.get()); },
         STATUS_INSUFFICIENT_RESOURCES},
        // A save that fails undoes the change it was saving.
        {"registry.save", [&] { return SetValue(key.get(), u"Value", REG_DWORD, DwordBytes(2)); },
         STATUS_REGISTRY_IO_FAILED},
        {"registry.save", [&] { return SetValue(key.get(), u"Other", REG_DWORD, DwordBytes(2)); },
         STATUS_REGISTRY_IO_FAILED},
        {"registry.save", [&] { return ZwDeleteValueKey(key.get(), name.get()); },
         STATUS_REGISTRY_IO_FAILED},
        {"registry.save", [&] { return CreateKey(opened, std::u16string(kService) + u"\\New"); },
         STATUS_REGISTRY_IO_FAILED},
        // A group of values fails as a whole.
        {"registry.set", [&] { return SetGroup(key.get()); }, STATUS_INSUFFICIENT_RESOURCES},
        {"registry.save", [&] { return SetGroup(key.get()); }, STATUS_REGISTRY_IO_FAILED},
    };
    // Read after "Value" has been saved as 1 and before any fault is armed, so it is the text the
    // file must still have at the end.
    const std::string fileBefore = qn::test::ReadText(StoreFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        plat::faults::Arm(c.point, 0, 1);
        EXPECT_EQ(c.call(), c.status);
        // Confirms that the call really reached the fault point, so the same status from some
        // other cause would not pass.
        EXPECT_EQ(plat::faults::Failures(c.point), 1u);
        // This has to come before the checks below, since they query and open keys themselves and
        // could otherwise run into an armed fault.
        plat::faults::DisarmAll();
        EXPECT_EQ(opened.get(), nullptr);
        EXPECT_EQ(QueryValue(key.get(), u"Value").data, DwordBytes(1));
        // "Other" is written by one single set and by both group cases. Its absence, with "Value"
        // still 1, shows that no half of a group was kept.
        EXPECT_EQ(QueryValue(key.get(), u"Other").status, STATUS_OBJECT_NAME_NOT_FOUND);
        EXPECT_EQ(OpenKey(opened, std::u16string(kService) + u"\\New"),
                  STATUS_OBJECT_NAME_NOT_FOUND);
    }
    EXPECT_EQ(qn::test::ReadText(StoreFile()), fileBefore);
}

// The level is checked before anything else, so no state directory is needed here.
class RegistryLevelTest : public qn::test::KernelTest {};

// The death test runs its statement in a child process, so the raised level does not carry over
// into later tests. All the pointers passed are null, so the expected message also shows that the
// level check comes before any argument check. DISPATCH_LEVEL is 2, the number in the message.
TEST_F(RegistryLevelTest, CallsAboveThePassiveLevelStopTheSystem) {
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            ZwSetValueKey(nullptr, nullptr, 0, REG_DWORD, nullptr, 0);
        },
        "ZwSetValueKey called at IRQL 2");
}

}  // namespace
