/*
 * Writes and removes the registry entries through which COM finds the property page classes and a
 * capture property set is linked to its pages. RegisterServer walks the class table and then the
 * page table and stops at the first failure, while UnregisterServer goes through both to the end
 * whatever fails. InstallServer chooses between the two and undoes a registration that failed. The
 * constant tables drive all of it, and the only lasting state is the registry behind the
 * IRegistryAccess passed in.
 */
#include "ui/module/module_registration.h"

#include "shared/control/property_sets.h"

namespace ui {
namespace {

// kRegistrations points at these entries by index, so inserting or moving one means adjusting the
// indices there. The last entry gets class keys like the others but has no page registration.
constexpr PageClass kClasses[] = {
    {u"QNCaptureInfoPage", GuidFromText("93D32B81-4F8E-491D-ABE5-526376AA88F2"), 110},
    {u"QNCaptureInputPage", GuidFromText("9E487004-880A-4DB9-83DB-4C252083FCE9"), 115},
    {u"QNCaptureHDMIPage", GuidFromText("74146B1F-FE0E-490F-9639-2BAEBA72ED42"), 120},
    {u"QNCaptureVideoPage", GuidFromText("0B23D722-4E4C-433B-9FA4-74697472A906"), 125},
    {u"QNCaptureTimingPage", GuidFromText("E2C55243-1ED6-4910-A903-A65FA08EE5E8"), 135},
    {u"QNCaptureOSDPage", GuidFromText("F13BD392-207B-4DC8-9FD6-C85A62D8AC23"), 140},
    {u"QNCaptureStreamConfigPage", GuidFromText("A4BB4BF8-4F0E-4E84-8797-0513F5D51FD2"), 145},
};

// Not in class order: Video (class 3) comes before HDMI (class 2). Info and Input share one
// property set, so their two page keys lie below the same PropertyPages key.
constexpr PageRegistration kRegistrations[] = {
    {&PROPSETID_CAPTURE_DEVICE, &kClasses[0], u"Quentaro Capture Info Property Page"},
    {&PROPSETID_CAPTURE_DEVICE, &kClasses[1], u"Quentaro Capture Input Property Page"},
    {&PROPSETID_CAPTURE_VIDEO, &kClasses[3], u"Quentaro Capture Video Property Page"},
    {&PROPSETID_CAPTURE_HDMI, &kClasses[2], u"Quentaro Capture HDMI Property Page"},
    {&PROPSETID_CAPTURE_TIMING, &kClasses[4], u"Quentaro Capture Timing Property Page"},
    {&PROPSETID_CAPTURE_OSD, &kClasses[5], u"Quentaro Capture OSD Property Page"},
};

// Removal order: Info, Input, HDMI, Video, Timing, OSD.
constexpr size_t kRemovalOrder[] = {0, 1, 3, 2, 4, 5};

constexpr std::u16string_view kMediaSets = u"System\\CurrentControlSet\\Control\\MediaSets";
constexpr std::u16string_view kLibrary = u"QNCaptureExtensionUILib.";

// For the Info page this gives "QNCaptureExtensionUILib.QNCaptureInfoPage.1"; the
// version-independent name is the same without ".1", and its CurVer key points back here.
std::u16string ProgId(const PageClass& c) {
    return std::u16string(kLibrary) + c.coclass + u".1";
}
std::u16string IndependentProgId(const PageClass& c) {
    return std::u16string(kLibrary) + c.coclass;
}
std::u16string Description(const PageClass& c) {
    return std::u16string(c.coclass) + u" Class";
}
std::u16string ClassKey(const PageClass& c) {
    return u"CLSID\\" + GuidText(c.clsid);
}
std::u16string SetKey(const GUID& set) {
    return std::u16string(kMediaSets) + u"\\" + GuidText(set);
}

// A key with its unnamed value.
ext::HRESULT KeyWithValue(IRegistryAccess& r, RegistryRoot root, const std::u16string& path,
                          std::u16string_view value) {
    // SetString needs an existing key, so the creation comes first. CreateKey also makes missing
    // parents, which is why callers pass a full path without preparing the levels above.
    ext::HRESULT hr = r.CreateKey(root, path);
    if (ext::Succeeded(hr))
        hr = r.SetString(root, path, u"", value);
    return hr;
}

ext::HRESULT RegisterClass(IRegistryAccess& r, RegistryRoot root, const PageClass& c,
                           std::u16string_view modulePath) {
    const std::u16string progId = ProgId(c);
    const std::u16string independent = IndependentProgId(c);
    const std::u16string description = Description(c);
    const std::u16string classKey = ClassKey(c);
    const std::u16string clsid = GuidText(c.clsid);
    const std::u16string typeLibrary = GuidText(kTypeLibraryId);
    struct Step {
        std::u16string key;
        // Only a view: the strings it refers to must outlive the loop, so they are held in the
        // locals above and not built inside the table.
        std::u16string_view value;
    };
    // COM goes from a ProgID through its CLSID subkey to the class key, and from there through
    // InprocServer32 to the module to load.
    const Step steps[] = {
        {progId, description},
        {progId + u"\\CLSID", clsid},
        {independent, description},
        {independent + u"\\CurVer", progId},
        {classKey, description},
        {classKey + u"\\ProgID", progId},
        {classKey + u"\\VersionIndependentProgID", independent},
        {classKey + u"\\InprocServer32", modulePath},
        {classKey + u"\\TypeLib", typeLibrary},
        {classKey + u"\\Version", u"1.0"},
    };
    for (const Step& step : steps) {
        const ext::HRESULT hr = KeyWithValue(r, root, step.key, step.value);
        if (ext::Failed(hr))
            return hr;
    }
    // A named value, so KeyWithValue cannot write it; it follows the loop because InprocServer32
    // must exist by then. "Both" lets COM create the object directly in the caller's apartment,
    // single-threaded or multithreaded.
    return r.SetString(root, classKey + u"\\InprocServer32", u"ThreadingModel", u"Both");
}

ext::HRESULT UnregisterClass(IRegistryAccess& r, RegistryRoot root, const PageClass& c) {
    // The CLSID key goes whole; the ProgID keys are the module's own.
    ext::HRESULT result = r.DeleteTree(root, ClassKey(c));
    // A failure does not end the removal, so one key that cannot be deleted does not keep the
    // others; the first failure is what is returned.
    for (const std::u16string& key : {ProgId(c), IndependentProgId(c)}) {
        const ext::HRESULT hr = r.DeleteTree(root, key);
        if (ext::Succeeded(result) && ext::Failed(hr))
            result = hr;
    }
    return result;
}

// Works from the page key upwards and relies on DeleteKey refusing a key that still has subkeys.
// With Info and Input both registered, removing Info stops at PropertyPages because Input is still
// below it; removing Input then empties that key, and the set's key can follow.
void RemovePage(IRegistryAccess& r, const PageRegistration& page) {
    const std::u16string setKey = SetKey(*page.set);
    const std::u16string pages = setKey + u"\\PropertyPages";
    // Failures are silent: the keys go only when nothing else is left in them.
    if (ext::Failed(r.CreateKey(RegistryRoot::kLocalMachine, setKey)) ||
        ext::Failed(r.CreateKey(RegistryRoot::kLocalMachine, pages)))
        return;
    if (ext::Failed(
            r.DeleteKey(RegistryRoot::kLocalMachine, pages + u"\\" + GuidText(page.page->clsid))))
        return;
    if (ext::Failed(r.DeleteKey(RegistryRoot::kLocalMachine, pages)))
        return;
    r.DeleteKey(RegistryRoot::kLocalMachine, setKey);
}

RegistryRoot ClassesRoot(bool perUser) {
    return perUser ? RegistryRoot::kCurrentUserClasses : RegistryRoot::kClassesRoot;
}

// Compares the whole text, folding ASCII capitals only: "USER" matches, "us" ends with i at 2 and
// fails the final length test, and "users" is refused at i = 4 before kUser is read past its end.
bool IsUser(const char16_t* text) {
    constexpr std::u16string_view kUser = u"user";
    size_t i = 0;
    for (; text[i] != 0; ++i) {
        if (i >= kUser.size())
            return false;
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kUser[i])
            return false;
    }
    return i == kUser.size();
}

}  // namespace

std::span<const PageClass> PageClasses() {
    return kClasses;
}

std::span<const PageRegistration> PageRegistrations() {
    return kRegistrations;
}

std::u16string GuidText(const GUID& g) {
    // Fills the text from the right, one hexadecimal digit per four bits, so leading zeros stay:
    // 0x0A with two digits writes 'A', then '0', giving "0A".
    auto hex = [](uint64_t value, int digits) {
        std::u16string text(static_cast<size_t>(digits), u'0');
        for (int i = digits - 1; i >= 0; --i, value >>= 4)
            text[static_cast<size_t>(i)] = u"0123456789ABCDEF"[value & 0xF];
        return text;
    };
    // The fourth group is the first two bytes of Data4 and the last group is its other six, each
    // written in memory order.
    std::u16string text = u"{" + hex(g.Data1, 8) + u"-" + hex(g.Data2, 4) + u"-" + hex(g.Data3, 4) +
                          u"-" + hex(g.Data4[0], 2) + hex(g.Data4[1], 2) + u"-";
    for (int i = 2; i < 8; ++i)
        text += hex(g.Data4[i], 2);
    return text + u"}";
}

// On failure the keys written so far remain; InstallServer is the caller that cleans them up.
ext::HRESULT RegisterServer(IRegistryAccess& registry, std::u16string_view modulePath,
                            bool perUser) {
    for (const PageClass& c : kClasses) {
        const ext::HRESULT hr = RegisterClass(registry, ClassesRoot(perUser), c, modulePath);
        if (ext::Failed(hr))
            return hr;
    }
    for (const PageRegistration& page : kRegistrations) {
        const std::u16string key =
            SetKey(*page.set) + u"\\PropertyPages\\" + GuidText(page.page->clsid);
        const ext::HRESULT hr = KeyWithValue(registry, RegistryRoot::kLocalMachine, key, page.name);
        if (ext::Failed(hr))
            return hr;
    }
    return ext::S_OK;
}

ext::HRESULT UnregisterServer(IRegistryAccess& registry, bool perUser) {
    ext::HRESULT result = ext::S_OK;
    for (const PageClass& c : kClasses) {
        const ext::HRESULT hr = UnregisterClass(registry, ClassesRoot(perUser), c);
        if (ext::Succeeded(result) && ext::Failed(hr))
            result = hr;
    }
    for (size_t index : kRemovalOrder)
        RemovePage(registry, kRegistrations[index]);
    return result;
}

ext::HRESULT InstallServer(IRegistryAccess& registry, std::u16string_view modulePath, bool install,
                           const char16_t* commandLine) {
    // A null command line means a registration for the machine, as does a text other than "user".
    const bool perUser = commandLine != nullptr && IsUser(commandLine);
    if (!install)
        return UnregisterServer(registry, perUser);
    const ext::HRESULT hr = RegisterServer(registry, modulePath, perUser);
    // The result of the undo is dropped so that the caller gets the error that stopped the
    // registration.
    if (ext::Failed(hr))
        UnregisterServer(registry, perUser);
    return hr;
}

}  // namespace ui
