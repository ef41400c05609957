// Registry helpers against the platform's registry.
#include "driver/core/support/registry_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/core/support/pool_tags.h"
#include "tests/platform/registry/state_fixture.h"

namespace {

// Runs the registry helpers on a service key that is created afresh for each test. SetUp makes the
// parent path first, because a create fails when the parent is missing, and then keeps the new key
// open as the root for names and values. TearDown closes that key and the parent before the base
// fixture ends. The tests go from key names to value sizes, exact dwords, and the status given for
// null arguments and injected failures.
constexpr const char16_t* kParent = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services";
constexpr const char16_t* kService =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QNLumenvector";

class RegistryAccessTest : public qn::test::StateDirectoryTest {
  protected:
    void SetUp() override {
        StateDirectoryTest::SetUp();
        parent_ = MakeKey(kParent);
        ULONG disposition = 0;
        ASSERT_EQ(RegistryCreateKey(&key_, kService, KEY_ALL_ACCESS, nullptr, &disposition),
                  STATUS_SUCCESS);
        // Confirms that no key is left from an earlier test; a leftover would be reported as
        // opened.
        EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    }
    void TearDown() override {
        RegistryCloseKey(key_);
        parent_.reset();
        StateDirectoryTest::TearDown();
    }
    qn::test::Handle parent_;
    HANDLE key_ = nullptr;
};

TEST_F(RegistryAccessTest, KeysOpenByPathOrRelativeToARoot) {
    HANDLE again = nullptr;
    ULONG disposition = 0;
    // Creating a key that exists opens it, and only the disposition tells the two apart.
    ASSERT_EQ(RegistryCreateKey(&again, kService, KEY_READ, nullptr, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegistryCloseKey(again);

    HANDLE model = nullptr;
    ASSERT_EQ(RegistryCreateKey(&model, u"Model X", KEY_ALL_ACCESS, key_), STATUS_SUCCESS);
    RegistryCloseKey(model);
    HANDLE opened = nullptr;
    EXPECT_EQ(RegistryOpenKey(&opened, (std::u16string(kService) + u"\\MODEL x").c_str(), KEY_READ),
              STATUS_SUCCESS)
        << "names are matched without regard to case";
    RegistryCloseKey(opened);
    EXPECT_EQ(RegistryOpenKey(&opened, u"Missing", KEY_READ, key_), STATUS_OBJECT_NAME_NOT_FOUND);
    // A failed open hands back null, so the caller has no handle to close.
    EXPECT_EQ(opened, nullptr);
    // Only the last part of a path is created: A is missing, so B is refused.
    EXPECT_EQ(RegistryCreateKey(&opened, u"A\\B", KEY_READ, key_), STATUS_OBJECT_NAME_NOT_FOUND)
        << "the parent must exist";
    // A path too long for a counted string is refused rather than cut to another name.
    const std::u16string longPath(40000, u'a');
    // 40000 characters take 80000 bytes, but a counted string holds its length in 16 bits. Cut to
    // fit, that would be 14464 bytes, the name of a different key.
    EXPECT_EQ(RegistryOpenKey(&opened, longPath.c_str(), KEY_READ), STATUS_OBJECT_NAME_INVALID);
}

TEST_F(RegistryAccessTest, ValuesRoundTripAndLongValuesAreNotCopied) {
    const std::vector<uint8_t> edid(300, 0xA5);
    ASSERT_EQ(RegistrySetValue(key_, u"EDIDData", REG_BINARY, edid.data(), 300), STATUS_SUCCESS);
    // Larger than the value, so the reported length must come from the stored data and not from
    // the capacity.
    std::vector<uint8_t> out(400, 0);
    ULONG length = 0, type = 0;
    ASSERT_EQ(RegistryQueryValue(key_, u"EDIDData", out.data(), 400, &length, &type),
              STATUS_SUCCESS);
    EXPECT_EQ(length, 300u);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 300), edid);

    // Too long for the caller: within the query's slack, and beyond it. Nothing is copied.
    for (ULONG capacity : {256u, 100u}) {
        SCOPED_TRACE(capacity);
        std::vector<uint8_t> small(capacity, 0);
        EXPECT_EQ(RegistryQueryValue(key_, u"EDIDData", small.data(), capacity, &length, &type),
                  STATUS_BUFFER_OVERFLOW);
        // The full length is reported even on overflow, so a caller can size a buffer and try
        // again.
        EXPECT_EQ(length, 300u);
        // The stored bytes are 0xA5, so even a partial copy would show among the zeros.
        EXPECT_EQ(small, std::vector<uint8_t>(capacity, 0));
    }

    // A null buffer is valid when the length is 0, for both writing and reading. With a non-zero
    // length it is refused, as the null argument test shows.
    EXPECT_EQ(RegistrySetValue(key_, u"Empty", REG_BINARY, nullptr, 0), STATUS_SUCCESS);
    EXPECT_EQ(RegistryQueryValue(key_, u"Empty", nullptr, 0, &length, &type), STATUS_SUCCESS);
    EXPECT_EQ(length, 0u);

    ASSERT_EQ(RegistryDeleteValue(key_, u"EDIDData"), STATUS_SUCCESS);
    EXPECT_EQ(RegistryQueryValue(key_, u"EDIDData", out.data(), 400, &length, &type),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(RegistryDeleteValue(key_, u"EDIDData"), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(RegistryAccessTest, DwordsAreExactlyFourBytes) {
    const ULONG four = 0x12345678;
    const uint16_t two = 7;
    const ULONG64 eight = 9;
    ASSERT_EQ(RegistrySetValue(key_, u"Four", REG_DWORD, &four, 4), STATUS_SUCCESS);
    // Labelled as a dword but only two bytes long, so checking the type alone would let it
    // through.
    ASSERT_EQ(RegistrySetValue(key_, u"Two", REG_DWORD, &two, 2), STATUS_SUCCESS);
    ASSERT_EQ(RegistrySetValue(key_, u"Eight", REG_QWORD, &eight, 8), STATUS_SUCCESS);
    ULONG value = 0xFFFFFFFF;
    EXPECT_EQ(RegistryQueryDword(key_, u"Four", &value), STATUS_SUCCESS);
    EXPECT_EQ(value, four);
    // Set again after the successful read, so the last check covers all three failed reads.
    value = 0xFFFFFFFF;
    EXPECT_EQ(RegistryQueryDword(key_, u"Two", &value), STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(RegistryQueryDword(key_, u"Eight", &value), STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(RegistryQueryDword(key_, u"None", &value), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(value, 0xFFFFFFFFu) << "a failed read leaves the caller's value";
}

TEST_F(RegistryAccessTest, NullArgumentsAndFailuresAreReported) {
    ULONG value = 0, length = 0, type = 0;
    uint8_t byte = 0;
    HANDLE handle = nullptr;
    // The calls run in order before any result is checked, and the index printed on failure counts
    // from 0: call 3 is the query with a null key. V does not exist yet, so a query cannot succeed
    // by finding it.
    const NTSTATUS nulls[] = {
        RegistryOpenKey(nullptr, kService, KEY_READ),
        RegistryOpenKey(&handle, nullptr, KEY_READ),
        RegistryCreateKey(&handle, nullptr, KEY_READ),
        RegistryQueryValue(nullptr, u"V", &byte, 1, &length, &type),
        RegistryQueryValue(key_, nullptr, &byte, 1, &length, &type),
        RegistryQueryValue(key_, u"V", nullptr, 1, &length, &type),
        RegistryQueryValue(key_, u"V", &byte, 1, nullptr, &type),
        RegistryQueryDword(key_, u"V", nullptr),
        RegistryQueryDword(nullptr, u"V", &value),
        RegistrySetValue(key_, nullptr, REG_DWORD, &value, 4),
        RegistrySetValue(key_, u"V", REG_DWORD, nullptr, 4),
        RegistryDeleteValue(key_, nullptr),
    };
    for (size_t i = 0; i < std::size(nulls); ++i)
        EXPECT_EQ(nulls[i], STATUS_INVALID_PARAMETER) << "call " << i;

    // V must exist from here on, so that the failures below come from the armed faults and not
    // from a missing name.
    ASSERT_EQ(RegistrySetValue(key_, u"V", REG_DWORD, &value, 4), STATUS_SUCCESS);
    // The query needs pool memory of its own, even for four bytes, and reports its loss as an
    // internal error.
    plat::faults::Arm(plat::pool::FaultPointForTag(kDriverPoolTag), 0, 1);
    EXPECT_EQ(RegistryQueryValue(key_, u"V", &value, 4, &length, &type),
              STATUS_DRIVER_INTERNAL_ERROR);
    // This fault sits in the registry itself; its status reaches the caller, unlike the query's
    // failure above, which has a status of its own.
    plat::faults::Arm(plat::registry::kFaultSet, 0, 1);
    EXPECT_EQ(RegistrySetValue(key_, u"V", REG_DWORD, &value, 4), STATUS_INSUFFICIENT_RESOURCES);
}

}  // namespace
