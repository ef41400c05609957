// Registration of the module's classes and pages on a registry kept in memory: the keys written,
// what unregistration leaves, per-user installation, and a missing right reported as a failure
// with everything undone.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "shared/control/property_sets.h"
#include "tests/ui/support/utf8_text.h"
#include "ui/module/module_registration.h"

namespace ui {
namespace {

using qn::test::Utf8;

// Keys as "root:path" (case as written; the module writes each key one way), values by name.
class MemoryRegistry : public IRegistryAccess {
  public:
    using Values = std::map<std::string, std::string>;
    // What every system has before the module comes.
    std::map<std::string, Values> keys{
        {"HKCR:CLSID", {}},
        {"HKCU:CLSID", {}},
        {"HKLM:System", {}},
        {"HKLM:System\\CurrentControlSet", {}},
        {"HKLM:System\\CurrentControlSet\\Control", {}},
        {"HKLM:System\\CurrentControlSet\\Control\\MediaSets", {}},
    };
    // Only CreateKey looks at this flag, and only for the machine root. Setting values and
    // deleting ignore it, so keys that were already made can still be removed while it is set.
    bool denyMachine = false;  // no right to write below the machine key

    // The root becomes part of the map key, so one ordered map holds all three roots and the same
    // path under two roots makes two entries. Nothing merges the user's classes into HKCR here: a
    // key written to one is not seen in the other.
    static std::string Name(RegistryRoot root, std::u16string_view path) {
        const char* prefix = root == RegistryRoot::kClassesRoot          ? "HKCR:"
                             : root == RegistryRoot::kCurrentUserClasses ? "HKCU:"
                                                                         : "HKLM:";
        return prefix + Utf8(path);
    }
    // Creating a key that exists succeeds and keeps its values, because the map's operator[] adds
    // an empty entry only where there is none. The refusal comes before the map is touched, so a
    // denied call leaves no parents behind.
    ext::HRESULT CreateKey(RegistryRoot root, std::u16string_view path) override {
        if (denyMachine && root == RegistryRoot::kLocalMachine)
            return ext::E_ACCESSDENIED;
        std::string name = Name(root, path);
        // Parents too, as RegCreateKeyEx makes them.
        for (size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 1))
            keys[name.substr(0, at)];
        // The loop stops at the last backslash, so the full path is added here. For
        // "HKLM:System\A\B" the loop makes "HKLM:System" and "HKLM:System\A", and this line makes
        // "HKLM:System\A\B".
        keys[name];
        return ext::S_OK;
    }
    ext::HRESULT SetString(RegistryRoot root, std::u16string_view path, std::u16string_view name,
                           std::u16string_view value) override {
        // The key must have been created first. A value written to a missing key is an error and
        // does not create the key, so a registration that writes in the wrong order fails.
        const auto it = keys.find(Name(root, path));
        if (it == keys.end())
            return ext::HresultFromWin32(2);
        // An empty name is the key's default value, and Dump prints it as "@". Writing a name
        // again replaces the old value.
        it->second[Utf8(name)] = Utf8(value);
        return ext::S_OK;
    }
    bool HasChildren(const std::string& name) const {
        const auto it = keys.upper_bound(name);
        return it != keys.end() && it->first.rfind(name + "\\", 0) == 0;
    }
    ext::HRESULT DeleteKey(RegistryRoot root, std::u16string_view path) override {
        const std::string name = Name(root, path);
        // Deleting a missing key is reported as an error and changes nothing, so a caller that may
        // meet absent keys has to allow for this result.
        if (keys.count(name) == 0)
            return ext::HresultFromWin32(2);
        if (HasChildren(name))
            return ext::E_ACCESSDENIED;
        keys.erase(name);
        return ext::S_OK;
    }
    ext::HRESULT DeleteTree(RegistryRoot root, std::u16string_view path) override {
        const std::string name = Name(root, path);
        if (keys.count(name) == 0)
            return ext::HresultFromWin32(2);
        for (auto it = keys.lower_bound(name);
             it != keys.end() && (it->first == name || it->first.rfind(name + "\\", 0) == 0);)
            it = keys.erase(it);
        return ext::S_OK;
    }
    // Keys of a root (that prefix) with their values, one per line.
    std::string Dump(const std::string& prefix) const {
        std::string text;
        for (const auto& [key, values] : keys) {
            // The prefix is compared as plain text and need not end at a key boundary:
            // "HKCR:CLSID" also takes in everything below it, while "HKCR:CLSID\" leaves the CLSID
            // key itself out.
            if (key.rfind(prefix, 0) != 0)
                continue;
            text += key + "\n";
            // The values come out sorted by name, and the empty name sorts first, so "@" stands
            // before names such as ThreadingModel.
            for (const auto& [name, value] : values)
                text += "  " + (name.empty() ? std::string("@") : name) + "=" + value + "\n";
        }
        return text;
    }
};

// This must stay an array: the page listing below uses sizeof on it, which for a pointer would
// give the pointer's size.
constexpr char kSets[] = "HKLM:System\\CurrentControlSet\\Control\\MediaSets";
const char kDeviceSet[] = "{3A45B930-FF5C-42AA-A5A2-43771B93EBEF}";

TEST(ModuleRegistration, WritesTheClassAndPageKeys) {
    MemoryRegistry registry;
    ASSERT_EQ(RegisterServer(registry, u"C:\\pages\\QNCaptureExtensionUI.dll", false), ext::S_OK);
    const std::string info = registry.Dump("HKCR:CLSID\\{93D32B81-4F8E-491D-ABE5-526376AA88F2}");
    // The whole text is compared, so an extra key or value below the class fails as surely as a
    // missing one.
    EXPECT_EQ(info,
              "HKCR:CLSID\\{93D32B81-4F8E-491D-ABE5-526376AA88F2}\n  @=QNCaptureInfoPage Class\n"
              "HKCR:CLSID\\{93D32B81-4F8E-491D-ABE5-526376AA88F2}\\InprocServer32\n"
              "  @=C:\\pages\\QNCaptureExtensionUI.dll\n  ThreadingModel=Both\n"
              "HKCR:CLSID\\{93D32B81-4F8E-491D-ABE5-526376AA88F2}\\ProgID\n"
              "  @=QNCaptureExtensionUILib.QNCaptureInfoPage.1\n"
              "HKCR:CLSID\\{93D32B81-4F8E-491D-ABE5-526376AA88F2}\\TypeLib\n"
              "  @={7632B46E-EF02-410C-BA06-D9190AEF8E3C}\n"
              "HKCR:CLSID\\{93D32B81-4F8E-491D-ABE5-526376AA88F2}\\Version\n  @=1.0\n"
              "HKCR:CLSID\\{93D32B81-4F8E-491D-ABE5-526376AA88F2}\\VersionIndependentProgID\n"
              "  @=QNCaptureExtensionUILib.QNCaptureInfoPage\n");
    // The prefix matches both the plain name and the one ending in ".1". A dot sorts before a
    // backslash, so the ".1" keys come between the plain key and its CurVer subkey.
    EXPECT_EQ(registry.Dump("HKCR:QNCaptureExtensionUILib.QNCaptureStreamConfigPage"),
              "HKCR:QNCaptureExtensionUILib.QNCaptureStreamConfigPage\n"
              "  @=QNCaptureStreamConfigPage Class\n"
              "HKCR:QNCaptureExtensionUILib.QNCaptureStreamConfigPage.1\n"
              "  @=QNCaptureStreamConfigPage Class\n"
              "HKCR:QNCaptureExtensionUILib.QNCaptureStreamConfigPage.1\\CLSID\n"
              "  @={A4BB4BF8-4F0E-4E84-8797-0513F5D51FD2}\n"
              "HKCR:QNCaptureExtensionUILib.QNCaptureStreamConfigPage\\CurVer\n"
              "  @=QNCaptureExtensionUILib.QNCaptureStreamConfigPage.1\n");
    // The six pages, the two of the device set under one key; the stream page under none.
    std::string pages;
    for (const auto& [key, values] : registry.keys) {
        // The backslash after PropertyPages leaves out the parent keys themselves. sizeof counts
        // the terminator, which makes up for the backslash after MediaSets, so the cut text starts
        // at the set's brace. A page without a default value makes at() throw and fails the test.
        if (key.find("\\PropertyPages\\") != std::string::npos)
            pages += key.substr(sizeof kSets) + " = " + values.at("") + "\n";
    }
    EXPECT_EQ(pages,
              "{3A45B930-FF5C-42AA-A5A2-43771B93EBEF}\\PropertyPages\\"
              "{93D32B81-4F8E-491D-ABE5-526376AA88F2} = Quentaro Capture Info Property Page\n"
              "{3A45B930-FF5C-42AA-A5A2-43771B93EBEF}\\PropertyPages\\"
              "{9E487004-880A-4DB9-83DB-4C252083FCE9} = Quentaro Capture Input Property Page\n"
              "{3A45B932-FF5C-42AA-A5A2-43771B93EBEF}\\PropertyPages\\"
              "{74146B1F-FE0E-490F-9639-2BAEBA72ED42} = Quentaro Capture HDMI Property Page\n"
              "{3A45B933-FF5C-42AA-A5A2-43771B93EBEF}\\PropertyPages\\"
              "{E2C55243-1ED6-4910-A903-A65FA08EE5E8} = Quentaro Capture Timing Property Page\n"
              "{3A45B934-FF5C-42AA-A5A2-43771B93EBEF}\\PropertyPages\\"
              "{F13BD392-207B-4DC8-9FD6-C85A62D8AC23} = Quentaro Capture OSD Property Page\n"
              "{3A45B935-FF5C-42AA-A5A2-43771B93EBEF}\\PropertyPages\\"
              "{0B23D722-4E4C-433B-9FA4-74697472A906} = Quentaro Capture Video Property Page\n");
    // Twice in a row: the keys are opened and the same values written.
    const auto before = registry.keys;
    EXPECT_EQ(RegisterServer(registry, u"C:\\pages\\QNCaptureExtensionUI.dll", false), ext::S_OK);
    EXPECT_EQ(registry.keys, before);
}

TEST(ModuleRegistration, UnregistrationLeavesNothingOfOursAndKeepsOthersPages) {
    MemoryRegistry registry;
    // Another module's page under the device set, and a key of the system's beside ours.
    const std::u16string foreign =
        u"System\\CurrentControlSet\\Control\\MediaSets\\{3A45B930-FF5C-42AA-A5A2-43771B93EBEF}"
        u"\\PropertyPages\\{11111111-2222-3333-4444-555555555555}";
    // This also creates the device set and its PropertyPages key, so both are in the snapshot
    // taken next and have to survive the unregistration.
    ASSERT_EQ(registry.CreateKey(RegistryRoot::kLocalMachine, foreign), ext::S_OK);
    const auto untouched = registry.keys;
    ASSERT_EQ(RegisterServer(registry, u"x.dll", false), ext::S_OK);
    EXPECT_EQ(UnregisterServer(registry, false), ext::S_OK);
    EXPECT_EQ(registry.keys, untouched);
    // Without the other page the device set goes too; MediaSets itself stays.
    ASSERT_EQ(registry.DeleteTree(RegistryRoot::kLocalMachine, foreign), ext::S_OK);
    // Deleting the other page left its parents in place but empty. Unregistration therefore has to
    // remove them although they existed before this registration.
    ASSERT_EQ(RegisterServer(registry, u"x.dll", false), ext::S_OK);
    EXPECT_EQ(UnregisterServer(registry, false), ext::S_OK);
    // The trailing backslash keeps MediaSets itself out of this dump; the next line checks that it
    // is still there.
    EXPECT_EQ(registry.Dump(std::string(kSets) + "\\"), "");
    EXPECT_EQ(registry.keys.count(kSets), 1u);
    EXPECT_EQ(registry.Dump("HKCR:QNCapture"), "");
    EXPECT_EQ(registry.Dump("HKCR:CLSID\\"), "");
}

TEST(ModuleRegistration, InstallForTheUserKeepsPagesOnTheMachine) {
    for (const char16_t* user : {u"user", u"USER", u"User"}) {
        MemoryRegistry registry;
        ASSERT_EQ(InstallServer(registry, u"x.dll", true, user), ext::S_OK);
        // Only the key present from the start remains, so no class went to the machine-wide root.
        EXPECT_EQ(registry.Dump("HKCR:"), "HKCR:CLSID\n");
        EXPECT_NE(registry.Dump("HKCU:CLSID\\{9E487004-880A-4DB9-83DB-4C252083FCE9}"), "");
        EXPECT_NE(registry.Dump(std::string(kSets) + "\\" + kDeviceSet), "");
        // The uninstall gets the same user text, since that text decides which root the classes
        // are removed from.
        EXPECT_EQ(InstallServer(registry, u"x.dll", false, user), ext::S_OK);
        EXPECT_EQ(registry.keys, MemoryRegistry().keys);
    }
    // Anything else is a machine installation.
    for (const char16_t* other : {u"users", u"use", u"", static_cast<const char16_t*>(nullptr)}) {
        MemoryRegistry registry;
        ASSERT_EQ(InstallServer(registry, u"x.dll", true, other), ext::S_OK);
        EXPECT_EQ(registry.Dump("HKCU:"), "HKCU:CLSID\n");
        EXPECT_NE(registry.Dump("HKCR:CLSID\\"), "");
    }
}

TEST(ModuleRegistration, AMissingRightIsAFailureAndTheInstallIsUndone) {
    MemoryRegistry registry;
    registry.denyMachine = true;
    EXPECT_EQ(RegisterServer(registry, u"x.dll", false), ext::E_ACCESSDENIED);
    // The classes were written before the failure; an installation takes them away again.
    EXPECT_NE(registry.Dump("HKCR:CLSID\\"), "");
    // A new registry is needed because the first one still holds the classes of the failed
    // registration.
    MemoryRegistry fresh;
    fresh.denyMachine = true;
    // The caller gets the original refusal, not a result of the undoing.
    EXPECT_EQ(InstallServer(fresh, u"x.dll", true, nullptr), ext::E_ACCESSDENIED);
    EXPECT_EQ(fresh.keys, MemoryRegistry().keys);
}

TEST(ModuleRegistration, GuidTextAsTheSystemWritesIt) {
    // This ties the literal used in the tests above to the property set's constant, including the
    // braces and upper-case digits.
    EXPECT_EQ(Utf8(GuidText(PROPSETID_CAPTURE_DEVICE)), kDeviceSet);
    // Leading zeros are kept, so each group has its full width.
    EXPECT_EQ(Utf8(GuidText(GUID{})), "{00000000-0000-0000-0000-000000000000}");
}

}  // namespace
}  // namespace ui
