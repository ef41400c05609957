// The channel settings as the driver loads them from a hostile registry: values under every name
// the settings know (and others), of any type and length, in the service, model and channel keys.
// Loading must never fail or read past a value; and what it loaded, once saved, must load back
// the same (limits, defaults and list filtering are applied once and for all).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/board/models/board_info.h"
#include "driver/settings/channel_settings.h"
#include "driver/settings/settings_keys.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/fuzz_registry_dir.h"
#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/ustring.h"

namespace {

using qn::fuzz::Input;

constexpr PCWSTR kServicePath =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QNLumenvector";
// The last part is the same text that Board() puts into modelNameWide; change the two together.
constexpr const char16_t* kModelPath =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QNLumenvector\\Lumenvector Kauri";
constexpr const char16_t* kChannelPath =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QNLumenvector\\Lumenvector "
    u"Kauri\\Board 0, Channel 0";
constexpr PCWSTR kBlobNames[] = {u"EDIDData", u"CustomVideoTimings", u"CustomVideoResolutions"};

BoardInfo Board() {
    BoardInfo board{};
    const std::u16string name = u"Lumenvector Kauri";
    // Copies the characters without a terminator; the zeroed BoardInfo supplies it.
    std::memcpy(board.modelNameWide, name.data(), name.size() * 2);
    return board;
}

HANDLE MakeKey(const char16_t* path) {
    HANDLE key = nullptr;
    if (plat::registry::CreateKeyPath(path, KEY_ALL_ACCESS, &key) != STATUS_SUCCESS)
        std::abort();
    return key;
}

template <typename Record>
void AppendRecords(const RecordList<Record>& list, std::vector<uint8_t>* out) {
    for (ULONG i = 0; i < list.Count(); ++i) {
        // Records are taken as raw memory, so two lists count as equal only if every byte of their
        // records agrees.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&list[i]);
        out->insert(out->end(), bytes, bytes + sizeof(Record));
    }
}

// Everything a load produced, as bytes: each value as it would be saved, the EDID and the lists.
std::vector<uint8_t> Loaded(const ChannelSettings& settings) {
    std::vector<uint8_t> out;
    const SettingsValues values = settings.Values();
    ULONG count = 0;
    const SettingDescriptor* catalogue = SettingsCatalogue(&count);
    UCHAR data[kSettingEncodeCapacity];
    for (ULONG i = 0; i < count; ++i) {
        ULONG type = 0;
        const ULONG length = EncodeSetting(catalogue[i], values, data, &type);
        // The type goes in ahead of the data, so a value that comes back with the same bytes under
        // another type still shows as a difference.
        out.push_back(static_cast<uint8_t>(type));
        out.insert(out.end(), data, data + length);
    }
    // Clamped so that the copy stays inside the EDID array whatever length was loaded.
    const ULONG edid = values.edidLength < kEdidCapacity ? values.edidLength : kEdidCapacity;
    out.insert(out.end(), values.edid, values.edid + edid);
    AppendRecords(settings.CustomTimings(), &out);
    AppendRecords(settings.CustomResolutions(), &out);
    return out;
}

// The input's values, written into the three keys.
void WriteHostileValues(Input& in, HANDLE keys[3]) {
    ULONG count = 0;
    const SettingDescriptor* catalogue = SettingsCatalogue(&count);
    // Up to 31 values. A name can be drawn more than once, in one key, where the later write
    // replaces the earlier, or in several keys at the same time.
    const int values = in.Byte() % 32;
    for (int v = 0; v < values && !in.Done(); ++v) {
        HANDLE key = keys[in.Byte() % 3];
        std::u16string name;
        const uint8_t pick = in.Byte();
        if (pick < 200) {
            name = catalogue[pick % count].name;
        } else if (pick < 240) {
            // The 3 is the number of entries in kBlobNames and has to follow it.
            name = kBlobNames[pick % 3];
        } else {
            // Up to 7 arbitrary UTF-16 units. None at all gives the empty name, which is the key's
            // default value.
            for (int c = in.Byte() % 8; c > 0; --c)
                name.push_back(static_cast<char16_t>(in.U16()));
        }
        static const ULONG kTypes[] = {REG_DWORD, REG_SZ,   REG_BINARY,
                                       REG_QWORD, REG_NONE, REG_MULTI_SZ};
        const uint8_t t = in.Byte();
        const ULONG type = t < 240 ? kTypes[t % 6] : in.U32();
        const uint8_t l = in.Byte();
        // Below 8 the length is 4, the size of a REG_DWORD, so that well-sized numbers stay
        // common. Otherwise 100 gives 100 bytes, while 230 reads a 16-bit number and wraps it:
        // 5000 becomes 904.
        const size_t length = l < 8 ? 4 : l < 200 ? l : in.U16() % 2048;
        std::vector<uint8_t> data = in.Bytes(length);
        data.resize(length);
        UNICODE_STRING valueName;
        valueName.Buffer = name.data();
        // Lengths are in bytes, so 7 characters give 14. The string is counted, which lets a zero
        // character inside a name through, and it borrows the buffer of name, which has to live
        // until the call returns.
        valueName.Length = valueName.MaximumLength = static_cast<USHORT>(name.size() * 2);
        // The status is ignored: a write that is refused leaves the key as it was, and the run
        // goes on.
        ZwSetValueKey(key, &valueName, 0, type, data.empty() ? nullptr : data.data(),
                      static_cast<ULONG>(data.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qn::fuzz::StartWithScratchRegistry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    // The initialisers run left to right, so the service key is made before the model key below
    // it, and that before the channel key.
    HANDLE keys[3] = {MakeKey(kServicePath), MakeKey(kModelPath), MakeKey(kChannelPath)};
    WriteHostileValues(in, keys);

    std::vector<uint8_t> first;
    {
        ChannelSettings settings;
        SettingsKeys opened;
        if (StartChannelSettings(kServicePath, Board(), &settings, &opened) != STATUS_SUCCESS)
            std::abort();
        // The snapshot is taken before saving, as the reference for the second load.
        first = Loaded(settings);
        // Nothing was edited since loading, so the settings are marked as changed before Save.
        // They go to the channel key alone, while the input's values stay in the service and model
        // keys and are met again by the second load.
        settings.MarkDirty();
        if (settings.Save(opened.channel) != STATUS_SUCCESS)
            std::abort();
        CloseSettingsKeys(&opened);
        settings.Free();
    }
    {
        // Fresh objects, so that the saved state can reach the second load only through the
        // registry.
        ChannelSettings settings;
        SettingsKeys opened;
        if (StartChannelSettings(kServicePath, Board(), &settings, &opened) != STATUS_SUCCESS)
            std::abort();
        if (Loaded(settings) != first) {
            std::fprintf(stderr, "the saved settings load differently\n");
            std::abort();
        }
        CloseSettingsKeys(&opened);
        settings.Free();
    }
    // Start over from an empty service key.
    ZwDeleteKey(keys[2]);
    // Children go before their parents, because a key that still has subkeys cannot be deleted.
    // Without this, values of one input would leak into the next.
    ZwDeleteKey(keys[1]);
    ZwDeleteKey(keys[0]);
    // Deleting a key does not close its handle, so each one is still closed here.
    for (HANDLE key : keys)
        ZwClose(key);
    return 0;
}
