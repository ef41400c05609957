// File helpers against the platform's files (read-only).
#include "driver/core/support/file_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/platform/registry/state_fixture.h"

namespace {

class FileAccessTest : public qn::test::StateDirectoryTest {
  protected:
    void SetUp() override {
        StateDirectoryTest::SetUp();
        const std::string folder = dir_ + "/SystemRoot/Lumenvector";
        std::filesystem::create_directories(folder);
        content_.resize(10000);
        for (size_t i = 0; i < content_.size(); ++i)
            content_[i] = static_cast<char>(i * 13);
        qn::test::WriteText(folder + "/NoSignal.png", content_);
    }
    std::string content_;
};

TEST_F(FileAccessTest, FileIsReadInPiecesUpToItsEnd) {
    HANDLE file = nullptr;
    ASSERT_EQ(FileOpen(&file, u"\\SystemRoot\\Lumenvector\\NoSignal.png", FileMode::Read),
              STATUS_SUCCESS);
    EXPECT_EQ(FileSize(file), 10000);
    std::string read;
    std::vector<char> chunk(4096);
    ULONG n = 0;
    NTSTATUS status;
    while ((status = FileRead(file, chunk.data(), 4096, &n)) == STATUS_SUCCESS)
        read.append(chunk.data(), n);
    EXPECT_EQ(status, STATUS_END_OF_FILE);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(read, content_);
    FileClose(file);
}

TEST_F(FileAccessTest, WritingMissingFilesAndBadArgumentsAreRefused) {
    struct Case {
        const char* what;
        const char16_t* path;
        FileMode mode;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"write mode", u"\\SystemRoot\\Lumenvector\\NoSignal.png", FileMode::Write,
         STATUS_ACCESS_DENIED},
        {"read-write mode", u"\\SystemRoot\\Lumenvector\\NoSignal.png", FileMode::ReadWrite,
         STATUS_ACCESS_DENIED},
        {"missing file", u"\\SystemRoot\\Lumenvector\\Locking.png", FileMode::Read,
         STATUS_OBJECT_NAME_NOT_FOUND},
        {"a folder", u"\\SystemRoot\\Lumenvector", FileMode::Read, STATUS_FILE_IS_A_DIRECTORY},
        {"null path", nullptr, FileMode::Read, STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE file = reinterpret_cast<HANDLE>(1);
        EXPECT_EQ(FileOpen(&file, c.path, c.mode), c.status);
        EXPECT_EQ(file, nullptr);
    }
    EXPECT_EQ(FileOpen(nullptr, u"\\SystemRoot\\x", FileMode::Read), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(FileSize(nullptr), -1);
    ULONG n = 5;
    EXPECT_EQ(FileRead(nullptr, &n, 4, &n), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(FileRead(reinterpret_cast<HANDLE>(12345), &n, 4, nullptr), STATUS_INVALID_PARAMETER);
}

TEST_F(FileAccessTest, ReadFailureIsReported) {
    HANDLE file = nullptr;
    ASSERT_EQ(FileOpen(&file, u"\\SystemRoot\\Lumenvector\\NoSignal.png", FileMode::Read),
              STATUS_SUCCESS);
    plat::faults::Arm(plat::registry::kFaultFileRead, 0, 1);
    char buffer[16];
    ULONG n = 7;
    EXPECT_EQ(FileRead(file, buffer, sizeof(buffer), &n), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(n, 0u);
    FileClose(file);
}

}  // namespace
