// The registry's file: its text, crashes in the middle of a save, damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/registry/state_fixture.h"

namespace {

using plat::registry::SaveStage;
using qn::test::Bytes;
using qn::test::DwordBytes;
using qn::test::Handle;
using qn::test::ReadText;
using qn::test::SzBytes;
using qn::test::WriteText;

// The section line in the store file holds this path with single backslashes: key paths are
// written as they are, while names and strings in quotes get their backslashes doubled.
constexpr std::u16string_view kService =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QNLumenvector";

// Runs each test on the state directory of the base fixture and adds a look at the files a save
// leaves there.
class RegistryFileTest : public qn::test::StateDirectoryTest {
  protected:
    // Looks at the names directly in the state directory, not in subdirectories. One name
    // containing ".tmp." is enough, wherever in the name it stands.
    bool TemporaryFilesLeft() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            if (entry.path().filename().string().find(".tmp.") != std::string::npos)
                return true;
        }
        return false;
    }
};

TEST_F(RegistryFileTest, FileHoldsReadableFormsAndSavesBackToTheSameText) {
    {
        // The handle lives only in this block, so no key is open when Reload runs further down.
        Handle key = MakeKey(kService);
        // 42 is 0x2a, which the file shows as eight lowercase hex digits: dword:0000002a.
        ASSERT_EQ(SetValue(key.get(), u"FanDuty", REG_DWORD, DwordBytes(42)), STATUS_SUCCESS);
        ASSERT_EQ(SetValue(key.get(), u"VideoFilterName", REG_SZ, SzBytes(u"Video (%b %n)")),
                  STATUS_SUCCESS);
        // Quotes and backslashes need a backslash before them in both the name and the data. The
        // character U+00E9 is stored as the UTF-8 bytes C3 A9, not as an escape.
        ASSERT_EQ(SetValue(key.get(), u"Osd \"Path\"", REG_SZ, SzBytes(u"C:\\Osd\\\u00e9.png")),
                  STATUS_SUCCESS);
        // The value with the empty name has no quoted form; the file writes it as @.
        ASSERT_EQ(SetValue(key.get(), u"", REG_SZ, SzBytes(u"default")), STATUS_SUCCESS);
        // Types without a form of their own carry their number, here 7 for REG_MULTI_SZ. The bytes
        // go out as given: 'a' is 61, then three zeros.
        ASSERT_EQ(SetValue(key.get(), u"Multi", REG_MULTI_SZ, Bytes({'a', 0, 0, 0})),
                  STATUS_SUCCESS);
        // Thirty bytes are enough to force one wrapped line: 25 bytes (00 to 18) stand on the
        // first line, which ends in a backslash, and the other five (19 to 1d) follow after two
        // spaces.
        std::vector<uint8_t> edid(30);
        for (int i = 0; i < 30; ++i)
            edid[i] = static_cast<uint8_t>(i);
        ASSERT_EQ(SetValue(key.get(), u"EDIDData", REG_BINARY, edid), STATUS_SUCCESS);
    }
    const std::string text = ReadText(StoreFile());
    for (const char* line : {
             "QN Registry Store 1\n",
             "\n[\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QNLumenvector]\n",
             "\n\"FanDuty\"=dword:0000002a\n",
             "\n\"VideoFilterName\"=\"Video (%b %n)\"\n",
             "\n\"Osd \\\"Path\\\"\"=\"C:\\\\Osd\\\\\xC3\xA9.png\"\n",
             "\n@=\"default\"\n",
             "\n\"Multi\"=hex(7):61,00,00,00\n",
             "\n\"EDIDData\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,"
             "15,16,17,18,\\\n  19,1a,1b,1c,1d\n",
             "\n; end of store\n",
         }) {
        // The newline at both ends of nearly every expected text makes it match whole lines only.
        // The order of the lines is not checked here, apart from the first and last line below.
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    }
    EXPECT_TRUE(text.starts_with("QN Registry Store 1\n"));
    EXPECT_TRUE(text.ends_with("\n; end of store\n"));
    // Loading and saving again gives the same file.
    ASSERT_EQ(plat::registry::Reload(), STATUS_SUCCESS);
    // Nothing has changed since the Reload, so the flush is what asks for a save. The new text
    // must equal the old one byte for byte, which also fixes the order of the values and the
    // wrapping.
    Handle key;
    ASSERT_EQ(OpenKey(key, kService), STATUS_SUCCESS);
    ASSERT_EQ(ZwFlushKey(key.get()), STATUS_SUCCESS);
    EXPECT_EQ(ReadText(StoreFile()), text);
}

// A child process changes a large value and stops at one point of the save, as a crash would;
// the registry loaded afterwards holds either the whole old value or the whole new one.
TEST_F(RegistryFileTest, ACrashDuringASaveLeavesTheOldOrTheNewContentWhole) {
    // Pairs the point where the child stops with the content the next load must find.
    struct Case {
        SaveStage stage;
        bool newContent;
    };
    // The rename is the switch. Up to TemporaryFlushed only the temporary file has been touched,
    // so the old content must load; from Renamed on the store's name leads to the new file.
    const Case cases[] = {
        {SaveStage::TemporaryCreated, false}, {SaveStage::TemporaryHalfWritten, false},
        {SaveStage::TemporaryFlushed, false}, {SaveStage::Renamed, true},
        {SaveStage::DirectoryFlushed, true},
    };
    // Both blobs have the same size but different fill bytes, so a mixture of old and new would
    // equal neither.
    const std::vector<uint8_t> oldBlob(200 * 1024, 0x11);
    const std::vector<uint8_t> newBlob(200 * 1024, 0x22);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stage));
        // All rounds share one directory, and a round that ends with the new blob leaves it in the
        // store. Each round therefore sets the old values again before it forks.
        Handle key = MakeKey(kService);
        // "Before" and "After" are not touched by the child and must survive whichever blob wins.
        ASSERT_EQ(SetValue(key.get(), u"Before", REG_DWORD, DwordBytes(1)), STATUS_SUCCESS);
        ASSERT_EQ(SetValue(key.get(), u"Blob", REG_BINARY, oldBlob), STATUS_SUCCESS);
        ASSERT_EQ(SetValue(key.get(), u"After", REG_DWORD, DwordBytes(2)), STATUS_SUCCESS);
        const std::string oldFile = ReadText(StoreFile());

        // The child gets its own copy of the registry in memory but works on the same files. What
        // it changes reaches the parent only through the disk, as with a real crash.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The hook ends the child in the middle of the save. _exit runs no destructors and no
            // exit handlers, so nothing is tidied up and the fixture is not torn down a second
            // time.
            plat::registry::SetSaveHook([&](SaveStage stage) {
                if (stage == c.stage)
                    ::_exit(0);
            });
            // The status is of no use here: the child reports by exit code alone, 0 from the hook
            // or 3 if the save returned.
            SetValue(key.get(), u"Blob", REG_BINARY, newBlob);
            ::_exit(3);  // the save ran past the point without stopping
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal would fail here instead of passing for a planned stop.
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        // The comparison relies on the SaveStage enumerators standing in the order of the save. In
        // these stages the temporary file still has its own name, so it must be found; this proves
        // that the later check has something to clear away.
        if (c.stage <= SaveStage::TemporaryFlushed) {
            EXPECT_TRUE(TemporaryFilesLeft());
        }

        // The parent's memory still holds the old blob, so a query now would prove nothing. Reload
        // makes it read what the child left on disk.
        key.reset();
        ASSERT_EQ(plat::registry::Reload(), STATUS_SUCCESS);
        // An interrupted save does not count as damage: the store file itself is whole at each
        // stage.
        EXPECT_FALSE(plat::registry::LastLoad().corrupt);
        EXPECT_FALSE(TemporaryFilesLeft());  // what the crash left is cleared away
        ASSERT_EQ(OpenKey(key, kService), STATUS_SUCCESS);
        EXPECT_TRUE(QueryValue(key.get(), u"Blob").data == (c.newContent ? newBlob : oldBlob));
        EXPECT_EQ(QueryValue(key.get(), u"Before").data, DwordBytes(1));
        EXPECT_EQ(QueryValue(key.get(), u"After").data, DwordBytes(2));
        // Where the old content wins, the file must also be unchanged as text, so loading and
        // clearing away have not rewritten it differently.
        if (!c.newContent) {
            EXPECT_EQ(ReadText(StoreFile()), oldFile);
        }
    }
}

// Damaged files: what loads from each. Every damaged file is kept beside the store as it was,
// and the store is written back clean at once.
TEST_F(RegistryFileTest, DamagedFilesLoadWhatIsValidAndKeepACopy) {
    // The pieces below are joined into files. Each section brings its own blank line, and a file
    // without `end` counts as cut short.
    const std::string header = "QN Registry Store 1\n";
    const std::string a = "\n[\\Registry\\Machine\\Software\\A]\n";
    const std::string b = "\n[\\Registry\\Machine\\Software\\B]\n";
    const std::string one = "\"One\"=dword:00000001\n";
    const std::string two = "\"Two\"=dword:00000002\n";
    const std::string three = "\"Three\"=dword:00000003\n";
    // A value continued over two lines, which loads as the bytes 1, 2, 3.
    const std::string blob = "\"Blob\"=hex:01,02,\\\n  03\n";
    const std::string end = "\n; end of store\n";
    // A fixed pattern, the same in every run. As 37 is odd, the first 256 steps give each byte
    // value once, so zeros and line ends are among them.
    std::string garbage(300, '\0');
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>(i * 37 + 11);
    // Holds 1,048,577 bytes, one more than 1 MiB. It wraps after every 25 bytes like a saved
    // value, so each line is short and only the total size is wrong.
    std::string huge = "\"Blob\"=hex:";
    for (size_t i = 0; i < (1u << 20) + 1; ++i)
        huge += i == 0 ? "00" : (i % 25 == 0 ? ",\\\n  00" : ",00");
    huge += "\n";
    // Adds levels 2 to 513, so the last key is one level beyond the limit of 512.
    std::string tooDeep = "\n[\\Registry\\Machine";  // Machine is level 1
    for (int level = 2; level <= 513; ++level)
        tooDeep += "\\d";
    tooDeep += "]\n";

    struct Case {
        const char* what;
        std::string text;
        // The names stand in the order in which `check` asks for them, separated by one space,
        // since the whole string is compared.
        std::string loads;  // the values that load, in A (One, Two, Blob) and B (Three)
    };
    // A bad value costs only itself, with its continued lines. A bad section line also costs the
    // values below it, up to the next good section. A file with valid lines but no end line still
    // counts as damaged, and a last line without its line end is not loaded. Of two values whose
    // names differ only in case, the first stays.
    const Case cases[] = {
        {"cut inside a continued value", header + a + one + "\"Blob\"=hex:01,02,\\\n", "One"},
        {"cut at the end of a line", header + a + one + two, "One Two"},
        {"last line without its end of line", header + a + one + "\"Two\"=dword:00000002", "One"},
        {"a line of garbage", header + a + one + "garbage\n" + two + b + three + end,
         "One Two Three"},
        {"a bad hex digit", header + a + one + "\"Blob\"=hex:01,zz\n" + two + end, "One Two"},
        {"a name without its closing quote",
         header + a + one + "\"Two=dword:00000002\n" + b + three + end, "One Three"},
        {"a name that is not UTF-8", header + a + one + "\"T\xC3\x28o\"=dword:00000002\n" + end,
         "One"},
        {"a key path with an empty name",
         header + "\n[\\Registry\\Machine\\\\Software\\A]\n" + one + b + three + end, "Three"},
        {"a key outside Machine and User",
         header + "\n[\\Registry\\Other\\A]\n" + one + b + three + end, "Three"},
        {"a section without its bracket",
         header + "\n[\\Registry\\Machine\\Software\\A\n" + one + end, ""},
        {"a value before any section", header + one + a + two + end, "Two"},
        {"a value given twice", header + a + one + "\"ONE\"=dword:00000009\n" + end, "One"},
        {"a number of nine digits", header + a + "\"One\"=dword:000000001\n" + two + end, "Two"},
        {"an unknown escape", header + a + "\"O\\ne\"=dword:00000001\n" + two + end, "Two"},
        {"a line too long",
         header + a + one + "\"X\"=\"" + std::string(200 * 1024, 'x') + "\"\n" + two + end,
         "One Two"},
        {"a value over 1 MiB", header + a + one + huge + two + end, "One Two"},
        {"a key deeper than 512 levels", header + tooDeep + one + a + two + end, "Two"},
        {"no header line", a + one + blob + end, "One Blob"},
        {"text after the end line", header + a + one + end + b + three, "One"},
        {"an empty file", "", ""},
        {"binary garbage", garbage, ""},
        {"garbage after a valid part", header + a + one + garbage, "One"},
    };
    // Collects the paths of the kept copies over all cases. They share one directory, so a path
    // that comes up twice means an earlier copy was lost.
    std::set<std::string> copies;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the store that the previous case wrote back.
        WriteText(StoreFile(), c.text);
        ASSERT_EQ(plat::registry::Reload(), STATUS_SUCCESS);
        const auto report = plat::registry::LastLoad();
        EXPECT_TRUE(report.corrupt);
        EXPECT_GT(report.problemCount, 0u);
        // Damaged content does not block saving, unlike a store file that cannot be read.
        EXPECT_FALSE(report.savesRefused);
        ASSERT_FALSE(report.keptCopy.empty());
        // EXPECT_TRUE keeps the texts out of a failure message; the one with the oversized value
        // is over 3 MB long.
        EXPECT_TRUE(ReadText(report.keptCopy) == c.text);
        EXPECT_TRUE(copies.insert(report.keptCopy).second) << "an older copy was replaced";

        // Runs twice, on the damaged file and on the file written back from it, and must find the
        // same values both times.
        const auto check = [&] {
            Handle keyA;
            Handle keyB;
            // The statuses are not checked: a key that did not load leaves its handle null, and
            // its values are then passed over in the loop.
            OpenKey(keyA, u"\\Registry\\Machine\\Software\\A", KEY_READ);
            OpenKey(keyB, u"\\Registry\\Machine\\Software\\B", KEY_READ);
            const std::pair<HANDLE, const char16_t*> candidates[] = {{keyA.get(), u"One"},
                                                                     {keyA.get(), u"Two"},
                                                                     {keyA.get(), u"Blob"},
                                                                     {keyB.get(), u"Three"}};
            std::string loaded;
            for (const auto& [key, name] : candidates) {
                if (key == nullptr || QueryValue(key, name).status != STATUS_SUCCESS)
                    continue;
                loaded += (loaded.empty() ? "" : " ") + plat::unicode::ToUtf8(name);
            }
            EXPECT_EQ(loaded, c.loads);
            // "One" is asked for first, so it can only stand at the start of `loads`. Its data
            // tells which of two values won: with "One" as 1 and "ONE" as 9, it must be 1.
            if (keyA != nullptr && c.loads.starts_with("One")) {
                EXPECT_EQ(QueryValue(keyA.get(), u"One").data, DwordBytes(1));
            }
            if (c.loads.find("Blob") != std::string::npos) {
                EXPECT_EQ(QueryValue(keyA.get(), u"Blob").data, Bytes({1, 2, 3}));
            }
        };
        check();
        // What was valid was written back: the next start loads it cleanly.
        ASSERT_EQ(plat::registry::Reload(), STATUS_SUCCESS);
        EXPECT_FALSE(plat::registry::LastLoad().corrupt)
            << ::testing::PrintToString(plat::registry::LastLoad().problems);
        check();
    }
}

// Covers forms the store accepts but does not write itself: a byte order mark, CRLF line ends, a
// path in capitals, a comment, a dword of one digit and a string given as hex.
TEST_F(RegistryFileTest, AValidFileLoadsWithoutComplaint) {
    WriteText(
        StoreFile(),
        "\xEF\xBB\xBFQN Registry Store 1\r\n\r\n[\\REGISTRY\\MACHINE\\Software\\A]\r\n"
        "; a comment\r\n\"One\"=dword:1\r\n\"Text\"=hex(1):41,00,00,00\r\n\r\n; end of store\r\n");
    ASSERT_EQ(plat::registry::Reload(), STATUS_SUCCESS);
    EXPECT_FALSE(plat::registry::LastLoad().corrupt)
        << ::testing::PrintToString(plat::registry::LastLoad().problems);
    // A copy is kept only for a damaged file, so none may appear here.
    EXPECT_TRUE(plat::registry::LastLoad().keptCopy.empty());
    Handle key;
    ASSERT_EQ(OpenKey(key, u"\\Registry\\Machine\\Software\\A"), STATUS_SUCCESS);
    EXPECT_EQ(QueryValue(key.get(), u"One").data, DwordBytes(1));
    // hex(1) is type 1, REG_SZ. The bytes 41,00,00,00 are "A" and its terminator in UTF-16, the
    // same data as the quoted form gives.
    const auto text = QueryValue(key.get(), u"Text");
    EXPECT_EQ(text.type, REG_SZ);
    EXPECT_EQ(text.data, SzBytes(u"A"));
}

// A store file that cannot be read is never overwritten: changes fail instead.
TEST_F(RegistryFileTest, AnUnreadableFileIsNeverOverwritten) {
    const std::string elsewhere = dir_ + "/elsewhere.txt";
    WriteText(elsewhere, "not ours");
    // The store's name becomes a symbolic link, which the registry does not read through even
    // though its target is an ordinary file.
    ASSERT_EQ(::symlink(elsewhere.c_str(), StoreFile().c_str()), 0);
    // Reload itself succeeds; the refusal shows in the report and in each later change.
    ASSERT_EQ(plat::registry::Reload(), STATUS_SUCCESS);
    EXPECT_TRUE(plat::registry::LastLoad().savesRefused);
    HANDLE handle = nullptr;
    // Making a key needs a save, so the call fails and hands out no handle.
    EXPECT_EQ(plat::registry::CreateKeyPath(kService, KEY_ALL_ACCESS, &handle),
              STATUS_REGISTRY_IO_FAILED);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ReadText(elsewhere), "not ours");
    // The target's text alone would not be enough: a rename onto the store's name would replace
    // the link and leave the target as it was. lstat looks at the link itself, without following
    // it.
    struct stat st;
    ASSERT_EQ(::lstat(StoreFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(RegistryFileTest, WithoutAStateDirectoryTheEnvironmentOrATemporaryOneIsUsed) {
    // The value is copied because the pointer from getenv may no longer hold it after setenv.
    // Later the pointer is only compared with null.
    const char* previous = std::getenv("QN_STATE_DIR");
    const std::string saved = previous == nullptr ? "" : previous;
    // The fixture's directory must be closed first, so that the next use of the registry chooses
    // one anew.
    ASSERT_EQ(plat::registry::CloseStateDirectory(), STATUS_SUCCESS);
    const std::string fromEnvironment = dir_ + "/from-environment";
    ASSERT_EQ(::setenv("QN_STATE_DIR", fromEnvironment.c_str(), 1), 0);
    // The handle is dropped at once; the call is there to open the registry and make it save. The
    // test has not created the directory itself, so the registry must do so.
    MakeKey(kService);
    EXPECT_EQ(plat::registry::StateDirectory(), fromEnvironment);
    EXPECT_TRUE(std::filesystem::exists(fromEnvironment + "/registry.reg"));

    ASSERT_EQ(plat::registry::CloseStateDirectory(), STATUS_SUCCESS);
    ASSERT_EQ(::unsetenv("QN_STATE_DIR"), 0);
    // With no directory open and no variable set, asking for the directory is enough to have a
    // temporary one made.
    const std::string temporary = plat::registry::StateDirectory();
    EXPECT_TRUE(temporary.starts_with("/tmp/qn-state-")) << temporary;
    EXPECT_TRUE(std::filesystem::is_directory(temporary));
    // A fresh directory holds an empty registry.
    Handle key;
    EXPECT_EQ(OpenKey(key, kService), STATUS_OBJECT_NAME_NOT_FOUND);
    // If the variable was not set before, the unsetenv above has already restored that state.
    if (previous != nullptr)
        ::setenv("QN_STATE_DIR", saved.c_str(), 1);
}

}  // namespace
