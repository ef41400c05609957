// Reading files: \SystemRoot inside the state directory, host paths, what is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/host/requestor.h"
#include "tests/platform/registry/state_fixture.h"

namespace {

using qn::test::Handle;
using qn::test::UStr;
using qn::test::WriteText;

// Checks the platform's file calls, ZwCreateFile, ZwReadFile and ZwQueryInformationFile, against
// real files in a per-test state directory. SetUp writes one picture with known bytes under
// SystemRoot. The tests go through Open, which checks the status block and hands back the handle,
// then read the picture back or expect an exact refusal status. Some tests add links, modes or
// files of their own, and the last one arms faults. An open handle carries a current position, so
// the order of reads on it matters.
class FileTest : public qn::test::StateDirectoryTest {
  protected:
    // The base SetUp has to come first because every path below is built from dir_.
    void SetUp() override {
        StateDirectoryTest::SetUp();
        std::filesystem::create_directories(dir_ + "/SystemRoot/Lumenvector");
        picture_ = dir_ + "/SystemRoot/Lumenvector/NoSignal.png";
        content_.resize(1000);
        // Byte i is i * 13 modulo 256, so neighbouring bytes differ and the pattern repeats only
        // after 256 bytes. A read from a slightly wrong position therefore shows: byte 300 is 60,
        // while byte 0 is 0.
        for (size_t i = 0; i < content_.size(); ++i)
            content_[i] = static_cast<char>(i * 13);
        WriteText(picture_, content_);
    }

    // Opens name and returns the status, checking on every call that the status block agrees with
    // it. On failure file ends up holding a null handle, which OnlyExistingRegularFilesOpen relies
    // on. The checks are EXPECTs because ASSERT cannot be used in a function that returns a value.
    static NTSTATUS Open(Handle& file, std::u16string_view name, ACCESS_MASK access = GENERIC_READ,
                         ULONG disposition = FILE_OPEN, ULONG extraAttributes = 0) {
        // The attributes point at this string instead of copying it, so it has to stay alive until
        // ZwCreateFile returns.
        UStr path(name);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, path.get(),
                                   OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE | extraAttributes,
                                   nullptr, nullptr);
        // Starts with values no finished open should leave, so a call that forgets to fill the
        // block fails the two checks after it.
        IO_STATUS_BLOCK io{STATUS_PENDING, 99};
        HANDLE handle = nullptr;
        // FILE_SYNCHRONOUS_IO_NONALERT gives the handle a current position, which lets later reads
        // pass no offset; it requires SYNCHRONIZE in the access mask. FILE_NON_DIRECTORY_FILE is
        // why folders are expected to fail with STATUS_FILE_IS_A_DIRECTORY.
        const NTSTATUS status = ZwCreateFile(
            &handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
            FILE_SHARE_READ | FILE_SHARE_WRITE, disposition,
            FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE | FILE_RANDOM_ACCESS, nullptr,
            0);
        EXPECT_EQ(io.Status, status);
        EXPECT_EQ(io.Information, NT_SUCCESS(status) ? FILE_OPENED : 0);
        file.reset(handle);
        return status;
    }

    static std::u16string Host(const std::string& path) { return plat::unicode::ToUtf16(path); }

    std::string picture_;
    std::string content_;
};

TEST_F(FileTest, SystemRootFilesReadInPiecesToTheEnd) {
    Handle file;
    // The prefix is in capitals here and mixed case elsewhere, so this also checks that it matches
    // without regard to case.
    ASSERT_EQ(Open(file, u"\\SYSTEMROOT\\Lumenvector\\NoSignal.png"), STATUS_SUCCESS);
    FILE_STANDARD_INFORMATION info{};
    IO_STATUS_BLOCK io{};
    ASSERT_EQ(ZwQueryInformationFile(file.get(), &io, &info, sizeof info, FileStandardInformation),
              STATUS_SUCCESS);
    EXPECT_EQ(info.EndOfFile.QuadPart, 1000);
    EXPECT_EQ(info.Directory, 0);
    EXPECT_EQ(io.Information, sizeof info);

    // The caller's buffer bounds each read; the last one is short; then the end of the file.
    std::string read;
    char buffer[300];
    // No offset is passed, so each read continues where the last one stopped: 300 + 300 + 300 +
    // 100 = 1000.
    for (ULONG expected : {300u, 300u, 300u, 100u}) {
        ASSERT_EQ(ZwReadFile(file.get(), nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                             nullptr, nullptr),
                  STATUS_SUCCESS);
        ASSERT_EQ(io.Information, expected);
        read.append(buffer, io.Information);
    }
    EXPECT_TRUE(read == content_);
    // With the position at 1000, the end is reported as a status of its own, not as a successful
    // read of zero bytes.
    EXPECT_EQ(ZwReadFile(file.get(), nullptr, nullptr, nullptr, &io, buffer, sizeof buffer, nullptr,
                         nullptr),
              STATUS_END_OF_FILE);
    EXPECT_EQ(io.Information, 0u);

    // A read at an offset, and one past the end.
    LARGE_INTEGER offset = MakeLargeInteger(990);
    // An explicit offset overrides the position, which stands at the end by now. From 990 only 10
    // of the 300 requested bytes exist, and the first is 990 * 13 modulo 256 = 70.
    ASSERT_EQ(ZwReadFile(file.get(), nullptr, nullptr, nullptr, &io, buffer, sizeof buffer, &offset,
                         nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(io.Information, 10u);
    EXPECT_EQ(buffer[0], content_[990]);
    offset = MakeLargeInteger(5000);
    EXPECT_EQ(ZwReadFile(file.get(), nullptr, nullptr, nullptr, &io, buffer, sizeof buffer, &offset,
                         nullptr),
              STATUS_END_OF_FILE);
}

TEST_F(FileTest, HostPathsOpenThroughDosDevices) {
    // Three spellings of one file: both prefixes with forward slashes, then the host path with
    // each slash turned into a backslash. All have to reach the same bytes.
    for (const std::u16string& name :
         {u"\\DosDevices\\" + Host(picture_), u"\\??\\" + Host(picture_), u"\\??\\" + [&] {
              std::u16string p = Host(picture_);
              for (auto& c : p)
                  c = c == u'/' ? u'\\' : c;
              return p;
          }()}) {
        Handle file;
        ASSERT_EQ(Open(file, name), STATUS_SUCCESS) << plat::unicode::ToUtf8(name);
        char buffer[4];
        IO_STATUS_BLOCK io{};
        ASSERT_EQ(
            ZwReadFile(file.get(), nullptr, nullptr, nullptr, &io, buffer, 4, nullptr, nullptr),
            STATUS_SUCCESS);
        // The length is given explicitly because the first content byte is 0 and would end a C
        // string at once.
        EXPECT_EQ(std::string(buffer, 4), content_.substr(0, 4));
    }
}

TEST_F(FileTest, OnlyExistingRegularFilesOpen) {
    const std::string root = dir_ + "/SystemRoot";
    // A plain blocking open of a FIFO for reading waits for a writer, so a regression here may
    // show up as a hang, not as a failed check.
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    // The target is a regular file inside SystemRoot that opens under its own name, so the refusal
    // can only come from the link itself.
    ASSERT_EQ(::symlink(picture_.c_str(), (root + "/link.png").c_str()), 0);
    // A folder link that would lead out of the state directory.
    WriteText(dir_ + "/outside.txt", "secret");
    ASSERT_EQ(::symlink(dir_.c_str(), (root + "/up").c_str()), 0);
    struct Case {
        std::u16string name;
        NTSTATUS status;
    };
    // The statuses tell causes apart: a missing last component gives NAME_NOT_FOUND, while a
    // missing folder, or a file used as a folder as in NoSignal.png\more, gives PATH_NOT_FOUND.
    // Things that exist but are not regular files are denied, except folders, which have their own
    // status.
    const Case cases[] = {
        {u"\\SystemRoot\\Lumenvector", STATUS_FILE_IS_A_DIRECTORY},
        {u"\\SystemRoot\\fifo", STATUS_ACCESS_DENIED},
        {u"\\SystemRoot\\link.png", STATUS_ACCESS_DENIED},
        {u"\\SystemRoot\\up\\outside.txt", STATUS_ACCESS_DENIED},
        {u"\\??\\/dev/null", STATUS_ACCESS_DENIED},
        {u"\\??\\" + Host(root + "/link.png"), STATUS_ACCESS_DENIED},
        {u"\\??\\" + Host(root), STATUS_FILE_IS_A_DIRECTORY},
        {u"\\SystemRoot\\Lumenvector\\Missing.png", STATUS_OBJECT_NAME_NOT_FOUND},
        {u"\\SystemRoot\\Missing\\NoSignal.png", STATUS_OBJECT_PATH_NOT_FOUND},
        {u"\\SystemRoot\\Lumenvector\\NoSignal.png\\more", STATUS_OBJECT_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        Handle file;
        EXPECT_EQ(Open(file, c.name), c.status) << plat::unicode::ToUtf8(c.name);
        EXPECT_EQ(file.get(), nullptr);
    }
}

// A file opened for a caller (OBJ_FORCE_ACCESS_CHECK) opens only when the calling thread's
// requestor may read it and search every directory on the way; without the flag the driver's
// own rights apply. The requestor here is a user who owns nothing.
TEST_F(FileTest, FilesOpenedForACallerFollowTheCallersRights) {
    // Each path isolates one reason: open is readable by everyone, private is closed by its own
    // mode 0600, and shut/open.png is readable itself but sits in a folder with mode 0700. The
    // modes are set explicitly below so that the umask cannot change the outcome.
    const std::string open = dir_ + "/open.png", own = dir_ + "/private.png";
    const std::string shut = dir_ + "/shut", inside = dir_ + "/shut/open.png";
    std::filesystem::create_directories(shut);
    WriteText(open, "x");
    WriteText(own, "x");
    WriteText(inside, "x");
    ::chmod(open.c_str(), 0644);
    ::chmod(own.c_str(), 0600);
    ::chmod(inside.c_str(), 0644);
    ::chmod(shut.c_str(), 0700);
    ::chmod(dir_.c_str(), 0755);
    ::chmod((dir_ + "/SystemRoot").c_str(), 0755);
    ::chmod((dir_ + "/SystemRoot/Lumenvector").c_str(), 0755);
    ::chmod(picture_.c_str(), 0600);
    // The stranger field is the status expected under the foreign requestor, provided the folders
    // above the state directory let that user through.
    struct Case {
        std::string path;
        std::u16string name;
        NTSTATUS stranger;
    };
    const Case cases[] = {
        {open, u"\\??\\" + Host(open), STATUS_SUCCESS},
        {own, u"\\??\\" + Host(own), STATUS_ACCESS_DENIED},
        {inside, u"\\??\\" + Host(inside), STATUS_ACCESS_DENIED},
        {picture_, u"\\SystemRoot\\Lumenvector\\NoSignal.png", STATUS_ACCESS_DENIED},
    };
    // Every directory above the state directory must be searchable for the stranger to get in.
    struct stat st {};
    // Walks from the state directory up to, but not including, the root and looks for the search
    // bit for others. For /tmp/a/b it checks /tmp/a/b, /tmp/a and /tmp. If one lacks the bit, even
    // the open file must be denied, so the expectation below changes instead of the test failing
    // on such a machine.
    bool reachable = true;
    for (std::filesystem::path p = dir_; p != p.root_path(); p = p.parent_path())
        reachable = reachable && ::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) != 0;
    const plat::requestor::Credentials stranger{54321, 54321, {}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Handle file;
        EXPECT_EQ(Open(file, c.name), STATUS_SUCCESS);
        EXPECT_EQ(Open(file, c.name, GENERIC_READ, FILE_OPEN, OBJ_FORCE_ACCESS_CHECK),
                  STATUS_SUCCESS);  // the process's own user
        // Lasts until the end of this iteration, so the final open without the flag also runs as
        // the stranger. Its success shows that the flag, not the requestor alone, turns the check
        // on.
        plat::requestor::RequestorScope scope(stranger);
        EXPECT_EQ(Open(file, c.name, GENERIC_READ, FILE_OPEN, OBJ_FORCE_ACCESS_CHECK),
                  reachable ? c.stranger : STATUS_ACCESS_DENIED);
        EXPECT_EQ(Open(file, c.name), STATUS_SUCCESS);
    }
    // The owner's group reads what its mode gives the group.
    ::chmod(own.c_str(), 0640);
    struct stat ownStat {};
    // The group is read back from the file because it depends on who runs the test and where.
    ASSERT_EQ(::stat(own.c_str(), &ownStat), 0);
    // Mode 0640 gives the group read and others nothing. The same stranger passes with the file's
    // group in the supplementary list and fails without it, so only the group bits can make the
    // difference.
    EXPECT_TRUE(plat::requestor::MayAccess({54321, 54321, {ownStat.st_gid}}, ownStat.st_mode,
                                           ownStat.st_uid, ownStat.st_gid, false));
    EXPECT_FALSE(plat::requestor::MayAccess({54321, 54321, {}}, ownStat.st_mode, ownStat.st_uid,
                                            ownStat.st_gid, false));
}

TEST_F(FileTest, NamesThatCouldLeaveTheirFolderOrAreMalformedAreRefused) {
    const char16_t nul[] = {u'\\', u'?', u'?', u'\\', u'/', u'a', 0, u'b'};
    struct Case {
        std::u16string name;
        NTSTATUS status;
    };
    // Any ".." component is refused by form, with either slash and even where the result would
    // stay in the state directory. A lone surrogate such as 0xD800 has no valid UTF-8 form to use
    // as a host path. The last two names are well formed but lie under no supported prefix, hence
    // the different status.
    const Case cases[] = {
        {u"\\SystemRoot\\..\\registry.reg", STATUS_OBJECT_NAME_INVALID},
        {u"\\SystemRoot\\Lumenvector\\..\\..\\registry.reg", STATUS_OBJECT_NAME_INVALID},
        {u"\\SystemRoot\\Lumenvector/../../registry.reg", STATUS_OBJECT_NAME_INVALID},
        {u"\\??\\" + Host(dir_) + u"/SystemRoot/../registry.reg", STATUS_OBJECT_NAME_INVALID},
        {u"\\??\\relative/path", STATUS_OBJECT_NAME_INVALID},
        {u"\\SystemRoot\\", STATUS_OBJECT_NAME_INVALID},
        {std::u16string(nul, 8), STATUS_OBJECT_NAME_INVALID},
        {u"\\??\\/tmp/\xD800", STATUS_OBJECT_NAME_INVALID},
        {u"\\Device\\HarddiskVolume1\\x", STATUS_OBJECT_PATH_NOT_FOUND},
        {u"C:\\Windows\\x", STATUS_OBJECT_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        Handle file;
        EXPECT_EQ(Open(file, c.name), c.status) << plat::unicode::ToUtf8(c.name);
    }
}

TEST_F(FileTest, FilesAreReadOnly) {
    const std::u16string name = u"\\SystemRoot\\Lumenvector\\NoSignal.png";
    struct Case {
        ACCESS_MASK access;
        ULONG disposition;
    };
    // The first five rows ask for a forbidden right with a harmless disposition, the last four for
    // a harmless right with a disposition that could create or replace the file. Either alone has
    // to be enough for refusal.
    const Case cases[] = {
        {FILE_WRITE_DATA, FILE_OPEN},
        {FILE_APPEND_DATA, FILE_OPEN},
        {GENERIC_WRITE, FILE_OPEN},
        {GENERIC_ALL, FILE_OPEN},
        {DELETE, FILE_OPEN},
        {GENERIC_READ, FILE_SUPERSEDE},
        {GENERIC_READ, FILE_CREATE},
        {GENERIC_READ, FILE_OVERWRITE},
        {GENERIC_READ, FILE_OVERWRITE_IF},
    };
    for (const Case& c : cases) {
        Handle file;
        EXPECT_EQ(Open(file, name, c.access, c.disposition), STATUS_ACCESS_DENIED)
            << c.access << " " << c.disposition;
    }
    Handle file;
    // FILE_OPEN_IF only opens when the file exists, so it is allowed here; for a missing name it
    // would have to create one and is denied.
    EXPECT_EQ(Open(file, name, GENERIC_READ, FILE_OPEN_IF), STATUS_SUCCESS);
    Handle missing;
    EXPECT_EQ(Open(missing, u"\\SystemRoot\\New.png", GENERIC_READ, FILE_OPEN_IF),
              STATUS_ACCESS_DENIED);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/SystemRoot/New.png"));
    // Catches a disposition that reports denial but has already truncated or replaced the file.
    EXPECT_EQ(qn::test::ReadText(picture_), content_);
}

TEST_F(FileTest, BadReadsAndQueriesGiveStatuses) {
    Handle file;
    ASSERT_EQ(Open(file, u"\\SystemRoot\\Lumenvector\\NoSignal.png"), STATUS_SUCCESS);
    // A valid handle to the wrong kind of object, so the STATUS_INVALID_HANDLE rows test the type
    // check and not just a lookup failure.
    Handle key = MakeKey(u"\\Registry\\Machine\\Software");
    char buffer[16];
    IO_STATUS_BLOCK io{};
    LARGE_INTEGER negative = MakeLargeInteger(-5);
    // Positive, so it passes a sign check, but adding the 16-byte length exceeds INT64_MAX.
    LARGE_INTEGER huge = MakeLargeInteger(INT64_MAX - 4);
    // Never initialized: the read has to reject it by its presence, without touching it.
    KEVENT event;
    FILE_STANDARD_INFORMATION info;
    // The calls are stored as lambdas that capture by reference and run only in the loop below, so
    // the locals they use must outlive the table.
    struct Case {
        const char* what;
        std::function<NTSTATUS()> call;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"read: no status block",
         [&] {
             return ZwReadFile(file.get(), nullptr, nullptr, nullptr, nullptr, buffer, 16, nullptr,
                               nullptr);
         },
         STATUS_INVALID_PARAMETER},
        {"read: no buffer",
         [&] {
             return ZwReadFile(file.get(), nullptr, nullptr, nullptr, &io, nullptr, 16, nullptr,
                               nullptr);
         },
         STATUS_INVALID_PARAMETER},
        {"read: an event (only synchronous reads)",
         [&] {
             return ZwReadFile(file.get(), &event, nullptr, nullptr, &io, buffer, 16, nullptr,
                               nullptr);
         },
         STATUS_INVALID_PARAMETER},
        {"read: negative offset",
         [&] {
             return ZwReadFile(file.get(), nullptr, nullptr, nullptr, &io, buffer, 16, &negative,
                               nullptr);
         },
         STATUS_INVALID_PARAMETER},
        {"read: offset that overflows",
         [&] {
             return ZwReadFile(file.get(), nullptr, nullptr, nullptr, &io, buffer, 16, &huge,
                               nullptr);
         },
         STATUS_INVALID_PARAMETER},
        {"read: a key handle",
         [&] {
             return ZwReadFile(key.get(), nullptr, nullptr, nullptr, &io, buffer, 16, nullptr,
                               nullptr);
         },
         STATUS_INVALID_HANDLE},
        {"query: buffer too small",
         [&] {
             // One byte short of the record, the closest length that must still be refused.
             return ZwQueryInformationFile(file.get(), &io, &info, sizeof info - 1,
                                           FileStandardInformation);
         },
         STATUS_INFO_LENGTH_MISMATCH},
        {"query: other record kinds",
         [&] {
             return ZwQueryInformationFile(file.get(), &io, &info, sizeof info,
                                           static_cast<FILE_INFORMATION_CLASS>(4));
         },
         STATUS_INVALID_INFO_CLASS},
        {"query: a key handle",
         [&] {
             return ZwQueryInformationFile(key.get(), &io, &info, sizeof info,
                                           FileStandardInformation);
         },
         STATUS_INVALID_HANDLE},
        {"query: no buffer",
         [&] {
             // The length is larger than the record, so only the null buffer can cause the
             // refusal.
             return ZwQueryInformationFile(file.get(), &io, nullptr, 64, FileStandardInformation);
         },
         STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.status) << c.what;
    // Nothing above moved the position.
    ASSERT_EQ(ZwReadFile(file.get(), nullptr, nullptr, nullptr, &io, buffer, 4, nullptr, nullptr),
              STATUS_SUCCESS);
    // The first four bytes come back, so the refused reads, including those with explicit offsets,
    // left the position at 0.
    EXPECT_EQ(std::string(buffer, 4), content_.substr(0, 4));
}

TEST_F(FileTest, InjectedFaultsFailOpenAndRead) {
    // The armed fault is expected to hit just the next open; the same open right after it succeeds
    // without any disarming.
    plat::faults::Arm(plat::registry::kFaultFileOpen, 0, 1);
    Handle file;
    EXPECT_EQ(Open(file, u"\\SystemRoot\\Lumenvector\\NoSignal.png"),
              STATUS_INSUFFICIENT_RESOURCES);
    ASSERT_EQ(Open(file, u"\\SystemRoot\\Lumenvector\\NoSignal.png"), STATUS_SUCCESS);
    // Armed only once the file is open, so the failure belongs to the read.
    plat::faults::Arm(plat::registry::kFaultFileRead, 0, 1);
    char buffer[8];
    IO_STATUS_BLOCK io{};
    EXPECT_EQ(ZwReadFile(file.get(), nullptr, nullptr, nullptr, &io, buffer, 8, nullptr, nullptr),
              STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(io.Status, STATUS_IO_DEVICE_ERROR);
    // The retry must return bytes 0 to 7: a failed read may not advance the position, or the
    // caller would silently skip data.
    ASSERT_EQ(ZwReadFile(file.get(), nullptr, nullptr, nullptr, &io, buffer, 8, nullptr, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(std::string(buffer, 8), content_.substr(0, 8));
}

}  // namespace
