// A kernel test with a fresh state directory of its own, and small helpers for registry calls.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/host/registry.h"
#include "platform/kernel/host/unicode.h"
#include "platform/kernel/kernel.h"
#include "tests/support/kernel_fixture.h"

namespace qn::test {

// A counted string that owns its text.
class UStr {
  public:
    // Lengths are in bytes, two per character, and leave out any terminator. The count must fit 16
    // bits, so 32767 characters is the most a text may have. A NUL inside the text is kept, since
    // the view carries its own length.
    UStr(std::u16string_view text)  // NOLINT(google-explicit-constructor)
        : text_(text) {
        string_.Length = string_.MaximumLength = static_cast<USHORT>(text_.size() * 2);
        string_.Buffer = text_.data();
    }
    // Buffer points into text_, so a copied object would still point at the text of the one it was
    // copied from.
    UStr(const UStr&) = delete;
    UStr& operator=(const UStr&) = delete;
    // The pointer is good only while this object lives, so callers keep the UStr in a local for
    // the length of the call.
    PUNICODE_STRING get() { return &string_; }

  private:
    std::u16string text_;
    UNICODE_STRING string_;
};

// Every close is also a check: a handle that is no longer valid when its owner lets go fails the
// test. A null handle is never passed here, because unique_ptr skips the deleter for null.
struct HandleCloser {
    void operator()(void* handle) const { EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Taking int lets character and hex literals be mixed in one list without casts; each is cut to
// its low 8 bits.
inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

// The bytes of a UTF-16 text, with its terminator.
inline std::vector<uint8_t> SzBytes(std::u16string_view text) {
    // The buffer starts zeroed and one character longer than the text, so the last two bytes form
    // the terminator. "one" gives 8 bytes and an empty text gives 2.
    std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
    std::memcpy(bytes.data(), text.data(), text.size() * 2);
    return bytes;
}

inline std::vector<uint8_t> DwordBytes(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    // The bytes are in the machine's own order; on a little-endian machine 7 becomes 07 00 00 00.
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Binary mode keeps line endings as they are, so texts can be compared byte for byte. A file that
// cannot be opened gives an empty string.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Set-up builds from the kernel to the directory to the registry, and tear-down undoes it in
// reverse. A derived fixture with its own SetUp or TearDown must call these.
class StateDirectoryTest : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/qn-registry-test-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
        ASSERT_EQ(plat::registry::OpenStateDirectory(dir_), STATUS_SUCCESS);
    }
    void TearDown() override {
        // Clears a hook a test may have left, so that it cannot run during or after the close.
        plat::registry::SetSaveHook({});
        EXPECT_EQ(plat::registry::CloseStateDirectory(), STATUS_SUCCESS);
        std::error_code ec;
        // The registry is closed before its files go. The error_code form reports failure without
        // throwing, so the base tear-down still runs.
        std::filesystem::remove_all(dir_, ec);
        KernelTest::TearDown();
    }

    // ---- registry helpers ----

    static NTSTATUS OpenKey(Handle& key, std::u16string_view path,
                            ACCESS_MASK access = KEY_ALL_ACCESS, HANDLE root = nullptr) {
        // The attributes hold a pointer to this string, so it has to outlive the call to
        // ZwOpenKey.
        UStr name(path);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, name.get(),
                                   OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
        HANDLE handle = nullptr;
        const NTSTATUS status = ZwOpenKey(&handle, access, &attributes);
        // Any handle the caller already held is closed here, after the new open. If the open fails
        // and leaves handle null, key ends up null.
        key.reset(handle);
        return status;
    }

    // Unlike MakeKey, this returns the status to the caller, so tests use it where creation is
    // expected to fail.
    static NTSTATUS CreateKey(Handle& key, std::u16string_view path, ULONG options = 0,
                              ULONG* disposition = nullptr, HANDLE root = nullptr,
                              ACCESS_MASK access = KEY_ALL_ACCESS) {
        UStr name(path);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, name.get(),
                                   OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
        HANDLE handle = nullptr;
        const NTSTATUS status =
            ZwCreateKey(&handle, access, &attributes, 0, nullptr, options, disposition);
        key.reset(handle);
        return status;
    }

    // Creates the key and every missing key above it.
    static Handle MakeKey(std::u16string_view path) {
        HANDLE handle = nullptr;
        EXPECT_EQ(plat::registry::CreateKeyPath(path, KEY_ALL_ACCESS, &handle), STATUS_SUCCESS);
        return Handle(handle);
    }

    static NTSTATUS SetValue(HANDLE key, std::u16string_view name, ULONG type,
                             std::vector<uint8_t> data) {
        UStr valueName(name);
        // Empty data goes down as a null pointer with size 0, which is how the tests store values
        // with no bytes.
        return ZwSetValueKey(key, valueName.get(), 0, type, data.empty() ? nullptr : data.data(),
                             static_cast<ULONG>(data.size()));
    }

    struct Read {
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        ULONG type = 0;
        std::vector<uint8_t> data;
    };

    // Reads a value through KeyValuePartialInformation, asking for the size first.
    static Read QueryValue(HANDLE key, std::u16string_view name) {
        UStr valueName(name);
        Read read;
        ULONG needed = 0;
        // With length 0 even an empty value is too small, as its fixed part takes 12 bytes. Any
        // other status, such as not found or access denied, is the final answer and is returned
        // with no data.
        read.status =
            ZwQueryValueKey(key, valueName.get(), KeyValuePartialInformation, nullptr, 0, &needed);
        if (read.status != STATUS_BUFFER_TOO_SMALL)
            return read;
        std::vector<uint8_t> buffer(needed);
        read.status = ZwQueryValueKey(key, valueName.get(), KeyValuePartialInformation,
                                      buffer.data(), needed, &needed);
        if (read.status != STATUS_SUCCESS)
            return read;
        KEY_VALUE_PARTIAL_INFORMATION header;
        std::memcpy(&header, buffer.data(), offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data));
        read.type = header.Type;
        // The buffer has exactly the size asked for, so everything after the fixed part is data;
        // the check below compares that with the length in the header.
        read.data.assign(buffer.begin() + offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data),
                         buffer.end());
        EXPECT_EQ(read.data.size(), header.DataLength);
        return read;
    }

    // The full path of a key, from KeyNameInformation.
    static std::u16string KeyPath(HANDLE key) {
        // The record is a 4-byte length followed by the path. The length is in bytes and there is
        // no terminator, so half of it is the number of characters.
        ULONG needed = 0;
        EXPECT_EQ(ZwQueryKey(key, KeyNameInformation, nullptr, 0, &needed),
                  STATUS_BUFFER_TOO_SMALL);
        std::vector<uint8_t> buffer(needed);
        EXPECT_EQ(ZwQueryKey(key, KeyNameInformation, buffer.data(), needed, &needed),
                  STATUS_SUCCESS);
        ULONG length;
        std::memcpy(&length, buffer.data(), 4);
        std::u16string path(length / 2, u'\0');
        std::memcpy(path.data(), buffer.data() + 4, length);
        return path;
    }

    std::string StoreFile() const { return dir_ + "/" + plat::registry::kStoreFileName; }

    std::string dir_;
};

}  // namespace qn::test
